// Stream control through the test upstream on both targets: the end of the
// stream, flushing and stopping a blocked delivery, rates, and the
// IMemInputPin contract.
#include <gtest/gtest.h>

#include "PlaybackRig.h"
#include "VaAudioRender.h"

namespace va::test {
namespace {

// Puts the filter into states where a call on its input pin must return at once, wait, or be let
// go, and checks result codes, elapsed time and EC_COMPLETE. The StreamControl fixture starts a
// fresh rig for each test, and the parameterised suites derive from it, taking a state, a
// releasing action or a rate as their parameter. A call that has to be watched or interrupted
// while it blocks runs on a StreamingThread, which leaves the test thread free to flush or stop
// the filter.
constexpr REFERENCE_TIME ms = 10000;
constexpr std::size_t kSampleBytes = 1764;  // 10 ms at 44.1 kHz stereo 16-bit

class StreamControl : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string started = rig.start();
    if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
    ASSERT_EQ("", started);
  }

  // Fills the ring while paused until the streaming thread blocks in Receive.
  std::unique_ptr<StreamingThread> blockedDelivery(bool endOfStream = false) {
    // 22050 frames are 500 ms or 88200 bytes, cut into 50 samples of 1764 bytes. That is more than
    // the ring holds, so the thread cannot finish while the filter is paused.
    auto samples = cutSamples(pcmPattern(22050), kSampleBytes, rig.type.bytesPerSec());
    auto stream = std::make_unique<StreamingThread>(deliverySteps(rig.upstream, samples, endOfStream));
    // Gives the thread time to fill the ring. Callers read completed() afterwards and take it as
    // the index of the sample that is blocked.
    Sleep(100);
    return stream;
  }

  PlaybackRig rig;
};

// prepare brings the started rig into the state in which the end of the stream arrives; reported
// says whether EC_COMPLETE must follow.
struct ImmediateEndCase {
  const char* name;
  std::function<void(PlaybackRig&)> prepare;
  // A graph counts EC_COMPLETE from running renderers only: stopped or in a
  // flush the end is dropped, paused it is held until Run.
  bool reported;
};

class ImmediateEnd : public StreamControl, public ::testing::WithParamInterface<ImmediateEndCase> {};

TEST_P(ImmediateEnd, EndOfStreamReturnsAtOnce) {
  GetParam().prepare(rig);
  const DWORD before = timeGetTime();
  EXPECT_EQ(S_OK, rig.upstream.endOfStream());
  EXPECT_LE(timeGetTime() - before, 50u);
  // With a wait of 0 ms the event must already be there when EndOfStream returns.
  const auto complete = rig.graph.waitFor(EC_COMPLETE, 0);
  ASSERT_EQ(GetParam().reported, complete.has_value());
  if (complete) {
    EXPECT_EQ(static_cast<LONG_PTR>(S_OK), complete->parameter1);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(rig.filter.get()), complete->parameter2);
  }
  // Closes the flush that the Flushing case left open; the other cases make this call without one.
  rig.pin->EndFlush();
}

INSTANTIATE_TEST_SUITE_P(, ImmediateEnd,
                         ::testing::Values(ImmediateEndCase{"Stopped", [](PlaybackRig&) {}, false},
                                           ImmediateEndCase{"PausedWithNothingQueued",
                                                            [](PlaybackRig& r) { r.filter->Pause(); }, false},
                                           ImmediateEndCase{"RunningWithNothingQueued",
                                                            [](PlaybackRig& r) { r.filter->Run(0); }, true},
                                           ImmediateEndCase{"Flushing",
                                                            [](PlaybackRig& r) {
                                                              r.filter->Pause();
                                                              // Queued audio would normally make EndOfStream wait.
                                                              // The BeginFlush that follows must remove that
                                                              // reason, or the 50 ms limit is exceeded.
                                                              r.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{0, 10 * ms}));
                                                              r.pin->BeginFlush();
                                                            },
                                                            false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamControl, EndOfStreamReturnsOnlyAfterTheQueuedAudioPlayed) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  // 13230 frames at 44.1 kHz last 300 ms, long enough to look at the waiting call while audio is
  // still left.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(13230), TestSample::Times{0, 300 * ms})));
  const REFERENCE_TIME tStart = rig.runIn(20 * ms);
  StreamingThread end({[&] { return rig.upstream.endOfStream(); }});
  // The start lies 20 ms ahead, so after 100 ms only about 80 of the 300 ms have played and the
  // call must still be waiting.
  Sleep(100);
  EXPECT_EQ(0u, end.completed()) << "EndOfStream returned while audio was queued";
  EXPECT_EQ(0u, rig.graph.count(EC_COMPLETE));
  ASSERT_TRUE(end.finish(2000));
  EXPECT_EQ(S_OK, end.results()[0]);
  // The 300 ms end at tStart + 300 ms; the start may be 10 ms early.
  EXPECT_GE(rig.now(), tStart + 285 * ms);
  EXPECT_EQ(1u, rig.graph.count(EC_COMPLETE));
}

