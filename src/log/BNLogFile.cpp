#include "log/BNLogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "log/BNLog.h"
#include "platform/AtomicFile.h"
#include "platform/Utf8.h"
#include "platform/XdgPaths.h"

BNLogFile& BNLogFile::shared() {
    static BNLogFile file;
    return file;
}

bool BNLogFile::ensureOpen() {
    if (stream_ != nullptr) return true;
    const auto path = BNLogFilePath();
    // Linux has no log folder that always exists, so make ours.
    platform::XdgPaths::createFolder(path.parent_path());
    if (::access(path.c_str(), R_OK | W_OK) == 0) cutIfTooLarge(path);
    stream_ = std::fopen(path.c_str(), "a+");
    if (stream_ == nullptr) {
        if (!toldOpeningFailed_) {
            const std::string notice = "Brintle Control: cannot open the log file " + path.string() + ": " +
                                       std::strerror(errno) + "; logging to standard error only\n";
            std::fputs(notice.c_str(), stderr);
            toldOpeningFailed_ = true;
        }
        return false;
    }
    toldOpeningFailed_ = false;
    struct stat info{};
    bytesInFile_ = ::fstat(::fileno(stream_), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    // A file still over the limit after its cut (wide characters) is cut
    // again once it has grown by a quarter of the limit, not at every line.
    nextCutBytes_ = bytesInFile_ < kCutThresholdBytes ? kCutThresholdBytes : bytesInFile_ + kCutThresholdBytes / 4;
    return true;
}

void BNLogFile::write(std::string_view bytes) {
    if (stream_ == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    bytesInFile_ += bytes.size();
    // The same cut as at opening, so that a long run or a flood cannot grow it without end.
    if (bytesInFile_ >= nextCutBytes_) {
        close();
        ensureOpen();
    }
}

void BNLogFile::close() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
}

namespace {

std::optional<std::string> readTail(const std::filesystem::path& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(from))) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

void BNLogFile::cutIfTooLarge(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) < kCutThresholdBytes) return;
    // What is kept lies in the last four bytes a unit; a file of any size
    // costs only that much to read.
    const std::uintmax_t size = static_cast<std::uintmax_t>(info.st_size);
    const std::uintmax_t readFrom = size > kTailBytes ? size - kTailBytes : 0;
    auto text = readFrom == 0 ? platform::AtomicFile::read(path) : readTail(path, readFrom);
    if (!text) return;
    if (readFrom > 0) {
        // Starts on a character: leading continuation bytes belong to one cut in two.
        std::size_t first = 0;
        while (first < text->size() && (static_cast<unsigned char>((*text)[first]) & 0xC0) == 0x80) ++first;
        text->erase(0, first);
    }
    if (!platform::isValidUtf8(*text)) return;
    const std::size_t tailStart = platform::utf8OffsetOfLastUtf16Units(*text, kKeptUtf16Units);
    // A text that already fits (mostly multi-byte characters) stays as it is.
    if (tailStart == 0 && readFrom == 0) return;
    platform::AtomicFile::write(path, std::string_view(*text).substr(tailStart));
}
