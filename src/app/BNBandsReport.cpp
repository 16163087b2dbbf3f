// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNBandsReport.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/IsoTime.h"
#include "platform/Utf8.h"

namespace {

// Two decimals, a dot in every locale.
std::string fixed(double value, int decimals = 2) {
    // Only the characters up to `end` are taken, since to_chars writes no terminating null.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    return std::string(buffer, end);
}

// Keeps the value a number for JSON, where `fixed` would make it a string. Halves go away from
// zero: 1.236 becomes 123.6, then 124, then 1.24, while 1.5 stays 1.5 without a padded zero.
double rounded(double value) { return std::round(value * 100.0) / 100.0; }

// `ms` counts milliseconds from the epoch of the system clock.
std::string seenText(std::int64_t ms) {
    return platform::isoTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

// At least one space after, so that a long name never runs into the next cell.
std::string padded(std::string text, std::size_t width) {
    // With a width of 6, "1.25" gets two spaces, and a text of six or more characters gets one.
    text.append(text.size() < width ? width - text.size() : 1, ' ');
    return text;
}

}  // namespace

std::string BNBandsReport::text(const std::vector<BNBandStore::Summary>& bands) {
    // Widths, titles and the cells below go together by index, so a new column needs an entry at
    // the same place in all three. "last seen" stands apart because it ends the line and needs no
    // padding.
    const std::size_t widths[] = {12, 6, 8, 8, 9, 11};
    const char* titles[] = {"band", "last", "lowest", "median", "highest", "forward W"};
    std::string table;
    for (std::size_t i = 0; i < std::size(titles); ++i) table += padded(titles[i], widths[i]);
    table += "last seen\n";
    for (const auto& band : bands) {
        // A band without a median shows "-", so that the columns after it keep their places.
        const std::string cells[] = {platform::shownOnTerminal(band.band), fixed(band.lastSwr), fixed(band.tally.swrLowest),
                                     band.medianSwr ? fixed(*band.medianSwr) : "-", fixed(band.tally.swrHighest),
                                     fixed(band.tally.forwardHighestWatts, 1)};
        for (std::size_t i = 0; i < std::size(cells); ++i) table += padded(cells[i], widths[i]);
        table += seenText(band.tally.lastSeenMs) + "\n";
    }
    return table;
}

std::string BNBandsReport::json(const std::vector<BNBandStore::Summary>& bands) {
    // Made an array explicitly: with no bands it prints [] where a default json value would print
    // null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& band : bands) {
        // dump() throws on a string that is not valid UTF-8, so the band's name is made valid
        // first. A missing median or frequency is written as null, which gives each object the
        // same keys.
        list.push_back({{"band", platform::validUtf8(band.band)},
                        {"last", rounded(band.lastSwr)},
                        {"lowest", rounded(band.tally.swrLowest)},
                        {"median", band.medianSwr ? nlohmann::json(rounded(*band.medianSwr)) : nlohmann::json()},
                        {"mean", rounded(band.tally.meanSwr())},
                        {"highest", rounded(band.tally.swrHighest)},
                        {"forwardHighestWatts", rounded(band.tally.forwardHighestWatts)},
                        {"readings", band.tally.samples},
                        {"lastFrequency", band.lastFrequencyHertz ? nlohmann::json(*band.lastFrequencyHertz) : nlohmann::json()},
                        {"lastSeen", seenText(band.tally.lastSeenMs)}});
    }
    return list.dump() + "\n";
}

int BNBandsReport::print(const std::string& path, BNOutputFormat format, std::ostream& out, std::ostream& err) {
    std::vector<BNBandStore::Summary> bands;
    struct stat info{};
    // lstat does not follow links, so a link whose target is gone still counts as present and goes
    // on to open().
    if (::lstat(path.c_str(), &info) == 0) {
        BNBandStore::Failure failure;
        const auto store = BNBandStore::open(path, BNBandStore::Access::readOnly, failure);
        // A store that did not open and a summary that could not be read both end as nullopt with
        // the reason in `failure`, so one error line serves for both.
        auto summaries = store ? store->summaries(failure) : std::nullopt;
        if (!summaries) {
            err << "brintle-control: --bands: cannot read " << platform::quotedForLine(path) << ": " << failure.text << "\n";
            return 1;
        }
        bands = std::move(*summaries);
    }
    if (format == BNOutputFormat::json) {
        // Tested before emptiness, so a program reading JSON gets [] and not the sentence meant
        // for people.
        out << json(bands);
    } else if (bands.empty()) {
        out << "No band records yet in " << platform::quotedForLine(path) << ": they are kept while the station transmits.\n";
    } else {
        out << text(bands);
    }
    return 0;
}
