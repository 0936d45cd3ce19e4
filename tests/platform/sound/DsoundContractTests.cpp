// The DirectSound contract the renderer relies on, on every device: creation,
// interfaces and references, the refusals of bad formats, Lock ranges and
// volume and pan values, each leaving nothing made or changed.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "SoundServer.h"
#include "SoundTestSupport.h"

namespace va::test {
namespace {

using testing::AnyOf;
using testing::Eq;

// Runs the same DirectSound expectations once for each name that testedSoundDevices gives. A fresh
// device is opened for each test, which makes its buffers through that device, and teardown
// releases the buffer before the device. Derived fixtures reuse this path, and from LockRanges on
// they also start with a buffer ready made. Many output variables are loaded with a junk value
// before a call, so a refusal passes only if it really writes null, or leaves the value alone
// where that is expected.
class DirectSoundContract : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (needsSoundServer(GetParam())) VA_REQUIRE_SOUND_SERVER();
    _ds = openDevice(GetParam());
    ASSERT_NE(_ds, nullptr);
  }
  void TearDown() override {
    // The buffer goes before the device that made it. It is still null in tests that never fill
    // _buffer, so releaseLast has to accept null.
    releaseLast(_buffer);
    releaseLast(_ds);
    va::platform::selectSoundDevice({});
  }

  // Two channels of 16 bits make 4 bytes a frame, or 192000 bytes a second, so the 38400 byte
  // buffers used below hold 9600 frames, 200 ms.
  WAVEFORMATEX _format = waveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  IDirectSound8* _ds = nullptr;
  IDirectSoundBuffer8* _buffer = nullptr;
};

// As Wine's DirectSound does, aggregation is refused as an invalid parameter.
TEST_P(DirectSoundContract, CreateRefusesMissingOutputAndAggregation) {
  EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(0x1);
  // Any non-null outer object asks for aggregation, so the open device serves as one.
  IUnknown* outer = reinterpret_cast<IUnknown*>(_ds);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, outer), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds, nullptr);
}

TEST_P(DirectSoundContract, DeviceAnswersItsInterfacesAndCountsReferences) {
  IDirectSound8* again = nullptr;
  ASSERT_EQ(_ds->QueryInterface(IID_IDirectSound8, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, _ds);
  // Release returns the count that is left: QueryInterface raised it to 2, and this brings it back
  // to the fixture's own single reference.
  EXPECT_EQ(again->Release(), 1u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(_ds->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Gives back the reference QueryInterface added; if kept, the device would outlive the release
  // in TearDown.
  unknown->Release();
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(_ds->QueryInterface(IID_IDirectSoundBuffer, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_P(DirectSoundContract, BufferAnswersBufferAndNotifyInterfaces) {
  _buffer = makeBuffer(_ds, &_format, 38400);
  ASSERT_NE(_buffer, nullptr);
  IDirectSoundNotify8* notify = nullptr;
  ASSERT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), S_OK);
  ASSERT_NE(notify, nullptr);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY at0{0, event};
  // DirectSound takes positions only while the buffer is stopped, which holds here because the
  // test never plays it.
  EXPECT_EQ(notify->SetNotificationPositions(1, &at0), DS_OK);
  notify->Release();
  CloseHandle(event);

  DSBCAPS caps{};
  // GetCaps reads dwSize to learn which structure it was given, so it must be set before the call.
  caps.dwSize = sizeof caps;
  ASSERT_EQ(_buffer->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 38400u);
  // Masking lets the device report further flags of its own; only the requested ones must all be
  // present.
  EXPECT_EQ(caps.dwFlags & kRendererFlags, kRendererFlags);
}

TEST_P(DirectSoundContract, BufferWithoutNotifyControlHasNoNotifyInterface) {
  // The flags leave out DSBCAPS_CTRLPOSITIONNOTIFY, and the notify interface depends on it.
  _buffer = makeBuffer(_ds, &_format, 38400, DSBCAPS_GLOBALFOCUS);
  ASSERT_NE(_buffer, nullptr);
  void* notify = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, &notify), E_NOINTERFACE);
  EXPECT_EQ(notify, nullptr);
}

TEST_P(DirectSoundContract, CreateSoundBufferRefusesBadDescriptions) {
  IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
  DSBUFFERDESC desc = bufferDesc(&_format, 38400);
  EXPECT_EQ(_ds->CreateSoundBuffer(nullptr, &plain, nullptr), DSERR_INVALIDPARAM);
  // What the call without a description leaves in plain is not checked. Starting again from null
  // makes the check at the end speak for the later refusals.
  plain = nullptr;
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
  // Twelve bytes end before the lpwfxFormat member, so no valid layout of the description is this
  // short.
  desc.dwSize = 12;
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_INVALIDPARAM);
  // Building the description anew also restores dwSize, so each case has just one thing wrong.
  desc = bufferDesc(nullptr, 38400);
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_INVALIDPARAM);
  desc = bufferDesc(&_format, 0);
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(plain, nullptr);
}

