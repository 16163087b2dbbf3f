// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNBearerToken.h"

#include <cstddef>

bool BNBearerTokenMatches(std::string_view authorization, std::string_view token) {
    constexpr std::string_view kScheme = "Bearer ";
    if (token.empty() || authorization.size() < kScheme.size()) return false;
    // The scheme is not secret; its name is case-insensitive.
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = authorization[i];
        if ((c | 0x20) != (kScheme[i] | 0x20)) return false;
    }
    const std::string_view given = authorization.substr(kScheme.size());
    // Every byte of the token is compared, whatever the given length.
    unsigned difference = given.size() == token.size() ? 0u : 1u;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char other = i < given.size() ? given[i] : static_cast<char>(~token[i]);
        difference |= static_cast<unsigned char>(other ^ token[i]);
    }
    return difference == 0;
}
