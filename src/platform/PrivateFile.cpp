// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/Utf8.h"

namespace platform {

namespace {

// A descriptor closed when it goes out of scope.
class OpenFile {
public:
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the file type
    // can be checked afterwards. O_CLOEXEC keeps the descriptor out of programs started by exec.
    OpenFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string why(int number) { return std::strerror(number); }

std::string notRegular(const std::string& what, const struct stat& info) {
    // Callers have ruled out a regular file, and fstat() on an open descriptor describes a link's
    // target, so a device is what remains.
    const char* kind = S_ISFIFO(info.st_mode)  ? "a FIFO"
                       : S_ISDIR(info.st_mode) ? "a folder"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    return what + " is " + kind + ", not a regular file";
}

// Up to `limit` bytes; none when reading fails.
std::optional<std::string> readAtMost(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        // A read may return less than asked for, so each one continues where the last ended.
        const ssize_t got = ::read(fd, bytes.data() + have, limit - have);
        // A signal interrupted the read before it got any data; try again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace

std::optional<std::string> readPrivateFirstLine(const std::string& path, const std::string& what, std::string& error) {
    // O_NOFOLLOW refuses a link only in the last part of the path, and open() then fails with
    // ELOOP.
    const OpenFile file(path, O_NOFOLLOW);
    if (file.fd() < 0) {
        error = errno == ELOOP ? what + " is a symbolic link: name the file itself" : "cannot read " + what + ": " + why(errno);
        return std::nullopt;
    }
    struct stat info{};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(file.fd(), &info) != 0) {
        error = "cannot read " + what + ": " + why(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = notRegular(what, info);
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        error = what + " belongs to another user: it must be your own";
        return std::nullopt;
    }
    // Modes 0600 and 0400 pass. 0640 leaves 0040 under the mask and is reported as readable, 0620
    // leaves 0020 and is reported as changeable.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const bool readable = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
        error = what + (readable ? " can be read by others" : " can be changed by others") + "; run \"chmod 600 " +
                validUtf8(path) + "\" first";
        return std::nullopt;
    }
    const std::string tooLarge = what + " is larger than 4 KiB: it should hold one line alone";
    // Exactly 4096 bytes still pass.
    if (static_cast<std::uintmax_t>(info.st_size) > kLargestPrivateFileBytes) {
        error = tooLarge;
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since fstat.
    const auto bytes = readAtMost(file.fd(), kLargestPrivateFileBytes + 1);
    if (!bytes) {
        error = "cannot read " + what + ": " + why(errno);
        return std::nullopt;
    }
    if (bytes->size() > kLargestPrivateFileBytes) {
        error = tooLarge;
        return std::nullopt;
    }
    // Without a newline, find() gives npos and the whole content is the line. "secret\r\n" becomes
    // "secret".
    std::string line = bytes->substr(0, bytes->find('\n'));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Code that takes the line as a C string would stop at the NUL and use a shortened secret.
    if (line.find('\0') != std::string::npos) {
        error = what + " holds a NUL byte in its first line";
        return std::nullopt;
    }
    // An empty file or first line gives an empty string, not none; callers must tell the two
    // apart.
    return line;
}

std::optional<std::string> regularFileProblem(const std::string& path, const std::string& what) {
    const OpenFile file(path, 0);
    // Opening it shows that this process may read the file, not just that it exists.
    if (file.fd() < 0) return "cannot read " + what + ": " + why(errno);
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0) return "cannot read " + what + ": " + why(errno);
    if (!S_ISREG(info.st_mode)) return notRegular(what, info);
    return std::nullopt;
}

}  // namespace platform
