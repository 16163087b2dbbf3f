// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/BackgroundSync.h"
#include "platform/PollDriver.h"
#include "support/TemporaryHome.h"

namespace {

// The result comes on the run loop, never inside start(); one sync at a time.
TEST(BackgroundSyncTest, TellsTheEndOnTheRunLoopAndRunsOneAtATime) {
    TemporaryHome home;
    platform::PollDriver driver;
    const auto path = home.root() / "synced";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "line\r\n", 6), 6);
    platform::BackgroundSync sync(driver.runLoop());
    std::optional<int> told;
    ASSERT_TRUE(sync.start(fd, [&](int error) { told = error; }));
    EXPECT_FALSE(told.has_value()) << "told inside start(), not on the run loop";
    EXPECT_FALSE(sync.start(fd, [](int) { ADD_FAILURE() << "a second sync ran beside the first"; }));
    driver.runUntil([&] { return told.has_value(); });
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(sync.isRunning());
    ::close(fd);
}

TEST(BackgroundSyncTest, ADescriptorThatCannotBeSyncedSaysWhyOnALaterTurn) {
    platform::PollDriver driver;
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
TEST(BackgroundSyncTest, ASyncDroppedWhileRunningIsWaitedForAndNeverTold) {
    TemporaryHome home;
    platform::PollDriver driver;
    const auto path = home.root() / "dropped";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        platform::BackgroundSync sync(driver.runLoop());
        ASSERT_TRUE(sync.start(fd, [](int) { ADD_FAILURE() << "told after it was dropped"; }));
    }
    EXPECT_EQ(::close(fd), 0);
    driver.runUntil([] { return false; });  // until nothing is left pending
}

}  // namespace
