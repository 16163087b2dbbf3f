// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CapturedStderr.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

// Puts an unlinked temporary file in place of descriptor 2 and the saved descriptor back at the
// end. Because the swap is made below stdio, raw writes to descriptor 2 are caught too.
CapturedStderr::CapturedStderr() {
    std::fflush(stderr);
    char name[] = "/tmp/brintle-stderr-XXXXXX";
    captureFd_ = ::mkstemp(name);
    if (captureFd_ < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    savedFd_ = ::dup(2);
    ::dup2(captureFd_, 2);
}

CapturedStderr::~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(savedFd_, 2);
    ::close(savedFd_);
    ::close(captureFd_);
}

std::string CapturedStderr::text() const {
    std::fflush(stderr);
    std::string content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // Both descriptors share one file offset: a plain read would move the place where the next
        // write lands.
        const ssize_t got = ::pread(captureFd_, buffer, sizeof buffer, offset);
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return content;
}

std::size_t CapturedStderr::count(const std::string& part) const {
    const std::string all = text();
    std::size_t found = 0;
    // Stepping by one character counts overlaps: "aa" is found twice in "aaa".
    for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++found;
    return found;
}
