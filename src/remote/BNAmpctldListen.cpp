// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNAmpctldListen.h"

// Gives the shared numeric parser a default-constructed address and copies its result over the
// base part, or returns none.
std::optional<BNAmpctldListen> BNAmpctldListen::parse(const std::string& text, std::string& error) {
    BNAmpctldListen where;
    const auto parsed = NumericSocketAddress::parse(text, where, "[::1]:4531", "127.0.0.1, 0.0.0.0, [::1]", error);
    if (!parsed) return std::nullopt;
    static_cast<NumericSocketAddress&>(where) = *parsed;
    return where;
}
