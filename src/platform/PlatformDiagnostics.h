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
    using Handler = std::function<void(const char* label, int line, const std::string& message)>;

    static void setHandler(Handler handler);
    static void report(const char* label, int line, const std::string& message);
};

}  // namespace platform
