// The test kit runner's reading of GoogleTest's XML and of what a run left behind: what the
// kit's totals and its verdict rest on, fed with the text GoogleTest writes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kit/kit_results.h"

namespace {

// One test of each outcome, written as GoogleTest 1.12 writes them: a failure and a skip
// carry "file:line" before their text, newlines as &#x0A;, quotes escaped.
const char kResults[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="5" failures="1" disabled="1" errors="0" name="AllTests">
  <testsuite name="Registry" tests="4" failures="1" disabled="1" skipped="1" errors="0">
    <testcase name="Passes" file="r.cpp" line="1" status="run" result="completed" time="0" classname="Registry" />
    <testcase name="Fails" file="r.cpp" line="2" status="run" result="completed" time="0" classname="Registry">
      <failure message="./r.cpp:20&#x0A;Expected equality of these values:&#x0A;  raised()&#x0A;    Which is: &quot;a &lt;b&gt; &amp; c&quot;" type=""><![CDATA[./r.cpp:20
Expected equality]]></failure>
    </testcase>
    <testcase name="Skips" file="r.cpp" line="3" status="run" result="skipped" time="0" classname="Registry">
      <skipped message="./r.cpp:30&#x0A;needs ANSI code page 932"><![CDATA[./r.cpp:30
needs ANSI code page 932]]></skipped>
    </testcase>
    <testcase name="DISABLED_Off" file="r.cpp" line="4" status="notrun" result="suppressed" time="0" classname="Registry" />
    <testcase name="FailsAfterASkip" file="r.cpp" line="5" status="run" result="skipped" time="0" classname="Registry">
      <failure message="teardown: 10:20" type=""/>
    </testcase>
  </testsuite>
</testsuites>
)";

// Each result is named by its classname, a dot and its testcase name, and the results keep the
// order of the testcase elements.
TEST(KitResults, EachTestRunIsCountedOnceByItsOutcomeWithItsMessage) {
    const std::vector<kit::TestCase> tests = kit::parseResults(kResults);
    ASSERT_EQ(tests.size(), 4u) << "a disabled test did not run";
    EXPECT_EQ(tests[0].name, "Registry.Passes");
    EXPECT_EQ(tests[0].outcome, "passed");
    EXPECT_EQ(tests[1].name, "Registry.Fails");
    EXPECT_EQ(tests[1].outcome, "failed");
    // The first line of the failure message, ./r.cpp:20, is dropped, and &quot;, &lt;, &gt; and
    // &amp; become their characters. Each remaining line starts on a new line indented by ten
    // spaces, so the text opens with a newline.
    EXPECT_EQ(tests[1].message,
              "\n          Expected equality of these values:\n            raised()\n"
              "              Which is: \"a <b> & c\"")
        << "unescaped, without the location, indented under the name";
    EXPECT_EQ(tests[2].outcome, "skipped");
    // A skip message, unlike a failure's, gets no leading newline or indent; only its location
    // line is cut.
    EXPECT_EQ(tests[2].message, "needs ANSI code page 932");
    EXPECT_EQ(tests[3].outcome, "failed") << "a failure counts, even in a test that also skipped";
    // The message has a single line, so it is kept whole with 10:20 in it, under the same newline
    // and ten-space indent.
    EXPECT_EQ(tests[3].message, "\n          teardown: 10:20") << "no location line to drop";
    EXPECT_EQ(kit::count(tests, "passed"), 1);
    // Two failures: Fails, and FailsAfterASkip, whose result="skipped" is outweighed by its
    // failure element.
    EXPECT_EQ(kit::count(tests, "failed"), 2);
    // Skipped is only Skips, and the disabled test is counted nowhere, so the three counts add up
    // to the four results.
    EXPECT_EQ(kit::count(tests, "skipped"), 1);
}

TEST(KitResults, NoResultsGiveNoTests) {
    EXPECT_TRUE(kit::parseResults("").empty());
    // Text cut off inside a testcase element gives no results at all, not a partial list.
    EXPECT_TRUE(kit::parseResults("<testsuites>\n  <testcase name=\"cut off").empty());
}

TEST(KitLeftovers, OnlyWhatIsNewCountsAndTheTempFolderIsSharedWithOtherPrograms) {
    // Entries present in the before snapshot are ignored, whatever folder they are in.
    const std::set<std::string> before = {"HKCU\\Software\\Microsoft", "%TEMP%\\old.tmp",
                                          "%TEMP%\\tessel-1-1"};
    const std::set<std::string> after = {"HKCU\\Software\\Microsoft",
                                         "%TEMP%\\old.tmp",
                                         "%TEMP%\\tessel-1-1",
                                         "HKCU\\Software\\TesselTest-a-9",
                                         "C:\\anything",
                                         "HKLM(64-bit view)\\Software\\X",
                                         "%TEMP%\\Tessel-2-1",
                                         "%TEMP%\\browser.tmp"};
    const kit::Leftovers found = kit::leftovers(before, after);
    // Left holds every new entry outside %TEMP% plus the new Tessel-2-1 temp entry, in byte order:
    // % (0x25) before C before H, and HKCU before HKLM.
    EXPECT_EQ(found.left,
              (std::vector<std::string>{"%TEMP%\\Tessel-2-1", "C:\\anything",
                                        "HKCU\\Software\\TesselTest-a-9", "HKLM(64-bit view)\\Software\\X"}));
    // browser.tmp is new in %TEMP% but goes to others rather than left.
    EXPECT_EQ(found.others, (std::vector<std::string>{"%TEMP%\\browser.tmp"}));
    // Identical snapshots leave nothing behind.
    EXPECT_TRUE(kit::leftovers(after, after).left.empty());
}

TEST(KitLeftovers, TheCheckReadsBackAsOneTestNamingWhatWasLeft) {
    const std::vector<kit::TestCase> clean = kit::parseResults(kit::leftoversXml({}));
    ASSERT_EQ(clean.size(), 1u);
    // The check's result has a fixed suite and test name, so parseResults reads it like any
    // GoogleTest result.
    EXPECT_EQ(clean[0].name, "Leftovers.NothingOfTheRunIsLeftBehind");
    EXPECT_EQ(clean[0].outcome, "passed");

    // The &, quotes and < in these paths come back unchanged only if leftoversXml escapes them and
    // parseResults unescapes them; others is empty here.
    const std::vector<kit::TestCase> dirty =
        kit::parseResults(kit::leftoversXml({{"C:\\tessel-a&b", "HKCU\\Software\\Tessel\"q\"<"}, {}}));
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0].outcome, "failed");
    // The failure text is a "left behind:" line, then each left path on a line of its own. Each
    // line gets the same newline and ten-space indent as a GoogleTest failure.
    EXPECT_EQ(dirty[0].message,
              "\n          left behind:\n          C:\\tessel-a&b\n          HKCU\\Software\\Tessel\"q\"<");
}

}  // namespace
