// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "LogTestFixture.h"
#include "RecordingTextView.h"
#include "log/BNLogging.h"
#include "platform/PlatformDiagnostics.h"
#include "platform/VirtualClockDriver.h"

namespace {

using BNLogTest = LogTestFixture;

// Checks which messages the log lets through, how a line is laid out, and when it reaches standard
// error, the log file and the attached viewer. Tests log through BNLog, or through BNLogReport
// where they give the line number themselves, and compare the exact text that arrived. The order
// of reads matters: logFileText() closes the log file and so writes out its buffer, while
// file_size and readFile show what has been flushed so far. The level comes from the loggingLevel
// setting, and a changed setting counts from the next call.
TEST_F(BNLogTest, EmitsAMessageOnlyWhenTheLevelSettingAdmitsIt) {
    // An absent setting acts as 0, -1 admits nothing, and n admits levels 0 to n. The first entry
    // must find nothing stored, so the key is removed rather than set.
    const std::optional<int> settings[] = {std::nullopt, -1, 0, 1, 2, 3};
    for (const auto setting : settings) {
        if (setting) {
            setLoggingLevel(*setting);
        } else {
            platform::UserDefaults::standard().removeObjectForKey("loggingLevel");
        }
        // The capture keeps growing through the loop, so only the text after this point belongs to
        // the current setting.
        const std::string before = stderrCapture.text();
        // The logging loop stands two lines below this one, hence the further + 1 where the
        // expected text is built. Keep the distance when editing, or the expected number is off.
        const int line = __LINE__ + 1;
        // Each setting's lines differ: a line said again is counted, not written.
        for (int level = 0; level <= 3; ++level) BNLog(level, "-[Test level]", "%d;%d;", level, setting.value_or(-2));
        const std::string emitted = stderrCapture.text().substr(before.size());

        // For setting 1 this builds "0;1;" and "1;1;", each behind its label; for -1 the loop
        // never runs and nothing may be written. An absent setting expects the level 0 message
        // alone, with -2 in its text.
        std::string expected;
        for (int level = 0; level <= setting.value_or(0); ++level) {
            expected += "-[Test level]:" + std::to_string(line + 1) + " - " + std::to_string(level) + ";" +
                        std::to_string(setting.value_or(-2)) + ";";
        }
        EXPECT_EQ(emitted, expected) << "loggingLevel " << (setting ? std::to_string(*setting) : "absent");
    }
}

TEST_F(BNLogTest, ALevelForThisRunWinsUntilTheSettingChangesAndIsNeverStored) {
    setLoggingLevel(0);
    // The stored level stays 0, so a level 3 message can pass only through this override.
    BNSetLogLevelForThisRun(3);
    std::size_t before = stderrCapture.text().size();
    BNLog(3, "-[Test run]", "three\n");
    EXPECT_THAT(stderrCapture.text().substr(before), testing::HasSubstr("three"));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("loggingLevel"), 0) << "the stored level changed";

    setLoggingLevel(1);  // the user's newer word, from the window's chooser
    before = stderrCapture.text().size();
    // The new setting has ended the override, so this message must be dropped. The exact
    // comparison below shows that only the level 1 line came out.
    BNLog(3, "-[Test run]", "three again\n");
    BNLog(1, "-[Test run]", "one\n");
    EXPECT_EQ(stderrCapture.text().substr(before), "-[Test run]:" + std::to_string(__LINE__ - 1) + " - one\n");
}

TEST_F(BNLogTest, WritesTheSameLineToStandardErrorTheFileAndTheSink) {
    RecordingTextView view;
    // Creating the viewer also makes it the sink. The sink is weak, so this pointer has to live
    // for as long as lines should reach the view.
    auto viewer = BNLogging::create();
    viewer->setTextView(&view);

    const int at = __LINE__ + 1;
    BNLog(0, "-[BNSerialControl openSerialPort:]", "open of %@ returned -1, %s\n", std::string("/dev/ttyUSB0"),
          "No such file or directory");
    const std::string line = "-[BNSerialControl openSerialPort:]:" + std::to_string(at) +
                             " - open of /dev/ttyUSB0 returned -1, No such file or directory\n";
    EXPECT_EQ(stderrCapture.text(), line);
    EXPECT_EQ(view.text, line);
    EXPECT_EQ(logFileText(), line);
}

TEST_F(BNLogTest, AMessageWithoutALineBreakRunsIntoTheNextLabel) {
    const int at = __LINE__ + 1;
    BNLog(0, "-[BNResponseHandler handleForwardPower:]", "response %@ is not correct length of %d", "R0.1;", 6);
    BNLog(0, "-[Test next]", "next\n");
    // Nothing is put between the two messages: the second label follows directly on the 6, in the
    // file as on standard error.
    const std::string expected = "-[BNResponseHandler handleForwardPower:]:" + std::to_string(at) +
                                 " - response R0.1; is not correct length of 6-[Test next]:" + std::to_string(at + 1) +
                                 " - next\n";
    EXPECT_EQ(stderrCapture.text(), expected);
    EXPECT_EQ(logFileText(), expected);
}

