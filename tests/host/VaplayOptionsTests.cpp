// vaplay's command line on its own: the forms --start takes and refuses,
// --name=value, and numbers only in plain decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

using va::vaplay::Options;
using va::vaplay::parseOptions;
using va::vaplay::parseStartTime;

namespace {

// Builds an argv like the one main receives, with the program name first. The name goes in before
// any pointer is taken, because the insertion moves the strings that argv points into.
std::optional<Options> parse(std::vector<std::string> args, std::string& error) {
  args.insert(args.begin(), "vaplay");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return parseOptions(int(argv.size()), argv.data(), error);
}

}  // namespace

TEST(VaplayOptions, StartTakesSecondsClockTimesAndShares) {
  struct Case {
    const char* text;
    bool taken;
    double seconds, percent;
  };
  // A percent of -1 means that a time was given; a share leaves seconds at 0. 1:01:40 is 3600 + 60
  // + 40 = 3700 seconds. After a colon come two digits below 60, so 1:5 and 1:60 are refused, and
  // only the last part may have a fraction.
  const std::vector<Case> cases = {
      {"90", true, 90, -1},          {"12.5", true, 12.5, -1},      {"1:30", true, 90, -1},
      {"0:01:30.5", true, 90.5, -1}, {"1:01:40", true, 3700, -1},   {"50%", true, 0, 50},
      {"0%", true, 0, 0},            {"100%", true, 0, 100},        {"0x10", false, 0, -1},
      {"1e3", false, 0, -1},         {"inf", false, 0, -1},         {"-3", false, 0, -1},
      {"+3", false, 0, -1},          {"1:60", false, 0, -1},        {"1:5", false, 0, -1},
      {"1.5:30", false, 0, -1},      {"1:02:03:04", false, 0, -1},  {"101%", false, 0, -1},
      {"%", false, 0, -1},           {"", false, 0, -1},            {":30", false, 0, -1},
      {"1::30", false, 0, -1},       {"1:30.", true, 90, -1},       {"1.2.3", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    // No case expects -7, so a value that parseStartTime forgot to set would show.
    double seconds = -7, percent = -7;
    ASSERT_EQ(parseStartTime(c.text, seconds, percent), c.taken);
    // For refused text only the result counts; the two values are not looked at.
    if (!c.taken) continue;
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
    EXPECT_DOUBLE_EQ(percent, c.percent);
  }
}

TEST(VaplayOptions, ValuesComeAfterASpaceOrAnEqualsSign) {
  std::string error;
  // The -6 after --volume starts with a dash, yet has to be taken as the value and not as another
  // option.
  const auto spaced = parse({"in.wav", "--rate", "1.5", "--volume", "-6", "--start", "1:30", "--output", "o.wav"}, error);
  ASSERT_TRUE(spaced) << error;
  const auto joined = parse({"in.wav", "--rate=1.5", "--volume=-6", "--start=1:30", "--output=o.wav"}, error);
  ASSERT_TRUE(joined) << error;
  // Both spellings must give the same options.
  for (const Options& o : {*spaced, *joined}) {
    EXPECT_EQ(o.file, "in.wav");
    EXPECT_DOUBLE_EQ(o.rate, 1.5);
    EXPECT_DOUBLE_EQ(o.volumeDb, -6);
    EXPECT_DOUBLE_EQ(o.startSeconds, 90);
    EXPECT_EQ(o.output, "o.wav");
  }
  // A lone dash is a file name, not an option.
  const auto standardInput = parse({"-"}, error);
  ASSERT_TRUE(standardInput) << error;
  EXPECT_EQ(standardInput->file, "-");
  // Neither form needs a file beside it.
  for (const char* flag : {"--version", "-V"}) {
    const auto version = parse({flag}, error);
    ASSERT_TRUE(version) << error;
    EXPECT_TRUE(version->version);
  }
}

TEST(VaplayOptions, BadValuesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The text must name the option and, for a bad number, quote what was given. 1:75 fails because
  // its seconds pass 59, and --rate at the end of the line has no value to take.
  const std::vector<Case> cases = {
      {{"in.wav", "--rate=0x1"}, "--rate takes a number, not '0x1'"},
      {{"in.wav", "--rate=4"}, "--rate must lie between 0.5 and 2"},
      {{"in.wav", "--rate="}, "--rate takes a number, not ''"},
      {{"in.wav", "--start", "1:75"}, "--start takes seconds (90), m:ss (1:30), h:mm:ss (0:01:30) or a percentage"},
      {{"in.wav", "--loud=1"}, "unknown option --loud"},
      {{"in.wav", "--rate"}, "--rate needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::string error;
    EXPECT_FALSE(parse(c.args, error));
    // Looks for the words anywhere in the message, so text around them is allowed.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}
