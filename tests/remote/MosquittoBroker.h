// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.h"

// A real mosquitto broker for one test, on `port` of `address`, running as
// the test's own user; stopped when destroyed. Its log lines can be read.
class MosquittoBroker {
public:
    static bool isInstalled();

    // `extra` lines go into its configuration; `folder` holds that file.
    MosquittoBroker(const std::filesystem::path& folder, int port, const std::string& extra = "allow_anonymous true\n",
                    const std::string& address = "127.0.0.1");

    bool isRunning() const { return running_; }
    // Stops it as an administrator would (SIGTERM), and waits.
    void stop();
    // The next line of its log; none when nothing came within `limit`.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return process_->readLine(limit);
    }

private:
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};
