// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log/BNLog.h"
#include "platform/UserDefaults.h"
#include "support/CapturedStderr.h"
#include "support/TemporaryHome.h"

// A temporary home, standard error captured, and the log file closed before
// and after, so each test starts with no open log file.
class LogTestFixture : public ::testing::Test {
protected:
    LogTestFixture() { BNCloseLogFile(); }
    ~LogTestFixture() override { BNCloseLogFile(); }

    void setLoggingLevel(int level) { platform::UserDefaults::standard().setObject(level, "loggingLevel"); }
    // What the file holds once its buffer is written out.
    std::string logFileText() {
        BNCloseLogFile();
        return TemporaryHome::readFile(home.logFile());
    }

    TemporaryHome home;
    CapturedStderr stderrCapture;
};
