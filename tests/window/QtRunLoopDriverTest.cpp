// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <functional>
#include <memory>
#include <string>

#include "app/window/BNQtRunLoopDriver.h"
#include "support/CapturedStderr.h"

namespace {

// Qt's own event pump, for a bounded moment: it returns early once idle.
void pumpEvents() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(QtRunLoopDriverTest, RunsDelayedCallsOnLaterTurnsInsideQtsLoop) {
    BNQtRunLoopDriver driver;
    auto target = std::make_shared<int>(0);
    int runs = 0;
    driver.runLoop().performAfterDelay(target, "step", 0.0, [&] {
        ++runs;
        driver.runLoop().performAfterDelay(target, "again", 0.0, [&] { ++runs; });
    });
    EXPECT_EQ(runs, 0) << "never inside the caller";
    pumpEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(&platform::RunLoop::main(), &driver.runLoop());
}

TEST(QtRunLoopDriverTest, WatchesDescriptorsOnceAndDoesNotSpinOnAHangUp) {
    BNQtRunLoopDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int calls = 0;
    platform::DescriptorEvents seen;
    driver.runLoop().watchDescriptor(fds[0], [&](platform::DescriptorEvents events) {
        ++calls;
        seen = events;
    });
    pumpEvents();
    EXPECT_EQ(calls, 0);
    ::close(fds[1]);  // hang up, and never read: it stays "readable"
    pumpEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.hangUp);
    pumpEvents();
    EXPECT_EQ(calls, 1) << "a finished watch fired again";
    ::close(fds[0]);
}

// A full pipe's writing end is watched for room, apart from a watch for
// reading on the same descriptor: each fires for its own event, once.
TEST(QtRunLoopDriverTest, WatchesADescriptorForRoomToWriteApartFromReading) {
    BNQtRunLoopDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string page(4096, 'x');
    while (::write(fds[1], page.data(), page.size()) > 0) {}
    int room = 0, readable = 0;
    platform::DescriptorEvents seen;
    driver.runLoop().watchDescriptorForWriting(fds[1], [&](platform::DescriptorEvents events) {
        ++room;
        seen = events;
    });
    driver.runLoop().watchDescriptor(fds[1], [&](platform::DescriptorEvents) { ++readable; });
    pumpEvents();
    EXPECT_EQ(room, 0) << "a full pipe has no room";
    char buffer[65536];
    while (::read(fds[0], buffer, sizeof buffer) > 0) {}
    pumpEvents();
    EXPECT_EQ(room, 1);
    EXPECT_TRUE(seen.writable);
    EXPECT_EQ(readable, 0) << "a writing end never reads";
    pumpEvents();
    EXPECT_EQ(room, 1) << "a finished watch fired again";
    driver.runLoop().removeAllWatches();
    ::close(fds[0]);
    ::close(fds[1]);
}

// A descriptor closed right after its watch is removed is never polled
// again: Qt would say "QSocketNotifier: Invalid socket".
TEST(QtRunLoopDriverTest, ADescriptorClosedAfterItsWatchEndsIsNotPolled) {
    CapturedStderr errors;
    BNQtRunLoopDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const auto watch = driver.runLoop().watchDescriptor(fds[0], [](platform::DescriptorEvents) {});
    pumpEvents();
    driver.runLoop().removeWatch(watch);
    ::close(fds[0]);
    ::close(fds[1]);
    pumpEvents();
    EXPECT_EQ(errors.text().find("QSocketNotifier"), std::string::npos) << errors.text();
}

// The window's loop is Qt's: the core's hooks run when Qt is about to block.
TEST(QtRunLoopDriverTest, RunsTheAboutToWaitHooksWhenQtsLoopIsAboutToBlock) {
    BNQtRunLoopDriver driver;
    int waits = 0;
    int owner = 0;
    platform::RunLoop::addAboutToWaitHook(&owner, [&] { ++waits; });
    auto* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    emit dispatcher->aboutToBlock();
    platform::RunLoop::removeAboutToWaitHooks(&owner);
    EXPECT_EQ(waits, 1);
}

// A reader reads and watches again in one callback, as the serial link does
// for each reply: Qt's notifier stays on, since each switch wakes Qt's loop
// again; a descriptor closed in its own callback is not polled again.
TEST(QtRunLoopDriverTest, AWatchRenewedInItsCallbackLeavesQtsNotifierOnAndAClosedOneIsDropped) {
    CapturedStderr errors;
    BNQtRunLoopDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int reads = 0;
    std::function<void(platform::DescriptorEvents)> readAndWatchAgain = [&](platform::DescriptorEvents) {
        char byte;
        while (::read(fds[0], &byte, 1) == 1) ++reads;
        if (reads < 3) {
            driver.runLoop().watchDescriptor(fds[0], readAndWatchAgain);
        } else {
            ::close(fds[0]);  // done: no watch, and the descriptor gone
        }
    };
    driver.runLoop().watchDescriptor(fds[0], readAndWatchAgain);
    pumpEvents();
    const int switchesBefore = driver.notifierSwitches();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        pumpEvents();
    }
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(driver.notifierSwitches(), switchesBefore) << "the notifier went off and on for a renewed watch";
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    pumpEvents();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(driver.notifierSwitches(), switchesBefore + 1) << "the notifier of the closed descriptor stayed on";
    EXPECT_EQ(errors.text().find("QSocketNotifier"), std::string::npos) << errors.text();
    ::close(fds[1]);
}

}  // namespace
