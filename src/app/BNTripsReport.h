// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>

#include "app/BNLaunchOptions.h"

// --trips: each trip, what its actions did and its acknowledgement, from the
// file the program keeps them in, as lines of text or as JSON; read beside a
// program that may be writing it. No file yet is said and is no failure (0);
// a file that cannot be read is one line on `err` (1); a line that is not a
// trip's record is skipped and counted on `err`.
class BNTripsReport {
public:
    static int print(const std::string& path, BNOutputFormat format, std::ostream& out, std::ostream& err);
    static std::string text(const std::string& contents, std::size_t& unreadable);
    static std::string json(const std::string& contents, std::size_t& unreadable);
};
