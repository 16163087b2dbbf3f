#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/BNLaunchOptions.h"

// Reads a --headless command line without Qt: --headless, --simulate,
// --port PATH, --duration SECONDS (also as --option=value). None, with
// `error` set, for anything else; --help is left to the window module,
// whose parser lists every option.
std::optional<BNLaunchOptions> BNParseHeadlessArguments(const std::vector<std::string>& arguments, std::string& error);
