// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "log/BNLogArgument.h"
#include "log/BNLogFormatString.h"

class BNLogging;

// The log viewer that receives every emitted line, when one exists. Weak: it
// never keeps the viewer alive. Only BNLogging sets it.
extern std::weak_ptr<BNLogging> BNLogSink;

// The user setting "loggingLevel": absent reads as 0. Read anew at each call.
// A level given for this run (--log-level) wins until the setting changes.
std::int64_t BNLogLevel();
void BNSetLogLevelForThisRun(std::int64_t level);

// A level-0 or level-1 line said again within a minute is counted, not written; the count is
// said once the minute is over (BNLogRepeats). Says the counts due now.
void BNLogSayRepeats();
// Formats and writes one line, "label:line - message", to standard error,
// the log file and the sink. Called by BNLog once the level admits it; a
// level-0 line reaches the file at once, others when the run loop is about
// to wait (at most once a second).
void BNLogEmit(std::int32_t level, const char* label, std::int32_t line, const char* format,
               std::span<const BNLogArgument> arguments);

// The system's one diagnostic output. The line is the call site's, taken by
// the format. A message below the set level costs one settings lookup and is
// not formatted.
template <typename... Args>
inline void BNLog(std::int32_t level, const char* label, BNLogFormatString<std::type_identity_t<Args>...> format,
                  const Args&... args) {
    if (BNLogLevel() < level) return;
    const auto line = static_cast<std::int32_t>(format.location.line());
    if constexpr (sizeof...(Args) == 0) {
        BNLogEmit(level, label, line, format.text, {});
    } else {
        const BNLogArgument arguments[] = {BNLogArgument(args)...};
        BNLogEmit(level, label, line, format.text, arguments);
    }
}

// A text reported from elsewhere with its own label and line (the platform
// layer's reports), as one message at `level`.
void BNLogReport(std::int32_t level, const char* label, std::int32_t line, const std::string& text);

// Flushes and closes the log file when it is open; the next emitted message
// opens it again, size check included.
void BNCloseLogFile();

// $XDG_STATE_HOME/brintle-control/Brintle Control.log, read from the
// environment at each call.
std::filesystem::path BNLogFilePath();

// Routes the platform layer's own problem reports (a corrupt settings file)
// into the log at level 0.
void BNLogInstallPlatformDiagnostics();
