// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

// The log file stream: opened lazily in "a+" mode, cut back to its tail when
// it has grown too large (at opening, and when a write takes it past the
// limit). Not flushed per line: the buffer is written out when the run loop
// is about to wait, at most once a second, and at once after a level-0 line,
// so a run killed or a machine that loses power keeps all but the last
// second. Only a regular file is used: a FIFO would stall every line once
// its buffer is full.
class BNLogFile {
public:
    static constexpr double kFlushIntervalSeconds = 1.0;
    static constexpr std::uintmax_t kCutThresholdBytes = 262'144;
    static constexpr std::size_t kKeptUtf16Units = 98'304;
    // The most bytes that many units can take: all a cut reads of a larger file.
    static constexpr std::uintmax_t kTailBytes = 4 * kKeptUtf16Units;

    static BNLogFile& shared();

    // Opens the file when it is not open. True when it is open afterwards.
    bool ensureOpen();
    bool isOpen() const { return stream_ != nullptr; }
    void write(std::string_view bytes, std::int32_t level);
    // Flushes, closes and forgets the stream; nothing when none is open.
    void close();
    // Writes the buffer out when the last time is a second ago or more;
    // otherwise wakes the run loop for it when that second is over.
    void flushWhenDue();

    // Keeps the last kKeptUtf16Units of a file of kCutThresholdBytes or more,
    // when it reads as UTF-8 (of a file over kTailBytes, its last kTailBytes
    // must). Errors leave the file as it was.
    static void cutIfTooLarge(const std::filesystem::path& path);

private:
    BNLogFile();
    void tellOpeningFailed(const std::filesystem::path& path, const std::string& why);

    std::FILE* stream_ = nullptr;
    // Lines in the stream's buffer, not yet in the file.
    bool unflushed_ = false;
    std::optional<platform::Nanoseconds> lastFlush_;
    // The pending wake-up's target.
    std::shared_ptr<char> flushTarget_ = std::make_shared<char>(0);
    std::uintmax_t bytesInFile_ = 0;
    std::uintmax_t nextCutBytes_ = kCutThresholdBytes;
    // Says once on standard error why the file cannot be opened, until it can.
    bool toldOpeningFailed_ = false;
};
