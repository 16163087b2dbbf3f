#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

// The log file stream: opened lazily in "a+" mode, cut back to its tail when
// it has grown too large (at opening, and when a write takes it past the
// limit), never flushed per line.
class BNLogFile {
public:
    static constexpr std::uintmax_t kCutThresholdBytes = 262'144;
    static constexpr std::size_t kKeptUtf16Units = 98'304;
    // The most bytes that many units can take: all a cut reads of a larger file.
    static constexpr std::uintmax_t kTailBytes = 4 * kKeptUtf16Units;

    static BNLogFile& shared();

    // Opens the file when it is not open. True when it is open afterwards.
    bool ensureOpen();
    bool isOpen() const { return stream_ != nullptr; }
    void write(std::string_view bytes);
    // Flushes, closes and forgets the stream; nothing when none is open.
    void close();

    // Keeps the last kKeptUtf16Units of a file of kCutThresholdBytes or more,
    // when it reads as UTF-8 (of a file over kTailBytes, its last kTailBytes
    // must). Errors leave the file as it was.
    static void cutIfTooLarge(const std::filesystem::path& path);

private:
    BNLogFile() = default;

    std::FILE* stream_ = nullptr;
    std::uintmax_t bytesInFile_ = 0;
    std::uintmax_t nextCutBytes_ = kCutThresholdBytes;
    // Says once on standard error why the file cannot be opened, until it can.
    bool toldOpeningFailed_ = false;
};
