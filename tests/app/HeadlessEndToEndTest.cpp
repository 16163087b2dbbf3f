// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/RigctldConnection.h"
#include "support/RigctldProcess.h"
#include "support/TemporaryHome.h"
#include "support/WsjtxPeer.h"

using Json = nlohmann::json;

namespace {

// brintle-control --headless against brintle-meter-sim, each a process of
// its own, with the settings and the log in a temporary home.
class HeadlessEndToEndTest : public ::testing::Test {
protected:
    // Blocks until the simulator has printed its first line, so that a control started afterwards
    // finds the simulator already up. The ASSERT leaves just this helper when it fails; the
    // calling test goes on. The options come after the link and the transcript, whose paths stay
    // the same from call to call, so a simulator started again is reached under the same port
    // name.
    void startMeter(std::vector<std::string> options = {}) {
        std::vector<std::string> arguments{BRINTLE_METER_SIM_PATH, "--link", port(), "--transcript", transcript()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        meter = std::make_unique<ChildProcess>(arguments);
        ASSERT_TRUE(meter->readLine().has_value()) << "the simulator printed no terminal path";
    }
    // Its standard error goes to `stderrPath`.
    std::unique_ptr<ChildProcess> startControl(std::vector<std::string> options,
                                               const std::string& stderrPath = "/dev/null") {
        std::vector<std::string> arguments{BRINTLE_CONTROL_PATH, "--headless"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // Two controls started by one test share this home, and so the settings and the log. That
        // is why a second one that must get as far as a port is given a profile of its own.
        return std::make_unique<ChildProcess>(arguments,
                                              std::map<std::string, std::string>{{"HOME", home.root()},
                                                                                 {"XDG_CONFIG_HOME", home.configHome()},
                                                                                 {"XDG_STATE_HOME", home.stateHome()},
                                                                                 {"LC_ALL", "C.UTF-8"}},
                                              stderrPath);
    }
    // Every snapshot the run printed, until it quit.
    std::vector<Json> snapshots(ChildProcess& control) {
        // Returns when the output ends, so the run must stop by itself: nothing here signals it,
        // and without a `--duration` the loop would go on reading. The exit status is taken after
        // the last line, and a line that is not JSON makes the parser throw, which fails the test.
        std::vector<Json> lines;
        while (auto line = control.readLine()) lines.push_back(Json::parse(*line));
        EXPECT_EQ(control.wait(), 0);
        return lines;
    }
    // The temporary process handle lives to the end of the full expression, that is, until
    // snapshots() has read everything and waited.
    std::vector<Json> run(std::vector<std::string> options) { return snapshots(*startControl(std::move(options))); }
    // Every snapshot until one shows what the test waits for, and those
    // printed while quitting on SIGTERM (unless told not to quit); the exit
    // status is left to the caller.
    static std::vector<Json> snapshotsUntil(ChildProcess& control, const std::function<bool(const Json&)>& awaited,
                                            bool thenQuit = true) {
        // Also ends when the output does, whether or not the awaited line came, so the tests look
        // into the returned lines for it. After a quit the last element may be a line printed
        // while quitting rather than the awaited one.
        std::vector<Json> lines;
        while (auto line = control.readLine()) {
            lines.push_back(Json::parse(*line));
            if (awaited(lines.back())) break;
        }
        // The program is left running with its output open, so a later call on the same process
        // carries on after the awaited line. This lets one test follow a meter through its loss
        // and its return.
        if (!thenQuit) return lines;
        control.signal(SIGTERM);
        while (auto line = control.readLine()) lines.push_back(Json::parse(*line));
        return lines;
    }
    std::vector<Json> runUntil(std::vector<std::string> options, const std::function<bool(const Json&)>& awaited) {
        auto control = startControl(std::move(options));
        auto lines = snapshotsUntil(*control, awaited);
        EXPECT_EQ(control->wait(), 0);
        return lines;
    }
    static std::function<bool(const Json&)> event(const std::string& name) {
        // The name is captured by value because the predicate outlives the string it was made
        // from.
        return [name](const Json& line) { return line["event"] == name; };
    }
    // A finished poll cycle: the readings are in.
    static bool pollCycle(const Json& line) { return line["event"] == "reply" && line["forwardValue"] > 0.0; }
    // Read anew from the disk at each call. What a run stores at quit is there once its process
    // has been waited for.
    Json settings() { return Json::parse(TemporaryHome::readFile(home.settingsFile())); }
    // Joins the transcript's lines without their ends: a file holding V, X and 0 on three lines
    // gives "VX0". It can be called while the meter is still being polled, and then gives the
    // commands written so far.
    std::string commandsReceived() {
        std::string commands;
        std::ifstream in(transcript());
        for (std::string line; std::getline(in, line);) commands += line;
        return commands;
    }
    std::string port() const { return (home.root() / "meter").string(); }
    std::string transcript() const { return (home.root() / "transcript").string(); }

    // Declared before the meter, and so destroyed after it: the simulator's link and transcript
    // lie in this directory.
    TemporaryHome home;
    std::unique_ptr<ChildProcess> meter;
};

// A line pairs the forward and reverse readings of one poll cycle, never a
// new forward reading with the old (or the initial 0) reverse one.
TEST_F(HeadlessEndToEndTest, EveryLinePairsTheReadingsOfOneCycle) {
    // The SWR is (1 + r) / (1 - r), with r the square root of reverse over forward. For 18 and 60,
    // r is 0.548 and the SWR 3.42, shown as 3.4. With the reverse reading still at 0 it would be
    // 1.0, which is the mark of a mispaired line looked for below.
    startMeter({"--forward", "60", "--reverse", "18"});
    for (const std::string format : {"json", "text"}) {
        auto control = startControl({"--port", port(), "--format", format});
        std::vector<std::string> lines;
        while (auto line = control->readLine()) {
            lines.push_back(*line);
            // Quit once the first cycle has been shown (the version follows it).
            if (lines.size() >= 20) break;
            // The version is not a string until the meter has told it, and a missing key gives
            // null here, so both cases keep the loop reading.
            if (format == "json" && Json::parse(*line).value("version", Json()).is_string()) break;
            if (format == "text" && line->find("SWR 3.4") != std::string::npos) break;
        }
        control->signal(SIGTERM);
        // What is printed while quitting is read and dropped, so the last element of `lines` stays
        // the line that ended the loop above.
        while (control->readLine()) {}
        EXPECT_EQ(control->wait(), 0);
        ASSERT_GE(lines.size(), 3u) << format;
        for (const auto& line : lines) {
            EXPECT_THAT(line, testing::Not(testing::HasSubstr(format == "json" ? "\"swrLabel\":\"1.0\"" : "SWR 1.0")))
                << format << ": a new forward reading with the initial reverse one";
        }
        EXPECT_THAT(lines.back(), testing::HasSubstr(format == "json" ? "\"swrLabel\":\"3.4\"" : "SWR 3.4")) << format;
    }
}

TEST_F(HeadlessEndToEndTest, ConnectsWithTheMetersConversationAndShowsItsValues) {
    startMeter({"--forward", "7", "--reverse", "0.5", "--firmware", "2.0b"});
    const auto lines = run({"--port", port(), "--duration", "1.0"});
    // The first V is the probe and the second the version request that follows the first poll; F
    // and R ask for the two readings. Just the beginning is compared, since the number of polls
    // after it depends on the timing of the run.
    EXPECT_THAT(commandsReceived(), testing::StartsWith("VX0BCFRBCVFRBC"));

    ASSERT_GE(lines.size(), 3u);
    // One line per change: a reply line always differs from the line before.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Copies, because the time and the event are erased from them: the time differs from line
        // to line and would hide a repeated state. The originals are still needed below.
        Json previous = lines[i - 1], current = lines[i];
        for (Json* line : {&previous, &current}) line->erase("time"), line->erase("event");
        // Other events may repeat the state of the line before, so the rule is checked on replies
        // alone.
        if (lines[i]["event"] == "reply") {
            EXPECT_NE(previous, current) << "line " << i;
        }
        EXPECT_THAT(lines[i]["time"].get<std::string>(),
                    testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9][0-9][0-9]Z"));
    }
    EXPECT_EQ(lines.front()["event"], "scanning");
    EXPECT_EQ(lines.front()["connectedImage"], "Scanning");
    EXPECT_EQ(lines[1]["event"], "connected");
    // With 7 W forward and 0.5 W reverse, r is the square root of 0.0714, or 0.267, and the SWR is
    // 1.267 / 0.733 = 1.73, shown as 1.7. The middle label is half of the full scale of 14 W,
    // which here equals the reading itself.
    const Json& last = lines.back();
    EXPECT_EQ(last["event"], "reply");
    EXPECT_EQ(last["forwardValue"], 7.0);
    EXPECT_EQ(last["forwardValueLabel"], "7.00 W");
    EXPECT_EQ(last["reverseValue"], 0.5);
    EXPECT_EQ(last["forwardMaxValue"], 14.0);
    EXPECT_EQ(last["reverseMaxValue"], 14.0) << "the reverse scale follows the forward full scale";
    EXPECT_EQ(last["forwardMidLabel"], "7.00 W");
    EXPECT_EQ(last["swrLabel"], "1.7");
    EXPECT_EQ(last["version"], "2.0b");
    EXPECT_EQ(last["ledDecayRate"], 1);
    EXPECT_EQ(last["rangeDropRate"], 1);
    EXPECT_EQ(last["isConnected"], true);
    EXPECT_EQ(last["connectedImage"], "Connected");
    EXPECT_EQ(last["serialPort"], port());
    EXPECT_EQ(settings()["kSerialPort"], port()) << "the port is stored at quit";
}

TEST_F(HeadlessEndToEndTest, ASilentMeterEndsDisconnectedWithNoPort) {
    // One answer is enough for the probe to succeed, so the port counts as a meter's before the
    // silence begins.
    startMeter({"--silent-after", "1"});
    // Lost 3 s after the first poll; its port is tried again a second later.
    const auto lines = run({"--port", port(), "--duration", "3.5"});
    ASSERT_FALSE(lines.empty());
    // The run ends at 3.5 s, after the loss at about 3 s and before the next try at about 4 s. A
    // longer run could end on a line of the new scan instead.
    const Json& last = lines.back();
    EXPECT_EQ(last["event"], "disconnected");
    EXPECT_EQ(last["serialPort"], "");
    EXPECT_EQ(last["isConnected"], false);
    EXPECT_EQ(last["connectedImage"], "Disconnected");
    EXPECT_EQ(settings()["kSerialPort"], port()) << "a meter that answered once is probed at the next start";
}

// A port reached through a name that is not UTF-8 works; at quit it is not
// remembered (the settings file holds only UTF-8 text), with one line that
// says so, and the run ends normally.
TEST_F(HeadlessEndToEndTest, APortNamedInBytesThatAreNotUtf8WorksAndQuitsCleanly) {
    startMeter();
    // The byte 0xFF occurs nowhere in valid UTF-8. The symbolic link gives the simulator's port a
    // second name, so the meter answers under it as usual.
    const std::string oddName = port() + "\xff";
    ASSERT_EQ(::symlink(port().c_str(), oddName.c_str()), 0);
    // A port remembered beforehand shows that the quit leaves the old entry in place, rather than
    // emptying it or storing a changed name.
    TemporaryHome::writeFile(home.settingsFile(), R"({"kSerialPort": "/dev/ttyUSB7"})");
    const auto errors = home.root() / "stderr";
    auto control = startControl({"--port", oddName}, errors);
    const auto lines = snapshotsUntil(*control, event("connected"));
    EXPECT_EQ(control->wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["isConnected"], true);
    // The odd byte appears as U+FFFD, the replacement character. JSON text must be UTF-8, and the
    // parser would have thrown on the raw byte.
    EXPECT_EQ(lines.back()["serialPort"], port() + "\uFFFD");
    EXPECT_EQ(settings()["kSerialPort"], "/dev/ttyUSB7");
    EXPECT_THAT(TemporaryHome::readFile(errors),
                testing::HasSubstr("not remembering " + port() + "\uFFFD for the next start"));
}

// Two programs on one port would steal each other's replies: the second is
// refused with one line naming the first, before it sends a command.
TEST_F(HeadlessEndToEndTest, ASecondProgramOnTheSamePortIsRefusedAndTheFirstKeepsPolling) {
    startMeter({"--moving"});  // so that each poll prints a line
    auto first = startControl({"--port", port()});
    // Stops at the connected line, or at the end of the output if the program ends early.
    for (auto line = first->readLine(); line && Json::parse(*line)["event"] != "connected"; line = first->readLine()) {}
    // Counts the V commands the meter has received from whichever program sent them; this is how a
    // probe by the second program would show.
    const auto versionRequests = [this] {
        const std::string commands = commandsReceived();
        return std::count(commands.begin(), commands.end(), 'V');
    };
    while (versionRequests() < 2) first->readLine();  // the probe, and the version asked after the first poll

    const auto errors = home.root() / "stderr";
    // A profile of its own, so that the port, not the profile, is what is in use.
    auto second = startControl({"--port", port(), "--duration", "0.5", "--profile", "second"}, errors);
    while (second->readLine()) {}
    EXPECT_EQ(second->wait(), 1) << "no meter answered the second";
    // The process number in the message must be that of the first program, not just of some holder
    // of the port.
    EXPECT_THAT(TemporaryHome::readFile(errors),
                testing::HasSubstr(port() + " is in use by another program (PID " + std::to_string(first->pid()) + ")"));

    // Taken after the second program has ended. Lines of the first may have waited in the pipe
    // meanwhile, so reading eight replies alone would not prove that it still polls; the
    // transcript must have grown as well.
    const std::size_t heardBefore = commandsReceived().size();
    for (int replies = 0; replies < 8;) {
        const auto line = first->readLine();
        ASSERT_TRUE(line.has_value()) << "the first stopped";
        EXPECT_EQ(Json::parse(*line)["isConnected"], true);
        if (Json::parse(*line)["event"] == "reply") ++replies;
    }
    EXPECT_GT(commandsReceived().size(), heardBefore) << "the first stopped polling";
    // Both requests are the first program's own, counted before the second was started. A third
    // would mean that the second had reached the meter.
    EXPECT_EQ(versionRequests(), 2) << "the second probed the meter";
    first->signal(SIGTERM);
    while (first->readLine()) {}
    EXPECT_EQ(first->wait(), 0);
}

// One request on a blocking socket to the program's web server; the whole answer.
std::string httpGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Asking the server to close the connection is what ends the reading loop below: recv()
        // then returns 0 after the last byte. On a connection kept open the loop would sit until
        // the receive limit.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // A server that accepts but does not answer makes recv() fail after 10 s, and whatever
        // came before is returned, so the test fails instead of hanging.
        timeval limit{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

TEST_F(HeadlessEndToEndTest, ServesTheStateOnTheWebAndASecondOnTheSameWebPortEndsWithOneLine) {
    startMeter({"--forward", "60", "--reverse", "2.4"});
    const int webPort = freePort();
    const std::string listen = "127.0.0.1:" + std::to_string(webPort);
    auto first = startControl({"--port", port(), "--http", listen});
    // Waits for the reading itself, not merely for the connection, so that the state asked for
    // over HTTP already holds the 60 W.
    for (auto line = first->readLine(); line && Json::parse(*line)["forwardValue"] != 60.0; line = first->readLine()) {}
    const std::string answer = httpGet(webPort, "/api/state");
    ASSERT_THAT(answer, testing::StartsWith("HTTP/1.1 200"));
    // The body begins after the blank line that ends the headers; the 4 skips its two line ends.
    const Json state = Json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(state["forwardValue"], 60.0);
    EXPECT_EQ(state["serialPort"], port());

    const auto errors = home.root() / "stderr";
    // With the simulator and another profile, neither the meter's port nor the settings can be in
    // conflict, and the web port is what is left to stop the start.
    auto second = startControl({"--simulate", "--profile", "second", "--http", listen}, errors);
    while (second->readLine()) {}
    // Status 2 is also expected below when the WSJT-X or the amplifier port is taken; a run in
    // which no meter answered ends with 1.
    EXPECT_EQ(second->wait(), 2);
    EXPECT_EQ(TemporaryHome::readFile(errors),
              "brintle-control: cannot listen on " + listen +
                  ": Address already in use (another program, or another brintle-control, has that port)\n");
    first->signal(SIGTERM);
    while (first->readLine()) {}
    EXPECT_EQ(first->wait(), 0);
}

// A hand-edited wsjtxId that names no instance (a list) ends the start with
// one line, and the settings file is left as it was.
TEST_F(HeadlessEndToEndTest, AWsjtxIdThatIsNoTextIsOneLineAndExit1) {
    // The text is kept to be compared as it stands at the end, so that even a rewrite with the
    // same meaning but other spacing would be noticed. The name hides the fixture's settings()
    // within this test.
    const std::string settings = R"({"wsjtxId": ["WSJT-X"]})";
    TemporaryHome::writeFile(home.settingsFile(), settings);
    const auto errors = home.root() / "stderr";
    // The duration bounds the run should the setting be accepted after all; the test would then
    // fail on the status or the message instead of waiting.
    auto control = startControl({"--simulate", "--wsjtx", "127.0.0.1:" + std::to_string(freePort()), "--duration", "1"},
                                errors.string());
    while (control->readLine()) {}
    EXPECT_EQ(control->wait(), 1);
    EXPECT_EQ(TemporaryHome::readFile(errors),
              "brintle-control: the setting wsjtxId must be a text: the id WSJT-X sends (\"WSJT-X\")\n");
    EXPECT_EQ(TemporaryHome::readFile(home.settingsFile()), settings);
}

TEST_F(HeadlessEndToEndTest, TheStoredPortIsProbedAtTheNextStart) {
    startMeter();
    // A whole cycle, so that the connection's "X" was surely sent.
    runUntil({"--port", port()}, pollCycle);
    // No port is given, so the one stored when the run before quit is the one to be probed. Both
    // runs talk to the same simulator, whose transcript goes on growing.
    const auto lines = runUntil({}, pollCycle);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "scanning");
    EXPECT_EQ(lines[1]["event"], "connected");
    EXPECT_EQ(lines[1]["serialPort"], port());
    const std::string commands = commandsReceived();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 'X'), 2) << "one connection a run";
}

