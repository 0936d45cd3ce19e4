// IBasicAudio's properties: any value kept, handed to the sound buffer when
// there is one with DirectSound's answer returned, applied to later buffers.
#include <gtest/gtest.h>

#include "platform.h"

#include "ComPtr.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "HresultText.h"
#include "WaveTypes.h"
#include "VaAudioRender.h"
#include "va_sound_device.h"

namespace {

// Connects the tests to a renderer created directly through its CreateInstance, inside a test
// graph but with its pin not yet connected. Tests that need a sound buffer connect the pin and
// pause the filter themselves.
class BasicAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating the renderer needs a sound device, so the choice is made before CreateInstance.
    // Where there is no virtual device, the default choice stays.
    if (va::platform::hasSoundDevice("virtual")) {
      va::platform::SoundDeviceChoice choice;
      choice.device = "virtual";
      choice.virtualOptions.iec61937 = true;
      va::platform::selectSoundDevice(choice);
    }
    HRESULT result = E_FAIL;
    CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
    ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
    // Asks the object's own unknown, and the reference it gives to filter is what keeps the object
    // alive from here on.
    ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IBasicAudio, audio)));
    ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then filter may be empty.
    if (filter) {
      // Stop comes first because the pin refuses to disconnect while the filter is not stopped.
      filter->Stop();
      pin->Disconnect();
      filter->JoinFilterGraph(nullptr, nullptr);
    }
    audio.reset();
    pin.reset();
    // audio and pin are references to the same object, so they go first. detach then hands over
    // the last reference, and a Release that does not return 0 reveals a leak.
    if (filter) EXPECT_EQ(0u, filter.detach()->Release());
  }

  LONG volume() {
    // No test sets this value, so a getter that returns S_OK without writing is noticed.
    LONG value = 12345;
    EXPECT_EQ(hr(S_OK), hr(audio->get_Volume(&value)));
    return value;
  }
  LONG balance() {
    LONG value = 12345;
    EXPECT_EQ(hr(S_OK), hr(audio->get_Balance(&value)));
    return value;
  }

  // Declared before the interface pointers, so graph and upstream are destroyed after them.
  va::test::TestGraph graph;
  FakeOutputPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IBasicAudio> audio;
};

TEST_F(BasicAudioTest, CentreAndFullVolumeAfterCreation) {
  EXPECT_EQ(0, volume());
  EXPECT_EQ(0, balance());
}

TEST_F(BasicAudioTest, NullPointersAreRefused) {
  EXPECT_EQ(hr(E_POINTER), hr(audio->get_Volume(nullptr)));
  EXPECT_EQ(hr(E_POINTER), hr(audio->get_Balance(nullptr)));
}

TEST_F(BasicAudioTest, WithoutABufferAnyValueIsKept) {
  // Includes values outside DirectSound's ranges, which are accepted because no buffer is there to
  // judge them.
  for (LONG value : {-2000L, 500L, -10000L, 10000L, -20000L, 0x7FFFFFFFL}) {
    EXPECT_EQ(hr(S_OK), hr(audio->put_Volume(value))) << value;
    EXPECT_EQ(value, volume());
    EXPECT_EQ(hr(S_OK), hr(audio->put_Balance(value))) << value;
    EXPECT_EQ(value, balance());
  }
}

TEST_F(BasicAudioTest, WithABufferDirectSoundAnswersAndTheValueIsKept) {
  WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  struct Case {
    LONG value;
    HRESULT volume;
    HRESULT balance;
  };
  // DirectSound takes volumes from -10000 to 0 and pans from -10000 to 10000. So 500 is refused as
  // a volume but fine as a balance, while 10001 and -10001 are refused as both.
  for (const Case& c : {Case{-2000, DS_OK, DS_OK}, Case{0, DS_OK, DS_OK}, Case{-10000, DS_OK, DS_OK},
                        Case{500, DSERR_INVALIDPARAM, DS_OK}, Case{10000, DSERR_INVALIDPARAM, DS_OK},
                        Case{10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
                        Case{-10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM}}) {
    EXPECT_EQ(hr(c.volume), hr(audio->put_Volume(c.value))) << c.value;
    // The property reads back the new value even when the call before it returned an error.
    EXPECT_EQ(c.value, volume());
    EXPECT_EQ(hr(c.balance), hr(audio->put_Balance(c.value))) << c.value;
    EXPECT_EQ(c.value, balance());
  }
}

TEST_F(BasicAudioTest, RefusedValueIsKeptForTheNextBuffer) {
  WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(hr(DSERR_INVALIDPARAM), hr(audio->put_Volume(500)));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  // The next buffer gets 500 too, which it refuses without a word.
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(500, volume());
}

// S/PDIF-wrapped AC-3 plays through a buffer without volume and pan control.
TEST_F(BasicAudioTest, BufferWithoutVolumeControlGivesDirectSoundsError) {
  WaveType type = waveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF);
  // The local hr hides the function of that name inside this statement, hence ::hr in the message.
  if (HRESULT hr = pin->ReceiveConnection(&upstream, type.get()); FAILED(hr))
    GTEST_SKIP() << "this sound device takes no S/PDIF AC-3 (" << ::hr(hr) << ")";
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  // The value itself is in range; the error comes from the buffer lacking the control, and the
  // property still keeps it.
  EXPECT_EQ(hr(DSERR_CONTROLUNAVAIL), hr(audio->put_Volume(-2000)));
  EXPECT_EQ(-2000, volume());
  EXPECT_EQ(hr(DSERR_CONTROLUNAVAIL), hr(audio->put_Balance(300)));
  EXPECT_EQ(300, balance());
}

}  // namespace
