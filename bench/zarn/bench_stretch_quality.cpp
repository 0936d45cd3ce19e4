// Sound of the stretchers at each factor, ours beside SoundTouch and Rubber
// Band's two engines, all stereo 48 kHz fed in 100 ms blocks:
// - level against the input for sines on a bin, a quarter and half a bin
//   off, a 5-partial inharmonic chord, pink noise and speech; the peak of a
//   full-scale sine;
// - a lone click: the largest sample further than 10 ms from it, and its
//   offset (place - factor x time) beside the latency the engine reports;
// - a click train: energy within +-5 ms against +-50 ms, pre-echo, and the
//   worst distance from factor x time + the lone click's offset;
// - a 1 kHz sine: frequency error and THD+N;
// - speech whose right channel is 1 LSB off the left: max |L - R|; and with
//   identical channels;
// - output length after the engine's end of input against factor x input.
// An argument limits the report to the engines whose names begin with it.
// Speech comes from espeak-ng (resampled by sox); without them its rows say
// so.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SineAnalysis.h"
#include "StretchEngines.h"
#include "StretchMeasures.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 4800;
constexpr double kBin = kRate / 2048.0;  // 23.4375 Hz

struct Stretched {
  std::vector<float> left, right;
  int latency = -1;
  std::size_t framesBeforeEnd = 0;
};

Stretched run(const zarn_bench::EngineKind& kind, double factor, const std::vector<float>& left,
              const std::vector<float>& right) {
  auto engine = kind.make(kChannels, kRate, factor, kBlock);
  std::vector<float> in(left.size() * kChannels), out;
  for (std::size_t t = 0; t < left.size(); ++t) {
    in[t * kChannels] = left[t];
    in[t * kChannels + 1] = right[t];
  }
  const int frames = static_cast<int>(left.size());
  for (int at = 0; at < frames; at += kBlock)
    engine->process(in.data() + static_cast<std::size_t>(at) * kChannels, std::min(kBlock, frames - at), out);
  Stretched s;
  s.framesBeforeEnd = out.size() / kChannels;
  engine->finish(out);
  s.latency = engine->reportedLatency();
  for (std::size_t t = 0; t < out.size() / kChannels; ++t) {
    s.left.push_back(out[t * kChannels]);
    s.right.push_back(out[t * kChannels + 1]);
  }
  return s;
}

Stretched runMono(const zarn_bench::EngineKind& kind, double factor, const std::vector<float>& x) {
  return run(kind, factor, x, x);
}

// espeak-ng's voice at 48 kHz, peak 0.5; empty without espeak-ng or sox.
std::vector<float> speech() {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string stem = (dir / ("zarn_speech_" + std::to_string(getpid()))).string();
  const std::string command =
      "espeak-ng -v en -s 150 -w '" + stem + ".wav' 'The quick brown fox jumps over the lazy dog. "
      "She sells sea shells by the sea shore, and the shells she sells are surely seashells.' 2>/dev/null && "
      "sox '" + stem + ".wav' -r 48000 -c 1 -e floating-point -b 32 -t raw '" + stem + ".raw' 2>/dev/null";
  std::vector<float> v;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(stem + ".raw", std::ios::binary);
    float x;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x)) v.push_back(x);
  }
  std::filesystem::remove(stem + ".wav");
  std::filesystem::remove(stem + ".raw");
  const float peak = zarn_test::peakOf(v);
  for (float& x : v) x *= 0.5f / peak;
  return v;
}

// The engines to compare: all, or those whose names begin with the filter.
std::vector<zarn_bench::EngineKind> selected;

