// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// Sends file descriptor 2 into a temporary file while alive.
class CapturedStderr {
public:
    CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    ~CapturedStderr();

    // Everything written to standard error since the capture began.
    std::string text() const;
    // How many times `part` was written there.
    std::size_t count(const std::string& part) const;

private:
    int savedFd_;
    int captureFd_;
};
