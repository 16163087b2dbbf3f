// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "LogTestFixture.h"
#include "log/BNLog.h"
#include "platform/VirtualClockDriver.h"

namespace {

class BNLogRepeatsTest : public LogTestFixture {
protected:
    // One call site: its label and line make the line the same each time.
    static void sayHalt() { BNLog(0, "-[Flood halt]", "asked WSJT-X to halt\n"); }

    platform::VirtualClockDriver driver;
};

// A flood of one line: said once, counted, the count said once the minute
// is over, and said again after that; other lines go on meanwhile.
TEST_F(BNLogRepeatsTest, ALineRepeatedIsSaidOnceThenCountedOncePerMinute) {
    for (int i = 0; i < 6745; ++i) sayHalt();
    BNLog(0, "-[Other line]", "something else\n");
    driver.advance(59.0);
    sayHalt();
    EXPECT_EQ(stderrCapture.count("asked WSJT-X to halt"), 1u) << stderrCapture.text();
    EXPECT_EQ(stderrCapture.count("something else"), 1u);

    driver.advance(1.5);
    EXPECT_EQ(stderrCapture.count("... 6,745 more in the last minute: asked WSJT-X to halt"), 1u) << stderrCapture.text();
    EXPECT_THAT(stderrCapture.text(), testing::HasSubstr("-[Flood halt]:"));
    sayHalt();
    EXPECT_EQ(stderrCapture.count("asked WSJT-X to halt\n"), 3u) << "not said again after its minute\n"
                                                                  << stderrCapture.text();
    EXPECT_THAT(logFileText(), testing::HasSubstr("... 6,745 more in the last minute")) << "the file lost the count";
    EXPECT_EQ(stderrCapture.count(" more in the last minute"), 1u) << "a count said twice";
}

// The same message from two places, or with other values, is not a repeat.
TEST_F(BNLogRepeatsTest, LinesThatDifferAreAllSaid) {
    for (int i = 0; i < 3; ++i) {
        BNLog(0, "-[Place one]", "value %d\n", i);
        BNLog(0, "-[Place two]", "value %d\n", i);
    }
    EXPECT_EQ(stderrCapture.count("value "), 6u) << stderrCapture.text();
}

}  // namespace
