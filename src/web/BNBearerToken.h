// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// Whether an Authorization header ("Bearer <token>") carries `token`. The
// comparison takes the same time wherever the first difference lies, so the
// answer's timing tells nothing of the token. An empty token matches nothing.
bool BNBearerTokenMatches(std::string_view authorization, std::string_view token);
