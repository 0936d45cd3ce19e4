// The renderer's delivery path driven from bytes: samples of any size and
// content, with or without time stamps (negative, backward, huge),
// discontinuities and in-band media types (refused ones too), NewSegment
// rates from 0.4 to 2.1, end of stream, and the state changes, flushes and
// reconnections between them, on the virtual sound device with the wave dump
// on.
//
// Deliveries run on a streaming thread of the harness's own, as an upstream's
// would. One that is still blocked after a short grace is released by a
// Stop, a flush or Run, as the input chooses; a delivery still blocked 5 s
// after a Stop or a flush is a finding (a lost wake-up).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FuzzMediaType.h"
#include "FuzzRenderer.h"
#include "TestSample.h"
#include "Parameters.h"
#include "Guids.h"

namespace {

using va::fuzz::FuzzMediaType;
using va::fuzz::plainWaveType;
using namespace std::chrono_literals;

constexpr auto kGrace = 20ms;
constexpr auto kReleaseLimit = 5s;
constexpr int kMaxOperations = 24;

std::string dumpPath;

FuzzMediaType tableType(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: return plainWaveType(WAVE_FORMAT_PCM, 1, 22050, 8);
    case 1: return plainWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
    case 2: return plainWaveType(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16);
    case 3: return plainWaveType(WAVE_FORMAT_PCM, 2, 96000, 24);
    case 4: return plainWaveType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 64);
    case 5: return plainWaveType(WAVE_FORMAT_PCM, 2, 48000, 32);
    case 6: {
      FuzzMediaType t = plainWaveType(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24);
      reinterpret_cast<WAVEFORMATEXTENSIBLE*>(t.format.data())->Samples.wValidBitsPerSample = 20;
      return t;
    }
    case 7: return plainWaveType(WAVE_FORMAT_PCM, 1, 8000, 16);
    default: return plainWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
  }
}

FuzzMediaType anyType(FuzzedDataProvider& in) {
  return in.ConsumeIntegralInRange<int>(0, 3) == 0 ? va::fuzz::consumeMediaType(in) : tableType(in);
}

// The wave format's block alignment and byte rate, or those of 16-bit stereo
// for a block that does not hold one.
struct Rates {
  DWORD blockAlign = 4;
  DWORD bytesPerSec = 176400;
};

Rates ratesOf(const FuzzMediaType& t) {
  Rates r;
  if (t.format.size() < sizeof(WAVEFORMATEX)) return r;
  WAVEFORMATEX wf;
  std::memcpy(&wf, t.format.data(), sizeof wf);
  if (wf.nBlockAlign) r.blockAlign = wf.nBlockAlign;
  if (wf.nAvgBytesPerSec) r.bytesPerSec = wf.nAvgBytesPerSec;
  return r;
}

double consumeRate(FuzzedDataProvider& in) {
  static constexpr double usual[] = {0.4, 0.49, 0.5, 0.75, 1.0, 1.0, 1.5, 2.0, 2.01, 2.1, 0.0};
  const std::size_t index = in.ConsumeIntegralInRange<std::size_t>(0, std::size(usual));
  if (index < std::size(usual)) return usual[index];
  return 0.4 + 1.7 * in.ConsumeProbability<double>();
}

class Harness {
 public:
  explicit Harness(FuzzedDataProvider& in) : _in(in) {
    FuzzMediaType first = anyType(in);
    if (FAILED(_r.upstream.connectTo(_r.pin.get(), first.get()))) first = plainWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
    if (!_r.upstream.input() && FAILED(_r.upstream.connectTo(_r.pin.get(), first.get()))) abortWith("no connection");
    _format = first;
    _r.filter.queryInterface(IID_IReferenceClock, _clock);
  }

  void run() {
    for (int i = 0; i < kMaxOperations && _in.remaining_bytes() > 0; ++i) step();
  }

 private:
  [[noreturn]] static void abortWith(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
  }

  void step() {
    switch (_in.ConsumeIntegralInRange<int>(0, 13)) {
      case 0: case 1: case 2: case 3: receive(); break;
      case 4: _r.pin->NewSegment(0, 0, consumeRate(_in)); break;
      case 5: _r.filter->Pause(); break;
      case 6: runFilter(); break;
      case 7: _r.filter->Stop(); break;
      case 8:
        _r.pin->BeginFlush();
        _r.pin->EndFlush();
        break;
      case 9: deliver([this] { return _r.upstream.endOfStream(); }); break;
      case 10: reconnect(); break;
      case 11: {
        const FuzzMediaType t = anyType(_in);
        _r.pin->QueryAccept(t.get());
        break;
      }
      case 12: {
        ComPtr<IRenderWhenPaused> whenPaused;
        if (SUCCEEDED(_r.filter.queryInterface(IID_IRenderWhenPaused, whenPaused)))
          whenPaused->put_RenderWhenPaused(_in.ConsumeBool());
        break;
      }
      default: {
        ComPtr<IBasicAudio> audio;
        if (SUCCEEDED(_r.filter.queryInterface(IID_IBasicAudio, audio))) {
          audio->put_Volume(_in.ConsumeIntegralInRange<long>(-10001, 1));
          audio->put_Balance(_in.ConsumeIntegralInRange<long>(-10001, 10001));
        }
        break;
      }
    }
  }

  REFERENCE_TIME clockNow() {
    REFERENCE_TIME now = 0;
    if (_clock) _clock->GetTime(&now);
    return now;
  }

  void runFilter() { runFilterIn(_in.ConsumeIntegralInRange<REFERENCE_TIME>(0, 200000)); }
  void runFilterIn(REFERENCE_TIME lead) { _r.filter->Run(clockNow() + lead); }