// The meter's program ends and starts again on the same link (as a
// pseudo-terminal, rfcomm or socat link does), with no udev to tell of it:
// the link is looked at again and the meter is back, polled as before.
TEST_F(HeadlessEndToEndTest, AMeterWhosePortVanishedIsFoundAgainWhenItIsBackWithoutUdev) {
    for (const int ending : {SIGKILL, SIGTERM}) {  // the link left pointing nowhere, or removed
        SCOPED_TRACE(::strsignal(ending));
        startMeter();
        auto control = startControl({"--port", port()});
        // Waits for a full cycle and keeps the program running: the loss and the return must be
        // seen by this same process.
        snapshotsUntil(*control, pollCycle, false);
        meter->signal(ending);
        // The simulator is gone for certain before its replacement is started on the same link.
        meter->wait();
        const auto lost = snapshotsUntil(*control, event("disconnected"), false);
        ASSERT_FALSE(lost.empty());
        EXPECT_THAT(lost.back()["reason"].get<std::string>(), testing::HasSubstr("Looking for it on " + port() + " again in 1 s"));
        startMeter();
        // These lines start after the loss, so a connected line among them can only be the new
        // connection, not the first one.
        const auto back = snapshotsUntil(*control, pollCycle);
        EXPECT_EQ(control->wait(), 0);
        ASSERT_FALSE(back.empty());
        const auto connected = std::find_if(back.begin(), back.end(), event("connected"));
        ASSERT_NE(connected, back.end()) << "not found again";
        EXPECT_EQ((*connected)["serialPort"], port());
        EXPECT_GT(back.back()["forwardValue"], 0.0) << "not polled again";
    }
}

