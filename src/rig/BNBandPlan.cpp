// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig/BNBandPlan.h"

#include <array>
#include <span>

namespace {

// A band with its edges in hertz. Both edges belong to it.
struct Band {
    const char* name;
    std::int64_t lowHertz;
    std::int64_t highHertz;
};

constexpr std::int64_t kHz = 1000;
constexpr std::int64_t kMHz = 1000 * kHz;

// The bands every region shares.
constexpr std::array kEveryRegion = {
    Band{"2200m", 135'700, 137'800},          Band{"630m", 472 * kHz, 479 * kHz},
    Band{"30m", 10'100 * kHz, 10'150 * kHz},  Band{"20m", 14'000 * kHz, 14'350 * kHz},
    Band{"17m", 18'068 * kHz, 18'168 * kHz},  Band{"15m", 21'000 * kHz, 21'450 * kHz},
    Band{"12m", 24'890 * kHz, 24'990 * kHz},  Band{"10m", 28 * kMHz, 29'700 * kHz},
};

// The regional tables hold what the shared list leaves out. A band missing from one, such as 4m
// outside region 1 or 1.25m outside region 2, is out of band there.
constexpr std::array kRegion1 = {
    Band{"160m", 1'810 * kHz, 2'000 * kHz},
    Band{"80m", 3'500 * kHz, 3'800 * kHz},
    Band{"60m", 5'351'500, 5'366'500},
    Band{"40m", 7'000 * kHz, 7'200 * kHz},
    Band{"6m", 50 * kMHz, 54 * kMHz},
    Band{"4m", 69'900 * kHz, 70'500 * kHz},
    Band{"2m", 144 * kMHz, 146 * kMHz},
    Band{"70cm", 430 * kMHz, 440 * kMHz},
};

constexpr std::array kRegion2 = {
    Band{"160m", 1'800 * kHz, 2'000 * kHz},
    Band{"80m", 3'500 * kHz, 4'000 * kHz},
    Band{"60m", 5'330'500, 5'406'500},
    Band{"40m", 7'000 * kHz, 7'300 * kHz},
    Band{"6m", 50 * kMHz, 54 * kMHz},
    Band{"2m", 144 * kMHz, 148 * kMHz},
    Band{"1.25m", 219 * kMHz, 225 * kMHz},
    Band{"70cm", 420 * kMHz, 450 * kMHz},
};

constexpr std::array kRegion3 = {
    Band{"160m", 1'800 * kHz, 2'000 * kHz},
    Band{"80m", 3'500 * kHz, 3'900 * kHz},
    Band{"60m", 5'351'500, 5'366'500},
    Band{"40m", 7'000 * kHz, 7'300 * kHz},
    Band{"6m", 50 * kMHz, 54 * kMHz},
    Band{"2m", 144 * kMHz, 148 * kMHz},
    Band{"70cm", 430 * kMHz, 440 * kMHz},
};

// The spans point into the constant tables above, so they stay valid after the return.
std::span<const Band> bandsOf(int region) {
    switch (region) {
        case 2: return kRegion2;
        case 3: return kRegion3;
        default: return kRegion1;
    }
}

// 14,350,000 Hz is still "20m", while one hertz more finds nothing and gives null. Bands searched
// together must not overlap, or their order would decide the answer.
const char* nameOfBandHolding(std::int64_t hertz, std::span<const Band> bands) {
    for (const Band& band : bands) {
        if (hertz >= band.lowHertz && hertz <= band.highHertz) return band.name;
    }
    return nullptr;
}

}  // namespace

// Looks in the shared bands first, then in the region's own. 7,250,000 Hz is in no shared band;
// region 1 ends 40m at 7,200 kHz, so it is out of band there, but regions 2 and 3 reach 7,300 kHz
// and give "40m".
std::string BNBandPlan::bandOf(std::int64_t hertz, int region) {
    if (const char* name = nameOfBandHolding(hertz, kEveryRegion)) return name;
    if (const char* name = nameOfBandHolding(hertz, bandsOf(region))) return name;
    return kOutOfBand;
}
