// A host may unload the module the moment its last renderer is gone. By
// then every thread the renderer started must have left the module's code,
// not only dropped the locks its renderer waits on: a thread preempted
// between dropping its last lock and returning wakes in unmapped code, and
// the process dies, typically at its exit. Each thread here is held back
// after every lock it drops (on Linux; see ThreadHoldBack.h), so a renderer
// that waits only for the locks loses that race every time.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform.h"

#include "ComPtr.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "SoundServer.h"
#include "TestSample.h"
#include "TestUpstream.h"
#include "ThreadHoldBack.h"
#include "WaveTypes.h"

namespace va::test {
namespace {

// Longer than the module's unload takes on a loaded machine.
constexpr DWORD kHoldBackMs = 30;

struct UnloadCase {
  const char* name;
  bool stopFirst;  // Stop before the last Release, as a graph does; else released while running
};

const UnloadCase kCases[] = {
    {"stopped, then released", true},
    {"released while running", false},
};

// One renderer of a freshly loaded module plays a sample and goes; the
// module is unloaded on return.
void playOnceAndUnload(const UnloadCase& c) {
  RendererModule module;
  ASSERT_TRUE(module.loaded()) << "cannot load " << RendererModule::path();
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(hr(S_OK), hr(module.create(IID_IBaseFilter, filter)));
  ComPtr<IPin> pin;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  TestOutputPin upstream;
  const WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(upstream.connectTo(pin.get(), type.get())));
  // Pause starts the sound-buffer thread and the clock thread.
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  // 50 ms, a quarter of the ring.
  const auto sample = TestSample::make(pcmPattern(2205), TestSample::Times{0, 500000}, true);
  EXPECT_EQ(hr(S_OK), hr(upstream.deliver(sample)));
  if (c.stopFirst) {
    ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
    pin->Disconnect();
  }
  upstream.disconnect();
  pin.reset();
  filter.reset();
  EXPECT_EQ(hr(S_OK), hr(module.canUnloadNow())) << "the renderer still lives, so the module would stay";
}

TEST(ModuleUnload, RightAfterTheLastRendererFindsNoneOfItsThreadsInTheModule) {
  VA_REQUIRE_VIRTUAL_DEVICE_OR_SOUND_SERVER();
  if (!threadsCanBeHeldBack())
    std::printf("[ note     ] this build cannot hold the renderer's threads back: a plain loop of unloads\n");
  const ThreadHoldBack holdBack(kHoldBackMs);
  for (const UnloadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      playOnceAndUnload(c);
      if (HasFatalFailure()) return;
      // A thread still held back in the module must wake while its code is
      // unmapped: the next load would map the same code at the same place.
      Sleep(3 * kHoldBackMs);
    }
  }
}

}  // namespace
}  // namespace va::test
