#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/SimulatorTool.h"
#include "support/TemporaryHome.h"

extern char** environ;

namespace {

TEST(SimulatorToolTest, ReadsItsCommandLine) {
    std::string error;
    const auto options = sim::parseSimulatorArguments(
        {"--forward", "50", "--reverse", "2.5", "--version", "2.0b", "--reply-delay", "0.1", "--silent-after", "5",
         "--split", "--garbage", "--hangup-after", "9", "--link", "/tmp/meter", "--transcript", "/tmp/t", "--moving"},
        error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->meter.forwardWatts, 50.0f);
    EXPECT_EQ(options->meter.reverseWatts, 2.5f);
    EXPECT_EQ(options->meter.version, "2.0b");
    EXPECT_EQ(options->meter.replyDelaySeconds, 0.1);
    EXPECT_EQ(options->meter.silentAfter, 5);
    EXPECT_TRUE(options->meter.split);
    EXPECT_GT(options->meter.garbageEvery, 0);
    EXPECT_EQ(options->meter.hangUpAfter, 9);
    EXPECT_TRUE(options->meter.moving);
    EXPECT_EQ(options->linkPath, "/tmp/meter");
    EXPECT_EQ(options->transcriptPath, "/tmp/t");
}

TEST(SimulatorToolTest, RefusesWhatItDoesNotUnderstand) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--forward"}, {"--forward", "lots"}, {"--silent-after", "-1"}, {"--reply-delay", "-2"}, {"--frobnicate"}};
    for (const auto& arguments : wrong) {
        std::string error;
        EXPECT_FALSE(sim::parseSimulatorArguments(arguments, error).has_value()) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
    std::string error = "unchanged";
    EXPECT_FALSE(sim::parseSimulatorArguments({"--help"}, error).has_value());
    EXPECT_TRUE(error.empty());
}

// The tool as a separate process: a terminal path first, answers, a
// transcript, a link, and a clean end on SIGTERM.
TEST(SimulatorToolTest, RunsAsAProcessUntilSigterm) {
    TemporaryHome folder;
    const auto link = folder.root() / "meter";
    const auto transcript = folder.root() / "transcript";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string tool = BRINTLE_METER_SIM_PATH;
    std::vector<std::string> arguments{tool, "--link", link.string(), "--transcript", transcript.string(), "--forward", "7"};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    ::close(out[1]);

    std::FILE* output = ::fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
    const std::string terminal = std::string(line).substr(0, std::string(line).find('\n'));
    EXPECT_EQ(std::filesystem::read_symlink(link), terminal);

    {
        FILE* port = std::fopen(link.c_str(), "r+");
        ASSERT_NE(port, nullptr);
        std::fputs("F", port);
        std::fflush(port);
        char reply[16] = {};
        ASSERT_EQ(std::fread(reply, 1, 6, port), 6u);  // blocking read of one frame
        EXPECT_STREQ(reply, "F7.00;");
        std::fclose(port);
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link was left behind";
    EXPECT_EQ(TemporaryHome::readFile(transcript), "F\n");
    std::fclose(output);
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace
