// The decoded-file source (a FLAC file sox made) in our graph host: a rate
// change while running reaches the renderer in the stream as it does from the
// wave source, with every decoded byte once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "GraphRig.h"
#include "SoundFileSource.h"
#include "WaveBytes.h"

using namespace va::test;

TEST(GraphRateDecoded, SetRateWhileRunningAnnouncesTheRateWithoutAFlushAndLosesNothing) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed (./va setup installs it)";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("host_graph_decoded_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string wav = (dir / "in.wav").string(), flac = (dir / "in.flac").string();
  const std::vector<BYTE> audio = rigAudio();
  WaveBytes::riff().chunk("fmt ", waveFormatEx(1, 2, kRigRate, 16)).chunk("data", audio).fixRiffSize().save(wav);
  ASSERT_EQ(std::system(("sox " + wav + " " + flac).c_str()), 0);
  {
    ComPtr<IBaseFilter> source;
    const va::host::SoundFileOpen opened = va::host::createSoundFileSource(flac, source);
    ASSERT_TRUE(opened) << opened.problem;
    GraphRig rig;
    ASSERT_TRUE(rig.build(source));
    expectRateChangeInTheStream(rig, audio);
  }
  std::filesystem::remove_all(dir);
}
