// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "names/BNNames.h"
#include "platform/DescriptorPoll.h"
#include "platform/Image.h"
#include "platform/ImageRegistry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "remote/BNAmpctldServer.h"
#include "station/BNStation.h"
#include "station/BNStationRecords.h"
#include "support/FixedPortList.h"
#include "support/AmpctldProcess.h"
#include "support/CapturedStderr.h"
#include "support/FreePort.h"
#include "support/PeerLoop.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

using namespace std::chrono_literals;

// A client of the text protocol on a non-blocking socket, connecting
// without waiting (a server that does not accept would hold a blocking
// connect): it asks, and takes what has come.
class LineClient {
public:
    // Starts a connection to the loopback address without waiting for it to be established. A
    // non-blocking connect usually fails with EINPROGRESS while the handshake runs, so that counts
    // as success here and isConnected() means "begun", not "accepted". A later refusal or reset
    // shows in take().
    explicit LineClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS;
    }
    ~LineClient() { ::close(fd_); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool isConnected() const { return connected_; }
    // False once the peer has closed or reset the connection.
    bool send(const std::string& bytes) {
        // One call may take only part of the bytes, so the loop goes on from where the last one
        // stopped. When the socket's buffer is full the rest is dropped and true is still
        // returned: true means that the connection stands, not that everything went out.
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // it stopped reading: enough
            return false;
        }
        return true;
    }
    // What came since the last call; `closed` says whether the peer closed.
    std::string take() {
        char buffer[65536];
        // Reads until nothing is waiting (EAGAIN), the peer has closed (0) or the connection has
        // failed. Any error other than "nothing now", such as a reset, counts as closed.
        for (ssize_t count; (count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) != 0;) {
            if (count < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) closed_ = true;
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        // The loop above also ends on 0 without noting it, so one more look finds an orderly
        // close. MSG_PEEK leaves a byte that came in the meantime for the next call.
        if (::recv(fd_, buffer, 1, MSG_DONTWAIT | MSG_PEEK) == 0) closed_ = true;
        return std::exchange(received_, {});
    }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    // Set by take() alone: a send() that fails does not touch it. Whoever waits for closed() must
    // therefore keep calling take(), as the loops in the tests do.
    bool closed_ = false;
    std::string received_;
};

// An answer is whole at its last line: one line, or an extended one ending in "RPRT n".
bool isWhole(const std::string& text, bool extended) {
    if (text.empty() || text.back() != '\n') return false;
    // RPRT must begin a line and be the last one: "get_level: FOO\n" is still incomplete,
    // "get_level: FOO\nRPRT -1\n" is whole. A plain answer is taken as whole at any trailing
    // newline.
    return !extended || std::regex_search(text, std::regex("(^|\n)RPRT -?[0-9]+\n$"));
}

// The server in this process on the virtual clock, over a display model and
// a station fed by hand; its clients on real sockets.
class AmpctldServerTest : public ::testing::Test {
protected:
    // The members below are already built when this body runs, so the port is chosen and the
    // records exist before the server opens and serves them.
    AmpctldServerTest() {
        BNCloseLogFile();
        for (const char* name : {"Connected", "Disconnected", "Scanning"}) {
            platform::ImageRegistry::shared().registerImage(std::make_shared<platform::Image>(name));
        }
        std::string error;
        server = BNAmpctldServer::open(BNAmpctldListen{"127.0.0.1", port}, error);
        EXPECT_TRUE(server) << error;
        server->serve(records);
    }
    // The server goes first, while the records and the run loop it was given still exist. What is
    // queued on the loop is cancelled before the fixture lets go of its station and model.
    ~AmpctldServerTest() override {
        server.reset();
        driver.runLoop().cancelAllPerformRequests();
        station.reset();
        model.reset();
        platform::ImageRegistry::shared().clear();
        BNCloseLogFile();
    }
    // Posts the notification of a connected meter by hand, so no serial port is needed. Until this
    // and a cycle() have run, level queries are answered with an error.
    void connectMeter() {
        platform::NotificationCenter::defaultCenter().post(kBNSerialControlConnectedNotification);
        model->setForwardMaxValue(140.0f);
    }
    // Feeds one whole poll cycle: both powers, then a quarter of a second of virtual time. Clients
    // see the new values only after that; a forward value set alone stays unseen, which the levels
    // test relies on.
    void cycle(float forward, float reverse) {
        model->setForwardValue(forward);
        model->setReverseValue(reverse);
        driver.advance(0.25);
    }
    // Sends one line and runs the loop that drives the server until the answer is whole. The
    // pieces are added up, since an answer may arrive in several. A closed connection also ends
    // the wait, so "q" gives "". If the wait runs out, what came so far is returned and the
    // caller's comparison fails. The line must not be empty, because its first character is read
    // to tell an extended query.
    std::string ask(LineClient& client, const std::string& line) {
        client.send(line + "\n");
        std::string answer;
        const bool extended = line.front() == '+';
        peers.runUntil([&] {
            answer += client.take();
            return isWhole(answer, extended) || client.closed();
        });
        return answer;
    }

