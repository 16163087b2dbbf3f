// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/BackgroundSync.h"
#include "platform/PollDriver.h"
#include "support/TemporaryHome.h"

namespace {

// A file in a fresh home with a line written and not yet synced, and a real run loop.
class BackgroundSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = ::open((home.root() / "synced").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }

    TemporaryHome home;
    platform::PollDriver driver;
    int fd = -1;
};

// The result comes on the run loop, never inside start(); one sync at a time.
TEST_F(BackgroundSyncTest, TellsTheEndOnTheRunLoopAndRunsOneAtATime) {
    platform::BackgroundSync sync(driver.runLoop());
    std::optional<int> told;
    ASSERT_TRUE(sync.start(fd, [&](int error) { told = error; }));
    EXPECT_FALSE(told.has_value()) << "told inside start(), not on the run loop";
    EXPECT_FALSE(sync.start(fd, [](int) { ADD_FAILURE() << "a second sync ran beside the first"; }));
    driver.runUntil([&] { return told.has_value(); });
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(sync.isRunning());
}

TEST_F(BackgroundSyncTest, ADescriptorThatCannotBeSyncedSaysWhyOnALaterTurn) {
    platform::BackgroundSync sync(driver.runLoop());
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int closed = pipeEnds[1];
    ::close(pipeEnds[0]);
    ::close(closed);
    std::optional<int> told;
    ASSERT_TRUE(sync.start(closed, [&](int error) { told = error; }));
    EXPECT_FALSE(told.has_value());
    driver.runUntil([&] { return told.has_value(); });
    EXPECT_EQ(told, EBADF);
}

// A sync dropped while it runs is waited for: its descriptor may be closed next.
TEST_F(BackgroundSyncTest, ASyncDroppedWhileRunningIsWaitedForAndNeverTold) {
    {
        platform::BackgroundSync sync(driver.runLoop());
        ASSERT_TRUE(sync.start(fd, [](int) { ADD_FAILURE() << "told after it was dropped"; }));
    }
    EXPECT_EQ(::close(std::exchange(fd, -1)), 0);
    driver.runUntil([] { return false; });  // until nothing is left pending
}

}  // namespace
