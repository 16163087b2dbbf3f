// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNTripsReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Utf8.h"
#include "station/BNTripHistory.h"

namespace {

using Json = nlohmann::json;

// Each line that is a trip's record (an object with a time and an event).
void eachRecord(const std::string& contents, std::size_t& unreadable, const std::function<void(const Json&)>& take) {
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank lines are passed over without being counted as unreadable.
        if (line.empty()) continue;
        // The `false` turns parse exceptions off: a broken line, such as one still being written,
        // gives a discarded value that fails is_object() below.
        const Json record = Json::parse(platform::validUtf8(line), nullptr, false);
        // The order matters: `[]` on a const object must not be used with a key that is absent, so
        // contains() comes first each time.
        if (!record.is_object() || !record.contains("time") || !record["time"].is_string() || !record.contains("event") ||
            !record["event"].is_string()) {
            // The count is added to and never reset here, so the caller starts it at zero.
            ++unreadable;
            continue;
        }
        take(record);
    }
}

// A key that is absent or not a string reads as empty text. The file's text passes through
// shownOnTerminal() before it can reach a terminal.
std::string textOf(const Json& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? platform::shownOnTerminal(found->get<std::string>()) : std::string();
}

// The whole file, or none with `error` set; never waits on a FIFO.
std::optional<std::string> readWhole(const std::string& path, std::string& error, bool& missing) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once; the check for a regular
    // file then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as missing, which print() treats as no trips yet and not as a
        // failure.
        missing = errno == ENOENT;
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    // The check is made on the open descriptor, so the file that is judged is the file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 2 * BNTripHistory::kLargestBytes) {
        ::close(fd);
        error = "it is not a regular file of trips";
        return std::nullopt;
    }
    std::string contents;
    char buffer[65536];
    // Reads until end of file and not up to the size seen above, as the file may grow meanwhile. A
    // read cut short by a signal is tried again.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return contents;
}

}  // namespace

std::string BNTripsReport::text(const std::string& contents, std::size_t& unreadable) {
    std::string shown;
    eachRecord(contents, unreadable, [&](const Json& record) {
        const std::string time = textOf(record, "time");
        const std::string event = textOf(record, "event");
        if (event == "trip") {
            const auto again = record.find("again");
            const std::string cause = textOf(record, "cause");
            // A record with time T, `again` true and the cause "SWR" becomes "T  TRIP again
            // (SWR)". An `again` that is not a boolean counts as false.
            shown += time + "  TRIP" + (again != record.end() && again->is_boolean() && again->get<bool>() ? " again" : "") +
                     (cause.empty() ? "" : " (" + cause + ")") + "\n";
        } else if (event == "action") {
            // Two more spaces of indent than the other events, so that actions stand under their
            // trip.
            shown += time + "    " + textOf(record, "action") + ": " + textOf(record, "text") + "\n";
        } else if (event == "acknowledged") {
            shown += time + "  acknowledged\n";
        } else {
            // An event of another name is still shown, by that name.
            shown += time + "  " + event + "\n";
        }
    });
    return shown;
}

std::string BNTripsReport::json(const std::string& contents, std::size_t& unreadable) {
    Json records = Json::array();
    // Records are kept whole, with the keys that text() does not show.
    eachRecord(contents, unreadable, [&](const Json& record) { records.push_back(record); });
    // The indent of -1 puts the array on one line, and `replace` substitutes invalid UTF-8 where
    // dump() would otherwise throw.
    return records.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int BNTripsReport::print(const std::string& path, BNOutputFormat format, std::ostream& out, std::ostream& err) {
    std::string error;
    bool missing = false;
    const auto contents = readWhole(path, error, missing);
    if (!contents && !missing) {
        err << "brintle-control: --trips: cannot read " << platform::quotedForLine(path) << ": " << error << "\n";
        return 1;
    }
    std::size_t unreadable = 0;
    const std::string shown = contents ? (format == BNOutputFormat::json ? json(*contents, unreadable)
                                                                         : text(*contents, unreadable))
                                       : std::string();
    if (format == BNOutputFormat::json) {
        // json() gives "[]" itself when there are no records; `shown` is empty here only when
        // there is no file, and a reader gets the same array either way.
        out << (shown.empty() ? "[]\n" : shown);
    } else if (shown.empty()) {
        out << "No trips recorded in " << platform::quotedForLine(path) << ".\n";
    } else {
        out << shown;
    }
    // Said on `err`, so that JSON on `out` stays parseable.
    if (unreadable > 0) {
        err << "brintle-control: --trips: " << unreadable << " line(s) of " << platform::quotedForLine(path)
            << " are not trip records and were skipped\n";
    }
    return 0;
}
