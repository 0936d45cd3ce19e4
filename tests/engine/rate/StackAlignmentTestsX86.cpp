// 32-bit Windows promises a called function only 4-byte stack alignment, and
// hosts built by other compilers call the renderer with such stacks. The
// stretch inside Receive runs SSE code, which must align its own frames: here
// Receive is entered on a thread that Windows started, 4, 8 and 12 bytes off
// a 16-byte boundary, and stretches at rate 1.5.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "BufferSample.h"
#include "HresultText.h"
#include "RateFixture.h"

// Calls the stdcall COM method `method` of `self` with one argument, the
// stack at its entry `skew` bytes past where the i386 ABI of GCC would have
// it (skew 0: aligned).
extern "C" HRESULT callWithSkewedStack(void* method, void* self, void* argument, unsigned skew);
asm(R"(
  .text
  .globl _callWithSkewedStack
_callWithSkewedStack:
  pushl %ebp
  movl %esp, %ebp
  andl $-16, %esp
  subl $8, %esp
  subl 20(%ebp), %esp
  pushl 16(%ebp)
  pushl 12(%ebp)
  call *8(%ebp)
  movl %ebp, %esp
  popl %ebp
  ret
)");

namespace va::test {
namespace {

constexpr unsigned kSlotReceive = 6;  // IMemInputPin::Receive
constexpr std::size_t kFrames = 1920;  // 40 ms at 48 kHz
constexpr int kSamples = 4;            // 160 ms in, about 107 ms out: the ring holds it

struct Delivery {
  IMemInputPin* input;
  unsigned skew;
  HRESULT results[kSamples];
};

DWORD WINAPI deliverWithSkewedStack(void* parameter) {
  auto& delivery = *static_cast<Delivery*>(parameter);
  void* receive = (*reinterpret_cast<void***>(delivery.input))[kSlotReceive];
  for (int i = 0; i < kSamples; ++i) {
    BufferSample sample(toneBytes(1000, 48000, 2, kFrames));
    delivery.results[i] = callWithSkewedStack(receive, delivery.input, static_cast<IMediaSample*>(&sample),
                                              delivery.skew);
  }
  return 0;
}

long long framesStretched(const std::string& log) {
  static const std::regex line("stretch: outsamples=([0-9]+) ");
  long long frames = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) frames += std::stoll((*it)[1]);
  return frames;
}

using StackAlignment = RendererRateFixture;

TEST_F(StackAlignment, ReceiveStretchesOnAThreadWhoseStackIsOnlyFourByteAligned) {
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(hr(S_OK), hr(pin.queryInterface(IID_IMemInputPin, input)));
  long long before = 0;
  for (unsigned skew : {4u, 8u, 12u}) {
    // A stretcher for the round; that it ran shows in the frames it made.
    ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
    Delivery delivery{input.get(), skew, {}};
    HANDLE thread = CreateThread(nullptr, 0, deliverWithSkewedStack, &delivery, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000)) << "Receive did not return; skew " << skew;
    DWORD exitCode = 1;
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    EXPECT_EQ(0u, exitCode);
    for (HRESULT result : delivery.results) EXPECT_EQ(hr(S_OK), hr(result)) << "skew " << skew;
    const long long total = framesStretched(log());
    const long long frames = total - before;
    before = total;
    std::printf("[ measured ] skew %u: %lld frames out of %zu in\n", skew, frames, kSamples * kFrames);
    EXPECT_GT(frames, 0) << "skew " << skew;
    EXPECT_LE(static_cast<double>(frames), kSamples * kFrames / 1.5 + 1) << "skew " << skew;
    // The next round starts from an empty ring.
    ASSERT_EQ(hr(S_OK), hr(pin->BeginFlush()));
    ASSERT_EQ(hr(S_OK), hr(pin->EndFlush()));
  }
}

}  // namespace
}  // namespace va::test
