/*
 * Puts three stretching libraries behind one streaming interface. Each adapter turns the
 * interleaved input into the form its library takes, and appends whatever output is ready to the
 * caller's vector, which may be nothing for a given block. Calls go in one order: construct,
 * process block by block, finish once. The tables at the end pair names with factory functions,
 * and the benchmark picks engines from them by name and by address.
 */
#include "StretchEngines.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <stdexcept>

#include "AudioSamples.h"
#include "ModuleLocation.h"
#include "TimeStretchHQ.h"

namespace zarn_bench {
namespace {

// Ours, as the renderer uses it: append, Process, extract.
class ZarnEngine : public StretchEngine {
 public:
  ZarnEngine(const std::string& module, int channels, int sampleRate, double factor,
             TStretchPath path = TStretchPath::kChosen)
      : _stretcher(CreateTimeStretchHQ(channels, sampleRate, factor, zarn_test::modulePath(module).c_str())),
        _in(channels, 0),
        _out(channels, 0),
        _channels(channels) {
    // The factory's null result is turned into an exception here, before the next line
    // dereferences it.
    if (!_stretcher) throw std::runtime_error("no stretcher from " + module);
    // The cast is unchecked: it holds only as long as the factory returns a TTimeStretchHQ.
    static_cast<TTimeStretchHQ&>(*_stretcher).SetPath(path);
  }
  void process(const float* interleaved, int frames, std::vector<float>& out) override {
    _in.AppendInterleaved(frames, interleaved, STFloat32);
    _stretcher->Process(_in, _out);
    // The old size is kept as an index, since resize may move the vector's memory; the new frames
    // land after those already collected.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(_out.GetNumOfFrames()) * _channels);
    _out.ExtractInterleaved(out.data() + at, STFloat32, _out.GetNumOfFrames());
  }
  void finish(std::vector<float>& out) override {
    _stretcher->Flush(_out);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(_out.GetNumOfFrames()) * _channels);
    _out.ExtractInterleaved(out.data() + at, STFloat32, _out.GetNumOfFrames());
  }
  int reportedLatency() const override { return _stretcher->GetLatency(); }

 private:
  std::unique_ptr<TAudioTransform> _stretcher;
  TAudioSamples _in, _out;
  int _channels;
};

class SoundTouchEngine : public StretchEngine {
 public:
  SoundTouchEngine(int channels, int sampleRate, double factor) : _channels(channels) {
    _st.setSampleRate(sampleRate);
    _st.setChannels(channels);
    // Tempo is speed, the inverse of length: factor 2 sets tempo 0.5 and doubles the duration.
    _st.setTempo(1.0 / factor);
  }
  void process(const float* interleaved, int frames, std::vector<float>& out) override {
    _st.putSamples(interleaved, frames);
    drain(out);
  }
  void finish(std::vector<float>& out) override {
    _st.flush();
    drain(out);
  }

 private:
  void drain(std::vector<float>& out) {
    // Makes room for 4096 frames, then shrinks to what came. With 10000 frames waiting it gets
    // 4096, 4096, 1808 and then 0, which ends the loop and leaves the vector at its exact length.
    for (;;) {
      const std::size_t at = out.size();
      out.resize(at + 4096 * _channels);
      const unsigned got = _st.receiveSamples(out.data() + at, 4096);
      out.resize(at + got * _channels);
      if (got == 0) break;
    }
  }

