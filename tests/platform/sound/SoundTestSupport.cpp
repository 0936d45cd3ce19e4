/*
 * Opens sound devices, builds buffers holding a test tone, and turns cursor readings into a byte
 * rate. openDevice selects a device for the whole process and creates it, makeBuffer makes a
 * buffer on it, and fillTone writes the sine. The selection outlasts the device, so tests set it
 * back after releasing buffer and device. The readings a test collects go through unwrapCursor, on
 * which cursorRate builds.
 */
#include "SoundTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace va::test {

std::vector<std::string> testedSoundDevices() {
  std::vector<std::string> devices = va::platform::soundDevices();
  // A lone "default" is kept, so the parameterised tests still have a device to run on.
  if (devices.size() > 1) devices.erase(std::remove(devices.begin(), devices.end(), "default"), devices.end());
  return devices;
}

// The name is passed on unchanged, so device names must consist of characters gtest accepts,
// letters and digits for instance.
std::string deviceTestName(const testing::TestParamInfo<std::string>& info) { return info.param; }

bool needsSoundServer(const std::string& device) { return device != "virtual"; }

IDirectSound8* openDevice(const std::string& name, const va::platform::VirtualSoundOptions& options) {
  va::platform::SoundDeviceChoice choice;
  choice.device = name;
  choice.virtualOptions = options;
  EXPECT_TRUE(va::platform::selectSoundDevice(choice)) << name;
  IDirectSound8* ds = nullptr;
  const HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
  EXPECT_EQ(hr, DS_OK) << va::platform::soundDeviceErrorText(hr);
  if (FAILED(hr)) return nullptr;
  // A failure here is reported, but the device is still returned.
  EXPECT_EQ(ds->SetCooperativeLevel(FindWindowA(nullptr, nullptr), DSSCL_PRIORITY), DS_OK);
  return ds;
}

WAVEFORMATEXTENSIBLE extensibleFormat(WORD channels, DWORD rate, WORD bits, WORD validBits, const GUID& subFormat,
                                      DWORD channelMask) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format = waveFormat(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
  // Counts the bytes after the WAVEFORMATEX part: 40 - 18 = 22.
  f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  f.Samples.wValidBitsPerSample = validBits;
  f.dwChannelMask = channelMask;
  f.SubFormat = subFormat;
  return f;
}

DSBUFFERDESC bufferDesc(const WAVEFORMATEX* format, DWORD bytes, DWORD flags) {
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.dwBufferBytes = bytes;
  d.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
  d.guid3DAlgorithm = GUID_NULL;
  return d;
}

IDirectSoundBuffer8* makeBuffer(IDirectSound8* ds, const WAVEFORMATEX* format, DWORD bytes, DWORD flags) {
  if (!ds) return nullptr;
  DSBUFFERDESC desc = bufferDesc(format, bytes, flags);
  IDirectSoundBuffer* plain = nullptr;
  HRESULT hr = ds->CreateSoundBuffer(&desc, &plain, nullptr);
  EXPECT_EQ(hr, DS_OK);
  if (FAILED(hr)) return nullptr;
  IDirectSoundBuffer8* buffer = nullptr;
  hr = plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer));
  EXPECT_EQ(hr, S_OK);
  // Drops the first interface, so the caller holds the one reference and releaseLast can expect
  // zero.
  plain->Release();
  return buffer;
}

void fillTone(IDirectSoundBuffer8* buffer, DWORD bytes, double hz, unsigned rate, double amplitude) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // An ASSERT leaves this function but not the calling test, which goes on with an unfilled
  // buffer.
  ASSERT_EQ(buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
  ASSERT_EQ(n1, bytes);
  auto* samples = static_cast<std::int16_t*>(p1);
  for (DWORD frame = 0; frame < bytes / 4; ++frame) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * frame / rate);
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
    samples[2 * frame] = s;
    samples[2 * frame + 1] = s;
  }
  ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
}

std::vector<double> unwrapCursor(const std::vector<CursorSample>& samples, DWORD ringSize) {
  std::vector<double> out;
  double total = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Adding the ring size first keeps the unsigned difference from going below zero. From 38000
    // to 400 in a ring of 38400 gives 800. Readings a full ring or more apart lose whole passes.
    if (i > 0) total += (samples[i].cursor + ringSize - samples[i - 1].cursor) % ringSize;
    out.push_back(total);
  }
  return out;
}

double cursorRate(const std::vector<CursorSample>& samples, DWORD ringSize, bool byTimer) {
  if (samples.size() < 2) return 0.0;
  const std::vector<double> y = unwrapCursor(samples, ringSize);
  std::vector<double> x;
  for (const auto& s : samples) {
    // The timer difference is taken in DWORD, so it stays right when timeGetTime wraps.
    x.push_back(byTimer ? (s.timer - samples.front().timer) / 1000.0
                        : std::chrono::duration<double>(s.at - samples.front().at).count());
  }
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  // The points (0 s, 0) and (1 s, 192000) give (2 * 192000 - 192000) / (2 - 1) = 192000. The
  // readings need at least two different times.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace va::test
