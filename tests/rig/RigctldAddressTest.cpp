// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "rig/BNRigctldAddress.h"

namespace {

// Checks how a typed rigctld address is split into host and port, or refused with an error. One
// loop walks the table, and an empty expected host marks a row that must be refused. Omitted parts
// fall back to localhost and 4532.
struct Case {
    std::string text;
    std::string host;  // empty: refused
    int port;
    std::string shown;
};

const Case kCases[] = {
    {"", "localhost", 4532, "localhost:4532"},
    {"shack-pi", "shack-pi", 4532, "shack-pi:4532"},
    {":4533", "localhost", 4533, "localhost:4533"},
    {"192.168.1.20:4532", "192.168.1.20", 4532, "192.168.1.20:4532"},
    {"[::1]:4600", "::1", 4600, "[::1]:4600"},
    {"[::1]", "::1", 4532, "[::1]:4532"},
    {"::1", "::1", 4532, "[::1]:4532"},
    {"fe80::1%eth0", "fe80::1%eth0", 4532, "[fe80::1%eth0]:4532"},
    {"host:", "", 0, ""},
    {"host:0", "", 0, ""},
    {"host:65536", "", 0, ""},
    {"host:45x", "", 0, ""},
    {"host:-1", "", 0, ""},
    {"[::1", "", 0, ""},
    {"[::1]x", "", 0, ""},
    {"[::1]:", "", 0, ""},
    {"bad host", "", 0, ""},
    {"new\nline", "", 0, ""},
    {"\xff\xfe", "", 0, ""},
    {"a/b", "", 0, ""},
};

TEST(RigctldAddressTest, ReadsHostAndPortOrSaysWhyNot) {
    for (const Case& c : kCases) {
        std::string error;
        const auto address = BNRigctldAddress::parse(c.text, error);
        if (c.host.empty()) {
            EXPECT_FALSE(address) << "'" << c.text << "' was taken";
            EXPECT_FALSE(error.empty()) << c.text;
            // The error goes out as a single line, so a text like "new\nline" must not bring its
            // own line break into it.
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
            continue;
        }
        ASSERT_TRUE(address) << "'" << c.text << "': " << error;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        // text() puts the brackets back around an IPv6 host, so a bare "::1" is shown as
        // "[::1]:4532".
        EXPECT_EQ(address->text(), c.shown) << c.text;
    }
}

}  // namespace
