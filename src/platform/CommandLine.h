// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace platform {

// Parses `arguments` (without the program's name) with the conventions every
// program of the project shares: -h/--help and --version print to `out` and
// end the program with 0; a usage error is one line on `err`, ending it with
// 2. None when the program should go on.
std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, std::ostream& out,
                                    std::ostream& err);
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// Reads a number of seconds, 0 or more and finite; none otherwise.
std::optional<double> parseSeconds(const std::string& text);

}  // namespace platform
