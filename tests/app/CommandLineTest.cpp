// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "support/ChildProcess.h"
#include "app/BNCommandLine.h"
#include "support/TemporaryHome.h"

namespace {

struct Read {
    BNCommandLine result;
    std::string out;
    std::string err;
};

Read read(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    auto result = BNReadCommandLine(arguments, out, err);
    return {result, out.str(), err.str()};
}

TEST(CommandLineTest, ReadsEveryOptionBothWays) {
    const auto read1 = read({"--headless", "--simulate", "--port", "/dev/ttyUSB0", "--duration=2.5", "--format", "text"});
    ASSERT_TRUE(read1.result.options.has_value()) << read1.err;
    const auto& options = *read1.result.options;
    EXPECT_TRUE(options.headless);
    EXPECT_TRUE(options.simulate);
    EXPECT_EQ(options.port, "/dev/ttyUSB0");
    EXPECT_EQ(options.durationSeconds, 2.5);
    EXPECT_EQ(options.format, BNOutputFormat::text);

    const auto level = read({"--log-level", "3"});
    ASSERT_TRUE(level.result.options.has_value()) << level.err;
    EXPECT_EQ(level.result.options->logLevel, 3);

    const auto plain = read({});
    ASSERT_TRUE(plain.result.options.has_value());
    EXPECT_FALSE(plain.result.options->headless);
    EXPECT_EQ(plain.result.options->format, BNOutputFormat::json);
    EXPECT_FALSE(plain.result.options->durationSeconds.has_value());
}

// The band table is read by people unless JSON is asked for; headless lines by programs.
TEST(CommandLineTest, BandsPrintTextUnlessJsonIsAsked) {
    const struct {
        std::vector<std::string> arguments;
        bool bands;
        BNOutputFormat format;
    } cases[] = {
        {{"--bands"}, true, BNOutputFormat::text},
        {{"--bands", "--format", "json"}, true, BNOutputFormat::json},
        {{"--bands", "--format", "text", "--headless"}, true, BNOutputFormat::text},
        {{"--headless"}, false, BNOutputFormat::json},
    };
    for (const auto& c : cases) {
        const auto got = read(c.arguments);
        ASSERT_TRUE(got.result.options.has_value()) << got.err;
        EXPECT_EQ(got.result.options->bands, c.bands) << c.arguments.size();
        EXPECT_EQ(got.result.options->format, c.format) << c.arguments.size();
    }
}

TEST(CommandLineTest, DurationTakesAnyNonNegativeNumberOfSeconds) {
    for (const auto& [text, seconds] : std::vector<std::pair<std::string, double>>{
             {"0", 0.0}, {"0.25", 0.25}, {"86400", 86400.0}, {"1e12", 1e12}}) {
        const auto got = read({"--duration", text});
        ASSERT_TRUE(got.result.options.has_value()) << text << ": " << got.err;
        EXPECT_EQ(got.result.options->durationSeconds, seconds) << text;
    }
}

TEST(CommandLineTest, UsageErrorsAreOneLineOnStandardErrorAndExitTwo) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--port"},           {"--duration", "soon"}, {"--duration", "-1"}, {"--duration", "nan"},
        {"--duration", "inf"}, {"--duration="},        {"--format", "xml"},  {"--frobnicate"},
        {"stray"},            {"--simulate=maybe"},   {"--log-level", "4"}, {"--log-level", "loud"},
        {"--headless", "--screenshot", "/tmp/x.png"}, {"--screenshot", "/no/such/folder/x.png"},
        {"--screenshot", "/dev/null"}, {"--screenshot", ""},
        {"--profile", "../shack"}, {"--profile", ""}, {"--profile", "two words"}, {"--profile", std::string(65, 'a')},
        {"--wsjtx", "localhost:2237"}, {"--wsjtx", "0"}, {"--wsjtx", "[::1"}, {"--wsjtx", "127.0.0.1:99999"},
        {"--ampctld", "localhost:4531"}, {"--ampctld", "::1"}, {"--ampctld", "127.0.0.1:0"}};
    for (const auto& arguments : wrong) {
        const auto got = read(arguments);
        EXPECT_FALSE(got.result.options.has_value()) << arguments[0];
        EXPECT_EQ(got.result.exitStatus, 2) << arguments[0];
        EXPECT_THAT(got.err, testing::MatchesRegex("brintle-control: [^\n]+\n")) << arguments[0];
        EXPECT_EQ(got.out, "") << arguments[0];
    }
}

