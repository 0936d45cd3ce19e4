// The wave source filter against a fake input pin: the connection with the
// file's format and the allocator the input pin asks for, the samples and
// their times, end of stream, seeking, rate, errors sent to the graph, and
// references back to where they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "FakeInputPin.h"
#include "TestUpstream.h"
#include "WaveBytes.h"
#include "WaveSourceFilter.h"

using namespace va::test;
using va::host::WaveFault;
using va::host::WaveSourceFilter;

namespace {

constexpr DWORD kRate = 8000;
constexpr WORD kAlign = 4;  // 16-bit stereo

// XORing in the high byte makes neighbouring runs of 256 bytes differ: byte 0 is 0, byte 256 is 1.
std::vector<BYTE> countingAudio(std::size_t frames) {
  std::vector<BYTE> audio(frames * kAlign);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = BYTE(i ^ (i >> 8));
  return audio;
}

// The number of Receive calls depends on the block size, so the tests compare the order of the
// other calls and check the samples separately.
std::vector<std::string> withoutReceives(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c != "Receive") out.push_back(c);
  return out;
}

// Gives each test a one-second wave file and a fake input pin. A test calls open for a filter that
// is not connected, or connect for one joined to the input; settings on the input that affect the
// connection have to be made before connect.
class SourceFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases as parallel processes: each needs a file of its
    // own (an unseeded rand() gives every process the same name).
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = (std::filesystem::temp_directory_path() /
            ("host_source_" + name + "_" + std::to_string(std::random_device{}()) + ".wav"))
               .string();
    audio = countingAudio(kRate);  // one second
    WaveBytes::riff().chunk("fmt ", waveFormatEx(1, 2, kRate, 16)).chunk("data", audio).fixRiffSize().save(path);
  }
  void TearDown() override {
    if (filter) {
      // Streaming ends and the graph pointer is cleared before the references go. All of this
      // happens while input still exists, since the pin may still be connected to it.
      filter->Stop();
      filter->JoinFilterGraph(nullptr, nullptr);
    }
    pin.reset();
    seeking.reset();
    filter.reset();
    std::remove(path.c_str());
  }

  void open() {
    ASSERT_TRUE(WaveSourceFilter::create(path, filter));
    ASSERT_EQ(filter->FindPin(L"Output", pin.put()), S_OK);
    ASSERT_EQ(pin.queryInterface(IID_IMediaSeeking, seeking), S_OK);
  }
  void connect() {
    open();
    ASSERT_EQ(pin->Connect(&input, nullptr), S_OK);
  }
  // Time of a frame in 100 ns units: frame 640 is at 640 * 10000000 / 8000 = 800000. Multiplying
  // first keeps the fraction out of the division until the last step.
  REFERENCE_TIME at(std::size_t frame) const { return REFERENCE_TIME(frame) * 10000000 / kRate; }

  std::string path;
  std::vector<BYTE> audio;
  FakeInputPin input;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IMediaSeeking> seeking;
};

}  // namespace

TEST_F(SourceFilter, ConnectsWithTheFilesFormatAndTheAllocatorAskedFor) {
  // Three buffers of 100000 bytes, aligned to 16, with an 8-byte prefix. A block of this file is
  // only 2560 bytes, so the size can only come from what the input pin asked for.
  input.requirements = {3, 100000, 16, 8};
  connect();
  const CMediaType type = input.connectionType();
  EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
  // A plain WAVEFORMATEX is 18 bytes, with no extra format bytes after it.
  ASSERT_EQ(type.cbFormat, 18u);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wave->nSamplesPerSec, kRate);
  EXPECT_EQ(wave->nBlockAlign, kAlign);

  ComPtr<IMemAllocator> allocator = input.allocator();
  ASSERT_TRUE(allocator);
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
  // At least, not equal: an allocator may give more than it was asked for.
  EXPECT_GE(actual.cBuffers, 3);
  EXPECT_GE(actual.cbBuffer, 100000);
  EXPECT_GE(actual.cbAlign, 16);
  EXPECT_GE(actual.cbPrefix, 8);

  // The refused second Connect must leave the first connection as it was, which ConnectedTo then
  // shows.
  EXPECT_EQ(pin->Connect(&input, nullptr), VFW_E_ALREADY_CONNECTED);
  ComPtr<IPin> peer;
  EXPECT_EQ(pin->ConnectedTo(peer.put()), S_OK);
  EXPECT_EQ(peer.get(), static_cast<IPin*>(&input));
}

