// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Reads whole files and replaces them in one step, so a reader opening the path gets the old
// content or the new, not a mixture. A write follows symbolic links to the real file, fills a
// temporary file beside it, flushes that to disk and renames it over the target. This helper takes
// its reason from errno, so it must run before any cleanup call that could change it.
void setError(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view content) {
    // One write may take only part of the content, so the rest is offered again; an interrupted
    // call wrote nothing and is repeated.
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
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open " + path.string());
        return std::nullopt;
    }
    struct stat info{};
    // Checked on the open descriptor, not the path, so the file tested is the one read.
    // Directories and FIFOs open without error and are turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (error != nullptr) *error = path.string() + " is not a regular file";
        ::close(fd);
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

std::optional<std::filesystem::path> AtomicFile::linkTarget(const std::filesystem::path& path) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    std::filesystem::path target = path;
    for (int link = 0; link < kMostLinks; ++link) {
        struct stat info{};
        // A missing path ends the walk too, so a new file, or a link's missing target, can still
        // be created.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::error_code unreadable;
        const auto next = std::filesystem::read_symlink(target, unreadable);
        if (unreadable) return target;
        // A relative link counts from its own directory: /a/x pointing to b/y leads to /a/b/y.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    errno = ELOOP;
    return std::nullopt;
}

bool AtomicFile::write(const std::filesystem::path& path, std::string_view content, std::string* error) {
    const auto target = linkTarget(path);
    if (!target) {
        setError(error, "cannot follow the links of " + path.string());
        return false;
    }
    std::string temporary = target->string() + kTemporarySuffix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot create a temporary file beside " + target->string());
        return false;
    }
    // Flushed before the rename, or a crash could leave the target's name on a file without its
    // content.
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    if (!written) setError(error, "cannot write " + temporary);
    const bool closed = ::close(fd) == 0;
    // close can report a write error late; after an earlier failure, that first message is kept.
    if (written && !closed) setError(error, "cannot write " + temporary);
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return false;
    }
    // mkostemp makes the file 0600; keep the file as private as that.
    if (::rename(temporary.c_str(), target->c_str()) != 0) {
        setError(error, "cannot replace " + target->string());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