std::vector<float> sineAt(double hz, double amplitude, std::size_t frames) {
  return zarn_test::partials(frames, kRate, {hz}, amplitude);
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& kind : zarn_bench::engineKinds())
    if (argc < 2 || kind.name.rfind(argv[1], 0) == 0) selected.push_back(kind);
  const std::vector<double> factors = {0.5, 0.67, 0.8, 1.0, 1.25, 1.5, 2.0};
  const std::size_t frames = 4 * kRate;
  const std::vector<float> talk = speech();
  if (talk.empty()) std::printf("no speech: espeak-ng or sox is missing; its rows are left out\n");

  struct Signal {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<Signal> levels = {
      {"sine on bin 64", sineAt(64 * kBin, 0.5, frames)},
      {"sine +1/4 bin", sineAt(64.25 * kBin, 0.5, frames)},
      {"sine +1/2 bin", sineAt(64.5 * kBin, 0.5, frames)},
      {"sine 1/2 bin, 150 Hz", sineAt(6.5 * kBin, 0.5, frames)},
      {"sine 1/4 bin, 6 kHz", sineAt(256.25 * kBin, 0.5, frames)},
      {"chord 5 partials", zarn_test::partials(frames, kRate, {233.0, 367.3, 581.1, 912.7, 1423.9}, 0.1)},
      {"pink noise", zarn_test::pinkNoise(frames, 0.1, 3)},
  };
  if (!talk.empty()) levels.push_back({"speech", talk});

  std::printf("== level against the input, dB (whole output after the end of input, per input frame)\n");
  std::printf("%-22s %-18s", "signal", "engine");
  for (double f : factors) std::printf(" %7.2f", f);
  std::printf("\n");
  for (const Signal& signal : levels)
    for (const auto& kind : selected) {
      std::printf("%-22s %-18s", signal.name, kind.name.c_str());
      for (double f : factors) {
        const Stretched s = runMono(kind, f, signal.samples);
        std::printf(" %+7.2f", zarn_test::levelDb(signal.samples, s.left, f));
      }
      std::printf("\n");
    }

  std::printf("\n== peak of a full-scale 1 kHz sine (1.0 = full scale; above clips)\n");
  const std::vector<float> fullScale = sineAt(1000.0, 1.0, frames);
  for (const auto& kind : selected) {
    std::printf("%-18s", kind.name.c_str());
    for (double f : factors) std::printf(" %7.4f", zarn_test::peakOf(runMono(kind, f, fullScale).left));
    std::printf("\n");
  }

  std::printf("\n== lone click at 1 s (amplitude 0.9): largest sample beyond +-10 ms, dB; offset and reported "
              "latency, frames\n");
  std::vector<float> click(3 * kRate, 0.0f);
  click[kRate] = 0.9f;
  std::vector<double> offsets(factors.size() * selected.size());
  {
    std::size_t cell = 0;
    for (const auto& kind : selected) {
      std::printf("%-18s", kind.name.c_str());
      for (double f : factors) {
        const Stretched s = runMono(kind, f, click);
        const zarn_test::LoneClick c = zarn_test::loneClick(s.left, kRate / 100);
        offsets[cell++] = static_cast<double>(c.place) - f * kRate;
        std::printf("  %.2f:%6.1f dB %5.0f/%d", f, c.outsideDb, offsets[cell - 1], s.latency);
      }
      std::printf("\n");
    }
  }

  std::printf("\n== click train, every 250 ms: worst of the clicks: within +-5 ms vs +-50 ms dB / pre-echo dB / "
              "place error ms (against factor x time + offset)\n");
  {
    std::vector<float> train(6 * kRate, 0.0f);
    std::vector<double> times;
    for (std::size_t t = kRate / 4; t < train.size() - kRate / 4; t += kRate / 4) {
      train[t] = 0.8f;
      times.push_back(static_cast<double>(t));
    }
    std::size_t cell = 0;
    for (const auto& kind : selected) {
      std::printf("%-18s", kind.name.c_str());
      for (double f : factors) {
        const Stretched s = runMono(kind, f, train);
        const double offset = s.latency >= 0 ? s.latency : offsets[cell];
        ++cell;
        std::vector<double> expected;
        for (double t : times) expected.push_back(f * t + offset);
        const zarn_test::ClickTrain c = zarn_test::clickTrain(s.left, expected, kRate, kRate / 50);
        std::printf("  %.2f:%5.2f/%6.1f/%5.2f", f, c.worstConcentrationDb, c.worstPreEchoDb,
                    c.worstPlaceError * 1000.0 / kRate);
      }
      std::printf("\n");
    }
  }

  std::printf("\n== 1 kHz sine, amplitude 0.5: frequency error Hz / THD+N dB (one second from the middle)\n");
  const std::vector<float> tone = sineAt(1000.0, 0.5, frames);
  for (const auto& kind : selected) {
    std::printf("%-18s", kind.name.c_str());
    for (double f : factors) {
      const Stretched s = runMono(kind, f, tone);
      const std::size_t start = s.left.size() / 2 - kRate / 2;
      std::vector<double> middle(s.left.begin() + static_cast<long>(start), s.left.begin() + static_cast<long>(start) + kRate);
      const zarn_test::SineFit fit = zarn_test::fitSine(middle, kRate, 1000.0);
      std::printf("  %.2f:%+8.5f/%6.1f", f, fit.frequency - 1000.0, fit.thdPlusNoiseDb());
    }
    std::printf("\n");
  }

  if (!talk.empty()) {
    std::printf("\n== speech (peak 0.5), right channel 1 LSB (1/32768) above the left: max |L - R|; "
                "then identical channels\n");
    std::vector<float> offByOne(talk);
    for (float& x : offByOne) x += 1.0f / 32768;
    for (const auto& kind : selected) {
      std::printf("%-18s", kind.name.c_str());
      for (double f : factors) {
        const Stretched close = run(kind, f, talk, offByOne);
        const Stretched same = run(kind, f, talk, talk);
        std::printf("  %.2f:%.5f/%.1g", f, zarn_test::maxDifference(close.left, close.right),
                    zarn_test::maxDifference(same.left, same.right));
      }
      std::printf("\n");
    }
  }

  std::printf("\n== output length after the end of input, against factor x input (4 s of noise); zarn: minus its "
              "latency\n");
  const std::vector<float> noise = zarn_test::pinkNoise(frames, 0.1, 8);
  for (const auto& kind : selected) {
    std::printf("%-18s", kind.name.c_str());
    for (double f : factors) {
      const Stretched s = runMono(kind, f, noise);
      const double length = static_cast<double>(s.left.size()) - std::max(0, s.latency);
      std::printf("  %.2f:%+6.0f", f, length - f * static_cast<double>(frames));
    }
    std::printf("\n");
  }
  return 0;
}