    // Members are built in this order and some take earlier ones: the peer loop needs the driver,
    // the station needs the model and the driver, and the records need the model, the link and the
    // station. Moving one above what it uses would pass on an object not yet built.
    TemporaryHome home;
    CapturedStderr log;
    platform::VirtualClockDriver driver;
    PeerLoop peers{driver, 0.05, 0.25};
    int port = freePort();
    std::shared_ptr<BNDisplayModel> model = processModel();
    std::shared_ptr<BNSerialControl> link = BNSerialControl::create(processLinkServices(), std::make_shared<FixedPortList>(), false);
    std::shared_ptr<BNStation> station =
        std::make_shared<BNStation>(model, driver.runLoop(), platform::UserDefaults::standard());
    std::shared_ptr<BNStationRecords> records = std::make_shared<BNStationRecords>(
        model, link, station, driver.runLoop(), platform::NotificationCenter::defaultCenter());
    std::unique_ptr<BNAmpctldServer> server;
};

// Blocking reads from the real daemon, a line at a time, 10 s at most.
std::string askDaemon(LineClient& client, const std::string& line) {
    client.send(line + "\n");
    std::string answer;
    // The daemon is another process and knows nothing of the virtual clock, so this wait is
    // measured in real time.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!isWhole(answer, line.front() == '+') && !client.closed() && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms at a time, so that a close or the deadline is noticed soon. The
        // result of poll is not needed: take() copes with there being nothing to read.
        pollfd watched{client.fd(), POLLIN, 0};
        ::poll(&watched, 1, 100);
        answer += client.take();
    }
    return answer;
}

// Puts the same lines to Hamlib's ampctld and to the server and holds both answers to one pattern.
// The readings of the two need not agree, so the form is compared and not the value.
TEST_F(AmpctldServerTest, AnswersInTheShapesOfHamlibsOwnDaemon) {
    if (!AmpctldProcess::isInstalled()) GTEST_SKIP() << "ampctld is not installed (libhamlib-utils)";
    const int daemonPort = freePort();
    AmpctldProcess daemon(daemonPort);
    ASSERT_TRUE(daemon.isRunning());
    LineClient theirs(daemonPort);
    LineClient ours(port);
    ASSERT_TRUE(theirs.isConnected() && ours.isConnected());
    // A reading must exist before the queries: without one the server answers "RPRT -6", which
    // fits none of the number patterns.
    connectMeter();
    cycle(60.0f, 30.0f);

    const std::string number = R"(-?[0-9]+\n)";
    const std::string decimal = R"([0-9]+\.[0-9]{6}\n)";
    struct Case {
        std::string line;
        std::string shape;
    };
    // The short and long names of a command must give the same form. A leading "+" adds the
    // command's echo and a closing RPRT line. The negative codes are Hamlib's: -1 for an invalid
    // parameter, here an unknown level, and -11 for something not available, here setting the SWR.
    for (const Case& c : std::vector<Case>{
             {"l PWRFORWARD", number},
             {"l PWRREFLECTED", number},
             {"l PWRPEAK", number},
             {"l SWR", decimal},
             {"\\get_level PWRFORWARD", number},
             {"+l PWRFORWARD", "get_level: PWRFORWARD\n" + number + "RPRT 0\n"},
             {"+\\get_level SWR", "get_level: SWR\n" + decimal + "RPRT 0\n"},
             {"_", "[^\n]+\n"},
             {"\\get_info", "[^\n]+\n"},
             {"+\\get_info", "get_info:\nInfo: [^\n]+\nRPRT 0\n"},
             {"\\dump_state", "0\n"},
             {"+\\dump_state", "dump_state:\nampctld Protocol Ver: 0\nAmplifier Model: [^\n]+\nRPRT 0\n"},
             {"l FOO", "RPRT -1\n"},
             {"+l FOO", "get_level: FOO\nRPRT -1\n"},
             {"L SWR 1", "RPRT -11\n"},
         }) {
        const std::string theirAnswer = askDaemon(theirs, c.line);
        const std::string ourAnswer = ask(ours, c.line);
        EXPECT_TRUE(std::regex_match(theirAnswer, std::regex(c.shape))) << c.line << ": ampctld said " << theirAnswer;
        EXPECT_TRUE(std::regex_match(ourAnswer, std::regex(c.shape))) << c.line << ": we said " << ourAnswer;
    }

    // The daemon may list other levels or another order, so only the four names are looked for in
    // both lists. The space after each name is part of the form, even after the last one, and
    // keeps a longer name from passing for a shorter one.
    const std::string theirNames = askDaemon(theirs, "l ?");
    const std::string ourNames = ask(ours, "l ?");
    EXPECT_TRUE(std::regex_match(ourNames, std::regex("([A-Z]+ )+\n"))) << ourNames;
    for (const std::string name : {"PWRFORWARD", "PWRREFLECTED", "SWR", "PWRPEAK"}) {
        EXPECT_THAT(theirNames, testing::HasSubstr(name + " "));
        EXPECT_THAT(ourNames, testing::HasSubstr(name + " "));
    }
}

