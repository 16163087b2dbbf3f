// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rig/BNBandPlan.h"

namespace {

// Checks how a frequency in hertz and an IARU region map to a band name, with one table of
// expected answers and one loop over it. "out of band" is an ordinary text result here, compared
// like a band name. A band's upper edge belongs to it: 14'350'000 Hz reads as 20m and 14'350'001
// Hz no longer does.
struct Case {
    // Signed, since the table also asks about zero and a negative frequency, and both must come
    // back as "out of band".
    std::int64_t hertz;
    int region;
    const char* band;
};

// Edges of the bands, and where the regions differ.
constexpr Case kCases[] = {
    {135'700, 1, "2200m"},     {137'800, 2, "2200m"},     {137'801, 1, "out of band"},
    {475'000, 3, "630m"},      {1'805'000, 1, "out of band"}, {1'805'000, 2, "160m"},
    {1'840'000, 1, "160m"},    {3'573'000, 1, "80m"},     {3'900'000, 1, "out of band"},
    {3'900'000, 2, "80m"},     {3'900'000, 3, "80m"},     {3'950'000, 3, "out of band"},
    {5'357'000, 1, "60m"},     {5'332'000, 1, "out of band"}, {5'332'000, 2, "60m"},
    {7'074'000, 1, "40m"},     {7'250'000, 1, "out of band"}, {7'250'000, 2, "40m"},
    {10'136'000, 3, "30m"},    {14'000'000, 1, "20m"},    {14'074'000, 1, "20m"},
    {14'350'000, 2, "20m"},    {14'350'001, 1, "out of band"}, {18'100'000, 1, "17m"},
    {21'074'000, 2, "15m"},    {24'915'000, 3, "12m"},    {28'074'000, 1, "10m"},
    {29'700'000, 1, "10m"},    {50'313'000, 2, "6m"},     {70'200'000, 1, "4m"},
    {70'200'000, 2, "out of band"}, {144'300'000, 1, "2m"}, {147'000'000, 1, "out of band"},
    {147'000'000, 2, "2m"},    {223'500'000, 2, "1.25m"}, {223'500'000, 1, "out of band"},
    {432'100'000, 3, "70cm"},  {445'000'000, 2, "70cm"},  {445'000'000, 1, "out of band"},
    {1'296'000'000, 1, "out of band"}, {0, 1, "out of band"}, {-14'074'000, 1, "out of band"},
    // A region that is none of the three reads as region 1.
    {7'250'000, 0, "out of band"}, {7'100'000, 7, "40m"},
};

TEST(BandPlanTest, NamesTheBandOfEachFrequencyByRegion) {
    for (const Case& c : kCases) {
        EXPECT_EQ(BNBandPlan::bandOf(c.hertz, c.region), c.band) << c.hertz << " Hz in region " << c.region;
    }
}

// Stricter than bandOf: 0 is refused here, yet bandOf still answers for it with region 1's limits,
// so 7'250'000 Hz is out of band there as in region 1.
TEST(BandPlanTest, OnlyTheThreeIaruRegionsAreRegions) {
    for (const std::int64_t region : {1, 2, 3}) EXPECT_TRUE(BNBandPlan::isRegion(region)) << region;
    for (const std::int64_t region : {0, 4, -1}) EXPECT_FALSE(BNBandPlan::isRegion(region)) << region;
}

}  // namespace
