// The virtual device: plays in real time from the monotonic clock, with a
// configurable skew and start latency. It takes bytes from the ring when the
// clock says they are heard, records them with the millisecond timer value of
// that moment, and can write them to a WAV file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "dsound_backend.h"
#include "dsound_wavfile.h"
#include "va_virtual_sound.h"
#include "win/kernel.h"

namespace va::platform::virtual_sound {

namespace {

struct Recorder {
  std::mutex mutex;  // guards everything below
  std::vector<PlayedRun> runs;
  std::vector<std::uint64_t> runIds;  // parallel to runs
  std::uint64_t nextId = 1;
  Faults faults;
  std::uint64_t voicesMade = 0;
  std::uint64_t stallVoicesUpTo = 0;  // voices numbered up to this stand still
};

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

}  // namespace

double PlayedRun::timerAtExact(std::size_t index) const {
  if (blockAlign == 0 || framesPerMs <= 0.0) return firstFrameTimerMs;
  return firstFrameTimerMs + static_cast<double>(index / blockAlign) / framesPerMs;
}

DWORD PlayedRun::timerAt(std::size_t index) const {
  return static_cast<DWORD>(static_cast<std::uint64_t>(std::floor(timerAtExact(index))));
}

std::vector<PlayedRun> recording() {
  std::lock_guard lock(recorder().mutex);
  return recorder().runs;
}

void clearRecording() {
  std::lock_guard lock(recorder().mutex);
  recorder().runs.clear();
  recorder().runIds.clear();
}

void setFaults(const Faults& faults) {
  std::lock_guard lock(recorder().mutex);
  recorder().faults = faults;
  recorder().stallVoicesUpTo = faults.existingBuffersStall ? recorder().voicesMade : 0;
}

namespace {

std::uint64_t numberNewVoice() {
  std::lock_guard lock(recorder().mutex);
  return ++recorder().voicesMade;
}

bool voiceStalls(std::uint64_t number) {
  std::lock_guard lock(recorder().mutex);
  return recorder().faults.allBuffersStall || number <= recorder().stallVoicesUpTo;
}

}  // namespace

Faults faults() {
  std::lock_guard lock(recorder().mutex);
  return recorder().faults;
}

}  // namespace va::platform::virtual_sound

namespace va::dsound {

namespace {

namespace vs = platform::virtual_sound;
using Clock = std::chrono::steady_clock;

std::uint64_t beginRun(vs::PlayedRun run) {
  auto& r = vs::recorder();
  std::lock_guard lock(r.mutex);
  const std::uint64_t id = r.nextId++;
  r.runs.push_back(std::move(run));
  r.runIds.push_back(id);
  return id;
}

void appendToRun(std::uint64_t id, const BYTE* data, std::size_t n) {
  auto& r = vs::recorder();
  std::lock_guard lock(r.mutex);
  // A run cleared away by the test is not brought back.
  for (std::size_t i = r.runs.size(); i-- > 0;) {
    if (r.runIds[i] != id) continue;
    r.runs[i].bytes.insert(r.runs[i].bytes.end(), data, data + n);
    return;
  }
}

class VirtualVoice final : public Voice {
 public:
  VirtualVoice(const platform::VirtualSoundOptions& options, std::shared_ptr<WavFileWriter> file,
               std::shared_ptr<RingSource> ring)
      : _options(options),
        _file(std::move(file)),
        _ring(std::move(ring)),
        _framesPerSecond(_ring->format().rate * (1.0 + options.skewPpm * 1e-6)),
        _number(vs::numberNewVoice()) {}

  ~VirtualVoice() override {
    if (_active) stop();
  }

  HRESULT start() override {
    _started = Clock::now();
    _recorded = 0;
    _active = true;
    const SoundFormat& format = _ring->format();
    vs::PlayedRun run;
    run.format = format.block;
    run.blockAlign = format.blockAlign;
    run.firstFrameTimerMs = static_cast<double>(timeGetTime()) + _options.startLatencyMs;
    run.framesPerMs = _framesPerSecond / 1000.0;
    if (_options.keepRecording) _runId = beginRun(std::move(run));
    return DS_OK;
  }

