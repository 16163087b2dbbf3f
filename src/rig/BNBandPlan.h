// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The amateur bands of an IARU region, 2200 m to 70 cm, by frequency. Where
// a region's countries differ, the widest common allocation is taken, so a
// legal frequency is never "out of band" (60 m in region 2 spans the US
// channels too).
class BNBandPlan {
public:
    static constexpr int kDefaultRegion = 1;
    static constexpr const char* kOutOfBand = "out of band";

    static bool isRegion(std::int64_t region) { return region >= 1 && region <= 3; }
    // "20m", "70cm", or "out of band"; region 1 for a region that is not 1, 2 or 3.
    static std::string bandOf(std::int64_t hertz, int region);
};
