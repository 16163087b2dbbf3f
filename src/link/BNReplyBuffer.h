// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The bytes of the reply being received. A device that streams bytes
// without a frame's end must not grow it without bound, nor make each
// arrival cost more than the last: it holds at most what the longest frame
// could take, and checks only new bytes for valid UTF-8.
class BNReplyBuffer {
public:
    // The longest frame is 7 characters of up to 4 bytes each.
    static constexpr std::size_t kCapacity = 28;

    // Appends, then discards from the front what can no longer be part of a
    // frame; returns how many bytes were discarded.
    std::size_t append(std::span<const std::uint8_t> bytes);
    // Ends with the frame terminator and is valid UTF-8: a reply to take.
    bool holdsFrame() const;
    const std::string& text() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    std::string take();
    void clear();

private:
    void checkNewBytes();

    std::string bytes_;
    std::size_t checkedBytes_ = 0;  // a start of whole valid sequences
    bool invalid_ = false;
};