// Follows one connection from before the first reading to after the meter is lost. Both ends give
// the same -6, Hamlib's I/O error, so a client cannot take an old value for a current one.
TEST_F(AmpctldServerTest, LevelsComeFromTheLastFinishedPollCycleAndNeverFromALostMeter) {
    LineClient client(port);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(ask(client, "l PWRFORWARD"), "RPRT -6\n") << "no reading yet";
    connectMeter();
    cycle(60.0f, 30.0f);
    EXPECT_EQ(ask(client, "l PWRFORWARD"), "60\n");
    EXPECT_EQ(ask(client, "l PWRREFLECTED"), "30\n");
    // With 30 of 60 reflected, the square root of the ratio is 0.707107, and (1 + 0.707107) / (1 -
    // 0.707107) is 5.828427.
    EXPECT_EQ(ask(client, "l SWR"), "5.828427\n");
    EXPECT_EQ(ask(client, "+l PWRFORWARD"), "get_level: PWRFORWARD\n60\nRPRT 0\n");
    cycle(20.4f, 0.2f);
    EXPECT_EQ(ask(client, "l PWRFORWARD"), "20\n");
    EXPECT_EQ(ask(client, "l PWRPEAK"), "60\n") << "the peak held";
    // The SWR comes from the unrounded powers: 0.2 / 20.4 has the root 0.099015, which gives
    // 1.219792. From the whole numbers that the power levels show it would be 1.
    EXPECT_EQ(ask(client, "l SWR"), "1.219792\n");
    cycle(0.0f, 0.0f);
    EXPECT_EQ(ask(client, "l SWR"), "RPRT -11\n") << "no SWR without power";
    model->setForwardValue(5.0f);  // a cycle begun, not finished
    EXPECT_EQ(ask(client, "l PWRFORWARD"), "0\n");

    platform::NotificationCenter::defaultCenter().post(kBNSerialControlDisconnectedNotification);
    EXPECT_EQ(ask(client, "l PWRFORWARD"), "RPRT -6\n") << "a lost meter's last reading";
    // Quitting has no answer: ask() returns because the connection closes, not because a line
    // came.
    EXPECT_EQ(ask(client, "q"), "");
    EXPECT_TRUE(client.closed()) << "q left the connection open";
}