TEST_F(SourceFilter, RefusedConnectionLeavesThePinUnconnected) {
  // The input pin turns down the format, and Connect has to pass that very code on to its caller.
  input.connectionResult = VFW_E_TYPE_NOT_ACCEPTED;
  open();
  EXPECT_EQ(pin->Connect(&input, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
  ComPtr<IPin> peer;
  EXPECT_EQ(pin->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
  EXPECT_FALSE(peer);
  EXPECT_EQ(filter->Pause(), S_OK);  // nothing to stream to
  // ReceiveConnection is the only call: the input pin saw the attempt, but no segment and no end
  // of stream.
  EXPECT_EQ(withoutReceives(input.calls()), std::vector<std::string>{"ReceiveConnection"});
}

TEST_F(SourceFilter, DeliversTheWholeFileInTimeStampedSamplesThenEndOfStream) {
  connect();
  // Pausing is enough to start the stream; Run is not needed for the samples to flow.
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_TRUE(input.waitFor("EndOfStream"));
  EXPECT_EQ(withoutReceives(input.calls()), (std::vector<std::string>{"ReceiveConnection", "NewSegment 0 10000000 1",
                                                                      "EndOfStream"}));
  EXPECT_EQ(input.receivedBytes(), audio);
  const auto samples = input.samples();
  ASSERT_GT(samples.size(), 10u);
  REFERENCE_TIME expected = 0;
  std::size_t frames = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].discontinuity, i == 0);
    // Each sample starts exactly where the one before it stopped, so the times have neither gaps
    // nor overlaps.
    EXPECT_EQ(samples[i].start, expected);
    frames += samples[i].bytes.size() / kAlign;
    // The stop time is worked out from all frames so far, not by adding up block lengths: after
    // two full blocks that is at(1280) = 1600000.
    EXPECT_EQ(samples[i].stop, at(frames));
    expected = samples[i].stop;
    // Blocks of kBlockMs: 640 frames at 8000 Hz.
    EXPECT_LE(samples[i].bytes.size(), kRate * va::host::WaveOutputPin::kBlockMs / 1000 * kAlign);
  }
}

TEST_F(SourceFilter, SeekFlushesAndDeliversFromTheNewPositionWithADiscontinuity) {
  connect();
  input.holdReceive(true);  // as a full ring holds the streaming thread
  ASSERT_EQ(filter->Pause(), S_OK);
  // The first segment has to be announced before the record is cleared; otherwise its NewSegment
  // could land among the calls the seek makes.
  ASSERT_TRUE(input.waitFor("NewSegment 0 10000000 1"));
  input.clear();
  LONGLONG position = 5000000;
  // The hold is still on when SetPositions returns, so a seek must not depend on the renderer
  // first taking the sample it has.
  ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  input.holdReceive(false);
  ASSERT_TRUE(input.waitFor("EndOfStream"));
  EXPECT_EQ(withoutReceives(input.calls()),
            (std::vector<std::string>{"BeginFlush", "EndFlush", "NewSegment 5000000 10000000 1", "EndOfStream"}));
  // 5000000 is half a second: frame 4000, byte 16000. The equality below also shows that nothing
  // from before the seek is left among the samples.
  const std::vector<BYTE> second(audio.begin() + kRate / 2 * kAlign, audio.end());
  EXPECT_EQ(input.receivedBytes(), second);
  const auto samples = input.samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(samples[0].discontinuity);
  // Time stamps count from the segment's start, so they begin at 0 again although the position in
  // the file is 5000000.
  EXPECT_EQ(samples[0].start, 0);
  EXPECT_FALSE(samples.back().discontinuity);
}

