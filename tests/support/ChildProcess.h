// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program run for a test, its stdout read line by line.
class ChildProcess {
public:
    // Standard error goes to `stderrPath`.
    ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                 const std::string& stderrPath = "/dev/null");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line of stdout without its "\n"; none at the end of output or
    // when nothing came within `limit`.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void signal(int number);
    // Closes the test's end of its standard output, as a reader that has
    // read enough does (`| head`).
    void closeOutput();
    // Makes the pipe of its standard output hold only `bytes` (a page at
    // least), so that a program writing while the test does not read blocks soon.
    void limitUnreadOutput(int bytes);
    pid_t pid() const { return pid_; }
    // The exit status (exit code, or 128 + signal); waits for the end.
    int wait();
    // The same, and the CPU time and memory the program used.
    int waitWithUsage(struct rusage& usage);

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string pending_;
    std::optional<int> status_;
};
