// One face for the stretchers being compared: ours over each ValoIPP
// variant, SoundTouch, and Rubber Band's faster (R2) and finer (R3) engines,
// all in their streaming modes as a renderer would drive them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zarn_bench {

class StretchEngine {
 public:
  virtual ~StretchEngine() = default;
  // Takes interleaved float frames; appends what the engine hands back.
  virtual void process(const float* interleaved, int frames, std::vector<float>& out) = 0;
  // Appends what the engine still holds at the end of the input.
  virtual void finish(std::vector<float>& out) = 0;
  // Output frames from an input frame to its place, as the engine reports
  // it; -1 where it reports none.
  virtual int reportedLatency() const { return -1; }
};

struct EngineKind {
  std::string name;
  std::unique_ptr<StretchEngine> (*make)(int channels, int sampleRate, double factor, int maxBlock);
};

// The product stretcher first, then the others.
const std::vector<EngineKind>& engineKinds();
// Each of zarn's two paths alone (zarn-pvoc, zarn-wave), where the product
// chooses between them per passage: for measuring them, not compared.
const std::vector<EngineKind>& zarnPathKinds();

}  // namespace zarn_bench
