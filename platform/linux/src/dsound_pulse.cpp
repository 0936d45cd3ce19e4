// The PulseAudio device: one context on a threaded main loop per device
// object, one playback stream per secondary buffer, fed from the ring by the
// main loop thread. The play cursor is what was handed to the server minus
// the latency the server reports.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "dsound_backend.h"

namespace va::dsound {

namespace {

using namespace std::chrono_literals;

// Total latency asked of the server: bytes handed out run this far ahead of
// the cursor, so writes right behind the cursor still play in time.
constexpr pa_usec_t kTargetLatencyUsec = 40000;
constexpr pa_usec_t kRequestUsec = 20000;
constexpr pa_usec_t kConnectTimeoutUsec = 5000000;
// A sound card's clock may run this much faster than the monotonic clock.
constexpr double kFastestClock = 1.001;

// Owns the threaded main loop and its lock.
class MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop* loop) : _loop(loop) { pa_threaded_mainloop_lock(_loop); }
  ~MainLoopLock() { pa_threaded_mainloop_unlock(_loop); }
  MainLoopLock(const MainLoopLock&) = delete;
  MainLoopLock& operator=(const MainLoopLock&) = delete;

 private:
  pa_threaded_mainloop* _loop;
};

void dropOperation(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

// Waits on the main loop (its lock held) until done() or the time-out.
template <typename Done>
bool waitFor(pa_threaded_mainloop* loop, Done done) {
  bool timedOut = false;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  struct Timer {
    pa_threaded_mainloop* loop;
    bool* timedOut;
  } timer{loop, &timedOut};
  pa_time_event* event = api->time_new(
      api, nullptr, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* t = static_cast<Timer*>(data);
        *t->timedOut = true;
        pa_threaded_mainloop_signal(t->loop, 0);
      },
      &timer);
  struct timeval deadline;
  api->time_restart(event, pa_timeval_add(pa_gettimeofday(&deadline), kConnectTimeoutUsec));
  while (!done() && !timedOut) pa_threaded_mainloop_wait(loop);
  api->time_free(event);
  return done();
}

pa_channel_position_t positionOf(DWORD speakerBit, unsigned& aux) {
  switch (speakerBit) {
    case SPEAKER_FRONT_LEFT: return PA_CHANNEL_POSITION_FRONT_LEFT;
    case SPEAKER_FRONT_RIGHT: return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case SPEAKER_FRONT_CENTER: return PA_CHANNEL_POSITION_FRONT_CENTER;
    case SPEAKER_LOW_FREQUENCY: return PA_CHANNEL_POSITION_LFE;
    case SPEAKER_BACK_LEFT: return PA_CHANNEL_POSITION_REAR_LEFT;
    case SPEAKER_BACK_RIGHT: return PA_CHANNEL_POSITION_REAR_RIGHT;
    case SPEAKER_FRONT_LEFT_OF_CENTER: return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case SPEAKER_FRONT_RIGHT_OF_CENTER: return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case SPEAKER_BACK_CENTER: return PA_CHANNEL_POSITION_REAR_CENTER;
    case SPEAKER_SIDE_LEFT: return PA_CHANNEL_POSITION_SIDE_LEFT;
    case SPEAKER_SIDE_RIGHT: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case SPEAKER_TOP_CENTER: return PA_CHANNEL_POSITION_TOP_CENTER;
    case SPEAKER_TOP_FRONT_LEFT: return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case SPEAKER_TOP_FRONT_CENTER: return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case SPEAKER_TOP_FRONT_RIGHT: return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case SPEAKER_TOP_BACK_LEFT: return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case SPEAKER_TOP_BACK_CENTER: return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    case SPEAKER_TOP_BACK_RIGHT: return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    default: return static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + std::min(aux++, 31u));
  }
}

