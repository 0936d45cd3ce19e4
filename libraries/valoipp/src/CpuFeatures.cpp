// Processor detection through CPUID (and XGETBV for the registers the
// operating system saves), and the enabled features.
#include "CpuFeatures.h"

#include <cpuid.h>

#include <atomic>

#include "ValoIPP.h"

namespace {

struct CpuidRegisters {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters leafOne() {
  CpuidRegisters r;
  __get_cpuid(1, &r.eax, &r.ebx, &r.ecx, &r.edx);
  return r;
}

// The state components the operating system saves on a context switch
// (XCR0): bits 1 and 2 are the xmm and the upper ymm halves.
unsigned long long savedStateComponents() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

Ipp64u detectFeatures() {
  const CpuidRegisters one = leafOne();
  Ipp64u features = 0;
  auto take = [&](bool present, Ipp64u feature) {
    if (present) features |= feature;
  };
  take(one.edx & bit_MMX, ippCPUID_MMX);
  take(one.edx & bit_SSE, ippCPUID_SSE);
  take(one.edx & bit_SSE2, ippCPUID_SSE2);
  take(one.ecx & bit_SSE3, ippCPUID_SSE3);
  take(one.ecx & bit_SSSE3, ippCPUID_SSSE3);
  take(one.ecx & bit_SSE4_1, ippCPUID_SSE41);
  take(one.ecx & bit_SSE4_2, ippCPUID_SSE42);
  take(one.ecx & bit_AVX, ippCPUID_AVX);
  // XGETBV exists only where the processor says OSXSAVE.
  const bool ymmSaved = (one.ecx & bit_OSXSAVE) && (savedStateComponents() & 6) == 6;
  take((one.ecx & bit_AVX) && ymmSaved, ippAVX_ENABLEDBYOS);
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool leafSeven = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
  take(leafSeven && (ebx & bit_AVX2) && (one.ecx & bit_FMA) && ymmSaved, ippCPUID_AVX2);
  return features;
}

valoipp::Isa isaFor(Ipp64u features) {
  if (features & ippCPUID_AVX2) return valoipp::Isa::Avx2;
  if (features & ippCPUID_SSE2) return valoipp::Isa::Sse2;
  return valoipp::Isa::Plain;
}

const Ipp64u detected = detectFeatures();
std::atomic<Ipp64u> enabled{detected};
std::atomic<valoipp::Isa> active{isaFor(detected)};

}  // namespace

namespace valoipp {

Isa activeIsa() { return active.load(std::memory_order_relaxed); }

}  // namespace valoipp

extern "C" {

IppStatus VALOIPP_CALL ippGetCpuFeatures(Ipp64u* pFeaturesMask, Ipp32u pCpuidInfoRegs[4]) {
  if (pFeaturesMask == nullptr) return ippStsNullPtrErr;
  *pFeaturesMask = detected;
  if (pCpuidInfoRegs != nullptr) {
    const CpuidRegisters one = leafOne();
    pCpuidInfoRegs[0] = one.eax;
    pCpuidInfoRegs[1] = one.ebx;
    pCpuidInfoRegs[2] = one.ecx;
    pCpuidInfoRegs[3] = one.edx;
  }
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippSetCpuFeatures(Ipp64u cpuFeatures) {
  if ((cpuFeatures & ~detected) != 0) return ippStsCpuNotSupportedErr;
  enabled.store(cpuFeatures);
  active.store(isaFor(cpuFeatures));
  return ippStsNoErr;
}

Ipp64u VALOIPP_CALL ippGetEnabledCpuFeatures() { return enabled.load(); }

}  // extern "C"
