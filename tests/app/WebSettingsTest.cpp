// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/BNWebSettingsFrom.h"
#include "support/FreePort.h"
#include "support/TemporaryHome.h"

namespace {

// What the web server starts with, from the command line and the settings.
class WebSettingsTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process: a value from the caller's shell or from another
    // test would otherwise serve as the token here.
    WebSettingsTest() { ::unsetenv("BRINTLE_HTTP_TOKEN"); }
    ~WebSettingsTest() override { ::unsetenv("BRINTLE_HTTP_TOKEN"); }

    // Both results are cleared first, so a check never passes on what an earlier call left. An
    // empty return has two meanings: with an empty `error` the server is off, otherwise the start
    // is refused and `status` holds the exit status.
    std::optional<BNWebSettings> read(BNLaunchOptions options) {
        error.clear();
        status = 0;
        return BNWebSettingsFrom(options, platform::UserDefaults::standard(), error, status);
    }
    std::string listen() const { return "127.0.0.1:" + std::to_string(port); }

    TemporaryHome home;
    // Chosen once per test, so all reads in a test compete for the same port. A result that holds
    // its listener must be reset before the next read can succeed.
    int port = freePort();
    std::string error;
    int status = 0;
};

TEST_F(WebSettingsTest, TheTokenComesFromTheUsersOwnPrivateFileOrTheEnvironment) {
    // The mode is set after writing, so the umask has no say in it.
    const auto file = [&](const std::string& name, const std::string& content, mode_t mode) {
        const auto path = home.root() / name;
        TemporaryHome::writeFile(path, content);
        ::chmod(path.c_str(), mode);
        return path.string();
    };
    auto good = read({.httpListen = listen(), .httpTokenFile = file("token", "s3cret\n", 0600)});
    ASSERT_TRUE(good) << error;
    // The newline that ends the first line is not part of the token.
    EXPECT_EQ(good->token, "s3cret");
    EXPECT_TRUE(good->listener);
    good.reset();  // its socket holds the port

    ::mkfifo((home.root() / "fifo").c_str(), 0600);
    // Each entry pairs a path with the reason its refusal must give. Nothing ever writes to the
    // FIFO, so a plain blocking open for reading would hang the test instead of failing it.
    const std::pair<std::string, std::string> refused[] = {
        {file("shared", "s3cret\n", 0644), "can be read by others"},
        {file("empty", "\n", 0600), "holds no token on its first line"},
        {(home.root() / "fifo").string(), "is a FIFO, not a regular file"},
        {(home.root() / "missing").string(), "No such file or directory"},
    };
    for (const auto& [path, why] : refused) {
        EXPECT_FALSE(read({.httpListen = listen(), .httpTokenFile = path})) << path;
        EXPECT_THAT(error, ::testing::HasSubstr("the HTTP token file")) << path;
        EXPECT_THAT(error, ::testing::HasSubstr(why)) << path;
        EXPECT_EQ(status, 1) << path;
    }

    ::setenv("BRINTLE_HTTP_TOKEN", "from-the-environment", 1);
    // This result lives to the end of the test and keeps the port bound, which the last check
    // needs.
    const auto fromEnvironment = read({.httpListen = listen()});
    ASSERT_TRUE(fromEnvironment) << error;
    EXPECT_EQ(fromEnvironment->token, "from-the-environment");
    ::setenv("BRINTLE_HTTP_TOKEN", "", 1);
    // A variable that is set but empty is an error, not the same as no token. It is the one
    // reported even though the port is taken as well.
    EXPECT_FALSE(read({.httpListen = listen()}));
    EXPECT_THAT(error, ::testing::HasSubstr("BRINTLE_HTTP_TOKEN is empty"));
    ::unsetenv("BRINTLE_HTTP_TOKEN");
    EXPECT_FALSE(read({.httpListen = listen()})) << "the port is still held above";
    EXPECT_THAT(error, ::testing::HasSubstr("Address already in use"));
}

TEST_F(WebSettingsTest, TheStoredAddressServesUnlessTheCommandLineLeavesItOut) {
    EXPECT_FALSE(read({})) << "off by default";
    EXPECT_EQ(error, "");
    platform::UserDefaults::standard().setObject(listen(), "httpListen");
    auto stored = read({});
    ASSERT_TRUE(stored) << error;
    EXPECT_EQ(stored->listener->where().port, port);
    EXPECT_EQ(stored->token, std::nullopt) << "no token: control is off";
    stored.reset();
    // An empty address differs from one not given: the stored address is still there, yet it is
    // not used.
    EXPECT_FALSE(read({.httpListen = ""})) << "--http \"\" leaves it out for this run";
    EXPECT_EQ(error, "");

    platform::UserDefaults::standard().setObject(std::string("nonsense"), "httpListen");
    EXPECT_FALSE(read({}));
    EXPECT_THAT(error, ::testing::StartsWith("the setting httpListen takes [ADDR:]PORT"));
    EXPECT_EQ(status, 1);

    // The command line wins over the stored "nonsense", so this read succeeds and then holds the
    // port against the next one.
    const auto holder = read({.httpListen = listen()});
    ASSERT_TRUE(holder);
    EXPECT_FALSE(read({.httpListen = listen()}));
    EXPECT_THAT(error, ::testing::HasSubstr("Address already in use"));
    EXPECT_EQ(status, 2) << "a port in use ends the start with exit status 2";
}

TEST_F(WebSettingsTest, AllowedHostNamesComeFromTheSettingAndAnythingButAListOfNamesIsSaid) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(nlohmann::json::array({"shack.example.org", "proxy.lan"}), "httpAllowedHosts");
    auto settings = read({.httpListen = listen()});
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->allowedHosts, (std::vector<std::string>{"shack.example.org", "proxy.lan"}));
    // Frees the port, so that the refusals below can only be about the host names.
    settings.reset();
    // A bare string is not taken as a list of one, and a single wrong element, the 3, refuses the
    // whole list.
    for (const auto& wrong : {nlohmann::json("shack.example.org"), nlohmann::json::array({"a", 3})}) {
        defaults.setObject(wrong, "httpAllowedHosts");
        EXPECT_FALSE(read({.httpListen = listen()})) << wrong;
        EXPECT_THAT(error, ::testing::HasSubstr("the setting httpAllowedHosts must be a list of host names")) << wrong;
        EXPECT_EQ(status, 1);
    }
    defaults.removeObjectForKey("httpAllowedHosts");
}

}  // namespace
