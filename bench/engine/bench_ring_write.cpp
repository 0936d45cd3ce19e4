// What a sample's write into the ring costs, the fades' part included: the
// steady write of 20 ms of 48 kHz stereo 16-bit audio (the fade-in's check
// only), the same write as the first audio of a start of sound (its first
// 5 ms ramped in), and, beside them, the copy a write makes at the least.
// On the virtual device, its ring not playing: only the ring's own work is
// measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <ostream>
#include <sstream>
#include <vector>

#include "CriticalSection.h"
#include "SoundRing.h"
#include "platform.h"
#include "va_sound_device.h"

namespace {

constexpr DWORD kRate = 48000;
constexpr LONG kWriteBytes = kRate / 50 * 4;  // 20 ms

// A paused renderer with audio queued, or with none when `empty`.
class PausedStatus final : public SoundRing::Status {
 public:
  bool empty = false;
  bool isStopped() const override { return false; }
  bool isPaused() const override { return true; }
  bool isFlushing() const override { return false; }
  bool isEmpty() const override { return empty; }
  bool isWaiting() const override { return !empty; }
  LONGLONG bytesPerSec() const override { return _bytesPerSec; }
  void setBytesPerSec(LONGLONG bytesPerSec) override { _bytesPerSec = bytesPerSec; }
  DWORD msecNow() override { return timeGetTime(); }
  DWORD playEndMs() const override { return 0; }
  void synchronize(DWORD) override {}

 private:
  LONGLONG _bytesPerSec = 0;
};

struct Rig {
  PausedStatus status;
  std::ostringstream log;
  CriticalSection filterLock, dsbLock;
  SoundRing ring{status, log, [](HRESULT) {}, filterLock, dsbLock};
  std::vector<BYTE> block;
  std::vector<BYTE> audio;
  bool ready = false;

  Rig() {
    va::platform::SoundDeviceChoice choice;
    choice.device = "virtual";
    choice.virtualOptions.keepRecording = false;
    if (!va::platform::selectSoundDevice(choice) || FAILED(ring.initSound())) return;
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    block.assign(reinterpret_cast<const BYTE*>(&wf), reinterpret_cast<const BYTE*>(&wf) + sizeof wf);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = static_cast<ULONG>(block.size());
    mt.pbFormat = block.data();
    ready = SUCCEEDED(ring.setupBuffer(mt, 0, 0, 0));
    audio.resize(kWriteBytes);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<BYTE>(i * 7 + 3);
  }
  ~Rig() {
    ring.releaseBuffer();
    ring.closeEvents();
    ring.releaseDevice();
  }
};

void writes(benchmark::State& state, bool startOfSound) {
  Rig rig;
  if (!rig.ready) {
    state.SkipWithError("the virtual sound device gave no ring");
    return;
  }
  rig.status.empty = startOfSound;
  for (auto _ : state) {
    std::lock_guard filter(rig.filterLock);
    benchmark::DoNotOptimize(rig.ring.writeBuffer(rig.audio.data(), kWriteBytes));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteBytes);
}

void BM_RingWriteSteady(benchmark::State& state) { writes(state, false); }
void BM_RingWriteStartOfSound(benchmark::State& state) { writes(state, true); }

void BM_CopyOfTheSameBytes(benchmark::State& state) {
  std::vector<BYTE> from(kWriteBytes, 1), to(kWriteBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteBytes);
}

BENCHMARK(BM_CopyOfTheSameBytes);
BENCHMARK(BM_RingWriteSteady);
BENCHMARK(BM_RingWriteStartOfSound);

}  // namespace

BENCHMARK_MAIN();