  // The buffer has just read the cursor: what was taken from the ring up to
  // then is all that was heard, so a later start goes on from exactly there.
  void stop() override {
    _active = false;
    if (_file) _file->finishRun();
  }

  VoiceProgress progress() override {
    catchUp();
    return {_recorded, _recorded};
  }

  double bytesPerSecond() const override { return _framesPerSecond * _ring->format().blockAlign; }

  HRESULT fault(Operation op) const override {
    const vs::Faults f = vs::faults();
    switch (op) {
      case Operation::Lock: return f.lock;
      case Operation::Unlock: return f.unlock;
      case Operation::GetCurrentPosition: return f.getCurrentPosition;
    }
    return DS_OK;
  }

  bool offersNotify() const override { return !vs::faults().noNotify; }

 private:
  // Bytes the clock says have been heard since start().
  std::uint64_t heardByClock() const {
    const auto sinceStart = std::chrono::duration<double>(Clock::now() - _started).count();
    const double playing = sinceStart - _options.startLatencyMs / 1000.0;
    if (playing <= 0.0) return 0;
    return static_cast<std::uint64_t>(std::floor(playing * _framesPerSecond)) * _ring->format().blockAlign;
  }

  // Takes every byte heard by now from the ring, before the caller can
  // overwrite it, and records it.
  void catchUp() {
    if (!_active || vs::voiceStalls(_number)) return;
    const std::uint64_t heard = heardByClock();
    while (_recorded < heard) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(heard - _recorded, _scratch.size()));
      const std::size_t got = _ring->pull(_scratch.data(), n);
      if (got == 0) break;
      if (_options.keepRecording) appendToRun(_runId, _scratch.data(), got);
      if (_file) _file->append(_ring->format().block, _scratch.data(), got);
      _recorded += got;
    }
  }

  const platform::VirtualSoundOptions _options;
  const std::shared_ptr<WavFileWriter> _file;
  const std::shared_ptr<RingSource> _ring;
  const double _framesPerSecond;
  const std::uint64_t _number;  // for the stall fault
  Clock::time_point _started{};
  bool _active = false;
  std::uint64_t _recorded = 0;  // bytes taken from the ring since start()
  std::uint64_t _runId = 0;
  std::vector<BYTE> _scratch = std::vector<BYTE>(65536);
};

class VirtualDevice final : public Device {
 public:
  VirtualDevice(platform::VirtualSoundOptions options, std::shared_ptr<WavFileWriter> file)
      : _options(std::move(options)), _file(std::move(file)) {}

  HRESULT createVoice(std::shared_ptr<RingSource> ring, std::unique_ptr<Voice>& voice) override {
    if (HRESULT hr = vs::faults().createSoundBuffer; FAILED(hr)) return hr;
    const SoundFormat& format = ring->format();
    // As the PulseAudio server: no 64-bit float, and S/PDIF only when asked for.
    if (format.kind == SampleKind::F64) return DSERR_BADFORMAT;
    if (format.passthrough() && !_options.iec61937) return DSERR_BADFORMAT;
    voice = std::make_unique<VirtualVoice>(_options, _file, std::move(ring));
    return DS_OK;
  }

 private:
  const platform::VirtualSoundOptions _options;
  const std::shared_ptr<WavFileWriter> _file;
};

}  // namespace

HRESULT openVirtualDevice(const platform::VirtualSoundOptions& options, std::shared_ptr<Device>& device,
                          std::string& failure) {
  try {
    std::shared_ptr<WavFileWriter> file;
    if (!options.wavPath.empty()) {
      file = std::make_shared<WavFileWriter>();
      if (!file->open(options.wavPath, failure)) return DSERR_GENERIC;
    }
    device = std::make_shared<VirtualDevice>(options, std::move(file));
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace va::dsound