TEST_F(HeadlessEndToEndTest, QuitsCleanlyOnSigtermAndStoresThePort) {
    startMeter();
    auto control = startControl({"--port", port()});
    // Quits at the connected line without waiting for a reading: an answered probe is enough for
    // the port to be stored.
    for (auto line = control->readLine(); line; line = control->readLine()) {
        if (Json::parse(*line)["event"] == "connected") break;
    }
    control->signal(SIGTERM);
    while (control->readLine()) {}
    EXPECT_EQ(control->wait(), 0);
    EXPECT_EQ(settings()["kSerialPort"], port());
}

// A reader that closes its end (`| head -n 2`) is said once in the log: a
// program that serves nothing else quits through the quit path (the port
// stored); one that records goes on recording. Neither dies of SIGPIPE.
TEST_F(HeadlessEndToEndTest, AClosedStandardOutputIsSaidOnceAndTheProgramQuitsOrRunsOn) {
    // Each case gives the options added to the port, and the end of the sentence expected in the
    // log.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* said;
    };
    const auto csv = home.root() / "station.csv";
    const Case cases[] = {
        {"nothing else to do", {"--duration", "30"}, "closed by its reader, and nothing else is served: quitting"},
        {"recording", {"--duration", "3", "--record", csv.string()}, "closed by its reader: its lines are dropped"},
    };
    startMeter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's own options follow the port; its name also gives the error file a name, so
        // the two runs do not share one.
        std::vector<std::string> options{"--port", port()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto errors = home.root() / (std::string(c.name) + ".err");
        auto control = startControl(options, errors.string());
        // Two lines are taken first, so that the output has been in use before its reader goes
        // away.
        for (int lines = 0; lines < 2; ++lines) ASSERT_TRUE(control->readLine());
        control->closeOutput();
        EXPECT_EQ(control->wait(), 0) << "141 is the end by SIGPIPE";
        const auto said = TemporaryHome::readFile(errors);
        // One line end in the whole error output means that the closing was reported once, not
        // again for later lines.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_THAT(said, testing::HasSubstr(std::string("standard output was ") + c.said)) << said;
        EXPECT_EQ(settings()["kSerialPort"], port()) << "the quit path did not run";
    }
    // Just the second case records. Its 3 s hold about 12 polls at the interval of 0.25 s; 8 line
    // ends, the header's included, leave room for a slow start but are too many for a recording
    // that stopped when the output closed.
    const auto recorded = TemporaryHome::readFile(csv);
    EXPECT_GE(std::count(recorded.begin(), recorded.end(), '\n'), 8) << "the recording stopped with the output: " << recorded;
}