TEST_F(SourceFilter, PositionsAndStopPosition) {
  connect();
  LONGLONG value = 0;
  EXPECT_EQ(seeking->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 10000000);
  // A quarter to three quarters of the second, which is frames 2000 to 6000 of 8000.
  LONGLONG start = 2500000, stop = 7500000;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                  AM_SEEKING_AbsolutePositioning),
            S_OK);
  // AM_SEEKING_ReturnTime has the position used written back into the caller's variable.
  EXPECT_EQ(start, 2500000);
  LONGLONG current = 0;
  EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 2500000);
  EXPECT_EQ(stop, 7500000);
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_TRUE(input.waitFor("EndOfStream"));
  EXPECT_EQ(input.receivedBytes(), std::vector<BYTE>(audio.begin() + 2000 * kAlign, audio.begin() + 6000 * kAlign));
  EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  // Once the stream has ended, the current position is the stop position, not the end of the file.
  EXPECT_EQ(current, 7500000);

  // Past the end is the end; before the start is the start.
  LONGLONG pastEnd = 50000000;
  EXPECT_EQ(seeking->SetPositions(&pastEnd, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0), S_OK);
  // The limit is the file's length: the stop position is still 7500000 here, yet the answer is
  // 10000000.
  EXPECT_EQ(pastEnd, 10000000);
  LONGLONG before = -5;
  EXPECT_EQ(seeking->SetPositions(&before, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0), S_OK);
  EXPECT_EQ(before, 0);
}

TEST_F(SourceFilter, RateChangeWhileStreamingAnnouncesTheRateBeforeTheNextSample) {
  connect();
  input.clear();
  input.holdReceive(true);
  ASSERT_EQ(filter->Pause(), S_OK);
  // Waits until the first sample is inside Receive, so that its block is certain to have been made
  // at rate 1.
  ASSERT_TRUE(input.waitForHeldReceive());
  ASSERT_EQ(seeking->SetRate(2.0), S_OK);
  // The same rate again changes nothing.
  ASSERT_EQ(seeking->SetRate(2.0), S_OK);
  input.holdReceive(false);
  ASSERT_TRUE(input.waitFor("EndOfStream"));
  // One NewSegment for the two SetRate calls. Its start is the position 800000 less the time stamp
  // 800000 times 2, which gives -800000, so position = start + time stamp * rate still holds.
  EXPECT_EQ(withoutReceives(input.calls()),
            (std::vector<std::string>{"NewSegment 0 10000000 1", "NewSegment -800000 10000000 2", "EndOfStream"}));
  EXPECT_EQ(input.receivedBytes(), audio);
  const auto samples = input.samples();
  ASSERT_GT(samples.size(), 2u);
  // A block of media lasts half as long at rate 2, from where the first
  // block stopped.
  EXPECT_EQ(samples[1].start, samples[0].stop);
  // 80 ms of audio is 800000 units and takes 400000 at rate 2.
  EXPECT_EQ(samples[1].stop - samples[1].start, REFERENCE_TIME(va::host::WaveOutputPin::kBlockMs) * 10000 / 2);
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
}