// Four kinds of bad client come one after another: garbage, an endless line, one that never reads,
// and a crowd. The steady client must get its answer before and after them all.
TEST_F(AmpctldServerTest, HostileClientsAreBoundedAndTheOthersStillServed) {
    platform::UserDefaults::standard().setObject(2, "loggingLevel");
    connectMeter();
    cycle(60.0f, 1.0f);
    LineClient steady(port);
    ASSERT_EQ(ask(steady, "l PWRFORWARD"), "60\n");

    LineClient binary(port);
    // The length is given because the bytes hold a NUL; without it the string would end after
    // three bytes. The second query on the same connection shows that garbage costs an error
    // answer and not the connection.
    EXPECT_EQ(ask(binary, std::string("\xff\xfe\x01\x00zz", 6)), "RPRT -4\n");
    EXPECT_EQ(ask(binary, "\\chk_vfo"), "RPRT -4\n");

    LineClient huge(port);
    // There is no newline, so no command is ever complete and only a limit on the length of a line
    // can end this. send() may stop early when the buffers are full.
    huge.send(std::string(1'000'000, 'l'));
    ASSERT_TRUE(peers.runUntil([&] {
        huge.take();
        return huge.closed();
    })) << "a 1 MB line was kept: " << server->clientCount() << " clients, " << server->droppedClients() << " dropped";

    LineClient deaf(port);
    std::string many;
    // Each round sends 2000 lines of 4 bytes, 8,000 in all, and each question has a longer answer
    // that nobody reads. The rounds end early once the server has closed the connection and send()
    // returns false.
    for (int i = 0; i < 2000; ++i) many += "l ?\n";
    // Its answers fill the kernel's buffers, then the server's bound.
    for (int round = 0; round < 2000 && deaf.send(many); ++round) peers.runUntil([&] { return true; });
    // The two left are the steady client and the binary one; the sender of the long line is
    // already gone.
    ASSERT_TRUE(peers.runUntil([&] { return server->clientCount() == 2; })) << "a client that never reads is kept";

    std::vector<std::unique_ptr<LineClient>> crowd;
    // The crowd must be larger than the places left, kMostClients - 2, or nobody is turned away
    // and the checks below lose their meaning.
    for (int i = 0; i < 100; ++i) crowd.push_back(std::make_unique<LineClient>(port));
    peers.runUntil([&] { return server->clientCount() == BNAmpctldServer::kMostClients; });
    EXPECT_EQ(server->clientCount(), BNAmpctldServer::kMostClients);
    std::vector<std::string> answers(crowd.size());
    for (auto& client : crowd) client->send("l PWRFORWARD\n");
    // Called again and again while waiting, so each client's answer is gathered across calls. Only
    // an exact "60\n" counts, not a part of it or an error.
    const auto served = [&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < crowd.size(); ++i) {
            answers[i] += crowd[i]->take();
            count += answers[i] == "60\n" ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(peers.runUntil([&] { return served() == BNAmpctldServer::kMostClients - 2; }))
        << served() << " of the crowd served";
    // Exactly those without a place must see their connection closed. Equality also proves that
    // none of the served ones was closed along with them.
    EXPECT_TRUE(peers.runUntil([&] {
        return std::count_if(crowd.begin(), crowd.end(), [](const auto& client) {
                   client->take();
                   return client->closed();
               }) ==
               static_cast<long>(crowd.size() - (BNAmpctldServer::kMostClients - 2));
    })) << "those past the bound were left waiting";
    EXPECT_EQ(ask(steady, "l PWRFORWARD"), "60\n") << "the first client lost its service";
    // The sender of the long line and the one that never read were both put out, yet one log line
    // is expected for the whole test: bad clients cannot fill the log.
    EXPECT_EQ(log.count("dropped a client"), 1u) << log.text();
}

// Clients that connect and say nothing must not hold every place: a client
// silent for a minute is closed, and one that comes when all places are
// taken takes the place of the one silent longest (after a few seconds).
TEST_F(AmpctldServerTest, SilentClientsGiveWayToNewOnesAndCloseAfterAMinute) {
    connectMeter();
    cycle(60.0f, 1.0f);
    LineClient talker(port);
    ASSERT_EQ(ask(talker, "l PWRFORWARD"), "60\n");
    std::vector<std::unique_ptr<LineClient>> silent;
    // Counts from 1 because the talker holds a place already. Each connection is seen by the
    // server before the clock moves, so every client has its own time of arrival and their order
    // of silence is certain.
    for (std::size_t i = 1; i < BNAmpctldServer::kMostClients; ++i) {
        silent.push_back(std::make_unique<LineClient>(port));
        ASSERT_TRUE(peers.runUntil([&] { return server->clientCount() == i + 1; }));
        driver.advance(0.1);  // the first is the longest silent
    }
    // The talker last spoke before the silent ones came, so without this query it would be the
    // longest silent and lose its own place below.
    ASSERT_EQ(ask(talker, "l PWRFORWARD"), "60\n");

    LineClient tooSoon(port);  // every other client spoke within the last few seconds
    EXPECT_TRUE(peers.runUntil([&] {
        tooSoon.take();
        return tooSoon.closed();
    }));
    // Now the others have been silent long enough for one to be replaced. The places are still
    // full, since the client that came too soon was turned away.
    driver.advance(BNAmpctldServer::kIdleBeforeReplacedSeconds);
    LineClient newcomer(port);
    EXPECT_EQ(ask(newcomer, "l PWRFORWARD"), "60\n") << "refused while all the others were silent";
    EXPECT_TRUE(peers.runUntil([&] {
        silent.front()->take();
        return silent.front()->closed();
    })) << "the longest silent kept its place";
    // Starts after the first: one newcomer costs one place, so the others must still be connected.
    // take() comes before the check because it is what notices a close.
    for (std::size_t i = 1; i < silent.size(); ++i) {
        silent[i]->take();
        EXPECT_FALSE(silent[i]->closed()) << i;
    }

    // A minute after their connecting, the silent ones go; those that spoke stay.
    for (int second = 0; second < 60; second += 20) {
        driver.advance(20.0);
        ASSERT_EQ(ask(talker, "l PWRFORWARD"), "60\n");
        ASSERT_EQ(ask(newcomer, "l PWRFORWARD"), "60\n");
    }
    EXPECT_TRUE(peers.runUntil([&] { return server->clientCount() == 2; }))
        << server->clientCount() << " clients: silent ones were kept";
    for (const auto& client : silent) {
        client->take();
        EXPECT_TRUE(client->closed());
    }
}

}  // namespace