// A reader that stops reading (a paused terminal, a stuck filter) never
// holds the polling, the recording or the quit: the lines wait, and at the
// end those never taken are counted in the log.
TEST_F(HeadlessEndToEndTest, AnUnreadStandardOutputHoldsNeitherThePollingNorTheQuit) {
    const auto csv = home.root() / "station.csv";
    const auto errors = home.root() / "unread.err";
    startMeter();
    auto control = startControl({"--port", port(), "--duration", "4", "--record", csv.string()}, errors.string());
    // Nothing in this test reads the output. The small limit makes the lines back up within the 4
    // s of the run, so that some are left over to be counted at the end.
    control->limitUnreadOutput(4096);
    EXPECT_EQ(control->wait(), 0);
    const auto recorded = TemporaryHome::readFile(csv);
    // 4 s at 0.25 s are about 16 polls, so 12 line ends allow for the start and still show that
    // polling and recording went on past the point where the output filled up.
    EXPECT_GE(std::count(recorded.begin(), recorded.end(), '\n'), 12) << "the polls stopped with the output: " << recorded;
    EXPECT_THAT(TemporaryHome::readFile(errors), testing::HasSubstr("lines unwritten: standard output was not being read"));
}

TEST_F(HeadlessEndToEndTest, WritesTheLogFileInItsLineFormatAtLevelThree) {
    // The level has to be in the settings file before the program starts. No update interval is
    // set, so the 0.25 s looked for in the log is the default.
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 3})");
    startMeter();
    runUntil({"--port", port()}, pollCycle);
    std::ifstream log(home.logFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 10u);
    // The whole line must match: a bracketed class and method, a number, then the text. The
    // classes are listed by name, so a further class that logs during this run has to be added
    // here.
    const std::regex format(R"(-\[(BNSerialControl|BNResponseHandler|BNDisplayModel|BNReconnection|BNBandRecorder) [A-Za-z_]+:?\]:[0-9]+ - .*)");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNDisplayModel updateIntervalValue\]:[0-9]+ - set update interval to 0\.25)")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNSerialControl sendCommand:\]:[0-9]+ - sending V to )" + port())));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(
                           R"(-\[BNResponseHandler parseResponse:\]:[0-9]+ - handling F0100;)")));
}