  void reconnect() {
    _r.filter->Stop();
    _r.upstream.disconnect();
    FuzzMediaType t = anyType(_in);
    if (FAILED(_r.upstream.connectTo(_r.pin.get(), t.get()))) {
      // A refused type leaves the pin unconnected; the stream goes on in
      // plain 16-bit stereo.
      t = plainWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
      if (HRESULT hr = _r.upstream.connectTo(_r.pin.get(), t.get()); FAILED(hr)) {
        std::fprintf(stderr, "fuzz: ReceiveConnection failed with 0x%08X\n", static_cast<unsigned>(hr));
        abortWith("16-bit stereo was refused on reconnection");
      }
    }
    _format = t;
  }

  std::size_t sampleLength(const Rates& rates) {
    switch (_in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: return 0;
      case 1: return _in.ConsumeIntegralInRange<std::size_t>(0, 8192);
      case 2: {
        // Up to three rings of the format's 200 ms.
        const std::size_t ring = std::min<std::size_t>(rates.bytesPerSec / 5, 1u << 20);
        return _in.ConsumeIntegralInRange<std::size_t>(0, 3 * ring);
      }
      default: return _in.ConsumeIntegralInRange<std::size_t>(0, 2048) * rates.blockAlign;
    }
  }

  std::optional<va::test::TestSample::Times> sampleTimes(REFERENCE_TIME duration) {
    REFERENCE_TIME start = 0;
    switch (_in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: return std::nullopt;
      case 1: case 2: start = _position; break;
      case 3: start = -_in.ConsumeIntegralInRange<REFERENCE_TIME>(1, 100000000); break;
      case 4: start = _position - _in.ConsumeIntegralInRange<REFERENCE_TIME>(0, 100000000); break;
      case 5: {
        static constexpr REFERENCE_TIME huge[] = {10000000000LL, 10000000000000LL, INT64_MAX / 4, INT64_MAX,
                                                  INT64_MIN};
        start = huge[_in.ConsumeIntegralInRange<std::size_t>(0, std::size(huge) - 1)];
        break;
      }
      case 6: start = 0; break;
      default: start = _in.ConsumeIntegral<REFERENCE_TIME>(); break;
    }
    const REFERENCE_TIME stop = start > INT64_MAX - duration ? INT64_MAX : start + duration;
    _position = stop < 0 ? 0 : std::min<REFERENCE_TIME>(stop, INT64_MAX / 2);
    return va::test::TestSample::Times{start, stop};
  }

  void receive() {
    std::optional<FuzzMediaType> carried;
    if (_in.ConsumeIntegralInRange<int>(0, 5) == 0) carried = anyType(_in);
    const Rates rates = ratesOf(carried ? *carried : _format);
    const std::size_t length = sampleLength(rates);
    std::vector<BYTE> pattern = _in.ConsumeBytes<BYTE>(_in.ConsumeIntegralInRange<std::size_t>(1, 32));
    if (pattern.empty()) pattern.push_back(0);
    std::vector<BYTE> data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = pattern[i % pattern.size()];
    const auto duration = static_cast<REFERENCE_TIME>(length * 10000000ull / rates.bytesPerSec);
    const auto times = sampleTimes(duration);
    const bool discontinuity = _in.ConsumeIntegralInRange<int>(0, 7) == 0;
    ComPtr<IMediaSample> sample =
        va::test::TestSample::make(std::move(data), times, discontinuity, carried ? carried->get() : nullptr);
    if (carried) _format = *carried;
    if (_r.upstream.memInput()) deliver([this, &sample] { return _r.upstream.deliver(sample); });
  }

  // Runs a delivery on a streaming thread; releases it when it blocks. How
  // is read before the delivery, so that the input means the same however
  // the timing turns out.
  void deliver(const std::function<HRESULT()>& call) {
    const int how = _in.ConsumeIntegralInRange<int>(0, 2);
    std::packaged_task<HRESULT()> task(call);
    std::future<HRESULT> done = task.get_future();
    std::thread streaming(std::move(task));
    if (done.wait_for(kGrace) == std::future_status::timeout) release(how, done);
    streaming.join();
  }

  void release(int how, std::future<HRESULT>& done) {
    switch (how) {
      case 0:
        _r.filter->Stop();
        if (done.wait_for(kReleaseLimit) == std::future_status::timeout)
          abortWith("a delivery is still blocked 5 s after Stop");
        return;
      case 1:
        // Run starts a paused ring; audio due later still needs the flush.
        runFilterIn(0);
        if (done.wait_for(kGrace) != std::future_status::timeout) return;
        [[fallthrough]];
      default:
        _r.pin->BeginFlush();
        if (done.wait_for(kReleaseLimit) == std::future_status::timeout)
          abortWith("a delivery is still blocked 5 s after BeginFlush");
        _r.pin->EndFlush();
        return;
    }
  }

  FuzzedDataProvider& _in;
  va::fuzz::FuzzRenderer _r;
  ComPtr<IReferenceClock> _clock;
  FuzzMediaType _format;
  REFERENCE_TIME _position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  va::fuzz::prepareRendererProcess(true);
  // The parameter file is read before the dump is pointed at a scratch file
  // of this process, so that a file on the machine cannot change the run.
  loadParameterFileOnce();
  const std::filesystem::path folder =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  dumpPath = (folder / ("va-fuzz-receive-" + std::to_string(getpid()) + ".wav")).string();
  parameters::wave._value = dumpPath;
  std::atexit([] { std::remove(dumpPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Harness harness(in);
  harness.run();
  return 0;
}
