// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/SimulatorTool.h"
#include "support/TemporaryHome.h"

// Tests the simulator's command line in two ways: by calling its parser directly, and by running
// the built tool as a child process. The parser tests go through read(), which turns the two
// output streams into strings. The process test talks to the tool through a pipe on its standard
// output and through the linked terminal, then ends it with a signal and looks at what is left on
// disk. The variable declared here hands the test's own environment to that child.
extern char** environ;

namespace {

// Either pointer may be null when the caller has no use for that text.
sim::SimulatorCommandLine read(const std::vector<std::string>& arguments, std::string* output = nullptr,
                               std::string* errors = nullptr) {
    std::ostringstream out, err;
    auto result = sim::readSimulatorCommandLine(arguments, out, err);
    if (output != nullptr) *output = out.str();
    if (errors != nullptr) *errors = err.str();
    return result;
}

TEST(SimulatorToolTest, ReadsItsCommandLine) {
    // Values are given both as a separate argument and after '=', as with --transcript, so both
    // forms are covered.
    const auto read1 = read({"--forward", "50", "--reverse", "2.5", "--firmware", "2.0b", "--reply-delay", "0.1",
                             "--silent-after", "5", "--split", "--garbage", "--hangup-after", "9", "--link",
                             "/tmp/meter", "--transcript=/tmp/t", "--moving"});
    ASSERT_TRUE(read1.options.has_value());
    const auto& options = *read1.options;
    EXPECT_EQ(options.meter.forwardWatts, 50.0f);
    EXPECT_EQ(options.meter.reverseWatts, 2.5f);
    EXPECT_EQ(options.meter.version, "2.0b");
    // An exact comparison with a double: a value narrowed through float on the way would not equal
    // 0.1.
    EXPECT_EQ(options.meter.replyDelaySeconds, 0.1);
    EXPECT_EQ(options.meter.silentAfter, 5);
    EXPECT_TRUE(options.meter.split);
    EXPECT_GT(options.meter.garbageEvery, 0);
    EXPECT_EQ(options.meter.hangUpAfter, 9);
    EXPECT_TRUE(options.meter.moving);
    EXPECT_EQ(options.linkPath, "/tmp/meter");
    EXPECT_EQ(options.transcriptPath, "/tmp/t");
}

TEST(SimulatorToolTest, UsageErrorsAreOneLineAndExitTwoWhileHelpAndVersionExitZero) {
    const std::vector<std::vector<std::string>> wrong = {{"--forward"},       {"--forward", "lots"},
                                                         {"--silent-after", "-1"}, {"--reply-delay", "-2"},
                                                         {"--frobnicate"},    {"stray"}};
    for (const auto& arguments : wrong) {
        std::string errors;
        const auto result = read(arguments, nullptr, &errors);
        EXPECT_FALSE(result.options.has_value()) << arguments[0];
        EXPECT_EQ(result.exitStatus, 2) << arguments[0];
        // The pattern must match the entire text, so a second line or a missing final newline
        // fails.
        EXPECT_THAT(errors, testing::MatchesRegex("brintle-meter-sim: [^\n]+\n")) << arguments[0];
    }
    for (const std::string flag : {"-h", "--help", "--version"}) {
        std::string output;
        const auto result = read({flag}, &output);
        EXPECT_FALSE(result.options.has_value()) << flag;
        EXPECT_EQ(result.exitStatus, 0) << flag;
        EXPECT_THAT(output, testing::HasSubstr(flag == "--version" ? "brintle-meter-sim 0." : "--firmware")) << flag;
    }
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
    // The pointers lead into the strings of arguments, so that vector must stay unchanged until
    // the spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    ::close(out[1]);

    std::FILE* output = ::fdopen(out[0], "r");
    char line[256] = {};
    // Blocks until the tool prints its first line, which doubles as the sign that it is ready: the
    // link is read right after, without a further wait.
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
    const std::string terminal = std::string(line).substr(0, std::string(line).find('\n'));
    EXPECT_EQ(std::filesystem::read_symlink(link), terminal);

    {
        // Opened without setting raw mode, unlike a terminal program would, so the reply, which
        // has no newline, arrives only if the tool's terminal is raw already.
        FILE* port = std::fopen(link.c_str(), "r+");
        ASSERT_NE(port, nullptr);
        std::fputs("F", port);
        // Pushes the letter out of the stream's buffer; C also requires a flush between writing to
        // and reading from the same stream.
        std::fflush(port);
        // Six bytes are read into sixteen zeroed ones, so the text stays terminated for the
        // comparison.
        char reply[16] = {};
        ASSERT_EQ(std::fread(reply, 1, 6, port), 6u);  // blocking read of one frame
        EXPECT_STREQ(reply, "F7.00;");
        std::fclose(port);
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    // Waits for the tool's end, so the link and the transcript are checked in their final state.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // symlink_status looks at the link itself. Following it would report nothing there once the
    // terminal is gone, even if the link remained.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link was left behind";
    EXPECT_EQ(TemporaryHome::readFile(transcript), "F\n");
    std::fclose(output);
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace
