// Where each frame's grain goes in the output, and how many output frames
// each analysis frame releases: the stretcher's time line.
//
// A frame completes every kHop input frames; frame k releases the next
// `count` output frames (floor(hop) or one more, the fraction carried, so
// that the counts sum to hop per frame, hop = factor x kHop), and its grain
// sits `offset` frames past the first of them. In steady sound the offset is
// restOffset, which puts input frame i at factor x i + latency. An onset is
// placed exactly there: the frames that hold it are plain copies of their
// input (phase reset), a hop of kHop apart around it; afterwards the grains
// glide back to restOffset by at most a quarter of the hop per frame. The
// sample placed is where the onset begins: the frames around it keep the
// input's own time, so a sound that rises over a few milliseconds would be
// heard (factor - 1) x its rise late were its loudest sample placed.
//
// Thread contract: one thread at a time.
#pragma once

class TGrainPlacer {
 public:
  static constexpr int kFrameSize = 2048;
  static constexpr int kHop = 512;
  // Input frames held before the first frame completes.
  static constexpr int kInitialFill = kFrameSize - kHop;
  // Frames that hold an onset: the frame overlap.
  static constexpr int kOnsetFrames = kFrameSize / kHop;
  // An onset found less than this many input frames after the last one is
  // the same sound growing (a rise often passes the detector more than once):
  // the alignment stays on where it began.
  static constexpr int kOnsetRefractory = 1024;

  struct TGrain {
    int offset;      // past the first output frame this frame releases
    int spacing;     // output frames from the previous grain
    bool phaseReset; // a plain copy of its input frame
  };

  // factor: output frames per input frame, 1/16 to 4.
  explicit TGrainPlacer(float factor);

  void Reset();
  // The output count of the next frame to complete; call once per frame,
  // before Place.
  int NextOutputCount();
  // The output frames that `frames` more completed frames release.
  long long OutputCountFor(long long frames) const;
  // The grain of the frame whose count NextOutputCount gave; `onset` when
  // the frame's newest hop holds an onset at sample `onsetAt` of the frame.
  TGrain Place(bool onset, int onsetAt);

  double Factor() const { return m_factor; }
  double Hop() const { return m_hop; }
  // The factor halved until it is at most 1.0.
  float ReducedStretch() const { return m_reducedStretch; }
  int Latency() const { return m_latency; }
  // The farthest past its first output frame a grain may sit.
  int MaxOffset() const { return m_maxOffset; }

 private:
  float m_reducedStretch;
  double m_hop;         // factor x kHop, the average output count of a frame
  double m_factor;      // output frames per input frame
  int m_latency;        // output frames from an input frame to its place in the output
  int m_restOffset;     // where a grain sits, past the next output frame, in steady state
  int m_maxOffset;

  double m_fraction;        // output fraction carried to the next frame
  double m_fractionBefore;  // the fraction before the current frame's count
  int m_produced;           // the current frame's output count
  int m_prevOffset;         // the previous grain's place past its own first output frame
  int m_prevProduced;       // the previous frame's output count
  int m_onsetFramesLeft;    // frames still aligned on the last onset (0: none)
  double m_onsetAt;         // the last onset's place in the current frame (negative once behind it)
  double m_onsetTarget;     // the onset's place in the output, past the next output frame
};