// A name longer than any real one is said by its start: the line stays short.
TEST(CommandLineTest, AHugeArgumentIsSaidByItsStart) {
    for (const char* option : {"--profile", "--http", "--rigctld", "--wsjtx", "--ampctld"}) {
        const auto got = read({option, std::string(100'000, 'x') + "\n:"});
        EXPECT_EQ(got.result.exitStatus, 2) << option;
        EXPECT_LT(got.err.size(), 300u) << option << ": " << got.err.substr(0, 300);
        EXPECT_THAT(got.err, testing::MatchesRegex("brintle-control: [^\n]+\n")) << option;
    }
}

// An address the remote station could never use is the user's to mend now,
// not a program that starts and publishes nowhere.
TEST(CommandLineTest, AnMqttAddressThatCannotBeUsedIsAUsageErrorNamingTheOption) {
    for (const std::string wrong : {"http://broker", "broker:1883", "mqtt://", "mqtt://broker:0", "mqtt://::1",
                                    "mqtt://[::1", "mqtt://ham:secret@broker", "mqtt://broker/a/#",
                                    "mqtt://broker/\xff", "mqtt://broker/a\tb"}) {
        const auto got = read({"--headless", "--mqtt", wrong});
        EXPECT_FALSE(got.result.options.has_value()) << wrong;
        EXPECT_EQ(got.result.exitStatus, 2) << wrong;
        EXPECT_THAT(got.err, testing::MatchesRegex("brintle-control: --mqtt: [^\n]+\n")) << wrong;
        EXPECT_EQ(got.err.find("secret"), std::string::npos) << "the password is not repeated";
    }
    for (const std::string right : {"mqtt://broker", "mqtts://ham@[::1]:8884/shack", ""}) {
        const auto got = read({"--mqtt", right});
        ASSERT_TRUE(got.result.options.has_value()) << right << ": " << got.err;
        EXPECT_EQ(got.result.options->mqttUrl, right);
    }
}

TEST(CommandLineTest, AWebAddressThatCannotBeUsedIsAUsageErrorNamingTheOption) {
    for (const std::string wrong : {"0", "65536", "http", "localhost:8080", "::1:8080", "[::1]", "[::1]8080",
                                    "1.2.3:80", "127.0.0.1:", ":80", "\xff:80", "[zz]:80"}) {
        const auto got = read({"--headless", "--http", wrong});
        EXPECT_FALSE(got.result.options.has_value()) << wrong;
        EXPECT_EQ(got.result.exitStatus, 2) << wrong;
        EXPECT_THAT(got.err, testing::MatchesRegex("brintle-control: --http: [^\n]+\n")) << wrong;
    }
    for (const std::string right : {"8080", "127.0.0.1:8080", "0.0.0.0:80", "[::1]:8080", "[::]:1", ""}) {
        const auto got = read({"--http", right, "--http-token-file", "/some/file"});
        ASSERT_TRUE(got.result.options.has_value()) << right << ": " << got.err;
        EXPECT_EQ(got.result.options->httpListen, right);
        EXPECT_EQ(got.result.options->httpTokenFile, "/some/file");
    }
}

TEST(CommandLineTest, HelpAndVersionAnswerInEveryMode) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--headless", "-h"}, {"--help", "--headless"}, {"--version"}, {"--headless", "--version"}}) {
        const auto got = read(arguments);
        EXPECT_FALSE(got.result.options.has_value());
        EXPECT_EQ(got.result.exitStatus, 0);
        const bool version = arguments.back() == "--version";
        EXPECT_THAT(got.out, testing::MatchesRegex(version ? "brintle-control [0-9.]+\n" : "(.|\n)*--duration SECONDS(.|\n)*"));
        EXPECT_EQ(got.err, "");
    }
}

// The program itself, with no display and with a dead one: a plain sentence
// and exit 1 for the window, never an abort; help and version still answer.
TEST(CommandLineTest, WithoutADisplayTheProgramSaysSoAndExitsOne) {
    TemporaryHome home;
    const std::string errors = (home.root() / "stderr").string();
    const std::map<std::string, std::string> noDisplay = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"HOME", home.root()},
        {"XDG_RUNTIME_DIR", home.root()}};
    struct Case {
        std::vector<std::string> arguments;
        std::string display;
        int status;
        std::string stderrPattern;
        std::string wayland;
    };
    const std::vector<Case> cases = {
        {{}, "", 1, "brintle-control: no display found: run with --headless, or set DISPLAY\n"},
        {{}, ":97531", 1, "brintle-control: no display found: nothing answers on DISPLAY=:97531.*\n"},
        {{}, "", 1, "brintle-control: no display found: nothing answers on WAYLAND_DISPLAY=wayland-97531.*\n", "wayland-97531"},
        {{"--version"}, "", 0, ""},
        {{"--help"}, "", 0, ""},
        {{"--duration", "-3"}, "", 2, "brintle-control: .*--duration.*\n"},
    };
    for (const auto& c : cases) {
        auto environment = noDisplay;
        environment["DISPLAY"] = c.display;
        environment["WAYLAND_DISPLAY"] = c.wayland;
        std::vector<std::string> arguments{BRINTLE_CONTROL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess program(arguments, environment, errors);
        while (program.readLine()) {}
        EXPECT_EQ(program.wait(), c.status) << testing::PrintToString(c.arguments);
        EXPECT_THAT(TemporaryHome::readFile(errors), testing::MatchesRegex(c.stderrPattern))
            << testing::PrintToString(c.arguments);
    }
}

// For this run only: a headless run at level 3 traces its commands, and the
// stored level is left as it was.
TEST(CommandLineTest, LogLevelHoldsForThisRunOnly) {
    TemporaryHome home;
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 0})");
    const std::string errors = (home.root() / "stderr").string();
    ChildProcess program({BRINTLE_CONTROL_PATH, "--headless", "--simulate", "--log-level", "3"}, {{"HOME", home.root()}},
                         errors);
    // Connected: the probe was sent.
    for (auto line = program.readLine(); line && line->find(R"("event":"connected")") == std::string::npos;
         line = program.readLine()) {
    }
    program.signal(SIGTERM);
    while (program.readLine()) {}
    EXPECT_EQ(program.wait(), 0);
    EXPECT_THAT(TemporaryHome::readFile(errors), testing::HasSubstr("-[BNSerialControl sendCommand:]"));
    EXPECT_THAT(TemporaryHome::readFile(home.settingsFile()), testing::HasSubstr(R"("loggingLevel": 0)"));
}

}  // namespace