struct ReleaseCase {
  const char* name;
  std::function<void(PlaybackRig&)> release;
  // Expected from the Receive that was blocked and from the last delivery after it.
  HRESULT receiveResult;
};

class BlockedDelivery : public StreamControl, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(BlockedDelivery, IsReleasedWithoutDeadlock) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  auto stream = blockedDelivery();
  // Results count from 0, so the number of completed deliveries is also the index of the blocked
  // one: with 20 done, results()[20] belongs to the Receive that is waiting.
  const std::size_t before = stream->completed();
  ASSERT_LT(before, 50u) << "the delivery did not block on a full ring";
  GetParam().release(rig);
  // finish covers all the remaining steps, so a later delivery that blocked again would fail here
  // too.
  ASSERT_TRUE(stream->finish(2000)) << "the blocked Receive was not released";
  EXPECT_EQ(GetParam().receiveResult, stream->results()[before]);
  // Every later delivery of the stream is refused the same way.
  EXPECT_EQ(GetParam().receiveResult, stream->results().back());
}

INSTANTIATE_TEST_SUITE_P(, BlockedDelivery,
                         ::testing::Values(ReleaseCase{"ByBeginFlush", [](PlaybackRig& r) { r.pin->BeginFlush(); }, S_FALSE},
                                           ReleaseCase{"ByStop", [](PlaybackRig& r) { r.filter->Stop(); }, VFW_E_WRONG_STATE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamControl, FlushEmptiesTheRingAndEndFlushWaitsForTheReceive) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  auto stream = blockedDelivery();
  ASSERT_EQ(S_OK, rig.pin->BeginFlush());
  // The old stream has to run out while the flush is still in force. After EndFlush its remaining
  // samples would be accepted again and mix with the new stream.
  ASSERT_TRUE(stream->finish(2000));
  ASSERT_EQ(S_OK, rig.pin->EndFlush());
  // Empty and rewound: a new stream from time 0 is queued from the start, and
  // its end of stream follows its own 100 ms only.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(4410), TestSample::Times{0, 100 * ms})));
  rig.runIn(10 * ms);
  const DWORD before = timeGetTime();
  EXPECT_EQ(S_OK, rig.upstream.endOfStream());
  const DWORD took = timeGetTime() - before;
  // The run starts 10 ms ahead and the audio lasts 100 ms, so a call that really waited takes
  // about 110 ms, or 100 after an early start. The limits leave room for scheduling on both sides.
  EXPECT_GE(took, 80u);
  EXPECT_LE(took, 400u);
}

TEST_F(StreamControl, StopEndsAWaitingEndOfStream) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(4410), TestSample::Times{0, 100 * ms})));
  // On its own thread because nothing plays while paused: on the test thread the call would wait
  // forever and Stop would never be reached.
  StreamingThread end({[&] { return rig.upstream.endOfStream(); }});
  Sleep(50);
  EXPECT_EQ(0u, end.completed()) << "paused with audio waiting, EndOfStream must wait";
  ASSERT_EQ(S_OK, rig.filter->Stop());
  ASSERT_TRUE(end.finish(2000));
  // Being cut short by Stop is no error for the caller; only the event is withheld.
  EXPECT_EQ(S_OK, end.results()[0]);
  EXPECT_EQ(0u, rig.graph.count(EC_COMPLETE)) << "a stopped renderer reported the end of its stream";
}

TEST_F(StreamControl, ReceiveWhileStoppedIsWrongState) {
  EXPECT_EQ(VFW_E_WRONG_STATE, rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{0, 10 * ms})));
}

struct RateCase {
  double rate;
  HRESULT expected;
};

class SegmentRate : public StreamControl, public ::testing::WithParamInterface<RateCase> {};

// Rates from 0.5 to 2.0 are accepted with both limits included, and so is 0.0. Outside that range
// Receive answers S_FALSE, which tells the upstream to send no more.
TEST_P(SegmentRate, DecidesWhetherSamplesPlay) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 10000000, GetParam().rate));
  EXPECT_EQ(GetParam().expected, rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{0, 10 * ms})));
}