struct FormatCase {
  const char* name;
  // Raw bytes, because a case holds either a plain 18 byte WAVEFORMATEX or a 40 byte
  // WAVEFORMATEXTENSIBLE.
  std::vector<BYTE> block;
  std::vector<HRESULT> accepted;  // DS_OK alone, or the refusals that are right
};

std::vector<BYTE> bytesOf(const WAVEFORMATEX& f) {
  const auto* p = reinterpret_cast<const BYTE*>(&f);
  return {p, p + sizeof f};
}
// A separate overload keeps the whole block; passing only the embedded WAVEFORMATEX would lose the
// channel mask and subformat.
std::vector<BYTE> bytesOf(const WAVEFORMATEXTENSIBLE& f) {
  const auto* p = reinterpret_cast<const BYTE*>(&f);
  return {p, p + sizeof f};
}

// Takes the format by value, so the shared base stays intact and each case differs from it only by
// its own edit.
WAVEFORMATEX edited(WAVEFORMATEX f, void (*edit)(WAVEFORMATEX&)) {
  edit(f);
  return f;
}

std::vector<FormatCase> formatCases() {
  const std::vector<HRESULT> ok{DS_OK};
  const std::vector<HRESULT> refused{DSERR_BADFORMAT, DSERR_INVALIDPARAM};
  // Wine's DirectSound mixes 64-bit float itself and puts a wrong byte rate
  // right; our PulseAudio and virtual devices refuse both.
  const bool wine = std::string(va::platform::targetName()) == "windows";
  const std::vector<HRESULT> refusedHere = wine ? ok : refused;
  const WAVEFORMATEX stereo16 = waveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  // The refused blocks start from a valid format and break one property. For 16-bit stereo the
  // right block align is 4, so 3 is wrong, and the right byte rate is 192000, so 192004 is wrong.
  // A zero rate clears the byte rate too, so that those two fields still agree.
  return {
      {"pcm8", bytesOf(waveFormat(WAVE_FORMAT_PCM, 2, 48000, 8)), ok},
      {"pcm16", bytesOf(stereo16), ok},
      {"pcm24", bytesOf(waveFormat(WAVE_FORMAT_PCM, 2, 48000, 24)), ok},
      {"pcm32", bytesOf(waveFormat(WAVE_FORMAT_PCM, 2, 48000, 32)), ok},
      {"float32", bytesOf(waveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32)), ok},
      {"mono44100", bytesOf(waveFormat(WAVE_FORMAT_PCM, 1, 44100, 16)), ok},
      {"ext24in32", bytesOf(extensibleFormat(2, 48000, 32, 24, KSDATAFORMAT_SUBTYPE_PCM, KSAUDIO_SPEAKER_STEREO)), ok},
      {"ext51float", bytesOf(extensibleFormat(6, 48000, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, KSAUDIO_SPEAKER_5POINT1)),
       ok},
      {"zeroChannels", bytesOf(edited(stereo16, [](WAVEFORMATEX& f) { f.nChannels = 0; })), refused},
      {"zeroRate", bytesOf(edited(stereo16, [](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; f.nAvgBytesPerSec = 0; })),
       refused},
      {"blockAlign", bytesOf(edited(stereo16, [](WAVEFORMATEX& f) { f.nBlockAlign = 3; })), refused},
      {"byteRate", bytesOf(edited(stereo16, [](WAVEFORMATEX& f) { f.nAvgBytesPerSec += 4; })), refusedHere},
      {"float64", bytesOf(waveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64)), refusedHere},
      {"mp3Tag", bytesOf(edited(stereo16, [](WAVEFORMATEX& f) { f.wFormatTag = WAVE_FORMAT_MPEGLAYER3; })),
       {DSERR_BADFORMAT, DSERR_INVALIDPARAM, DSERR_UNSUPPORTED}},
  };
}

