// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace platform {

// Runs a CLI11 parser and turns its exceptions into output and exit codes, and reads durations
// strictly. The argc/argv overload drops the program's name and forwards to the stream-based one.
std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& err) {
    // CLI11 takes a vector in reverse order, last argument first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
    } catch (const CLI::ParseError& error) {
        // Help and version requests also derive from ParseError, so this handler has to come after
        // theirs. Newlines are flattened to keep the error on one line.
        std::string message = error.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        err << app.get_name() << ": " << message << " (see --help)\n";
        return 2;
    }
    out.flush();
    return 0;
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    // With argc 3 this takes argv[1] and argv[2]; with argc 0 the range is empty instead of
    // starting past its end.
    return parseCommandLine(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), std::cout,
                            std::cerr);
}

std::optional<double> parseSeconds(const std::string& text) {
    double seconds = -1.0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, seconds);
    // The end check refuses trailing text such as "1.5s"; from_chars accepts "inf" and "nan", so
    // isfinite has to refuse them.
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
    return seconds;
}

}  // namespace platform
