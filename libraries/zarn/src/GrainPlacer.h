// Where each frame's grain goes in the output, and how many output frames
// each analysis frame releases: the stretcher's time line.
//
// The time line maps input frame i to output frame out(i), piecewise
// linear and continuous: a segment per factor, from the input frame at
// which the factor was set; the first starts at the latency. A frame
// completes every kHop input frames; its grain (its sample N/2) is placed
// at out() of its centre input frame, to the frame, and an onset in its
// newest hop exactly at out() of the onset's input frame: the frames that
// hold it are plain copies of their input (phase reset), a hop of kHop
// apart around it; afterwards the grains glide back by at most a quarter of
// the hop per frame. The sample placed is where the onset begins: the frames
// around it keep the input's own time, so a sound that rises over a few
// milliseconds would be heard (factor - 1) x its rise late were its loudest
// sample placed.
//
// What a frame releases is out()'s rise over its newest hop (the fraction
// carried, so that the counts sum to it), corrected while the output held
// back differs from the latency of the current factor. The latency is what
// an onset anywhere in a frame needs to be placed without reaching back
// into released output: it grows with the factor above 1 and as the factor
// falls below 1. After a factor change the held-back output glides to the
// new latency by at most one hop per frame; where the grains go is the
// time line's alone, so the glide moves no sound.
//
// Thread contract: one thread at a time.
#pragma once

#include <vector>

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
  // The factors taken: 1/16 to 4.
  static constexpr float kMinFactor = 0.0625f;
  static constexpr float kMaxFactor = 4.0f;

  struct TGrain {
    int offset;      // past the first output frame this frame releases
    int spacing;     // output frames from the previous grain
    bool phaseReset; // a plain copy of its input frame
  };

  explicit TGrainPlacer(float factor);

  // Forgets everything but the factor; the next frame completes once
  // kFrameSize - fill more input frames have come.
  void Reset(int fill);
  // Input frames from `inputFrames` on (counted since Reset) are stretched
  // by `factor`. Before any input it is as if the placer were made anew.
  void SetFactor(float factor, long long inputFrames);

  // The output count of the next frame to complete; call once per frame,
  // before Place.
  int NextOutputCount();
  // The output frames that `frames` more completed frames release.
  long long OutputCountFor(long long frames) const;
  // The frames that must complete to release `outputFrames` more.
  long long FramesToRelease(long long outputFrames) const;
  // The grain of the frame whose count NextOutputCount gave; `onset` when
  // the frame's newest hop holds an onset at sample `onsetAt` of the frame.
  TGrain Place(bool onset, int onsetAt);

  // out(inputFrame), in output frames since Reset.
  double OutputOf(long long inputFrame) const;

  // Of the current factor:
  double Factor() const { return m_timing.factor; }
  double Hop() const { return m_timing.hop; }
  float ReducedStretch() const { return m_timing.reducedStretch; }
  int Latency() const { return m_timing.latency; }

  // The farthest past its first output frame a grain may sit, and the most
  // a frame releases, at any factor: what the overlap-add must hold.
  static int MaxOffset();
  static int MaxRelease();

 private:
  struct TTiming {
    float reducedStretch;  // the factor halved until it is at most 1.0
    double hop;            // factor x kHop, the average output count of a frame
    double factor;         // output frames per input frame, to float precision
    int latency;
  };
  struct TSegment {
    long long firstInput;
    double firstOutput;
    double factor;
  };
  // What decides the next frame's count.
  struct TPace {
    long long frameEnd;  // the input count at which the next frame completes
    double fraction;     // output fraction carried to the next frame
    int heldBack;        // out(frameEnd - kHop) - released output - fraction
  };

  static TTiming timingOf(float factor);
  const TSegment& segmentOf(long long inputFrame) const;
  // out(to) - out(from).
  double span(long long from, long long to) const;
  int countOf(TPace& pace) const;

  TTiming m_timing;
  // Rising firstInput; at least one, and one more per factor change since
  // Reset, so that every input frame since keeps its place.
  std::vector<TSegment> m_segments;
  TPace m_pace;

  TPace m_before;           // the pace before the current frame's count
  int m_produced;           // the current frame's output count
  int m_prevOffset;         // the previous grain's place past its own first output frame
  int m_prevSteady;         // where the previous grain would sit in steady sound
  int m_prevProduced;       // the previous frame's output count
  int m_onsetFramesLeft;    // frames still aligned on the last onset (0: none)
  double m_onsetAt;         // the last onset's place in the current frame (negative once behind it)
  double m_onsetTarget;     // the onset's place in the output, past the next output frame
};
