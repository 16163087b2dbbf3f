// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Keeps a flood of one line from drowning the log: a line said again within
// kWindowSeconds of its first saying is counted instead of written, and once
// the window ends the count is said in one line. The next saying after that
// is written again. At most kMostTracked different lines are watched at once;
// beyond that, lines are written as they come.
class BNLogRepeats {
public:
    static constexpr double kWindowSeconds = 60.0;
    static constexpr std::size_t kMostTracked = 1024;

    struct Summary {
        std::string text;  // the line as first written
        std::uint64_t repeats = 0;
    };

    // Whether `text`, said at `nowSeconds`, is to be written.
    bool admit(const std::string& text, double nowSeconds);
    // The lines whose window has ended by `nowSeconds` and that were said
    // again within it; forgotten once returned.
    std::vector<Summary> takeEnded(double nowSeconds);

private:
    struct Seen {
        double firstSeconds = 0.0;
        std::uint64_t repeats = 0;
    };
    static bool withinWindow(const Seen& seen, double nowSeconds);

    std::map<std::string, Seen> seen_;
};

// "... 6,744 more in the last minute: TEXT", for a summary of repeats.
std::string BNLogRepeatsLine(const BNLogRepeats::Summary& summary);