// A port named on the command line is probed first and alone, whatever was
// remembered, and replaces the remembered port only once it has answered.
TEST_F(HeadlessEndToEndTest, ANamedPortWinsOverTheRememberedOne) {
    // Three simulators run side by side here, each with its own link and transcript, so the
    // fixture's single meter and its paths are not used.
    struct Meter {
        std::unique_ptr<ChildProcess> process;
        std::string port, transcript;
    };
    auto start = [this](const std::string& name, std::vector<std::string> options) {
        Meter m{nullptr, (home.root() / name).string(), (home.root() / (name + ".transcript")).string()};
        std::vector<std::string> arguments{BRINTLE_METER_SIM_PATH, "--link", m.port, "--transcript", m.transcript};
        arguments.insert(arguments.end(), options.begin(), options.end());
        m.process = std::make_unique<ChildProcess>(arguments);
        // An EXPECT, since an ASSERT returns without a value and cannot stand in a function that
        // returns a Meter.
        EXPECT_TRUE(m.process->readLine().has_value());
        return m;
    };
    const Meter named = start("named", {});
    const Meter answering = start("answering", {});
    // With 0 it does not answer even the probe, yet its transcript records the V. This tells a
    // port that was tried in vain from one that was not tried.
    const Meter silent = start("silent", {"--silent-after", "0"});
    // A path at which nothing is ever created: a port that cannot be opened.
    const std::string gone = (home.root() / "gone").string();
    auto heard = [](const Meter& m) { return TemporaryHome::readFile(m.transcript); };

    struct Case {
        std::string remembered;   // "" for none
        std::optional<std::string> portOption;
        std::string firstToHearV;  // "" for neither
        std::string storedAtQuit;
    };
    // The rows pair what is remembered (nothing, a missing port, a silent one, an answering one)
    // with no named port, then with one that answers. In the row with `answering` remembered and
    // `named` on the command line, `answering` must hear nothing although it would have replied,
    // and `named` is stored.
    const std::vector<Case> cases = {
        {"", std::nullopt, "", ""},
        {gone, std::nullopt, "", gone},
        {silent.port, std::nullopt, silent.port, silent.port},
        {answering.port, std::nullopt, answering.port, answering.port},
        {"", named.port, named.port, named.port},
        {gone, named.port, named.port, named.port},
        {silent.port, named.port, named.port, named.port},
        {answering.port, named.port, named.port, named.port},
        {answering.port, gone, "", answering.port},  // a named port that never answers leaves the remembered one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("remembered '" + c.remembered + "', --port '" + c.portOption.value_or("") + "'");
        // The simulators run on through the cases, so their transcripts are emptied to leave just
        // what this run sends.
        for (const Meter* m : {&named, &answering, &silent}) TemporaryHome::writeFile(m->transcript, "");
        TemporaryHome::writeFile(home.settingsFile(),
                                 c.remembered.empty() ? "{}" : Json{{"kSerialPort", c.remembered}}.dump());
        std::vector<std::string> options{"--duration", "0.5"};
        if (c.portOption) options.insert(options.end(), {"--port", *c.portOption});
        auto control = startControl(options);
        while (control->readLine()) {}
        // The status is not compared, because it differs between the rows: in some of them no
        // meter answers.
        control->wait();
        for (const Meter* m : {&named, &answering, &silent}) {
            // The expected meter must have heard V first, and the other two nothing at all, which
            // proves both the choice and that no further port was tried.
            if (m->port == c.firstToHearV) {
                EXPECT_THAT(heard(*m), testing::StartsWith("V\n")) << m->port;
            } else {
                EXPECT_EQ(heard(*m), "") << m->port << " was probed";
            }
        }
        const Json stored = settings();
        if (c.storedAtQuit.empty()) {
            // Nothing named or remembered: the system's own ports were scanned.
            for (const Meter* m : {&named, &answering, &silent}) EXPECT_NE(stored.value("kSerialPort", ""), m->port);
        } else {
            EXPECT_EQ(stored.value("kSerialPort", ""), c.storedAtQuit);
        }
    }
}

