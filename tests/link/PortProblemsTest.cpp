// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "link/BNPortProblems.h"
#include "link/BNSerialControl.h"

namespace {

// Checks the wording and classification of port failures, each given as a device path and an errno
// value. Whole scans go through BNDescribeScanFailures, single ports through
// BNDescribeOpenFailure, and bare error numbers through BNPortProblemForError. The group advice is
// tested against real files, because it depends on which group owns the path.
TEST(PortProblemsTest, SaysWhyAScanFoundNoMeterInPlainWords) {
    struct Case {
        std::vector<BNPortFailure> failures;
        const char* says;
    };
    // Error 0 stands for a port that had no error but where no meter answered. In the second case
    // /dev/ttyS0 has 0 and /dev/ttyUSB0 has EACCES: the permission message is expected although
    // the silent port comes first.
    const Case cases[] = {
        {{}, "No serial ports were found"},
        {{{"/dev/ttyS0", 0}, {"/dev/ttyUSB0", EACCES}}, "permission denied. The port belongs to the group"},
        {{{"/dev/ttyUSB0", EACCES}}, "sudo usermod -aG"},
        {{{"/dev/brintle-no-such-port", EBUSY}},
         "No meter found: /dev/brintle-no-such-port is held for exclusive use, but no process that can be seen has it"},
        {{{"/dev/ttyUSB0", 0}}, "No meter answered on /dev/ttyUSB0. Is the meter switched on?"},
        {{{"/dev/ttyUSB0", 0}, {"/dev/ttyS0", 0}}, "No meter answered on /dev/ttyUSB0 or the other ports"},
        {{{"/dev/ttyUSB0", ENOENT}}, "/dev/ttyUSB0 is gone. Is the meter plugged in?"},
        {{{"/dev/ttyUSB0", EIO}}, "/dev/ttyUSB0 could not be opened"},
        {{{"/tmp/notes.txt", ENOTTY}}, "/tmp/notes.txt is not a serial port"},
    };
    for (const auto& c : cases) EXPECT_THAT(BNDescribeScanFailures(c.failures), testing::HasSubstr(c.says)) << c.says;
    EXPECT_EQ(BNDescribeOpenFailure("/dev/ttyUSB0", EIO), "");
}

TEST(PortProblemsTest, AdvisesJoiningAGroupOnlyWhenItIsASerialPortGroup) {
    // /dev/null belongs to root's group: joining it is no advice to give.
    const std::string rootOwned = BNDescribeOpenFailure("/dev/null", EACCES);
    EXPECT_THAT(rootOwned, testing::HasSubstr("the group \"root\", which is not meant for users to join"));
    EXPECT_THAT(rootOwned, testing::Not(testing::HasSubstr("usermod")));

    const group* dialout = ::getgrnam("dialout");
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const std::string port = testing::TempDir() + "/brintle-port-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(port.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A uid of -1 leaves the owner as it is, so only the group changes. Without privileges, chown
    // allows this only for a group the user is in, hence the skip on failure.
    if (dialout == nullptr || ::chown(port.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) != 0) {
        ::unlink(port.c_str());
        GTEST_SKIP() << "cannot give a file to the group dialout here";
    }
    EXPECT_THAT(BNDescribeOpenFailure(port, EACCES), testing::HasSubstr("sudo usermod -aG dialout $USER"));
    ::unlink(port.c_str());
}

TEST(PortProblemsTest, EachErrorHasOneKind) {
    // Several errors may share one kind: EACCES and EPERM are both permission, while EIO and ELOOP
    // fall to other.
    const std::pair<int, BNPortProblem> cases[] = {
        {0, BNPortProblem::none},          {EACCES, BNPortProblem::permission},  {EPERM, BNPortProblem::permission},
        {EBUSY, BNPortProblem::busy},      {ENOENT, BNPortProblem::gone},        {ENODEV, BNPortProblem::gone},
        {ENXIO, BNPortProblem::gone},      {ENOTTY, BNPortProblem::notSerialPort}, {EISDIR, BNPortProblem::notSerialPort},
        {EIO, BNPortProblem::other},       {ELOOP, BNPortProblem::other}};
    for (const auto& [error, kind] : cases) EXPECT_EQ(BNPortProblemForError(error), kind) << error;
}

}  // namespace
