// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FileHandle.h"
#include "platform/NotificationCenter.h"
#include "platform/VirtualClockDriver.h"

using platform::FileHandle;
using platform::kFileHandleDataAvailableNotification;
using platform::Notification;
using platform::NotificationCenter;
using platform::VirtualClockDriver;

namespace {

// Exercises platform::FileHandle over a real non-blocking pipe, with fds[0] as the reading end and
// fds[1] as the writing end. A handle asked to wait registers with the main run loop, and once
// bytes arrive a later turn posts a notification that carries the handle. The fixture's observer
// collects those handles in senders, so a test can tell how many notices came and from whom. The
// virtual clock driver has to exist before a handle is made, since its loop is the one
// RunLoop::main() returns.
class FileHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NONBLOCK makes a read of an empty pipe return at once; a blocking pipe would hang a
        // test that reads with nothing written.
        ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        NotificationCenter::defaultCenter().addObserver(this, kFileHandleDataAvailableNotification,
                                                        [this](const Notification& n) {
                                                            // The cast needs the exact type: if the object held
                                                            // anything but a FileHandle*, any_cast would throw.
                                                            senders.push_back(std::any_cast<FileHandle*>(n.object));
                                                        });
    }
    void TearDown() override {
        // The default center outlives the fixture, so an observer left behind would call into a
        // destroyed object.
        NotificationCenter::defaultCenter().removeObserver(this);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    VirtualClockDriver driver;
    int fds[2]{};
    std::vector<FileHandle*> senders;
};

TEST_F(FileHandleTest, PostsOneNotificationOnALaterTurnOnceReadable) {
    FileHandle reader(fds[0], NotificationCenter::defaultCenter(), platform::RunLoop::main());
    reader.waitForDataInBackgroundAndNotify();
    reader.waitForDataInBackgroundAndNotify();  // still one wait
    driver.runUntilIdle();
    EXPECT_TRUE(senders.empty());

    ASSERT_EQ(::write(fds[1], "V1.0;", 5), 5);
    EXPECT_TRUE(senders.empty()) << "never inside the writer";
    driver.runUntilIdle();
    // One entry, not two: the second wait request above joined the first.
    EXPECT_EQ(senders, std::vector<FileHandle*>{&reader});
    EXPECT_TRUE(reader.lastEvents().readable);
    EXPECT_EQ(text(reader.availableData()), "V1.0;");
}

TEST_F(FileHandleTest, AvailableDataIsEmptyWhenNothingIsThere) {
    FileHandle reader(fds[0], NotificationCenter::defaultCenter(), platform::RunLoop::main());
    EXPECT_TRUE(reader.availableData().empty());
}

TEST_F(FileHandleTest, WritesBytesAndNeverClosesTheDescriptor) {
    {
        FileHandle writer(fds[1], NotificationCenter::defaultCenter(), platform::RunLoop::main());
        const std::uint8_t command[] = {'F'};
        EXPECT_TRUE(writer.writeData(command));
    }
    // F_GETFD fails with -1 on a closed descriptor, so any other result means the pipe end
    // outlived its handle.
    EXPECT_NE(::fcntl(fds[1], F_GETFD), -1) << "the handle closed a descriptor it does not own";
    FileHandle reader(fds[0], NotificationCenter::defaultCenter(), platform::RunLoop::main());
    EXPECT_EQ(text(reader.availableData()), "F");
}

TEST_F(FileHandleTest, DestroyingAHandleEndsItsWait) {
    {
        FileHandle reader(fds[0], NotificationCenter::defaultCenter(), platform::RunLoop::main());
        reader.waitForDataInBackgroundAndNotify();
    }
    // The byte arrives after the handle is gone; a watch left behind would now fire for a
    // destroyed reader.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    driver.runUntilIdle();
    EXPECT_TRUE(senders.empty());
    EXPECT_FALSE(driver.runLoop().hasWatches());
}

}  // namespace
