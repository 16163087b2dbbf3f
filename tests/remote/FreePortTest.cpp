// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FreePort.h"

namespace {

// Tests run in parallel processes, each starting a broker on the port it
// got: a port one process holds is handed to no other, nor twice to itself.
TEST(FreePortTest, APortOneProcessHoldsIsHandedToNoOther) {
    const int held = freePort();
    EXPECT_FALSE(claimPort(held)) << "handed out twice in one process";
    const pid_t child = ::fork();
    if (child == 0) {
        bool collided = claimPort(held);
        for (int i = 0; i < 100 && !collided; ++i) collided = freePort() == held;
        ::_exit(collided ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got port " << held;
}

}  // namespace
