/*
 * Checks the FFT, vector, allocation and processor-feature functions of modules loaded from a path
 * against plain reference arithmetic. The parameterised fixture loads one module, selects one code
 * variant on it and then lets the test body run, so the same assertions cover the pairs that
 * modulesAndCodes lists. Transform results are compared with the direct sums in directForward and
 * directInverse, within a bound that grows with the transform order. Spectra travel as re, im
 * pairs for bins 0 to n/2, a layout both directions have to agree on. A second fixture works on
 * the feature mask without choosing a code variant, and the last test feeds one input to two
 * modules and compares what they return.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "CodeVariants.h"
#include "IppModule.h"
#include "ModuleLocation.h"

namespace {

using zarn_test::CodeVariant;
using zarn_test::IppModule;
constexpr double kPi = 3.14159265358979323846;

// The generator is built afresh from the seed, so equal arguments give equal signals within a
// build and a failure can be reproduced. Values lie in [-1, 1), the unit size that tolerance
// assumes.
std::vector<float> randomSignal(int n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = uniform(generator);
  return x;
}

// The n + 2 floats of a real signal's CCS spectrum, in double precision.
std::vector<double> directForward(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  // A real signal's upper bins mirror the lower ones, so n/2 + 1 complex bins suffice: n = 8 gives
  // bins 0 to 4, which is 10 values.
  std::vector<double> spectrum(n + 2);
  // Costs about n * n / 2 sine and cosine pairs, some 8 million at order 12, so much larger orders
  // would make the tests slow.
  for (int k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      // Whole turns are removed before the angle is formed, which keeps the argument of cos and
      // sin small and precise. With n = 8, k = 3 and t = 5 the product 15 becomes 7, so the angle
      // is -7/8 of a turn.
      const double angle = -2.0 * kPi * static_cast<double>((static_cast<std::int64_t>(k) * t) % n) / n;
      re += x[t] * std::cos(angle);
      im += x[t] * std::sin(angle);
    }
    spectrum[2 * k] = re;
    spectrum[2 * k + 1] = im;
  }
  return spectrum;
}

// Unscaled inverse of a CCS spectrum; imaginary parts of bins 0 and n/2 do not count.
std::vector<double> directInverse(const std::vector<float>& spectrum, int n) {
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    // Bins 0 and n/2 have no mirror image and count once. At bin n/2 the cosine is cos(pi * t),
    // which is +1 for even t and -1 for odd t; its real part sits at index 2 * (n/2) = n.
    double sum = spectrum[0] + spectrum[n] * ((t % 2) ? -1.0 : 1.0);
    for (int k = 1; k < n / 2; ++k) {
      const double angle = 2.0 * kPi * static_cast<double>((static_cast<std::int64_t>(k) * t) % n) / n;
      // Bins 1 to n/2 - 1 also stand for their conjugate mirrors, and the two together add twice
      // the real part of the bin times its rotation. For n = 2 the loop does not run and the two
      // end bins are the whole sum.
      sum += 2.0 * (spectrum[2 * k] * std::cos(angle) - spectrum[2 * k + 1] * std::sin(angle));
    }
    x[t] = sum;
  }
  return x;
}

// Walks the length of a, so b must be at least as long. The subtraction is done in double, which
// lets float output be compared with a double reference without further rounding; an empty a gives
// 0.
template <typename A, typename B>
double maxDifference(const A& a, const B& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
  return worst;
}

// A float transform of n unit-sized values errs by about eps * sqrt(n) * log2(n).
double tolerance(int order) { return 4e-7 * std::sqrt(static_cast<double>(1 << order)) * order + 1e-6; }

// Every module variant (FFT backend) in every code variant.
struct ModuleAndCode {
  std::string module;
  CodeVariant code;
};

// Builds the full cross product, module by module: two modules and three code variants would give
// six parameters. Support by the processor is not checked here but in SetUp, so an unsupported
// pair shows up as skipped rather than vanishing.
std::vector<ModuleAndCode> modulesAndCodes() {
  std::vector<ModuleAndCode> all;
  for (const std::string& module : zarn_test::valoIppVariants())
    for (const CodeVariant& code : zarn_test::codeVariants()) all.push_back({module, code});
  return all;
}

// Holds one loaded module and the code variant chosen on it for the length of a test. The variant
// is constructed on the module, so it is created after it and released before it.
class ValoIpp : public testing::TestWithParam<ModuleAndCode> {
 protected:
  void SetUp() override {
    const std::string path = zarn_test::modulePath(GetParam().module);
    _module = std::make_unique<IppModule>(path);
    // A fatal failure or a skip in SetUp keeps the test body from running, so the tests can use
    // _module without checking it again.
    ASSERT_TRUE(_module->complete()) << path << " is missing or incomplete";
    ASSERT_TRUE(_module->hasCpuControl()) << path << " lacks the processor-feature controls";
    _code = std::make_unique<zarn_test::ScopedCodeVariant>(*_module, GetParam().code);
    // Asked before selected(), so that a processor without the needed instructions leads to a skip
    // and not to a failure.
    if (!_code->supported()) GTEST_SKIP() << "this processor cannot run the " << GetParam().code.name << " code";
    ASSERT_TRUE(_code->selected());
  }
  // Releases the variant while its module still exists. googletest also calls this after SetUp
  // stopped early, when _code may be empty and the reset does nothing.
  void TearDown() override { _code.reset(); }

  // Owns one transform spec for a scope, so that an ASSERT that returns early still frees it. The
  // module pointer is borrowed and must outlive the object; as a local of a test body it is gone
  // before TearDown.
  struct Spec {
    const IppModule* module;
    IppsFFTSpec_R_32f* spec = nullptr;
    ~Spec() {
      // FFTFree_R reports a null pointer as an error, and spec is still null if the allocation was
      // never made.
      if (spec != nullptr) module->FFTFree_R(spec);
    }
  };

  std::unique_ptr<IppModule> _module;
  std::unique_ptr<zarn_test::ScopedCodeVariant> _code;
};

TEST_P(ValoIpp, ForwardTransformMatchesTheDirectTransform) {
  for (int order = 1; order <= 12; ++order) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    Spec spec{_module.get()};
    ASSERT_EQ(_module->FFTInitAlloc_R(&spec.spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
    const std::vector<float> x = randomSignal(n, order);
    // Filled with a value far from what is expected at these positions, so an output element the
    // transform leaves unwritten shows up as a large difference.
    std::vector<float> out(n + 2, 99.0f);
    ASSERT_EQ(_module->FFTFwd_RToCCS(x.data(), out.data(), spec.spec, nullptr), ippStsNoErr);
    EXPECT_LT(maxDifference(out, directForward(x)), tolerance(order));
  }
}

TEST_P(ValoIpp, InverseTransformIsUnscaledAndUsesOnlyRealPartsAtTheEnds) {
  for (int order = 1; order <= 12; ++order) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    Spec spec{_module.get()};
    ASSERT_EQ(_module->FFTInitAlloc_R(&spec.spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
    // The random input also puts nonzero imaginary parts at indices 1 and n + 1. directInverse
    // ignores them, so a module that mixed them in would miss the reference.
    std::vector<float> spectrum = randomSignal(n + 2, 100 + order);
    std::vector<float> out(n, 99.0f);
    ASSERT_EQ(_module->FFTInv_CCSToR(spectrum.data(), out.data(), spec.spec, nullptr), ippStsNoErr);
    EXPECT_LT(maxDifference(out, directInverse(spectrum, n)), 2 * tolerance(order));
  }
}

// A bin of magnitude M becomes a cosine of amplitude 2M.
TEST_P(ValoIpp, OneBinBecomesACosineOfTwiceItsMagnitude) {
  const int n = 2048;
  Spec spec{_module.get()};
  ASSERT_EQ(_module->FFTInitAlloc_R(&spec.spec, 11, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
  std::vector<float> spectrum(n + 2, 0.0f);
  // Expected result: 2 * 0.25 * cos(2 * pi * 5 * t / 2048), an amplitude of 0.5 that starts at its
  // peak because the phase is 0.
  spectrum[2 * 5] = 0.25f;  // bin 5, magnitude 0.25, phase 0
  std::vector<float> out(n);
  ASSERT_EQ(_module->FFTInv_CCSToR(spectrum.data(), out.data(), spec.spec, nullptr), ippStsNoErr);
  // The step 97 shares no factor with 2048 and the cosine's period is 409.6 frames, so the 22
  // points checked fall on varied phases of the wave.
  for (int t = 0; t < n; t += 97) EXPECT_NEAR(out[t], 0.5 * std::cos(2 * kPi * 5 * t / n), 1e-6) << t;
}

// Runs the forward and inverse transforms with one scaling flag and checks both halves against an
// unscaled forward transform. For order 4, n = 16: without division the round trip returns 16 * x,
// while the square-root flag scales the spectrum by 1/4 and returns x itself.
TEST_P(ValoIpp, RoundTripsScaleAsTheFlagSays) {
  struct Case {
    int flag;
    double roundTripGain;  // of n
    double forwardGain;    // of the unscaled forward transform
  };
  // At some sizes a module with two FFT backends runs the directions on
  // different ones (2^10 points under AVX2): their layouts must agree.
  for (int order : {1, 4, 10, 11, 12, 16}) {
    const int n = 1 << order;
    const std::vector<float> x = randomSignal(n, 7);
    std::vector<float> reference(n + 2);
    {
      // The inner scope frees the unscaled spec before the flagged ones are created.
      Spec unscaled{_module.get()};
      ASSERT_EQ(_module->FFTInitAlloc_R(&unscaled.spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
      _module->FFTFwd_RToCCS(x.data(), reference.data(), unscaled.spec, nullptr);
    }
    for (const Case& c : {Case{IPP_FFT_NODIV_BY_ANY, 1.0 * n, 1.0}, Case{IPP_FFT_DIV_FWD_BY_N, 1.0, 1.0 / n},
                          Case{IPP_FFT_DIV_INV_BY_N, 1.0, 1.0}, Case{IPP_FFT_DIV_BY_SQRTN, 1.0, 1.0 / std::sqrt(n)}}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " flag " << c.flag);
      Spec spec{_module.get()};
      ASSERT_EQ(_module->FFTInitAlloc_R(&spec.spec, order, c.flag, ippAlgHintNone), ippStsNoErr);
      std::vector<float> spectrum(n + 2), back(n);
      ASSERT_EQ(_module->FFTFwd_RToCCS(x.data(), spectrum.data(), spec.spec, nullptr), ippStsNoErr);
      ASSERT_EQ(_module->FFTInv_CCSToR(spectrum.data(), back.data(), spec.spec, nullptr), ippStsNoErr);
      double worstForward = 0, worstBack = 0;
      for (int i = 0; i < n + 2; ++i)
        worstForward = std::max(worstForward, std::abs(spectrum[i] - reference[i] * c.forwardGain));
      for (int i = 0; i < n; ++i) worstBack = std::max(worstBack, std::abs(back[i] - x[i] * c.roundTripGain));
      // The error bound shrinks or grows with the gain, since rounding errors are scaled along
      // with the values. Without this factor, a spectrum divided by n would pass almost regardless
      // of its content at large n.
      EXPECT_LT(worstForward, tolerance(order) * c.forwardGain);
      // Doubled because the error of the inverse adds to that of the forward transform.
      EXPECT_LT(worstBack, 2 * tolerance(order) * c.roundTripGain);
    }
  }
}

TEST_P(ValoIpp, TransformsWorkInPlaceAndOnUnalignedBuffers) {
  const int n = 256;
  Spec spec{_module.get()};
  ASSERT_EQ(_module->FFTInitAlloc_R(&spec.spec, 8, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
  const std::vector<float> x = randomSignal(n, 3);
  std::vector<float> expected(n + 2);
  _module->FFTFwd_RToCCS(x.data(), expected.data(), spec.spec, nullptr);

  // Room for one leading float and the n + 2 floats of the spectrum. Starting at index 1 puts the
  // data 4 bytes past the start of the storage, off the alignment vector loads would prefer.
  std::vector<float> buffer(n + 3);
  std::copy(x.begin(), x.end(), buffer.begin() + 1);
  ASSERT_EQ(_module->FFTFwd_RToCCS(buffer.data() + 1, buffer.data() + 1, spec.spec, nullptr), ippStsNoErr);
  EXPECT_LT(maxDifference(std::vector<float>(buffer.begin() + 1, buffer.begin() + 1 + n + 2), expected), 1e-5);
  // Reads the spectrum the forward call just left in the same buffer, so the two calls cannot be
  // swapped. Neither direction divides, hence n * x below.
  ASSERT_EQ(_module->FFTInv_CCSToR(buffer.data() + 1, buffer.data() + 1, spec.spec, nullptr), ippStsNoErr);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(buffer[i + 1], n * x[i], 1e-3) << i;
}

TEST_P(ValoIpp, TransformSetupRefusesBadArguments) {
  // Starts as a non-null address that is never dereferenced. The null check after the first
  // refused call therefore shows that the module cleared the pointer, not that it was null from
  // the start.
  IppsFFTSpec_R_32f* spec = reinterpret_cast<IppsFFTSpec_R_32f*>(&spec);
  EXPECT_EQ(_module->FFTInitAlloc_R(&spec, 0, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsFftOrderErr);
  EXPECT_EQ(spec, nullptr);
  // Orders 0 and 17 lie just outside the range that works: 1 and 16 are both accepted in the
  // round-trip test.
  EXPECT_EQ(_module->FFTInitAlloc_R(&spec, 17, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsFftOrderErr);
  // Neither 3 nor 0 is one of the four scaling flags the round-trip test uses.
  EXPECT_EQ(_module->FFTInitAlloc_R(&spec, 11, 3, ippAlgHintNone), ippStsFftFlagErr);
  EXPECT_EQ(_module->FFTInitAlloc_R(&spec, 11, 0, ippAlgHintNone), ippStsFftFlagErr);
  EXPECT_EQ(spec, nullptr);
  EXPECT_EQ(_module->FFTInitAlloc_R(nullptr, 11, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNullPtrErr);
  EXPECT_EQ(_module->FFTFree_R(nullptr), ippStsNullPtrErr);

  Spec good{_module.get()};
  ASSERT_EQ(_module->FFTInitAlloc_R(&good.spec, 2, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
  // Order 2 means n = 4, whose spectrum takes n + 2 = 6 floats.
  float data[6] = {};
  // One pointer at a time is null, so each refusal can be pinned on that argument. The last
  // argument is null in the successful calls too and does not count as an error.
  EXPECT_EQ(_module->FFTFwd_RToCCS(nullptr, data, good.spec, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(_module->FFTFwd_RToCCS(data, nullptr, good.spec, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(_module->FFTFwd_RToCCS(data, data, nullptr, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(_module->FFTInv_CCSToR(nullptr, data, good.spec, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(_module->FFTInv_CCSToR(data, data, nullptr, nullptr), ippStsNullPtrErr);
}

TEST_P(ValoIpp, MagnitudeAndPhaseByQuadrant) {
  // Entries pair up by index with phases below. They cover the axes, the diagonals of the four
  // quadrants and the origin; the negative real axis must give +pi, and {0, 0} a phase of 0.
  const std::vector<Ipp32fc> bins = {{3, 4}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {0, 0}};
  const std::vector<double> phases = {std::atan2(4.0, 3.0), 0, kPi / 2, kPi, -kPi / 2, kPi / 4, 3 * kPi / 4, -3 * kPi / 4, -kPi / 4, 0};
  const int n = static_cast<int>(bins.size());
  std::vector<float> magnitude(n), phase(n);
  ASSERT_EQ(_module->Magnitude(bins.data(), magnitude.data(), n), ippStsNoErr);
  ASSERT_EQ(_module->Phase(bins.data(), phase.data(), n), ippStsNoErr);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(magnitude[i], std::hypot(bins[i].re, bins[i].im), 1e-6) << i;
    EXPECT_NEAR(phase[i], phases[i], 1e-6) << i;
  }
}

TEST_P(ValoIpp, PhaseIsAccurateEverywhere) {
  std::mt19937 generator(8);
  std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
  std::vector<Ipp32fc> bins(20000);
  for (Ipp32fc& c : bins) c = {uniform(generator), uniform(generator)};
  // Extreme ratios: im / re would be -1e60, beyond the float range, and in the next bin its size
  // would be 1e-60, which vanishes to zero. The phases must still come out as about -pi/2 and pi.
  bins[0] = {1e-30f, -1e30f};
  bins[1] = {-1e30f, 1e-30f};
  std::vector<float> phase(bins.size());
  ASSERT_EQ(_module->Phase(bins.data(), phase.data(), static_cast<int>(bins.size())), ippStsNoErr);
  double worst = 0;
  for (std::size_t i = 0; i < bins.size(); ++i)
    worst = std::max(worst, std::abs(phase[i] - std::atan2(static_cast<double>(bins[i].im), bins[i].re)));
  EXPECT_LT(worst, 1e-6);
}

// The steps build on one another's results, so their order matters. Small integers are exact in
// float, which allows equality, and lengths shorter than the vectors show that elements past the
// end stay as they were.
TEST_P(ValoIpp, ElementWiseArithmetic) {
  std::vector<float> a = {1, 2, 3, 4, 5}, b = {2, 3, 4, 5, 6}, out(5, 0);
  ASSERT_EQ(_module->Mul(a.data(), b.data(), out.data(), 5), ippStsNoErr);
  EXPECT_THAT(out, testing::ElementsAre(2, 6, 12, 20, 30));
  // The second argument is both operand and destination. With length 4 the last element keeps its
  // 6, where a fifth product would have made it 30.
  ASSERT_EQ(_module->Mul_I(a.data(), b.data(), 4), ippStsNoErr);
  EXPECT_THAT(b, testing::ElementsAre(2, 6, 12, 20, 6));
  ASSERT_EQ(_module->Add_I(a.data(), b.data(), 3), ippStsNoErr);
  EXPECT_THAT(b, testing::ElementsAre(3, 8, 15, 20, 6));
  ASSERT_EQ(_module->Copy(a.data(), out.data() + 1, 3), ippStsNoErr);
  EXPECT_THAT(out, testing::ElementsAre(2, 1, 2, 3, 30));
  ASSERT_EQ(_module->Zero(out.data() + 1, 2), ippStsNoErr);
  EXPECT_THAT(out, testing::ElementsAre(2, 0, 0, 3, 30));
}

TEST_P(ValoIpp, MoveToleratesOverlapInBothDirections) {
  std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(_module->Move(v.data() + 2, v.data(), 6), ippStsNoErr);  // down, as the stretcher shifts
  EXPECT_THAT(v, testing::ElementsAre(2, 3, 4, 5, 6, 7, 6, 7));
  // Moves up by 3 into its own source range. A plain front-to-back copy would read v[3] after
  // overwriting it and end in 2, 3 instead of 5, 6.
  ASSERT_EQ(_module->Move(v.data(), v.data() + 3, 5), ippStsNoErr);
  EXPECT_THAT(v, testing::ElementsAre(2, 3, 4, 2, 3, 4, 5, 6));
}

TEST_P(ValoIpp, VectorFunctionsRefuseNullsAndEmptyLengths) {
  float a[2] = {1, 2};
  Ipp32fc c[1] = {{1, 1}};
  for (int len : {0, -1}) {
    EXPECT_EQ(_module->Mul(a, a, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Mul_I(a, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Add_I(a, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Copy(a, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Move(a, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Zero(a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Magnitude(c, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Phase(c, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->PowerSpectr(c, a, len), ippStsSizeErr);
    EXPECT_EQ(_module->Mul_C(c, c, c, len), ippStsSizeErr);
    EXPECT_EQ(_module->AddProduct(a, a, a, len), ippStsSizeErr);
    // A marker that must survive: a refused call may not write its result. The same holds for the
    // null-pointer calls further down.
    float result = 7;
    EXPECT_EQ(_module->DotProd(a, a, len, &result), ippStsSizeErr);
    EXPECT_EQ(_module->Max(a, len, &result), ippStsSizeErr);
    EXPECT_EQ(_module->MaxAbs(a, len, &result), ippStsSizeErr);
    EXPECT_EQ(result, 7);
  }
  float result = 7;
  EXPECT_EQ(_module->PowerSpectr(nullptr, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Mul_C(c, c, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->AddProduct(a, nullptr, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->AddProduct(a, a, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->DotProd(a, a, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(_module->Max(nullptr, 1, &result), ippStsNullPtrErr);
  EXPECT_EQ(_module->MaxAbs(a, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(_module->Mul(nullptr, a, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Mul(a, a, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Mul_I(a, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Add_I(nullptr, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Copy(a, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Move(nullptr, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Zero(nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Magnitude(nullptr, a, 1), ippStsNullPtrErr);
  EXPECT_EQ(_module->Phase(c, nullptr, 1), ippStsNullPtrErr);
  // The array served as operand and destination in the refused calls, so its unchanged content
  // shows that they returned before writing.
  EXPECT_THAT(a, testing::ElementsAre(1, 2));
}

TEST_P(ValoIpp, AllocationIsAlignedForVectorInstructions) {
  // Lengths count floats, not bytes: the write to p[len - 1] touches the last of them.
  for (int len : {1, 3, 17, 2048, 1 << 20}) {
    Ipp32f* p = _module->Malloc(len);
    ASSERT_NE(p, nullptr) << len;
    // 64 bytes is a multiple of the 16-byte SSE and 32-byte AVX vector sizes, so aligned loads
    // from the start of the block are possible for both.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << len;
    p[len - 1] = 1.0f;
    _module->Free(p);
  }
  EXPECT_EQ(_module->Malloc(0), nullptr);
  EXPECT_EQ(_module->Malloc(-5), nullptr);
  // Nothing is asserted here; the call simply has to return.
  _module->Free(nullptr);
}

// Every length from 1 to past two AVX2 vectors, at every offset within one
// SSE2 vector: the vector loops, their tails, and nothing written past the
// end.
TEST_P(ValoIpp, ElementLoopsAtEveryLengthAndOffset) {
  // Lies outside what the functions under test can produce from inputs in [-1, 1), so an
  // overwritten guard cannot be mistaken for an intact one.
  constexpr float kGuard = 12345.0f;
  // Read as complex bins, the longest case needs 2 * 37 floats from offset 3, so it ends after 77
  // of the 80. Raising the length or the offset means enlarging these too.
  const std::vector<float> a = randomSignal(80, 21), b = randomSignal(80, 22);
  for (int len = 1; len <= 37; ++len)
    for (int offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << "length " << len << " offset " << offset);
      const float* x = a.data() + offset;
      const float* y = b.data() + offset;
      // The 8 spare elements hold the offset of up to 3 and the guard behind the last result.
      std::vector<float> out(len + 8, kGuard), inPlace(y, y + len);
      inPlace.push_back(kGuard);
      ASSERT_EQ(_module->Mul(x, y, out.data() + offset, len), ippStsNoErr);
      // A single float product rounds the same in scalar and vector code, so exact equality is
      // required.
      for (int i = 0; i < len; ++i) ASSERT_EQ(out[offset + i], x[i] * y[i]) << i;
      ASSERT_EQ(out[offset + len], kGuard);
      ASSERT_EQ(_module->Mul_I(x, inPlace.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) ASSERT_EQ(inPlace[i], y[i] * x[i]) << i;
      ASSERT_EQ(_module->Add_I(x, inPlace.data(), len), ippStsNoErr);
      // Add_I adds to the products Mul_I has just left in place, hence y * x + x; the two calls
      // have to stay in this order.
      for (int i = 0; i < len; ++i) ASSERT_EQ(inPlace[i], y[i] * x[i] + x[i]) << i;
      ASSERT_EQ(inPlace[len], kGuard);

      const auto* bins = reinterpret_cast<const Ipp32fc*>(x);  // len / 2 bins and more: a holds 80 floats
      std::vector<float> magnitude(len + 1, kGuard), phase(len + 1, kGuard);
      ASSERT_EQ(_module->Magnitude(bins, magnitude.data(), len), ippStsNoErr);
      ASSERT_EQ(_module->Phase(bins, phase.data(), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const double re = x[2 * i], im = x[2 * i + 1];
        // The bound is relative to the magnitude; the tiny constant keeps it above zero should a
        // bin be zero.
        ASSERT_NEAR(magnitude[i], std::hypot(re, im), 2e-7 * std::hypot(re, im) + 1e-30) << i;
        ASSERT_NEAR(phase[i], std::atan2(im, re), 1e-6) << i;
      }
      ASSERT_EQ(magnitude[len], kGuard);
      ASSERT_EQ(phase[len], kGuard);

      std::vector<float> power(len + 1, kGuard), product(2 * len + 1, kGuard);
      ASSERT_EQ(_module->PowerSpectr(bins, power.data(), len), ippStsNoErr);
      const auto* other = reinterpret_cast<const Ipp32fc*>(y);
      ASSERT_EQ(_module->Mul_C(bins, other, reinterpret_cast<Ipp32fc*>(product.data()), len), ippStsNoErr);
      for (int i = 0; i < len; ++i) {
        const double re = x[2 * i], im = x[2 * i + 1], yr = y[2 * i], yi = y[2 * i + 1];
        // Two squares cannot cancel, so a relative bound fits here. The parts of the complex
        // product below are sums and differences that can cancel to near zero, so they get an
        // absolute bound instead.
        ASSERT_NEAR(power[i], re * re + im * im, 3e-7 * (re * re + im * im)) << i;
        ASSERT_NEAR(product[2 * i], re * yr - im * yi, 1e-6) << i;
        ASSERT_NEAR(product[2 * i + 1], re * yi + im * yr, 1e-6) << i;
      }
      ASSERT_EQ(power[len], kGuard);
      ASSERT_EQ(product[2 * len], kGuard);

      std::vector<float> sum(y, y + len);
      sum.push_back(kGuard);
      ASSERT_EQ(_module->AddProduct(x, x, sum.data(), len), ippStsNoErr);
      // The bound leaves room for a product that is rounded before the addition as well as for a
      // fused multiply-add, which rounds once.
      for (int i = 0; i < len; ++i) ASSERT_NEAR(sum[i], y[i] + double(x[i]) * x[i], 2e-7) << i;
      ASSERT_EQ(sum[len], kGuard);

      float dot = 0, most = 0, mostMagnitude = 0;
      ASSERT_EQ(_module->DotProd(x, y, len, &dot), ippStsNoErr);
      ASSERT_EQ(_module->Max(x, len, &most), ippStsNoErr);
      ASSERT_EQ(_module->MaxAbs(x, len, &mostMagnitude), ippStsNoErr);
      double expectedDot = 0;
      // The maximum starts from the first element, not from 0, because the inputs may all be
      // negative: a single -0.5 must give -0.5. Magnitudes cannot fall below 0, so 0 is a valid
      // start there.
      float expectedMost = x[0], expectedMagnitude = 0;
      for (int i = 0; i < len; ++i) {
        expectedDot += double(x[i]) * y[i];
        expectedMost = std::max(expectedMost, x[i]);
        expectedMagnitude = std::max(expectedMagnitude, std::abs(x[i]));
      }
      // The allowance grows with the length because rounding errors add up, and vector code may
      // sum in another order than this loop. The maxima pick an existing value and are compared
      // exactly.
      ASSERT_NEAR(dot, expectedDot, 1e-6 * len);
      ASSERT_EQ(most, expectedMost);
      ASSERT_EQ(mostMagnitude, expectedMagnitude);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, ValoIpp, testing::ValuesIn(modulesAndCodes()),
                         [](const testing::TestParamInfo<ModuleAndCode>& info) {
                           // googletest requires these names to be unique and made of letters,
                           // digits and underscores, so module and variant names must keep to
                           // that.
                           return info.param.module + "_" + info.param.code.name;
                         });

// The processor-feature controls of each module variant.
class ValoIppFeatures : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    _module = std::make_unique<IppModule>(zarn_test::modulePath(GetParam()));
    ASSERT_TRUE(_module->complete() && _module->hasCpuControl()) << GetParam();
    // Records the processor's features as the baseline for the tests. The register array is
    // optional, so null is fine here, whereas a null mask pointer is refused.
    ASSERT_EQ(_module->GetCpuFeatures(&_detected, nullptr), ippStsNoErr);
  }
  std::unique_ptr<IppModule> _module;
  Ipp64u _detected = 0;
};

TEST_P(ValoIppFeatures, EveryFeatureOfTheProcessorIsEnabledByDefault) {
  // Both targets require SSE2 of the processor.
  EXPECT_NE(_detected & ippCPUID_SSE2, 0u);
  EXPECT_EQ(_module->GetEnabledCpuFeatures(), _detected);
  // Filled in the order eax, ebx, ecx, edx, so index 3 is edx.
  Ipp32u registers[4] = {};
  Ipp64u again = 0;
  ASSERT_EQ(_module->GetCpuFeatures(&again, registers), ippStsNoErr);
  EXPECT_EQ(again, _detected);
  EXPECT_NE(registers[3] & (1u << 26), 0u) << "CPUID leaf 1 edx names SSE2";
  EXPECT_EQ(_module->GetCpuFeatures(nullptr, registers), ippStsNullPtrErr);
}

TEST_P(ValoIppFeatures, AFeatureTheProcessorLacksIsRefusedAndNothingChanges) {
  // A bit assumed to name no feature this processor reports. Together with the detected bits it
  // must make the whole request fail, not enable the part that is supported.
  const Ipp64u unknown = Ipp64u{1} << 63;
  EXPECT_EQ(_module->SetCpuFeatures(_detected | unknown), ippStsCpuNotSupportedErr);
  EXPECT_EQ(_module->GetEnabledCpuFeatures(), _detected);
  // An empty mask is a valid request and switches the features off. The call after it shows that
  // the full detected set can be enabled again.
  ASSERT_EQ(_module->SetCpuFeatures(0), ippStsNoErr);
  EXPECT_EQ(_module->GetEnabledCpuFeatures(), 0u);
  ASSERT_EQ(_module->SetCpuFeatures(_detected), ippStsNoErr);
  EXPECT_EQ(_module->GetEnabledCpuFeatures(), _detected);
}

INSTANTIATE_TEST_SUITE_P(Variants, ValoIppFeatures, testing::ValuesIn(zarn_test::valoIppVariants()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Our FFT against FFTW, where both exist: one input, the same spectrum.
TEST(ValoIppBackends, AgreeWithEachOther) {
  const std::vector<std::string> variants = zarn_test::valoIppVariants();
  // Comparing takes two modules; with one there is nothing to compare, so the test skips.
  if (variants.size() < 2) GTEST_SKIP() << "this target builds a single FFT backend";
  std::vector<std::unique_ptr<IppModule>> modules;
  for (const std::string& name : variants) {
    modules.push_back(std::make_unique<IppModule>(zarn_test::modulePath(name)));
    ASSERT_TRUE(modules.back()->complete()) << name;
  }
  for (int order : {3, 11, 12, 16}) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    const std::vector<float> x = randomSignal(n, 40 + order);
    std::vector<std::vector<float>> spectra, signals;
    for (const auto& module : modules) {
      // Freed by hand below, after both transforms have used it; the results are kept in vectors
      // and outlive the spec.
      IppsFFTSpec_R_32f* spec = nullptr;
      ASSERT_EQ(module->FFTInitAlloc_R(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
      std::vector<float> spectrum(n + 2), back(n);
      module->FFTFwd_RToCCS(x.data(), spectrum.data(), spec, nullptr);
      module->FFTInv_CCSToR(spectrum.data(), back.data(), spec, nullptr);
      module->FFTFree_R(spec);
      spectra.push_back(spectrum);
      signals.push_back(back);
    }
    // Each backend may miss the exact spectrum by one tolerance, in opposite directions, hence
    // twice.
    EXPECT_LT(maxDifference(spectra[0], spectra[1]), 2 * tolerance(order));
    // Unscaled round trips return n * x, so errors are n times larger too. Each backend is allowed
    // 2 * n * tolerance, as in the round-trip test, and the two together 4 * n.
    EXPECT_LT(maxDifference(signals[0], signals[1]), 4 * n * tolerance(order));
  }
}

}  // namespace