pa_channel_map channelMapOf(const SoundFormat& format) {
  pa_channel_map map;
  const DWORD mask = format.channelMask ? format.channelMask : defaultChannelMask(format.channels);
  if (format.channels == 1 || static_cast<unsigned>(std::popcount(mask)) < format.channels) {
    if (format.channels == 1 || !pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_WAVEEX))
      pa_channel_map_init_auto(&map, format.channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
  }
  map.channels = static_cast<std::uint8_t>(format.channels);
  unsigned aux = 0;
  unsigned channel = 0;
  for (DWORD bit = 1; bit && channel < format.channels; bit <<= 1)
    if (mask & bit) map.map[channel++] = positionOf(bit, aux);
  return map;
}

bool sampleFormatOf(SampleKind kind, pa_sample_format_t& out) {
  switch (kind) {
    case SampleKind::U8: out = PA_SAMPLE_U8; return true;
    case SampleKind::S16: out = PA_SAMPLE_S16LE; return true;
    case SampleKind::S24: out = PA_SAMPLE_S24LE; return true;
    case SampleKind::S32: out = PA_SAMPLE_S32LE; return true;
    case SampleKind::F32: out = PA_SAMPLE_FLOAT32LE; return true;
    case SampleKind::Iec61937Ac3: out = PA_SAMPLE_S16LE; return true;
    case SampleKind::F64: return false;  // PulseAudio has no 64-bit float
  }
  return false;
}

// Shared by the device and its voices, so buffers outlive the device object.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  ~Connection() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }
};

class PulseVoice final : public Voice {
 public:
  PulseVoice(std::shared_ptr<Connection> connection, std::shared_ptr<RingSource> ring)
      : _connection(std::move(connection)), _ring(std::move(ring)) {}

  ~PulseVoice() override {
    MainLoopLock lock(_connection->loop);
    if (_stream) {
      pa_stream_set_state_callback(_stream, nullptr, nullptr);
      pa_stream_set_write_callback(_stream, nullptr, nullptr);
      pa_stream_disconnect(_stream);
      pa_stream_unref(_stream);
    }
  }

  HRESULT connect(std::string& failure) {
    const SoundFormat& format = _ring->format();
    pa_sample_spec spec;
    if (!sampleFormatOf(format.kind, spec.format)) return DSERR_BADFORMAT;
    spec.rate = format.rate;
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) return DSERR_BADFORMAT;

    MainLoopLock lock(_connection->loop);
    if (format.passthrough()) {
      pa_format_info* info = pa_format_info_new();
      if (!info) return DSERR_OUTOFMEMORY;
      info->encoding = PA_ENCODING_AC3_IEC61937;
      pa_format_info_set_rate(info, static_cast<int>(format.rate));
      pa_format_info_set_channels(info, static_cast<int>(format.channels));
      _stream = pa_stream_new_extended(_connection->context, "DirectSound buffer", &info, 1, nullptr);
      pa_format_info_free(info);
    } else {
      const pa_channel_map map = channelMapOf(format);
      _stream = pa_stream_new(_connection->context, "DirectSound buffer", &spec, &map);
    }
    if (!_stream) return DSERR_BADFORMAT;