class FormatRefusal : public DirectSoundContract {};

TEST_P(FormatRefusal, AcceptsWhatPlaysAndRefusesTheRestWithoutMakingAnything) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.name);
    // Points into the case's own bytes, which live as long as the loop does.
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(c.block.data());
    // 38400 is a whole number of frames for every format that may be accepted, for example 6400
    // frames of pcm24 or 1600 of ext51float, so the size itself gives no ground for refusal.
    DSBUFFERDESC desc = bufferDesc(format, 38400);
    IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
    const HRESULT hr = _ds->CreateSoundBuffer(&desc, &plain, nullptr);
    EXPECT_THAT(c.accepted, testing::Contains(hr)) << std::hex << hr;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(plain, nullptr);
      // The spare 16 bytes leave room for a device that reports a longer block than it was given.
      std::vector<BYTE> back(c.block.size() + 16);
      DWORD written = 0;
      EXPECT_EQ(plain->GetFormat(reinterpret_cast<WAVEFORMATEX*>(back.data()), static_cast<DWORD>(back.size()),
                                 &written),
                DS_OK);
      ASSERT_GE(written, sizeof(WAVEFORMATEX));
      // Compares the first 16 bytes, up to wBitsPerSample. The last two, cbSize, and any extension
      // after them are left out.
      EXPECT_EQ(std::memcmp(back.data(), c.block.data(), sizeof(WAVEFORMATEX) - 2), 0);
      // A count of 0 shows that the buffer had just one reference and is gone before the next
      // case.
      EXPECT_EQ(plain->Release(), 0u);
    } else {
      EXPECT_EQ(plain, nullptr);
    }
  }
}

class LockRanges : public DirectSoundContract {
 protected:
  void SetUp() override {
    DirectSoundContract::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it must be
    // checked here before _ds is used.
    if (IsSkipped() || HasFatalFailure()) return;
    _buffer = makeBuffer(_ds, &_format, kSize);
    ASSERT_NE(_buffer, nullptr);
  }
  static constexpr DWORD kSize = 38400;
};

