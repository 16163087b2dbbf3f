// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/BNLaunchOptions.h"
#include "station/BNBandStore.h"

// --bands: each band's SWR from the band records, as a table of text or as
// JSON, read while a running program may be writing them; nothing is ever
// written. A missing or empty file says so and is no failure (0); a file
// that cannot be read is one line on `err` (1).
class BNBandsReport {
public:
    static int print(const std::string& path, BNOutputFormat format, std::ostream& out, std::ostream& err);

    static std::string text(const std::vector<BNBandStore::Summary>& bands);
    static std::string json(const std::vector<BNBandStore::Summary>& bands);
};