    pa_stream_set_state_callback(
        _stream, [](pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        _connection->loop);
    pa_stream_set_write_callback(
        _stream, [](pa_stream*, size_t n, void* self) { static_cast<PulseVoice*>(self)->feed(n); }, this);

    const std::size_t frame = format.blockAlign;
    auto bytesFor = [&](pa_usec_t usec) {
      const std::size_t bytes = pa_usec_to_bytes(usec, &spec);
      return static_cast<std::uint32_t>(std::max(frame, bytes - bytes % frame));
    };
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bytesFor(kTargetLatencyUsec);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = bytesFor(kRequestUsec);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    // A null device is the server's default sink, or PULSE_SINK.
    if (pa_stream_connect_playback(_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      failure = pa_strerror(pa_context_errno(_connection->context));
      return DSERR_BADFORMAT;
    }
    const bool ready = waitFor(_connection->loop, [&] {
      const pa_stream_state_t s = pa_stream_get_state(_stream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!ready || pa_stream_get_state(_stream) != PA_STREAM_READY) {
      const int error = pa_context_errno(_connection->context);
      failure = ready ? pa_strerror(error) : "the sound server did not answer";
      if (pa_context_get_state(_connection->context) != PA_CONTEXT_READY) return DSERR_NODRIVER;
      // A sink that PULSE_SINK names but the server lacks is a missing device.
      if (error == PA_ERR_NOENTITY) return DSERR_NODRIVER;
      return error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID ? DSERR_BADFORMAT : DSERR_GENERIC;
    }
    _bytesPerSecond = static_cast<double>(pa_bytes_per_second(&spec));
    return DS_OK;
  }

  HRESULT start() override {
    MainLoopLock lock(_connection->loop);
    if (pa_stream_get_state(_stream) != PA_STREAM_READY) return DSERR_BUFFERLOST;
    _active = true;
    _startedAt = std::chrono::steady_clock::now();
    _startSinkUsec = -1.0;
    // Fill what the server takes before it runs, so it starts at once.
    const std::size_t writable = pa_stream_writable_size(_stream);
    if (writable != static_cast<std::size_t>(-1)) feed(writable);
    dropOperation(pa_stream_cork(_stream, 0, nullptr, nullptr));
    dropOperation(pa_stream_trigger(_stream, nullptr, nullptr));
    dropOperation(pa_stream_update_timing_info(_stream, nullptr, nullptr));
    return DS_OK;
  }

  void stop() override {
    MainLoopLock lock(_connection->loop);
    _active = false;
    dropOperation(pa_stream_cork(_stream, 1, nullptr, nullptr));
    dropOperation(pa_stream_flush(_stream, nullptr, nullptr));
    dropOperation(pa_stream_update_timing_info(_stream, nullptr, nullptr));
  }

  // The cursor is what was handed to the server minus the sink's latency,
  // and never more than the byte rate allows since Play (with room for a
  // sound card's clock running fast). The server also counts the stream's own
  // queue as latency, but the null sink's monitor shows each byte that much
  // sooner; and right after Play the queue is handed over at once, before it
  // can have been heard.
  VoiceProgress progress() override {
    MainLoopLock lock(_connection->loop);
    VoiceProgress progress;
    progress.handed = _ring->handed();
    pa_usec_t latency = 0;
    int negative = 0;
    // No timing yet (just after a start or a flush): nothing heard yet.
    if (pa_stream_get_latency(_stream, &latency, &negative) != 0) return progress;
    const pa_timing_info* timing = pa_stream_get_timing_info(_stream);
    if (!timing) return progress;
    // The sink's latency jumps with each block it renders; its mean is what
    // the cursor follows.
    if (_meanSinkUsec < 0.0) _meanSinkUsec = static_cast<double>(timing->sink_usec);
    else _meanSinkUsec += (static_cast<double>(timing->sink_usec) - _meanSinkUsec) * 0.02;
    const std::uint64_t queued = pa_usec_to_bytes(static_cast<pa_usec_t>(_meanSinkUsec), pa_stream_get_sample_spec(_stream));
    progress.played = progress.handed > queued ? progress.handed - queued : 0;
    if (_startSinkUsec < 0.0) _startSinkUsec = static_cast<double>(timing->sink_usec);
    const double sinceStart = std::chrono::duration<double>(std::chrono::steady_clock::now() - _startedAt).count();
    const double mostPlayed = std::max(0.0, sinceStart - _startSinkUsec * 1e-6) * _bytesPerSecond * kFastestClock;
    progress.played = std::min(progress.played, static_cast<std::uint64_t>(mostPlayed));
    progress.played -= progress.played % _ring->format().blockAlign;
    return progress;
  }

  double bytesPerSecond() const override { return _bytesPerSecond; }

  // The server fails every stream of a connection it drops or dies with.
  bool lost() override {
    MainLoopLock lock(_connection->loop);
    return pa_stream_get_state(_stream) != PA_STREAM_READY;
  }

 private:
  // Main loop thread (or a caller holding its lock): hands the server up to n
  // bytes from the ring.
  void feed(std::size_t n) {
    if (!_active || n == 0) return;
    void* data = nullptr;
    std::size_t size = n;
    if (pa_stream_begin_write(_stream, &data, &size) < 0 || !data) return;
    size = std::min(size, n);
    const std::size_t pulled = _ring->pull(static_cast<BYTE*>(data), size);
    if (pulled == 0) {
      pa_stream_cancel_write(_stream);
      return;
    }
    pa_stream_write(_stream, data, pulled, nullptr, 0, PA_SEEK_RELATIVE);
  }

  const std::shared_ptr<Connection> _connection;
  const std::shared_ptr<RingSource> _ring;
  pa_stream* _stream = nullptr;  // guarded by the main loop lock
  bool _active = false;          // guarded by the main loop lock: feed from the ring
  double _bytesPerSecond = 1.0;
  double _meanSinkUsec = -1.0;  // none yet
  std::chrono::steady_clock::time_point _startedAt{};
  double _startSinkUsec = -1.0;  // the sink's latency when the first timing came after Play
};

HRESULT connectToServer(std::shared_ptr<Connection>& made, std::string& failure) {
  auto connection = std::make_shared<Connection>();
  connection->loop = pa_threaded_mainloop_new();
  if (!connection->loop) return DSERR_OUTOFMEMORY;
  connection->context = pa_context_new(pa_threaded_mainloop_get_api(connection->loop), "VaAudioRender");
  if (!connection->context) return DSERR_OUTOFMEMORY;
  pa_context_set_state_callback(
      connection->context,
      [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      connection->loop);
  // A null server is PULSE_SERVER, the client configuration, or the user's own.
  if (pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    failure = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(connection->context));
    return DSERR_NODRIVER;
  }
  if (pa_threaded_mainloop_start(connection->loop) < 0) return DSERR_GENERIC;
  {
    MainLoopLock lock(connection->loop);
    waitFor(connection->loop, [&] {
      const pa_context_state_t s = pa_context_get_state(connection->context);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (pa_context_get_state(connection->context) != PA_CONTEXT_READY) {
      const int error = pa_context_errno(connection->context);
      failure = std::string("PulseAudio: ") + (error ? pa_strerror(error) : "the server did not answer");
      pa_context_set_state_callback(connection->context, nullptr, nullptr);
      return DSERR_NODRIVER;
    }
  }
  made = std::move(connection);
  return DS_OK;
}

bool connected(Connection& connection) {
  MainLoopLock lock(connection.loop);
  return pa_context_get_state(connection.context) == PA_CONTEXT_READY;
}

class PulseDevice final : public Device {
 public:
  explicit PulseDevice(std::shared_ptr<Connection> connection) : _connection(std::move(connection)) {}

  HRESULT createVoice(std::shared_ptr<RingSource> ring, std::unique_ptr<Voice>& voice) override {
    std::shared_ptr<Connection> connection;
    std::string failure;
    if (HRESULT hr = currentConnection(connection, failure); FAILED(hr)) {
      rememberOpenFailure(hr, std::move(failure));
      return hr;
    }
    auto made = std::make_unique<PulseVoice>(std::move(connection), std::move(ring));
    if (HRESULT hr = made->connect(failure); FAILED(hr)) return hr;
    voice = std::move(made);
    return DS_OK;
  }

 private:
  // The connection new streams go on. One the server has dropped (it died,
  // or was restarted) is replaced by a new one, so a buffer made after the
  // server came back plays again; buffers of the old one stay lost.
  HRESULT currentConnection(std::shared_ptr<Connection>& connection, std::string& failure) {
    std::lock_guard lock(_mutex);
    if (!connected(*_connection)) {
      std::shared_ptr<Connection> fresh;
      if (HRESULT hr = connectToServer(fresh, failure); FAILED(hr)) return hr;
      _connection = std::move(fresh);
    }
    connection = _connection;
    return DS_OK;
  }

  std::mutex _mutex;  // guards _connection
  std::shared_ptr<Connection> _connection;
};

}  // namespace

HRESULT openPulseDevice(std::shared_ptr<Device>& device, std::string& failure) {
  std::shared_ptr<Connection> connection;
  if (HRESULT hr = connectToServer(connection, failure); FAILED(hr)) return hr;
  try {
    device = std::make_shared<PulseDevice>(std::move(connection));
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace va::dsound