TEST_P(LockRanges, GrantsOneRegionInsideTheRing) {
  void* p1 = nullptr;
  void* p2 = reinterpret_cast<void*>(0x1);
  DWORD n1 = 0, n2 = 99;
  // The range ends exactly at the end of the ring, 38000 + 400 = 38400, so it does not wrap and
  // the second region must come back as null and 0.
  ASSERT_EQ(_buffer->Lock(kSize - 400, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_NE(p1, nullptr);
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(_buffer->Unlock(p1, n1, p2, n2), DS_OK);
  // A caller may pass null for the second pair when it has no use for it.
  ASSERT_EQ(_buffer->Lock(0, 400, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
}

TEST_P(LockRanges, SplitsAtTheEndOfTheRing) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // 38300 + 300 runs 200 bytes past the end, giving 100 bytes at the tail and 200 at the start.
  ASSERT_EQ(_buffer->Lock(kSize - 100, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 100u);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(n2, 200u);
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x22, n2);
  ASSERT_EQ(_buffer->Unlock(p1, n1, p2, n2), DS_OK);

  // Reads the whole ring back to show where both regions landed: 0x22 in bytes 0 to 199, 0x11 from
  // 38300 on, and the silence of a new buffer between them.
  ASSERT_EQ(_buffer->Lock(0, kSize, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  ASSERT_EQ(n1, kSize);
  const auto* bytes = static_cast<const BYTE*>(p1);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[199], 0x22);
  EXPECT_EQ(bytes[200], 0x00);
  EXPECT_EQ(bytes[kSize - 101], 0x00);
  EXPECT_EQ(bytes[kSize - 100], 0x11);
  // Zero bytes are reported as written, since this lock was only for reading.
  EXPECT_EQ(_buffer->Unlock(p1, 0, nullptr, 0), DS_OK);
}

TEST_P(LockRanges, RefusesRangesBeyondTheRingAndChangesNothing) {
  struct Case {
    DWORD offset;
    DWORD bytes;
  };
  // An offset equal to the size is already outside and does not wrap to 0. A length above the size
  // is refused even from offset 0.
  for (const Case c : {Case{kSize, 4}, Case{kSize + 400, 4}, Case{0, kSize + 4}}) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
    void* p1 = reinterpret_cast<void*>(0x1);
    DWORD n1 = 7;
    EXPECT_EQ(_buffer->Lock(c.offset, c.bytes, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  }
  // The ring is still whole and silent.
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(_buffer->Lock(0, kSize, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  const auto* bytes = static_cast<const BYTE*>(p1);
  EXPECT_TRUE(std::all_of(bytes, bytes + n1, [](BYTE b) { return b == 0; }));
  EXPECT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
}

class VolumeAndPan : public LockRanges {};

TEST_P(VolumeAndPan, TakesThePlatformRangesAndRefusesTheRestWithoutChange) {
  struct Case {
    LONG value;
    HRESULT volume;
    HRESULT pan;
  };
  // DirectSound volume runs from -10000 to 0 and pan from -10000 to 10000, in hundredths of a
  // decibel. So 1 and 10000 are valid as pan but not as volume, and the values one step beyond
  // -10000 and 10000 fail for both.
  const Case cases[] = {
      {0, DS_OK, DS_OK},
      {-10000, DS_OK, DS_OK},
      {-600, DS_OK, DS_OK},
      {10000, DSERR_INVALIDPARAM, DS_OK},
      {1, DSERR_INVALIDPARAM, DS_OK},
      {-10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
      {10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case starts from -300, a value the table does not contain, so a refused call that still
    // changed something would show. For 10000, volume must read -300 afterwards and pan 10000.
    ASSERT_EQ(_buffer->SetVolume(-300), DS_OK);
    ASSERT_EQ(_buffer->SetPan(-300), DS_OK);
    EXPECT_EQ(_buffer->SetVolume(c.value), c.volume);
    EXPECT_EQ(_buffer->SetPan(c.value), c.pan);
    LONG volume = 1, pan = 1;
    ASSERT_EQ(_buffer->GetVolume(&volume), DS_OK);
    ASSERT_EQ(_buffer->GetPan(&pan), DS_OK);
    EXPECT_EQ(volume, c.volume == DS_OK ? c.value : -300);
    EXPECT_EQ(pan, c.pan == DS_OK ? c.value : -300);
  }
}

TEST_P(VolumeAndPan, BufferWithoutTheControlsRefusesThem) {
  IDirectSoundBuffer8* plain = makeBuffer(_ds, &_format, kSize, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY);
  ASSERT_NE(plain, nullptr);
  // Both values are within range, so the refusal can come only from the missing controls.
  EXPECT_EQ(plain->SetVolume(-600), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(10000), DSERR_CONTROLUNAVAIL);
  LONG value = 5;
  EXPECT_EQ(plain->GetVolume(&value), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetPan(&value), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(value, 5);
  // This buffer is not the fixture's _buffer, so the test must release it itself, before TearDown
  // lets the device go.
  releaseLast(plain);
}

// Each fixture needs its own instantiation, because a derived fixture does not take over the one
// of its base.
INSTANTIATE_TEST_SUITE_P(Devices, DirectSoundContract, testing::ValuesIn(testedSoundDevices()), deviceTestName);
INSTANTIATE_TEST_SUITE_P(Devices, FormatRefusal, testing::ValuesIn(testedSoundDevices()), deviceTestName);
INSTANTIATE_TEST_SUITE_P(Devices, LockRanges, testing::ValuesIn(testedSoundDevices()), deviceTestName);
INSTANTIATE_TEST_SUITE_P(Devices, VolumeAndPan, testing::ValuesIn(testedSoundDevices()), deviceTestName);

}  // namespace
}  // namespace va::test