TEST_F(HeadlessEndToEndTest, TheExitStatusTellsWhetherAMeterAnswered) {
    startMeter();
    runUntil({"--port", port()}, event("connected"));  // and exits with 0
    // Losing or not finding the port does not end the program; it is stopped by SIGTERM after the
    // disconnected line, and its status still says that no meter answered.
    auto none = startControl({"--port", (home.root() / "gone").string()});
    const auto lines = snapshotsUntil(*none, event("disconnected"));
    EXPECT_EQ(none->wait(), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"], "disconnected");
    EXPECT_THAT(lines.back()["reason"].get<std::string>(), testing::HasSubstr("gone"));
}

TEST_F(HeadlessEndToEndTest, TextFormatPrintsOneLinePerChangeForPeople) {
    startMeter({"--forward", "7", "--reverse", "0.5"});
    auto control = startControl({"--port", port(), "--format", "text"});
    std::vector<std::string> lines;
    while (auto line = control->readLine()) {
        lines.push_back(*line);
        // The same powers as in the JSON test above, 7 W and 0.5 W, and so the same SWR of 1.7.
        // Until the reverse reading is in, this text cannot appear.
        if (line->find("SWR 1.7") != std::string::npos) break;
    }
    control->signal(SIGTERM);
    while (auto line = control->readLine()) lines.push_back(*line);
    EXPECT_EQ(control->wait(), 0);
    ASSERT_FALSE(lines.empty());
    // The pattern must cover the whole line. It ends in the name of the link the fixture gives the
    // simulator, whatever the temporary directory is called.
    EXPECT_THAT(lines.back(), testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]  FWD 7.00 W  REV 0.50 W  SWR 1.7  "
                                                    "connected .*/meter"));
}

TEST_F(HeadlessEndToEndTest, AHighSwrRaisesTheAlarmWithAnEventLine) {
    // For 40 W back out of 100 W, r is 0.632 and the SWR about 4.4.
    startMeter({"--forward", "100", "--reverse", "40"});
    const auto lines = run({"--port", port(), "--duration", "1.5"});
    // The alarm has a line of its own somewhere in the run, with replies after it, so it is
    // searched for rather than expected last.
    const auto alarm = std::find_if(lines.begin(), lines.end(), [](const Json& l) { return l["event"] == "alarm"; });
    ASSERT_NE(alarm, lines.end());
    EXPECT_EQ((*alarm)["alarm"], true);
    EXPECT_EQ(lines.back()["peakForwardValue"], 100.0);
    EXPECT_EQ(lines.back()["peakReverseValue"], 40.0);
}

