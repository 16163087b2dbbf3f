// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/BackgroundSync.h"
#include "platform/RunLoop.h"

// Appends one CSV line per poll cycle to a file the user chose: a header
// when the file is new, never truncated, RFC 4180 quoting, a dot as the
// decimal separator in every locale. Each line is one write on a file opened
// for appending, so a crash of the program loses nothing written; fsync runs
// at most once a second, and a second after an unsynced line at the latest,
// so a power cut loses at most the last seconds of lines. It waits for the
// disk off the run loop (BackgroundSync): a slow disk never holds the polling.
//
// At each sync the file is checked to be still the one at the path: one
// deleted or moved away is said, and recording goes on in a new file at the
// path (stops, saying so, when that cannot be made). A write that fails (a
// full disk) pauses the recording, said once; it is tried again at most
// every 10 s, and its resumption is said with the count of lines lost.
// Only a regular file is recorded to: a FIFO is refused without waiting.
//
// Columns are only ever added at the end. A file begun by an older version
// keeps its header: its lines get the columns that header names.
class BNCsvRecorder {
public:
    struct Row {
        std::chrono::system_clock::time_point time;
        float forwardWatts = 0.0f;
        float reverseWatts = 0.0f;
        double swr = 0.0;  // NaN: none; infinity: "inf"
        std::optional<float> peakForwardWatts;
        float rangeWatts = 0.0f;
        bool alarm = false;
        bool connected = false;
        bool reversed = false;
        std::optional<std::int64_t> frequencyHertz;
        std::optional<std::string> band;
        std::optional<bool> transmitting;
    };

    static constexpr const char* kColumnNames[] = {"time",      "forward_w", "reverse_w",    "swr",
                                                   "peak_forward_w", "range_w", "alarm",     "connected",
                                                   "reversed",  "frequency_hz", "band",      "transmitting"};
    static constexpr std::size_t kColumnCount = std::size(kColumnNames);
    // The columns every file has had since the first version.
    static constexpr std::size_t kFirstColumnCount = 8;
    static constexpr double kSyncIntervalSeconds = 1.0;
    static constexpr double kRetryIntervalSeconds = 10.0;

    // None, with `error` set, when the file cannot be opened for appending
    // or is not a regular file. Its timers run on `runLoop`, which outlives it.
    static std::unique_ptr<BNCsvRecorder> open(const std::string& path, platform::RunLoop& runLoop, std::string& error);
    BNCsvRecorder(const BNCsvRecorder&) = delete;
    BNCsvRecorder& operator=(const BNCsvRecorder&) = delete;
    ~BNCsvRecorder();

    // Told when the recording pauses, resumes or stops, from record() or a timer.
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

    // False once the recording has stopped for good; error() says why.
    bool record(const Row& row);
    bool isRecording() const { return !stopped_; }
    // Why lines are not reaching the file now (a full disk); empty while they are.
    const std::string& problem() const { return problem_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // Lines this recording has written (not those lost while paused).
    std::size_t linesWritten() const { return linesWritten_; }

    static std::string header();
    // The row's first `columns` columns.
    static std::string line(const Row& row, std::size_t columns = kColumnCount);
    // How many of our columns a file with this first line takes: those its
    // header names, or all when it is not a header of ours.
    static std::size_t columnsOfHeader(const std::string& firstLine);

private:
    BNCsvRecorder(std::string path, int fd, std::size_t columns, platform::RunLoop& runLoop)
        : path_(std::move(path)), fd_(fd), columns_(columns), runLoop_(runLoop), background_(runLoop) {}

    double now() const;
    void syncWhenDue();
    void sync();
    void synced(int error);
    // True while the open file is the one at the path; else opens the file
    // now at the path, or stops the recording (false).
    bool followPath();
    void pause(const std::string& why);
    void resume();
    void stop(const std::string& why);
    void changed();

    std::string path_;
    std::size_t linesWritten_ = 0;
    int fd_;
    std::size_t columns_;
    platform::RunLoop& runLoop_;
    // fsync waits for the disk there, never on the run loop.
    platform::BackgroundSync background_;
    std::string error_;
    std::string problem_;
    bool stopped_ = false;
    bool unsynced_ = false;
    std::optional<double> lastSync_;
    double lastTry_ = 0.0;
    std::uint64_t linesLost_ = 0;
    platform::DelayedCall syncCall_;
    std::function<void()> changeHandler_;
};
