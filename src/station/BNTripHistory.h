// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "station/BNTripActionResult.h"

class BNStation;

// Each trip, what its actions did and its acknowledgement, one JSON object a
// line in a file of their own (trips.jsonl in the state folder): the log is
// cut back when it grows, and a flood of other lines must never take a trip
// out of the record. Every line is one append, so a kill leaves whole lines.
// The file stops growing at kLargestBytes (said once); nothing is deleted.
class BNTripHistory {
public:
    static constexpr const char* kFileName = "trips.jsonl";
    static constexpr std::int64_t kLargestBytes = 8 * 1024 * 1024;

    // None, with `error` set to one line, when the file cannot be appended
    // to (not a regular file, a symbolic link, no permission).
    static std::unique_ptr<BNTripHistory> open(std::shared_ptr<BNStation> station, const std::string& path,
                                               std::string& error);
    BNTripHistory(const BNTripHistory&) = delete;
    BNTripHistory& operator=(const BNTripHistory&) = delete;
    ~BNTripHistory();

private:
    BNTripHistory(std::shared_ptr<BNStation> station, std::string path, int fd, std::int64_t size);
    void tripChanged();
    void actionsChanged();
    void append(const std::string& line);

    std::shared_ptr<BNStation> station_;
    std::string path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    bool tripped_ = false;
    bool saidFull_ = false;
    std::vector<BNTripActionResult> written_;
};