// Killed in the middle of a recording, the file holds only whole lines.
TEST_F(HeadlessEndToEndTest, ARecordingKilledMidRunHoldsOnlyWholeLines) {
    const auto csv = home.root() / "station.csv";
    auto control = startControl({"--simulate", "--record", csv.string()});
    // Reads up to 20 lines so that some cycles are on record before the kill.
    for (int i = 0; i < 20 && control->readLine(); ++i) {}
    // SIGKILL cannot be caught, so no closing code runs: the file holds what had been handed to
    // the system by then.
    control->signal(SIGKILL);
    EXPECT_EQ(control->wait(), 128 + SIGKILL);
    const std::string text = TemporaryHome::readFile(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto commas = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
    // The header's commas are the measure for the rows: a line cut short would have fewer.
    const auto header = commas(text.substr(0, text.find("\r\n")));
    EXPECT_GE(header, 7);
    std::size_t lines = 0;
    // Steps from one CRLF to the next. A remainder without a line end would not be visited here;
    // the check of the last character above is what rules it out.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++lines) {
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(commas(line), header) << line;
    }
    // The header is counted too, so at least two rows of readings are required.
    EXPECT_GE(lines, 3u);
}

TEST_F(HeadlessEndToEndTest, TryingTheSimulatorLeavesTheRememberedPortAlone) {
    // The run below connects and quits in the usual way, which with a named port would replace
    // this entry; here it must survive.
    TemporaryHome::writeFile(home.settingsFile(), R"({"kSerialPort": "/dev/ttyUSB7"})");
    const auto lines = runUntil({"--simulate"}, event("connected"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["isConnected"], true);
    EXPECT_NE(lines.back()["serialPort"], "/dev/ttyUSB7");
    EXPECT_EQ(settings()["kSerialPort"], "/dev/ttyUSB7");
}

TEST_F(HeadlessEndToEndTest, TheRadiosFrequencyBandAndPttFollowRigctldInTheLinesAndTheRecording) {
    if (!RigctldProcess::isInstalled()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
    const int rigPort = freePort();
    RigctldProcess rigctld(rigPort);
    ASSERT_TRUE(rigctld.isRunning());
    RigctldConnection operatorSide(rigPort);
    // The radio is tuned before the program starts, so its first known frequency is this one.
    // "RPRT 0" is Hamlib's reply for success.
    ASSERT_EQ(operatorSide.ask("F 7074000"), "RPRT 0");
    startMeter();
    const auto csv = home.root() / "radio.csv";
    auto control = startControl({"--port", port(), "--rigctld", ":" + std::to_string(rigPort), "--record", csv.string()});
    // Makes a predicate for one frequency together with its band, so a line that shows the new
    // frequency with the old band does not match.
    const auto on = [](std::int64_t hertz, const char* band) {
        return [hertz, band](const Json& line) { return line["frequency"] == hertz && line["band"] == band; };
    };
    std::vector<Json> lines;
    while (auto line = control->readLine()) {
        lines.push_back(Json::parse(*line));
        if (on(7'074'000, "40m")(lines.back()) && lines.back()["transmitting"] == false) break;
    }
    ASSERT_TRUE(on(7'074'000, "40m")(lines.back()) && lines.back()["transmitting"] == false) << lines.back().dump();
    EXPECT_EQ(lines.front()["frequency"], nullptr) << "unknown before rigctld answers";

    ASSERT_EQ(operatorSide.ask("F 14074000"), "RPRT 0");
    ASSERT_EQ(operatorSide.ask("T 1"), "RPRT 0");
    // Frequency and transmit state were changed by two commands, and a line may show the first
    // without the second. Waiting for both in one line passes over such steps.
    const auto rest = snapshotsUntil(*control, [&](const Json& line) {
        return on(14'074'000, "20m")(line) && line["transmitting"] == true;
    });
    EXPECT_EQ(control->wait(), 0);
    const auto& last = rest.back();
    EXPECT_TRUE(on(14'074'000, "20m")(last) && last["transmitting"] == true) << last.dump();
    const std::string recorded = TemporaryHome::readFile(csv);
    // The radio's columns come last in a row: hertz, band, then 0 or 1 for transmitting, before
    // the CRLF.
    EXPECT_THAT(recorded, testing::HasSubstr(",7074000,40m,0\r\n"));
    EXPECT_THAT(recorded, testing::HasSubstr(",14074000,20m,1\r\n"));
}

// WSJT-X's status reaches the line; the trip (the simulated meter's SWR of
// 1.5, after the grace) sends Halt Tx back to the instance where it sends from.
TEST_F(HeadlessEndToEndTest, WsjtxGivesTheFrequencyAndATripHaltsIt) {
    // Both thresholds lie below the simulated SWR, so the trip comes without any change in the
    // readings.
    TemporaryHome::writeFile(home.settingsFile(), R"({"stationTripThreshold": 1.2, "stationTripHardThreshold": 1.2})");
    const int wsjtxPort = freePort();
    wsjtx::Peer wsjtx;
    auto control = startControl({"--simulate", "--wsjtx", std::to_string(wsjtxPort)});
    std::optional<wsjtx::HaltTx> halt;
    std::vector<Json> lines;
    while (auto line = control->readLine()) {
        lines.push_back(Json::parse(*line));
        if (const auto datagram = wsjtx.received()) halt = wsjtx::readHaltTx(*datagram);
        if (halt) break;
        // One status goes out for each line printed until the halt arrives, so the program keeps
        // hearing from the instance, and a datagram sent before it listened does no harm.
        wsjtx.send(wsjtx::status("WSJT-X - IC-705", 10'136'000, true), wsjtxPort);
    }
    ASSERT_TRUE(halt) << "no Halt Tx came back";
    EXPECT_EQ(halt->id, "WSJT-X - IC-705");
    // False asks WSJT-X to stop transmitting at once; true would let the transmission under way
    // finish and merely switch off automatic sending.
    EXPECT_FALSE(halt->autoOnly);
    // The line that first showed the radio's state may be followed by others, so the whole run is
    // searched.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Json& line) {
        return line["frequency"] == 10'136'000 && line["band"] == "30m" && line["transmitting"] == true;
    })) << lines.back().dump();
    control->signal(SIGTERM);
    while (control->readLine()) {}
    EXPECT_EQ(control->wait(), 0);
}

