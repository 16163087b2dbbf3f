// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNTripCommand.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>

#include "log/BNLog.h"
#include "platform/Utf8.h"

extern char** environ;

namespace {

constexpr const char* kLabel = "-[BNTripCommand start]";

// Never destroyed: a command still running at exit holds a watch and a
// timer of a run loop that is gone by then.
std::list<std::unique_ptr<BNTripCommand>>& commands() {
    static auto* running = new std::list<std::unique_ptr<BNTripCommand>>;
    return *running;
}

// The process's environment with `values` set over it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& values) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!values.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : values) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Its standard input is empty and its output joins our standard error; the
// signals we block (the quit signals, read on a descriptor) are its own again.
int spawn(pid_t& pid, std::vector<std::string> arguments, std::vector<std::string> environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const auto argv = pointersTo(arguments);
    const auto envp = pointersTo(environment);
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Every run carries its own mark in its environment, which its children
// inherit, so that one that left its process group can still be found.
std::string runMark() {
    static unsigned runs = 0;
    return "BRINTLE_TRIP_RUN=" + std::to_string(::getpid()) + "." + std::to_string(++runs);
}

// A process amid an exec shows an empty environment for a moment: one that
// has a program (a kernel thread has none) is read again before it counts
// as having none.
std::string environmentOf(const std::filesystem::path& folder) {
    std::error_code error;
    const bool hasProgram = !std::filesystem::read_symlink(folder / "exe", error).empty();
    for (int attempt = 0;; ++attempt) {
        std::ifstream environment(folder / "environ", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
        if (!text.empty() || !hasProgram || attempt == 100 || !environment) return text;
        ::sched_yield();
    }
}

// Our processes whose environment holds `mark` (others' cannot be read).
std::vector<pid_t> processesMarked(const std::string& mark) {
    std::vector<pid_t> found;
    const std::string entry = mark + '\0';
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = folder.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = environmentOf(folder.path());
        if (text.starts_with(entry) || text.find('\0' + entry) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace

bool BNTripCommand::start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& values,
                          platform::RunLoop& runLoop, Ended ended) {
    if (arguments.empty() || arguments.front().empty()) {
        BNLog(0, kLabel, "no trip command is set (stationTripCommand)\n");
        if (ended) ended("could not run the command: none is set");
        return false;
    }
    const std::string name = platform::validUtf8(arguments.front());
    pid_t pid = -1;
    const std::string mark = runMark();
    auto environment = environmentWith(values);
    environment.push_back(mark);
    if (const int error = spawn(pid, arguments, environment); error != 0) {
        BNLog(0, kLabel, "cannot run the trip command %@: %@\n", name, std::string(std::strerror(error)));
        if (ended) ended("could not run the command: " + std::string(std::strerror(error)));
        return false;
    }
    dropEnded();
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    commands().push_back(
        std::unique_ptr<BNTripCommand>(new BNTripCommand(name, mark, pid, pidfd, runLoop, std::move(ended))));
    BNLog(2, kLabel, "trip command %@ started (process %d)\n", name, static_cast<int>(pid));
    return true;
}

void BNTripCommand::dropEnded() {
    commands().remove_if([](const auto& command) { return command->ended_; });
}

std::size_t BNTripCommand::running() {
    dropEnded();
    return commands().size();
}

BNTripCommand::BNTripCommand(std::string name, std::string mark, pid_t pid, int pidfd, platform::RunLoop& runLoop,
                             Ended onEnded)
    : name_(std::move(name)), mark_(std::move(mark)), onEnded_(std::move(onEnded)), pid_(pid), pidfd_(pidfd),
      runLoop_(runLoop) {
    killTimer_ = runLoop_.performAfterDelay(kLongestSeconds, [this] { kill(); });
    if (pidfd_ >= 0) {
        watch_ = runLoop_.watchDescriptor(pidfd_, [this](platform::DescriptorEvents) {
            watch_.reset();
            ended();
        });
    }
}

// A command still running when we quit is left to finish on its own.
BNTripCommand::~BNTripCommand() {
    if (watch_) runLoop_.removeWatch(*watch_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

void BNTripCommand::kill() {
    killed_ = true;
    ::kill(-pid_, SIGKILL);  // its children too: it leads its own process group
    if (pidfd_ < 0) ended();
}

void BNTripCommand::ended() {
    int status = 0;
    if (ended_ || ::waitpid(pid_, &status, killed_ && pidfd_ < 0 ? 0 : WNOHANG) <= 0) return;
    ended_ = true;
    killTimer_.cancel();
    std::string outcome;
    if (killed_) {
        BNLog(0, kLabel, "the trip command %@ was still running after %d s and was killed\n", name_,
              static_cast<int>(kLongestSeconds));
        outcome = "ran the command: still running after " + std::to_string(static_cast<int>(kLongestSeconds)) +
                  " s, killed";
    } else if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) != 0) {
            BNLog(0, kLabel, "the trip command %@ failed with exit status %d\n", name_, WEXITSTATUS(status));
        }
        outcome = "ran the command (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    } else if (WIFSIGNALED(status)) {
        BNLog(0, kLabel, "the trip command %@ ended on signal %d\n", name_, WTERMSIG(status));
        outcome = "ran the command: it ended on signal " + std::to_string(WTERMSIG(status));
    }
    sayEscaped();
    if (onEnded_) onEnded_(outcome);
}

// Killing the process group reaches every child but one that made a session
// of its own (setsid): that one is said, since nothing here can stop it.
// A command that ended by itself and left children running says them all.
void BNTripCommand::sayEscaped() const {
    for (const pid_t pid : processesMarked(mark_)) {
        if (killed_ && ::getpgid(pid) == pid_) continue;  // dying with its group
        BNLog(0, kLabel, "the trip command %@ left process %d running%@: it is not stopped with the command\n", name_,
              static_cast<int>(pid), std::string(::getpgid(pid) == pid_ ? "" : " outside its process group"));
    }
}