INSTANTIATE_TEST_SUITE_P(, SegmentRate,
                         ::testing::Values(RateCase{0.0, S_OK}, RateCase{0.49, S_FALSE}, RateCase{0.5, S_OK},
                                           RateCase{1.0, S_OK}, RateCase{2.0, S_OK}, RateCase{2.01, S_FALSE}),
                         [](const auto& info) {
                           // Test names may not contain a dot, so the rate is written in
                           // hundredths. Adding 0.5 rounds instead of truncating: 2.01 * 100 may
                           // come out just under 201 and still gives Rate201.
                           return "Rate" + std::to_string(static_cast<int>(info.param.rate * 100 + 0.5));
                         });

// The closing endOfStream() runs on the test thread while the filter is paused. Had one of these
// samples been queued, it would wait for audio that cannot play, so its return is the proof.
TEST_F(StreamControl, SamplesWithoutAudioOrWithNegativeTimeAreConsumed) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  EXPECT_EQ(S_OK, rig.upstream.deliver(TestSample::make({}, TestSample::Times{0, 0})));
  EXPECT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{-1, 10 * ms})));
  EXPECT_EQ(E_POINTER, rig.upstream.memInput()->Receive(nullptr));
  // Nothing was queued.
  EXPECT_EQ(S_OK, rig.upstream.endOfStream());
}

TEST_F(StreamControl, ReceiveMultipleStopsAtTheFirstRefusal) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  IMemInputPin* input = rig.upstream.memInput();
  auto a = TestSample::make(pcmPattern(441), TestSample::Times{0, 10 * ms});
  auto b = TestSample::make(pcmPattern(441, 441), TestSample::Times{10 * ms, 20 * ms});
  // The null in the middle splits the array: the first sample is taken, the null gives E_POINTER,
  // and the third is not reached, so processed is 1.
  IMediaSample* samples[] = {a.get(), nullptr, b.get()};
  LONG processed = -1;
  EXPECT_EQ(E_POINTER, input->ReceiveMultiple(samples, 3, &processed));
  EXPECT_EQ(1, processed);
  EXPECT_EQ(S_OK, input->ReceiveMultiple(samples, 0, &processed));
  EXPECT_EQ(0, processed);
  EXPECT_EQ(E_POINTER, input->ReceiveMultiple(nullptr, 1, &processed));
  EXPECT_EQ(E_POINTER, input->ReceiveMultiple(samples, 1, nullptr));
  ASSERT_EQ(S_OK, rig.pin->BeginFlush());
  // Set to -1 again so that the 0 expected below must have been written by the call.
  processed = -1;
  EXPECT_EQ(S_FALSE, input->ReceiveMultiple(samples + 2, 1, &processed));
  EXPECT_EQ(0, processed);
  ASSERT_EQ(S_OK, rig.pin->EndFlush());
}

TEST_F(StreamControl, AllocatorNegotiation) {
  IMemInputPin* input = rig.upstream.memInput();
  IMemAllocator* allocator = reinterpret_cast<IMemAllocator*>(1);
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, input->GetAllocator(&allocator));
  EXPECT_EQ(S_OK, input->NotifyAllocator(nullptr, TRUE));
  // The sevens show which fields the pin fills in: buffer count and size are replaced, alignment
  // and prefix keep the caller's values.
  ALLOCATOR_PROPERTIES properties{7, 7, 7, 7};
  EXPECT_EQ(E_POINTER, input->GetAllocatorRequirements(nullptr));
  EXPECT_EQ(S_OK, input->GetAllocatorRequirements(&properties));
  EXPECT_EQ(1, properties.cBuffers);
  EXPECT_EQ(65536, properties.cbBuffer);
  EXPECT_EQ(7, properties.cbAlign);
  EXPECT_EQ(7, properties.cbPrefix);
  EXPECT_EQ(S_OK, input->ReceiveCanBlock());
}

TEST_F(StreamControl, TestSamplesAreReleasedByTheRenderer) {
  // Compared as a difference, so samples alive before the test do not matter.
  const long before = TestSample::liveCount();
  {
    // The inner scope destroys the streaming thread and the references its steps hold before the
    // count is taken. The rig is still alive then, so the renderer must have let go of its samples
    // by Stop and not only on destruction.
    ASSERT_EQ(S_OK, rig.filter->Pause());
    auto stream = blockedDelivery();
    rig.filter->Stop();
    ASSERT_TRUE(stream->finish(2000));
  }
  EXPECT_EQ(before, TestSample::liveCount());
}

}  // namespace
}  // namespace va::test
