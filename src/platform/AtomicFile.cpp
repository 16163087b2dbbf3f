#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

void setError(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open " + path.string());
        return std::nullopt;
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            setError(error, "cannot read " + path.string());
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

bool AtomicFile::write(const std::filesystem::path& path, std::string_view content, std::string* error) {
    std::string temporary = path.string() + kTemporarySuffix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file beside " + path.string());
        return false;
    }
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    if (!written) setError(error, "cannot write " + temporary);
    const bool closed = ::close(fd) == 0;
    if (written && !closed) setError(error, "cannot write " + temporary);
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return false;
    }
    // mkostemp makes the file 0600; keep the file as private as that.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        setError(error, "cannot replace " + path.string());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
