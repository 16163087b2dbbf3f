// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// The live page at "/": one HTML document with its style and script inside,
// so it works with no internet and no build tools.
std::string_view BNWebPage();
