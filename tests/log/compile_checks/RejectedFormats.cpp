// SPDX-License-Identifier: GPL-3.0-or-later
// Built only by the format-check tests: every case but the last must fail.
#include <string>

#include "log/BNLog.h"

void logSomething(const std::string& reply) {
#if defined(CASE_RUNTIME_FORMAT)
    BNLog(2, "-[Check]", reply.c_str());
#elif defined(CASE_WRONG_TYPE)
    BNLog(2, "-[Check]", "expected %d\n", reply);
#elif defined(CASE_MISSING_ARGUMENT)
    BNLog(2, "-[Check]", "handling %@ of %d\n", reply);
#else
    BNLog(2, "-[Check]", "handling %@ of %d\n", reply, 6);
#endif
}
