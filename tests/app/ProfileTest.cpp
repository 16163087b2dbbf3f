// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace {

// Two meters of one station, each a profile: own settings, log and lock.
class ProfileTest : public ::testing::Test {
protected:
    // This must match the directory the program derives from --profile, or the settings a test
    // writes here would go unread.
    std::filesystem::path configOf(const std::string& profile) const {
        return home.configHome() / "brintle-control" / "profiles" / profile;
    }
    std::filesystem::path stateOf(const std::string& profile) const {
        return home.stateHome() / "brintle-control" / "profiles" / profile;
    }
    // --simulate spares the test a meter, and HOME points the program at the temporary home.
    // Standard error goes to a file there, so a refusal can be read back after the exit; give each
    // process its own file name to keep their messages apart.
    std::unique_ptr<ChildProcess> start(const std::string& profile, const std::string& errors) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{BRINTLE_CONTROL_PATH, "--headless", "--simulate", "--profile", profile},
            std::map<std::string, std::string>{{"HOME", home.root()}}, (home.root() / errors).string());
    }
    // Reads until the meter answered a poll: the profile's files are in use.
    static bool pollsTheMeter(ChildProcess& program) {
        // An empty line value means the output has ended, so a program that exits before its first
        // reply gives false. The lines up to the reply are used up; later ones stay for the caller
        // to drain.
        for (auto line = program.readLine(); line; line = program.readLine()) {
            if (line->find(R"("event":"reply")") != std::string::npos) return true;
        }
        return false;
    }

    TemporaryHome home;
};

TEST_F(ProfileTest, TwoProfilesOnTwoMetersAtOnceNeverTouchEachOthersFiles) {
    // Each reads its own settings: only "loud" logs every command.
    TemporaryHome::writeFile(configOf("loud") / "settings.json", R"({"loggingLevel": 3})");
    TemporaryHome::writeFile(configOf("quiet_2") / "settings.json", R"({"loggingLevel": 0})");
    auto loud = start("loud", "loud.err");
    auto quiet = start("quiet_2", "quiet.err");
    // Both programs must have got this far before the second "loud" starts: by then the first
    // holds its lock, so the two cannot race for it.
    ASSERT_TRUE(pollsTheMeter(*loud));
    ASSERT_TRUE(pollsTheMeter(*quiet));

    // A second process on a profile in use says which process has it.
    auto second = start("loud", "second.err");
    // No signal is needed, since the refused process ends by itself. The message is compared in
    // full and carries the pid of the process that holds the lock.
    EXPECT_EQ(second->wait(), 1);
    EXPECT_EQ(TemporaryHome::readFile(home.root() / "second.err"),
              "brintle-control: the profile 'loud' is in use by process " + std::to_string(loud->pid()) +
                  "; stop it, or run this one with another --profile\n");

    // The remaining output is read to its end before wait(), so unread lines cannot hold up the
    // exit. Exit status 0 shows that SIGTERM was handled; a process killed by it would give 128 +
    // 15 = 143.
    for (auto* program : {loud.get(), quiet.get()}) {
        program->signal(SIGTERM);
        while (program->readLine()) {}
        EXPECT_EQ(program->wait(), 0);
    }
    // The logs are read only after both programs have ended, so no line is still waiting in a
    // buffer.
    EXPECT_THAT(TemporaryHome::readFile(stateOf("loud") / "Brintle Control.log"),
                testing::HasSubstr("-[BNSerialControl sendCommand:]"));
    // At level 0 the quiet profile may have logged nothing at all, so a log that does not exist
    // passes too.
    if (const auto quietLog = stateOf("quiet_2") / "Brintle Control.log"; std::filesystem::exists(quietLog)) {
        EXPECT_THAT(TemporaryHome::readFile(quietLog), testing::Not(testing::HasSubstr("sendCommand")))
            << "the quiet profile took the loud one's settings";
    }
    // A substring is enough here: other keys may be added to the file, but the level must still be
    // 0 and not the other profile's 3.
    EXPECT_THAT(TemporaryHome::readFile(configOf("quiet_2") / "settings.json"), testing::HasSubstr(R"("loggingLevel": 0)"));
    EXPECT_FALSE(std::filesystem::exists(home.settingsFile())) << "the default profile's settings were touched";
    EXPECT_FALSE(std::filesystem::exists(home.logFile())) << "the default profile's log was touched";

    // The lock went with its process: the profile can be used again.
    auto again = start("loud", "again.err");
    EXPECT_TRUE(pollsTheMeter(*again));
    again->signal(SIGTERM);
    while (again->readLine()) {}
    EXPECT_EQ(again->wait(), 0);
}

// Without --profile the same rule holds, but the message says "the default profile" in place of a
// quoted name. The first process must have answered a poll before the second starts, so that it is
// surely the one holding the lock.
TEST_F(ProfileTest, TheDefaultProfileIsOneProcessAtATimeToo) {
    auto first = std::make_unique<ChildProcess>(std::vector<std::string>{BRINTLE_CONTROL_PATH, "--headless", "--simulate"},
                                                std::map<std::string, std::string>{{"HOME", home.root()}});
    ASSERT_TRUE(pollsTheMeter(*first));
    ChildProcess second({BRINTLE_CONTROL_PATH, "--headless", "--simulate"}, {{"HOME", home.root()}},
                        (home.root() / "second.err").string());
    EXPECT_EQ(second.wait(), 1);
    EXPECT_THAT(TemporaryHome::readFile(home.root() / "second.err"),
                testing::HasSubstr("the default profile is in use by process " + std::to_string(first->pid())));
    first->signal(SIGTERM);
    while (first->readLine()) {}
    EXPECT_EQ(first->wait(), 0);
}

// A lock file that cannot be locked fails closed: were the program to go on
// without it, a second one could run on the same files and the same meter.
TEST_F(ProfileTest, ALockFileThatCannotBeLockedIsOneLineAndExit1) {
    const auto lockFile = stateOf("amp") / "lock";
    // `make` puts an obstacle where the lock file belongs, and `said` is the system's error text
    // expected for it.
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* said;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(lockFile); }, "Is a directory"},
        {"a symbolic link", [&] {
             // The folder has to be made again because each round removes it. The link's target
             // exists, so the refusal is about the link itself and not about a missing file.
             std::filesystem::create_directories(lockFile.parent_path());
             TemporaryHome::writeFile(home.root() / "elsewhere", "");
             std::filesystem::create_symlink(home.root() / "elsewhere", lockFile);
         }, "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the folder from the first case would still be at the lock's path, and
        // creating the symbolic link there would throw.
        std::filesystem::remove_all(stateOf("amp"));
        c.make();
        auto program = start("amp", "refused.err");
        const auto line = program->readLine(std::chrono::seconds(5));
        // `*line` is evaluated only when the check fails, which is exactly when there is a line to
        // show.
        EXPECT_FALSE(line) << "ran without the lock: " << *line;
        // A program that did start would run on, and wait() below would never return without this
        // signal.
        if (line) program->signal(SIGTERM);
        EXPECT_EQ(program->wait(), 1);
        const auto said = TemporaryHome::readFile(home.root() / "refused.err");
        EXPECT_THAT(said, testing::StartsWith("brintle-control: the profile 'amp' cannot be locked against a second process"));
        EXPECT_THAT(said, testing::HasSubstr(c.said));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