TEST_F(HeadlessEndToEndTest, AWsjtxPortAnotherProgramHoldsEndsTheStart) {
    const int wsjtxPort = freePort();
    // Binding is enough to hold a UDP port. The socket stays open until the program has ended,
    // since closing it earlier would free the port.
    const auto holder = [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(wsjtxPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }();
    const auto errors = home.root() / "stderr";
    auto control = startControl({"--simulate", "--wsjtx", std::to_string(wsjtxPort)}, errors);
    while (control->readLine()) {}
    EXPECT_EQ(control->wait(), 2);
    EXPECT_EQ(TemporaryHome::readFile(errors),
              "brintle-control: cannot listen for WSJT-X at 127.0.0.1:" + std::to_string(wsjtxPort) +
                  ": Address already in use (another program listens there; a multicast group lets programs share "
                  "WSJT-X)\n");
    ::close(holder);
}

TEST_F(HeadlessEndToEndTest, AnAmpctldPortInUseEndsTheStartAndAFreeOneAnswersTheMeter) {
    const int ampPort = freePort();
    auto first = startControl({"--simulate", "--ampctld", std::to_string(ampPort)});
    // Waits for a finished cycle, so that there is an SWR to give when the client asks.
    for (auto line = first->readLine(); line && !pollCycle(Json::parse(*line)); line = first->readLine()) {}
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(ampPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string ask = "l SWR\n";
    ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    std::string answer;
    char buffer[256];
    // TCP may deliver the reply in pieces, so reading goes on until the line end, or until the
    // connection closes or fails.
    for (ssize_t count; answer.find('\n') == std::string::npos && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    // The value has six decimals: an SWR of 1.5 is sent as "1.500000". The digits after the point
    // are left open.
    EXPECT_TRUE(std::regex_match(answer, std::regex(R"(1\.[0-9]{6}\n)"))) << answer;

    const auto errors = home.root() / "stderr";
    // The first program still holds the port and keeps its own profile, so the amplifier port is
    // the one thing the two have in conflict.
    auto second = startControl({"--simulate", "--profile", "second", "--ampctld", std::to_string(ampPort)}, errors);
    while (second->readLine()) {}
    EXPECT_EQ(second->wait(), 2);
    EXPECT_EQ(TemporaryHome::readFile(errors),
              "brintle-control: cannot listen for amplifier control at 127.0.0.1:" + std::to_string(ampPort) +
                  ": Address already in use (another program, or ampctld, has that port)\n");
    first->signal(SIGTERM);
    while (first->readLine()) {}
    EXPECT_EQ(first->wait(), 0);
}

// The simulated meter's SWR of 1.5 trips at the lowest thresholds there are.
TEST_F(HeadlessEndToEndTest, SigusrOneAcknowledgesATrip) {
    TemporaryHome::writeFile(home.settingsFile(), R"({"stationTripThreshold": 1.2, "stationTripHardThreshold": 1.2})");
    auto control = startControl({"--simulate"});
    // The same event name announces the trip and its acknowledgement; the value of `trip` tells
    // them apart.
    const auto tripped = [](const Json& line) { return line["event"] == "trip" && line["trip"] == true; };
    std::vector<Json> lines;
    while (auto line = control->readLine()) {
        lines.push_back(Json::parse(*line));
        if (tripped(lines.back())) break;
    }
    ASSERT_TRUE(!lines.empty() && tripped(lines.back()));
    // Unhandled, SIGUSR1 would end the process. The status 0 below therefore also shows that the
    // program took the signal as a command.
    control->signal(SIGUSR1);
    const auto rest = snapshotsUntil(*control, [](const Json& line) { return line["event"] == "trip" && line["trip"] == false; });
    EXPECT_EQ(control->wait(), 0) << "SIGUSR1 ended the run";
    // The lines printed while quitting follow the acknowledgement, so it need not be the last one.
    EXPECT_TRUE(std::any_of(rest.begin(), rest.end(), [](const Json& line) {
        return line["event"] == "trip" && line["trip"] == false;
    })) << "never acknowledged";
}

}  // namespace
