// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace platform {

// The platform layer sits below the log, so it reports its problems (a
// settings file that does not parse, one that cannot be written) through a
// handler that the log installs. Reports made before that are kept and
// handed over when the handler arrives.
class PlatformDiagnostics {
public:
    using Handler = std::function<void(int level, const char* label, int line, const std::string& message)>;

    static void setHandler(Handler handler);
    // `level` as the log's: 0 always shown, 1 a failure.
    static void report(const char* label, int line, const std::string& message, int level = 0);
};

}  // namespace platform
