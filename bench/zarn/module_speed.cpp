// Speed of the ValoIPP module's own functions as the stretcher calls them,
// per module variant (FFT backend) and code variant, on every target (the
// Windows ones under Wine): a 2048-point real forward and inverse transform,
// and the phases and magnitudes of its 1025 bins. ns per call, the best of
// five runs of 20000 calls each; where FFTW is built (Linux), its module is
// the reference for our own transform. A second table times the forward and
// inverse transforms of every size from 2^6 to 2^14 points, per variant:
// the figures behind which backend the module runs at which size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CodeVariants.h"
#include "IppModule.h"
#include "ModuleLocation.h"

namespace {

constexpr int kOrder = 11;
constexpr int kPoints = 1 << kOrder;
constexpr int kBins = kPoints / 2 + 1;
constexpr int kCalls = 20000;
constexpr int kRuns = 5;

template <typename F>
double bestNsPerCall(F call, int calls = kCalls) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  return best / calls;
}

// ns per forward and per inverse transform of 2^order points.
void transformTimes(const zarn_test::IppModule& module, int order, double& forward, double& inverse) {
  const int points = 1 << order;
  IppsFFTSpec_R_32f* spec = nullptr;
  module.FFTInitAlloc_R(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone);
  Ipp32f* signal = module.Malloc(points);
  Ipp32f* spectrum = module.Malloc(points + 2);
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (int i = 0; i < points; ++i) signal[i] = uniform(generator);
  // About the same work per size: fewer calls of the larger transforms.
  const int calls = std::max(200, kCalls * (1 << kOrder) / points);
  forward = bestNsPerCall([&] { module.FFTFwd_RToCCS(signal, spectrum, spec, nullptr); }, calls);
  inverse = bestNsPerCall([&] { module.FFTInv_CCSToR(spectrum, signal, spec, nullptr); }, calls);
  module.Free(spectrum);
  module.Free(signal);
  module.FFTFree_R(spec);
}

}  // namespace

int main() {
  const char* target = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (const std::string& name : zarn_test::valoIppVariants()) {
    const zarn_test::IppModule module(zarn_test::modulePath(name));
    if (!module.complete() || !module.hasCpuControl()) {
      std::printf("module_speed: %s is missing or incomplete\n", name.c_str());
      return 1;
    }
    for (const zarn_test::CodeVariant& code : zarn_test::codeVariants()) {
      zarn_test::ScopedCodeVariant chosen(module, code);
      if (!chosen.supported()) continue;
      IppsFFTSpec_R_32f* spec = nullptr;
      module.FFTInitAlloc_R(&spec, kOrder, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone);
      Ipp32f* signal = module.Malloc(kPoints);
      Ipp32f* spectrum = module.Malloc(kPoints + 2);
      Ipp32f* values = module.Malloc(kBins);
      for (int i = 0; i < kPoints; ++i) signal[i] = uniform(generator);
      const double forward = bestNsPerCall([&] { module.FFTFwd_RToCCS(signal, spectrum, spec, nullptr); });
      const double inverse = bestNsPerCall([&] { module.FFTInv_CCSToR(spectrum, signal, spec, nullptr); });
      const auto* bins = reinterpret_cast<const Ipp32fc*>(spectrum);
      const double phase = bestNsPerCall([&] { module.Phase(bins, values, kBins); });
      const double magnitude = bestNsPerCall([&] { module.Magnitude(bins, values, kBins); });
      std::printf("module_speed/%s/%s/%s  forward %7.0f  inverse %7.0f  phase %6.0f  magnitude %6.0f ns\n", target,
                  name.c_str(), code.name.c_str(), forward, inverse, phase, magnitude);
      module.Free(values);
      module.Free(spectrum);
      module.Free(signal);
      module.FFTFree_R(spec);
    }
  }
  std::printf("\nforward / inverse ns per transform of 2^order points\n%-34s", "module/variant  order");
  for (int order = 6; order <= 14; ++order) std::printf(" %13d", order);
  std::printf("\n");
  for (const std::string& name : zarn_test::valoIppVariants()) {
    const zarn_test::IppModule module(zarn_test::modulePath(name));
    for (const zarn_test::CodeVariant& code : zarn_test::codeVariants()) {
      zarn_test::ScopedCodeVariant chosen(module, code);
      if (!chosen.supported()) continue;
      std::printf("%-34s", (name + "/" + code.name).c_str());
      for (int order = 6; order <= 14; ++order) {
        double forward = 0, inverse = 0;
        transformTimes(module, order, forward, inverse);
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.0f/%.0f", forward, inverse);
        std::printf(" %13s", cell);
      }
      std::printf("\n");
    }
  }
  return 0;
}
