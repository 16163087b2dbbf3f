// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/BNReplyBuffer.h"

#include "platform/Utf8.h"
#include "protocol/BNProtocol.h"

namespace {

constexpr std::size_t kLongestSequence = 4;

}  // namespace

std::size_t BNReplyBuffer::append(std::span<const std::uint8_t> bytes) {
    bytes_.append(bytes.begin(), bytes.end());
    std::size_t discarded = 0;
    if (bytes_.size() > kCapacity) {
        // A frame is made of the last bytes: up to the terminator, or before the next one.
        discarded = bytes_.size() - (bytes_.back() == kBNFrameTerminator ? kCapacity : kCapacity - 1);
        bytes_.erase(0, discarded);
        checkedBytes_ = 0;
        invalid_ = false;
    }
    checkNewBytes();
    return discarded;
}

void BNReplyBuffer::checkNewBytes() {
    if (invalid_) return;
    const std::string_view unchecked = std::string_view(bytes_).substr(checkedBytes_);
    const std::size_t valid = platform::validUtf8PrefixLength(unchecked);
    checkedBytes_ += valid;
    // What is left may be a sequence cut short, finished by the next bytes;
    // no valid sequence is this long.
    if (unchecked.size() - valid >= kLongestSequence) invalid_ = true;
}

bool BNReplyBuffer::holdsFrame() const {
    return !bytes_.empty() && bytes_.back() == kBNFrameTerminator && !invalid_ && checkedBytes_ == bytes_.size();
}

std::string BNReplyBuffer::take() {
    std::string text = std::move(bytes_);
    clear();
    return text;
}

void BNReplyBuffer::clear() {
    bytes_.clear();
    checkedBytes_ = 0;
    invalid_ = false;
}
