#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFiles.h"
#include "Parameters.h"
#include "platform.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The module's two parameters, registered in a map of the test's own whose
// messages are collected instead of shown.
struct TestParameters {
  std::vector<std::string> messages;
  MessageSink sink = [this](const std::string& text) { messages.push_back(text); };
  ParameterMap map;
  Parameter<std::string> wave{"wave", "", map, sink};
  Parameter<std::string> logFile{"logFile", "", map, sink};

  void load(const std::string& text) {
    std::istringstream in(text);
    loadParameterFile(in, map, sink);
  }
};

struct FileCase {
  const char* text;
  const char* wave;
  const char* logFile;
  std::vector<std::string> messages;
};

class ParameterFileSyntax : public testing::TestWithParam<FileCase> {};

TEST_P(ParameterFileSyntax, SetsParametersAndReportsErrors) {
  const auto& c = GetParam();
  TestParameters p;
  p.load(c.text);
  EXPECT_EQ(p.wave._value, c.wave);
  EXPECT_EQ(p.logFile._value, c.logFile);
  EXPECT_EQ(p.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParameterFileSyntax,
    testing::Values(
        FileCase{"logFile=c:\\r.log\nwave=c:\\w.wav\n", "c:\\w.wav", "c:\\r.log", {}},
        FileCase{"", "", "", {}},
        FileCase{"\n  \n\t\n", "", "", {}},
        FileCase{"  wave=  x\n\n   logFile=\ty", "x", "y", {}},
        FileCase{"logFile = c:\\r.log\nwave=w\n", "", "", {"no Parameter named 'logFile '"}},
        FileCase{"LOGFILE=x\n", "", "", {"no Parameter named 'LOGFILE'"}},
        FileCase{"wave=a b=c\nlogFile=l\n", "a", "", {"no Parameter named 'b'"}},
        FileCase{"wave=\nlogFile=x\n", "logFile=x", "", {}},
        FileCase{"logFile=l\nwave=", "", "l", {"error3 parsing parameter value for 'wave'"}},
        FileCase{"# wave=x\n", "", "", {}},
        FileCase{"   # wave=x\nlogFile=y", "", "y", {}},
        FileCase{"wave=x #note\n", "x", "", {}},
        FileCase{"wave=x#note\n", "x#note", "", {}},
        FileCase{"wave=x\nwave=y\n", "y", "", {}},
        FileCase{"=x\n", "", "", {"no Parameter named ''"}},
        FileCase{"wave", "", "", {"error3 parsing parameter value for 'wave'"}},
        FileCase{"junk", "", "", {"no Parameter named 'junk'"}},
        FileCase{"wave=a\r\nlogFile=b\r\n", "a", "b", {}}));

TEST(Parameters, EntryMarksTheParameterSetEvenWhenItsValueFails) {
  TestParameters p;
  p.load("wave=");
  EXPECT_TRUE(p.wave._isSet);
  EXPECT_FALSE(p.logFile._isSet);
}

TEST(Parameters, DuplicateNameIsReportedAndReplaces) {
  TestParameters p;
  Parameter<std::string> second("wave", "second", p.map, p.sink);
  EXPECT_THAT(p.messages, ElementsAre("Parameter wave occured doubly"));
  p.load("wave=x");
  EXPECT_EQ(second._value, "x");
  EXPECT_EQ(p.wave._value, "");
}

TEST(Parameters, NonStringValueKeepsItsDefaultWhenUnreadable) {
  TestParameters p;
  Parameter<int> count("count", 7, p.map, p.sink);
  p.load("count=many");
  EXPECT_EQ(count._value, 7);
  EXPECT_THAT(p.messages, ElementsAre("error3 parsing parameter value for 'count'"));
}

TEST(Parameters, ModuleRegistersWaveAndLogFile) {
  ASSERT_EQ(parameterMap().count("wave"), 1u);
  ASSERT_EQ(parameterMap().count("logFile"), 1u);
  EXPECT_EQ(parameterMap().at("wave"), &parameters::wave);
  EXPECT_EQ(parameterMap().at("logFile"), &parameters::logFile);
}

TEST(ParameterFile, ReadsARealFileWithWindowsLineEnds) {
  const auto path = freshTestPath(".conf");
  {
    std::ofstream out(path, std::ios::binary);
    out << "# diagnosis\r\nlogFile=r.log\r\nwave=w.wav\r\n";
  }
  TestParameters p;
  loadParameterFile(path, p.map, p.sink);
  EXPECT_EQ(p.logFile._value, "r.log");
  EXPECT_EQ(p.wave._value, "w.wav");
  EXPECT_THAT(p.messages, IsEmpty());
}

TEST(ParameterFile, AbsentFileChangesAndShowsNothing) {
  TestParameters p;
  loadParameterFile(freshTestPath(".conf"), p.map, p.sink);
  EXPECT_FALSE(p.wave._isSet);
  EXPECT_FALSE(p.logFile._isSet);
  EXPECT_THAT(p.messages, IsEmpty());
}

TEST(ParameterFile, PlatformFileIsReadOncePerProcess) {
  // A real file there could hold entries that show a message box.
  if (std::filesystem::exists(va::platform::parameterFilePath()))
    GTEST_SKIP() << va::platform::parameterFilePath() << " exists on this machine; its messages would go to real boxes";
  loadParameterFileOnce();
  EXPECT_FALSE(loadParameterFileOnce());
  EXPECT_EQ(parameters::wave._value, "");
  EXPECT_EQ(parameters::logFile._value, "");
}

}  // namespace

namespace {

TEST(ConfigurationMessage, GoesToTheErrorOutputOnLinux) {
  if (std::string(va::platform::targetName()) != "linux")
    GTEST_SKIP() << "on Windows the message is a modal box, which could wait for a click under a display";
  testing::internal::CaptureStderr();
  showConfigurationMessage("no Parameter named 'x'");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Internal Error in the Valo Audio Renderer: no Parameter named 'x'\n");
}

}  // namespace