  soundtouch::SoundTouch _st;
  int _channels;
};

// The faster (R2) engine runs with smooth transients: with its default crisp
// transient handling in real-time mode a steady 1 kHz tone at factor 0.5
// comes out near 991 Hz with THD+N around -4.5 dB, a phase reset artefact
// that would say nothing about the engine's stretching itself.
class RubberBandEngine : public StretchEngine {
 public:
  // The | binds tighter than the ?:, so the smooth transients option belongs to the faster engine
  // only. The planar input holds maxBlock frames per channel, so no later block may be longer.
  RubberBandEngine(int channels, int sampleRate, double factor, int maxBlock, bool finer)
      : _rb(sampleRate, channels,
            RubberBand::RubberBandStretcher::OptionProcessRealTime |
                (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                       : RubberBand::RubberBandStretcher::OptionEngineFaster |
                             RubberBand::RubberBandStretcher::OptionTransientsSmooth),
            factor),
        _channels(channels),
        _planarIn(channels, std::vector<float>(maxBlock)),
        _planarOut(channels, std::vector<float>(16384)),
        _in(channels),
        _dst(channels) {
    _rb.setMaxProcessSize(maxBlock);
    // The library takes one pointer per channel. These stay valid because the planar vectors are
    // not resized after this.
    for (int c = 0; c < channels; ++c) {
      _in[c] = _planarIn[c].data();
      _dst[c] = _planarOut[c].data();
    }
  }
  void process(const float* interleaved, int frames, std::vector<float>& out) override {
    for (int c = 0; c < _channels; ++c)
      for (int i = 0; i < frames; ++i) _planarIn[c][i] = interleaved[i * _channels + c];
    _rb.process(_in.data(), frames, false);
    drain(out);
  }
  void finish(std::vector<float>& out) override {
    // No frames, but the final flag set: this tells the library that the input has ended, so that
    // the drain can fetch the rest.
    _rb.process(_in.data(), 0, true);
    drain(out);
  }

 private:
  void drain(std::vector<float>& out) {
    // Asks again after each retrieval, because one pass takes at most the 16384 frames that the
    // planar output holds. Zero or a negative count ends the loop.
    for (int available = _rb.available(); available > 0; available = _rb.available()) {
      const int got = static_cast<int>(_rb.retrieve(_dst.data(), std::min<std::size_t>(available, 16384)));
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(got) * _channels);
      for (int i = 0; i < got; ++i)
        for (int c = 0; c < _channels; ++c) out[at + i * _channels + c] = _planarOut[c][i];
    }
  }

  RubberBand::RubberBandStretcher _rb;
  int _channels;
  std::vector<std::vector<float>> _planarIn, _planarOut;
  std::vector<float*> _in, _dst;
};

}  // namespace

// Built on the first call and kept for the whole program, so pointers to its entries stay valid.
// The first entry becomes column 0 of the benchmark when no engine is named. The ignored last
// parameter is the block size, which only the Rubber Band adapter needs.
const std::vector<EngineKind>& engineKinds() {
  static const std::vector<EngineKind> kinds = {
      {"zarn", [](int ch, int rate, double f, int) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<ZarnEngine>("ValoIPP", ch, rate, f);
       }},
      {"zarn-ownfft", [](int ch, int rate, double f, int) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<ZarnEngine>("ValoIPP_ownfft", ch, rate, f);
       }},
      {"soundtouch", [](int ch, int rate, double f, int) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<SoundTouchEngine>(ch, rate, f);
       }},
      {"rubberband-faster", [](int ch, int rate, double f, int block) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<RubberBandEngine>(ch, rate, f, block, false);
       }},
      {"rubberband-finer", [](int ch, int rate, double f, int block) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<RubberBandEngine>(ch, rate, f, block, true);
       }},
  };
  return kinds;
}

// The same module as the product stretcher, with the path fixed instead of left at kChosen.
const std::vector<EngineKind>& zarnPathKinds() {
  static const std::vector<EngineKind> kinds = {
      {"zarn-pvoc", [](int ch, int rate, double f, int) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<ZarnEngine>("ValoIPP", ch, rate, f, TStretchPath::kPhaseVocoder);
       }},
      {"zarn-wave", [](int ch, int rate, double f, int) -> std::unique_ptr<StretchEngine> {
         return std::make_unique<ZarnEngine>("ValoIPP", ch, rate, f, TStretchPath::kWaveform);
       }},
  };
  return kinds;
}

}  // namespace zarn_bench