TEST_F(BNLogTest, AMessageBelowTheLevelIsNeitherFormattedNorOpensTheFile) {
    // Counts how often it is turned into text, which shows whether an argument was formatted at
    // all.
    struct CountingText {
        int* conversions;
        operator std::string_view() const {  // NOLINT(google-explicit-constructor)
            ++*conversions;
            return "text";
        }
    };
    int conversions = 0;
    BNLog(3, "-[Test quiet]", "%@\n", CountingText{&conversions});
    // No level is stored, so only level 0 passes. The level is checked before the arguments are
    // converted and before the log file is created.
    EXPECT_EQ(conversions, 0);
    EXPECT_EQ(stderrCapture.text(), "");
    EXPECT_FALSE(std::filesystem::exists(home.logFile()));

    setLoggingLevel(3);  // read anew at the next call
    const int at = __LINE__ + 1;
    BNLog(3, "-[Test quiet]", "%@\n", CountingText{&conversions});
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(stderrCapture.text(), "-[Test quiet]:" + std::to_string(at) + " - text\n");
}

TEST_F(BNLogTest, TheFileIsWrittenWithoutAFlushPerLine) {
    // Level 1 is used because a level 0 line is written out at once.
    setLoggingLevel(1);
    BNLogReport(1, "-[Test buffered]", 1, "one line\n");
    // The size has to be read before logFileText(), whose closing of the file would write the
    // buffer out.
    EXPECT_EQ(std::filesystem::file_size(home.logFile()), 0u) << "the line was flushed at once";
    EXPECT_EQ(logFileText(), "-[Test buffered]:1 - one line\n");
}

// Lines reach the file while the program runs, not only at its end, at the
// cost of one write a second at most.
TEST_F(BNLogTest, LinesReachTheFileWhenTheRunLoopIsAboutToWaitAtMostOnceASecond) {
    platform::VirtualClockDriver driver;
    setLoggingLevel(2);
    // Looks at the file without closing it, so lines still in the buffer are not counted.
    const auto fileSize = [&] { return std::filesystem::file_size(home.logFile()); };
    const std::string line = "-[Test waiting]:1 - a line\n";
    // Each line is 27 bytes, so the three make 81 once written. BNLogReport writes repeated lines
    // in full.
    for (int i = 0; i < 3; ++i) BNLogReport(2, "-[Test waiting]", 1, "a line\n");
    EXPECT_EQ(fileSize(), 0u) << "flushed per line";
    driver.runUntilIdle();
    EXPECT_EQ(fileSize(), 3 * line.size()) << "not written out when the loop went to wait";

    // The clock has not moved since the last write, so this line must wait although the loop goes
    // idle again.
    BNLogReport(1, "-[Test waiting]", 1, "a line\n");
    driver.runUntilIdle();
    EXPECT_EQ(fileSize(), 3 * line.size()) << "written out twice within a second";
    driver.advance(0.999);
    EXPECT_EQ(fileSize(), 3 * line.size());
    // This completes exactly one second since the write. No new line is logged, so the loop must
    // have set itself a wake-up for the line still waiting.
    driver.advance(0.001);
    EXPECT_EQ(fileSize(), 4 * line.size()) << "the loop was not woken when the second was over";

    // After five quiet seconds the limit has run out, and the next line is written the first time
    // the loop goes idle.
    driver.advance(5.0);
    BNLogReport(2, "-[Test waiting]", 1, "a line\n");
    driver.runUntilIdle();
    EXPECT_EQ(fileSize(), 5 * line.size()) << "a line after a quiet while waits";
}

TEST_F(BNLogTest, ALevelZeroLineReachesTheFileAtOnceWithTheLinesBeforeIt) {
    setLoggingLevel(3);
    BNLogReport(3, "-[Test urgent]", 1, "trace\n");
    EXPECT_EQ(std::filesystem::file_size(home.logFile()), 0u);
    BNLogReport(0, "-[Test urgent]", 2, "alarm\n");
    // Read directly, since logFileText() would close the file and hide a missing flush. The trace
    // line comes first because the flush takes the whole buffer in order.
    EXPECT_EQ(TemporaryHome::readFile(home.logFile()), "-[Test urgent]:1 - trace\n-[Test urgent]:2 - alarm\n");
}

TEST_F(BNLogTest, TheSinkIsWeakAndFollowsTheNewestViewer) {
    auto first = BNLogging::create();
    auto second = BNLogging::create();
    EXPECT_EQ(BNLogSink.lock(), second);
    second.reset();
    // The first viewer is still alive, yet the sink does not fall back to it.
    EXPECT_EQ(BNLogSink.lock(), nullptr);
    BNLogReport(0, "-[Test sinkless]", 1, "still written\n");
    EXPECT_EQ(stderrCapture.text(), "-[Test sinkless]:1 - still written\n");
}

TEST_F(BNLogTest, ACorruptSettingsFileIsReportedAtLevelZero) {
    // The broken file must be in place before the standard defaults are reset, because they load
    // it at their next use.
    TemporaryHome::writeFile(home.settingsFile(), "{ not json");
    platform::UserDefaults::resetStandard();
    BNLogInstallPlatformDiagnostics();
    BNLog(3, "-[Test first]", "never shown\n");  // the first lookup loads the file
    // The handler is process-wide, so it is taken off again before other tests run.
    platform::PlatformDiagnostics::setHandler(nullptr);

    // The unreadable file supplies no level, so level 0 applies: the loading error is written
    // while the level 3 message that triggered the lookup is dropped.
    const std::string text = stderrCapture.text();
    EXPECT_THAT(text, testing::StartsWith("-[UserDefaults load]:"));
    EXPECT_THAT(text, testing::HasSubstr("settings.json.corrupt"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("never shown")));
    EXPECT_EQ(logFileText(), text);
}

}  // namespace