TEST_F(SourceFilter, SeekingContract) {
  // The seeking interface answers without a connection, so the pin is left unconnected here.
  open();
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
  EXPECT_EQ(seeking->IsFormatSupported(nullptr), E_POINTER);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_SAMPLE), E_INVALIDARG);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // Zero and negative rates are refused, which fits the missing capability to play backwards
  // below.
  EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(seeking->SetRate(-1.0), E_INVALIDARG);
  EXPECT_EQ(seeking->GetDuration(nullptr), E_POINTER);
  EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
  DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
  // When only some of the capabilities asked for exist, the answer is S_FALSE and caps keeps just
  // those; when none does, it is E_FAIL.
  EXPECT_EQ(seeking->CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(caps, DWORD(AM_SEEKING_CanSeekAbsolute));
  caps = AM_SEEKING_CanPlayBackwards;
  EXPECT_EQ(seeking->CheckCapabilities(&caps), E_FAIL);
  LONGLONG converted = 0;
  // A null format stands for the one in use, media time, so the value comes back unchanged.
  EXPECT_EQ(seeking->ConvertTimeFormat(&converted, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(converted, 1234);
  EXPECT_EQ(seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_BYTE, 1234, nullptr), E_INVALIDARG);
}

TEST_F(SourceFilter, ReceiveFailureGoesToTheGraphAndStopsTheStream) {
  // Lives only as long as this test body, so the filter must leave it before the body ends;
  // TearDown would be too late.
  TestGraph graph;
  // The first three samples are accepted; the fourth Receive returns the error.
  input.acceptCount = 3;
  input.laterReceiveResult = E_OUTOFMEMORY;
  connect();
  // Joined before Pause, so the filter has a graph to report to when the error comes.
  ASSERT_EQ(filter->JoinFilterGraph(&graph, L"source"), S_OK);
  ASSERT_EQ(filter->Pause(), S_OK);
  const auto event = graph.waitFor(EC_ERRORABORT, 5000);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->parameter1, E_OUTOFMEMORY);
  EXPECT_EQ(input.samples().size(), 3u);
  // An error is not an end of stream; this waits 100 ms to see that none follows.
  EXPECT_FALSE(input.waitFor("EndOfStream", 100));
  // The streaming thread is gone before the graph is.
  filter->Stop();
  filter->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(SourceFilter, ReceiveThatWantsNoMoreEndsTheStream) {
  input.acceptCount = 2;
  // S_FALSE from Receive means the renderer wants no more. That is not an error: the source stops
  // after two samples and still sends EndOfStream.
  input.laterReceiveResult = S_FALSE;
  connect();
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_TRUE(input.waitFor("EndOfStream"));
  EXPECT_EQ(input.samples().size(), 2u);
}

TEST_F(SourceFilter, FilterContractAndReferences) {
  // Taken before the connection, so that the count at the end can show that the filter kept no
  // reference to the input.
  const LONG inputRefs = input.refs();
  connect();
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, va::host::CLSID_VaWaveSource);
  ComPtr<IPin> missing;
  EXPECT_EQ(filter->FindPin(L"Input", missing.put()), VFW_E_NOT_FOUND);
  EXPECT_EQ(filter->FindPin(nullptr, missing.put()), E_POINTER);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.put()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two pins are asked for and the filter has one, so Next gives S_FALSE and a count of 1.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], pin.get());
  // Next hands its caller a reference, which has to be given back or the final count would not
  // reach 0.
  got[0]->Release();
  PIN_DIRECTION direction{};
  EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // With a single item asked for, the pointer for the count may be null.
  EXPECT_EQ(types->Next(1, &type, nullptr), S_OK);
  ASSERT_TRUE(type);
  EXPECT_EQ(pin->QueryAccept(type), S_OK);
  DeleteMediaType(type);

  FILTER_STATE state{};
  ASSERT_EQ(filter->Pause(), S_OK);
  // A paused filter is already streaming, so its pin may be disconnected only after Stop.
  EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ASSERT_TRUE(input.waitFor("EndOfStream"));
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(pin->Disconnect(), S_OK);
  // Each pin lets go of its own side of the connection, so the input has to be disconnected as
  // well before its references are counted.
  input.Disconnect();
  EXPECT_EQ(input.refs(), inputRefs);
  pins.reset();
  types.reset();
  seeking.reset();
  pin.reset();
  // Every other reference is released above, so this must be the last one. detach hands over the
  // raw pointer so that the count from Release can be seen, and leaves filter empty, which makes
  // TearDown skip it.
  EXPECT_EQ(filter.detach()->Release(), 0u);
}

TEST(SourceFilterOpen, FaultsOfTheFileComeBackWithoutAFilter) {
  ComPtr<IBaseFilter> filter;
  const auto result = WaveSourceFilter::create("/nonexistent/dir/file.wav", filter);
  // The reason comes back in the result, and the caller's pointer stays empty.
  EXPECT_EQ(result.fault, WaveFault::CannotOpen);
  EXPECT_FALSE(filter);
}
