// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNTripHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/IsoTime.h"
#include "platform/Utf8.h"
#include "station/BNStation.h"

namespace {

// Appends a JSON line to a file when the station trips, when an action reports something new, and
// when the trip is acknowledged. open() checks the file and passes its descriptor and size to the
// constructor, which subscribes to two station properties. Both observers build their lines and
// write through append(), which tracks the size itself. The trip state and the results already
// written decide what counts as news.
constexpr const char* kLabel = "-[BNTripHistory append:]";

std::string now() { return platform::isoTimeText(std::chrono::system_clock::now()); }

}  // namespace

std::unique_ptr<BNTripHistory> BNTripHistory::open(std::shared_ptr<BNStation> station, const std::string& path,
                                                   std::string& error) {
    // Never through a link, never waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A FIFO that no one reads refuses a writer that will not wait.
        const std::string why = errno == ENXIO ? "it is not a regular file" : std::strerror(errno);
        error = "cannot keep the trips in " + platform::quotedForLine(path) + ": " + why;
        return nullptr;
    }
    // Checked on the open descriptor, not the path, so the file tested is the one written to.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = "cannot keep the trips in " + platform::quotedForLine(path) + ": it is not a regular file";
        return nullptr;
    }
    // The existing size counts toward the limit, so a restart goes on filling the same allowance.
    return std::unique_ptr<BNTripHistory>(new BNTripHistory(std::move(station), path, fd, status.st_size));
}

BNTripHistory::BNTripHistory(std::shared_ptr<BNStation> station, std::string path, int fd, std::int64_t size)
    : station_(std::move(station)), path_(std::move(path)), fd_(fd), size_(size) {
    // Taken before observing: a trip already held at this point is not a change and gets no trip
    // line.
    tripped_ = station_->trip();
    station_->addDidChangeObserver(this, kBNPropertyTrip, [this] { tripChanged(); });
    station_->addDidChangeObserver(this, kBNPropertyTripActions, [this] { actionsChanged(); });
}

BNTripHistory::~BNTripHistory() {
    // The callbacks hold a bare this and write to the descriptor, so they go before it is closed.
    station_->removeObserver(this);
    ::close(fd_);
}

void BNTripHistory::tripChanged() {
    const bool tripped = station_->trip();
    if (tripped == tripped_) return;
    tripped_ = tripped;
    nlohmann::json line{{"time", now()}};
    if (tripped) {
        line["event"] = "trip";
        line["again"] = station_->trippedAgain();
        line["cause"] = station_->tripCause();
        // A new trip starts with nothing written, so a result worded exactly as in the last trip
        // is recorded again.
        written_.clear();
    } else {
        line["event"] = "acknowledged";
    }
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw and lose the
    // line.
    append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Results that were set before the trip was noticed were skipped by actionsChanged(), so they
    // are picked up here, after the trip's own line.
    if (tripped) actionsChanged();
}

// Each action's word is written when it is new or changed (a retry that
// still finds the PTT on, then the PTT read back off).
void BNTripHistory::actionsChanged() {
    if (!tripped_) return;
    for (const BNTripActionResult& result : station_->tripActions()) {
        // All three fields count: the same action and text with transmitterMayBeOn gone from true
        // to false is a new line.
        const bool known = std::find(written_.begin(), written_.end(), result) != written_.end();
        if (known) continue;
        written_.push_back(result);
        const nlohmann::json line{{"time", now()},
                                  {"event", "action"},
                                  {"action", result.action},
                                  {"text", result.text},
                                  {"transmitterMayBeOn", result.transmitterMayBeOn}};
        append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

void BNTripHistory::append(const std::string& line) {
    const std::string whole = line + "\n";
    // The newline counts too: at 8388600 bytes a whole line of 8 still fits, one of 9 does not.
    if (size_ + static_cast<std::int64_t>(whole.size()) > kLargestBytes) {
        if (!saidFull_) BNLog(0, kLabel, "%@ holds 8 MB of trips: later trips are not kept there\n", path_);
        saidFull_ = true;
        return;
    }
    const ssize_t written = ::write(fd_, whole.data(), whole.size());
    if (written == static_cast<ssize_t>(whole.size())) {
        size_ += written;
        return;
    }
    BNLog(0, kLabel, "cannot keep a trip in %@: %@\n", path_,
          std::string(written < 0 ? std::strerror(errno) : "the disk is full"));
    // A part written is cut back, so the next line starts whole.
    if (written > 0 && ::ftruncate(fd_, size_) != 0) size_ += written;
}
