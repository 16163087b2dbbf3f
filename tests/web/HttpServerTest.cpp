// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/VirtualClockDriver.h"
#include "support/FreePort.h"
#include "web/BNHttpServer.h"
#include "RawHttpClient.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the web server on a real loopback port in the same thread as its clients, so neither side
// may wait for the other. A test calls start() before anything else; requests the server accepts
// then reach answer(), which records them in `requests` and picks a fixed response by path.
// exchange() alternates between the server's loop and the client's reads until a condition holds.
// Time passes only through driver.advance(), so deadlines of many seconds are reached without
// waiting for them.
class HttpServerTest : public ::testing::Test {
protected:
    // The handler captures `this`, so the server must not outlive the fixture. Tests about one
    // limit name just that field and leave the others at their defaults.
    void start(BNHttpLimits limits = {}) {
        std::string error;
        server = BNHttpServer::start(listen, [this](const BNHttpRequest& request) { return answer(request); }, error,
                                     limits);
        ASSERT_TRUE(server) << error;
    }

    // Records the request before looking at its path, so one answered with 404 here counts too,
    // while an empty `requests` means that nothing got as far as a handler. /echo puts a space
    // after the method, so even a GET without a body gets a body that is not empty, which the
    // waits on body() rely on.
    BNHttpResponse answer(const BNHttpRequest& request) {
        requests.push_back(request);
        if (request.path == "/events") return {.body = "event: state\ndata: first\n\n", .eventStream = true};
        if (request.path == "/echo") return {.body = request.method + " " + request.body};
        if (request.path == "/large") return {.body = std::string(8'000'000, 'L')};
        if (request.path == "/query") return {.body = request.query.at("minutes")};
        return {.status = 404, .body = "no such page\n"};
    }

    // Runs the loop and reads until `done`, on the real socket; the clock stands still.
    void exchange(RawHttpClient& client, const std::function<bool()>& done, int rounds = 200) {
        // `done` is checked before each round, so a condition that already holds costs nothing.
        // Running out of rounds is not a failure here: the caller has to check the outcome itself.
        for (int round = 0; round < rounds && !done(); ++round) {
            driver.runUntilIdle();
            client.receive();
        }
        EXPECT_FALSE(driver.overran()) << "the loop spun";
    }

    // Returns the raw response, head included, of one request on its own connection. body() stays
    // empty until the response is whole, so the wait ends on a complete answer or on the server
    // closing.
    std::string get(const std::string& request) {
        RawHttpClient client(port);
        client.send(request);
        exchange(client, [&] { return client.closedByServer() || !client.body().empty(); });
        return client.received();
    }

    // Declared before `server`: members are destroyed in reverse order, so the server goes while
    // the driver still exists.
    platform::VirtualClockDriver driver;
    // Must stay above `listen`, whose initializer reads it.
    int port = freePort();
    BNHttpListen listen{.address = "127.0.0.1", .port = port};
    std::unique_ptr<BNHttpServer> server;
    std::vector<BNHttpRequest> requests;
};

TEST_F(HttpServerTest, AnswersRequestsWithTheirMethodPathQueryAndBody) {
    start();
    // The blank line that ends the head is part of the match, so 15 has to be the start of the
    // body and not some text in a header.
    EXPECT_THAT(get("GET /query?minutes=15 HTTP/1.1\r\nHost: x\r\n\r\n"), HasSubstr("\r\n\r\n15"));
    EXPECT_THAT(get("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nON"), HasSubstr("\r\n\r\nPOST ON"));
    EXPECT_THAT(get("GET /nothing HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer abc\r\n\r\n"),
                StartsWith("HTTP/1.1 404"));
    // All three requests reached the handler, since it is answer() that gives the 404. The size is
    // asserted before the third is indexed.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].authorization, "Bearer abc");
}

TEST_F(HttpServerTest, APortInUseOrAnAddressThisMachineLacksIsOneLine) {
    start();
    std::string error;
    // The fixture's own server holds the port, so a second one with the same `listen` has to fail.
    EXPECT_FALSE(BNHttpServer::start(listen, [](const BNHttpRequest&) { return BNHttpResponse{}; }, error));
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                         ": Address already in use (another program, or another brintle-control, has that port)");
    // TEST-NET-1, which no machine holds.
    const BNHttpListen elsewhere{.address = "192.0.2.1", .port = port};
    // `error` still holds the message of the first failure, so the check below passes only if this
    // call replaces it.
    EXPECT_FALSE(BNHttpServer::start(elsewhere, [](const BNHttpRequest&) { return BNHttpResponse{}; }, error));
    EXPECT_THAT(error, HasSubstr("this computer has no such address"));
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(HttpServerTest, AnEventStreamGetsItsFirstEventThenOnlyTheNewestOfEventsThatCameTogether) {
    start();
    RawHttpClient client(port);
    client.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(client, [&] { return client.received().find("first") != std::string::npos; });
    EXPECT_THAT(client.received(), HasSubstr("text/event-stream"));
    EXPECT_THAT(client.received(), HasSubstr("retry: 2000"));
    EXPECT_EQ(server->eventStreamCount(), 1u);

    // The loop does not run between these two calls, so A is still waiting when B comes and B
    // takes its place.
    server->broadcast("data: A\n\n");
    server->broadcast("data: B\n\n");
    // Had A been sent, it would have come ahead of B, so once B is here the absence of A is final.
    exchange(client, [&] { return client.received().find("data: B") != std::string::npos; });
    EXPECT_THAT(client.received(), Not(HasSubstr("data: A")));
    server->broadcast("data: C\n\n");
    exchange(client, [&] { return client.received().find("data: C") != std::string::npos; });
    EXPECT_THAT(client.received(), HasSubstr("data: C"));

    // The first write after the client left may still be taken by the kernel; the next one fails.
    client.close();
    for (const char* event : {"data: D\n\n", "data: E\n\n"}) {
        server->broadcast(event);
        // The client's socket is gone, so receive() does nothing and exchange() only gives the
        // loop its turns.
        exchange(client, [&] { return server->eventStreamCount() == 0; });
    }
    EXPECT_EQ(server->eventStreamCount(), 0u) << "a closed stream is let go within two events";
}

TEST_F(HttpServerTest, EventStreamsBeyondTheLimitAreRefusedAndAQuietStreamHearsAKeepAlive) {
    start({.eventStreams = 2, .keepAliveSeconds = 15.0});
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(port));
        clients.back()->send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waiting for each status before the next client connects fixes the order, so it is the
        // third stream that finds both places taken.
        exchange(*clients.back(), [&] { return clients.back()->status() != 0; });
    }
    EXPECT_EQ(clients[0]->status(), 200);
    EXPECT_EQ(clients[1]->status(), 200);
    EXPECT_EQ(clients[2]->status(), 503);
    EXPECT_EQ(server->eventStreamCount(), 2u);

    // The clock has stood still since the streams opened, so this one step is exactly the
    // keep-alive interval.
    driver.advance(15.0);
    // A line that starts with a colon is a comment in an event stream, so a browser's EventSource
    // passes no event to the page for it.
    exchange(*clients[0], [&] { return clients[0]->received().find(": still here") != std::string::npos; });
    EXPECT_THAT(clients[0]->received(), HasSubstr(": still here"));
}

TEST_F(HttpServerTest, AStreamThatTakesNothingIsDroppedAndOthersGoOn) {
    start({.stalledSeconds = 30.0});
    // The small receive buffer makes the server's writes to this client back up sooner.
    RawHttpClient stalled(port, 4096);
    stalled.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    RawHttpClient reader(port);
    reader.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(reader, [&] { return server->eventStreamCount() == 2 && reader.status() == 200; });
    const std::string large(60000, 'x');
    // Forty virtual seconds leave room for the 30 second limit. Each second offers ten events of
    // 60,008 bytes, and only `reader` takes them.
    for (int second = 0; second < 40 && server->eventStreamCount() == 2; ++second) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            server->broadcast("data: " + large + "\n\n");
            driver.advance(0.1);
            reader.receive();
        }
    }
    exchange(reader, [&] { return server->eventStreamCount() == 1; });
    EXPECT_EQ(server->eventStreamCount(), 1u) << "the stream that reads nothing is dropped";
    server->broadcast("data: after\n\n");
    // The count alone does not tell which stream was dropped; this event arriving shows that the
    // survivor is the one that reads.
    exchange(reader, [&] { return reader.received().find("data: after") != std::string::npos; });
    EXPECT_THAT(reader.received(), HasSubstr("data: after"));
}

// Small events at the page's pace to a reader that takes nothing: the
// kernel would take megabytes of them for minutes before a write waits.
TEST_F(HttpServerTest, AStreamWhoseReaderTakesNothingIsClosedWithBoundedBytesQueued) {
    start({.stalledSeconds = 30.0});
    RawHttpClient stalled(port, 4096);
    stalled.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // The last time this client reads: from here on nothing calls receive() for it.
    exchange(stalled, [&] { return server->eventStreamCount() == 1; });
    const std::string event = "data: " + std::string(1000, 'x') + "\n\n";
    std::size_t offered = 0;
    // Up to 600 virtual seconds at ten events a second. An event is 6 + 1000 + 2 = 1008 bytes, so
    // the bound of 600,000 below allows 595 events (599,760 bytes): the stream must be closed
    // within 59.5 seconds.
    for (int tenth = 0; tenth < 6000 && server->eventStreamCount() == 1; ++tenth) {
        server->broadcast(event);
        offered += event.size();
        driver.advance(0.1);
    }
    EXPECT_EQ(server->eventStreamCount(), 0u) << "still open after " << offered << " bytes";
    EXPECT_LT(offered, 600'000u) << "closed, but only after this many bytes were offered";
}

TEST_F(HttpServerTest, BodiesBeyondTheLimitAreRefusedWithoutBeingRead) {
    start({.bodyBytes = 1024});
    // Declared: refused at once.
    RawHttpClient declared(port);
    // Only the head is sent, so the 413 can rest on nothing but the declared length.
    declared.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n");
    exchange(declared, [&] { return declared.status() != 0; });
    EXPECT_EQ(declared.status(), 413);
    // Chunked, with no length: cut off once too long.
    RawHttpClient chunked(port);
    chunked.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    // 800 is hexadecimal for 2048, so the first chunk alone is twice the limit.
    const std::string chunk = "800\r\n" + std::string(2048, 'y') + "\r\n";
    for (int i = 0; i < 10 && !chunked.closedByServer(); ++i) {
        chunked.send(chunk);
        exchange(chunked, [&] { return chunked.closedByServer(); }, 5);
    }
    EXPECT_TRUE(chunked.closedByServer());
    EXPECT_TRUE(requests.empty()) << "no handler saw either body";
}

TEST_F(HttpServerTest, AnswersNotYetTakenAreBoundedInAll) {
    // Two answers of 8,000,000 bytes make 16,000,000 and fit; a third would make 24,000,000 and
    // does not.
    start({.answerBytesInFlight = 20'000'000});
    // Answers larger than the kernel's socket buffers, to clients that read
    // nothing, stay in the server until taken.
    std::vector<std::unique_ptr<RawHttpClient>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(std::make_unique<RawHttpClient>(port, 4096));
        readers.back()->send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n");
        // Lets the server take up this request before the next client asks, while the reader
        // itself takes nothing.
        driver.runUntilIdle();
    }
    RawHttpClient refused(port);
    refused.send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(refused, [&] { return refused.status() != 0; });
    EXPECT_EQ(refused.status(), 503);
    // Once one is taken, there is room again.
    for (int round = 0; round < 5000 && readers[0]->body().empty(); ++round) {
        // Neither call waits, and the small receive buffer lets only part of the answer through at
        // a time, hence the many rounds.
        driver.runUntilIdle();
        readers[0]->receive();
    }
    ASSERT_EQ(readers[0]->body().size(), 8'000'000u);
    readers[0]->close();
    // Gives the server a turn to notice the closed connection before the next request comes.
    driver.runUntilIdle();
    RawHttpClient later(port);
    later.send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(later, [&] { return later.status() != 0; });
    EXPECT_EQ(later.status(), 200);
}

// Connections held open by two addresses, sending nothing, up to every
// limit: once they go, the next client is served; while they stay, they
// are closed once they have sent no whole request head for its deadline.
TEST_F(HttpServerTest, IdleConnectionsAtTheLimitsLeaveTheServerServingAndAreClosedAtTheHeadDeadline) {
    // The 140 clients below alternate between two addresses, 70 each, which passes both the 64 per
    // address and the 128 in all.
    start({.connections = 128, .connectionsPerAddress = 64, .headSeconds = 5.0});
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 140; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(port, 0, i % 2 ? "127.0.0.2" : "127.0.0.1"));
        driver.runUntilIdle();
    }
    // Short of the 5 second deadline, so the connections end because the clients leave and not
    // because their time ran out.
    driver.advance(2.0);
    idle.clear();
    driver.runUntilIdle();
    // A third address has no connections of its own, so only the total could keep it out.
    RawHttpClient after(port, 0, "127.0.0.3");
    after.send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(after, [&] { return after.closedByServer() || !after.body().empty(); });
    ASSERT_EQ(after.status(), 200) << "served once the idle connections went";

    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(port));
        driver.runUntilIdle();
    }
    // 4.9 seconds is just inside the deadline; the further 0.2 makes 5.1, just past it.
    driver.advance(4.9);
    for (auto& client : idle) client->receive();
    EXPECT_FALSE(idle.front()->closedByServer()) << "within the deadline";
    driver.advance(0.2);
    // A client learns that it was closed only by reading, so each has to read before the check.
    for (auto& client : idle) client->receive();
    EXPECT_TRUE(std::all_of(idle.begin(), idle.end(), [](const auto& client) { return client->closedByServer(); }))
        << "closed at the deadline";
    RawHttpClient same(port);
    same.send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(same, [&] { return same.closedByServer() || !same.body().empty(); });
    EXPECT_EQ(same.status(), 200) << "the address is served again";
}

// A request head sent a line a second never completes; the deadline is for
// the whole head, so it is closed however steadily it trickles.
TEST_F(HttpServerTest, AHeadThatTricklesIsClosedAtItsDeadlineAndAWholeRequestIsNot) {
    start({.headSeconds = 5.0});
    RawHttpClient slow(port);
    slow.send("GET /echo HTTP/1.1\r\n");
    // Ten seconds is twice the deadline. If each line started the deadline afresh, the connection
    // would still be open at the end.
    for (int second = 0; second < 10 && !slow.closedByServer(); ++second) {
        slow.send("X-Line: " + std::to_string(second) + "\r\n");
        driver.advance(1.0);
        slow.receive();
    }
    EXPECT_TRUE(slow.closedByServer());
    EXPECT_TRUE(requests.empty());

    // A stream's head came whole: it stays open however long it lasts.
    RawHttpClient stream(port);
    stream.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    exchange(stream, [&] { return stream.status() != 0; });
    // Four times the head deadline.
    driver.advance(20.0);
    stream.receive();
    EXPECT_FALSE(stream.closedByServer());
    EXPECT_EQ(server->eventStreamCount(), 1u);
}

TEST_F(HttpServerTest, MalformedRequestsAreAnsweredAsSuchAndTheServerGoesOn) {
    start();
    const std::string hostile[] = {
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET /echo HTTP/9.9\r\n\r\n",
        "GET /echo HTTP/1.1\r\nHost x\r\nNo colon here\r\n\r\n",
        "GET /echo HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'h') + "\r\n\r\n",
        "GET /" + std::string(100000, 'u') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "\xff\xfe / HTTP/1.1\r\nHost: x\r\n\r\n",
        "DELETE /echo HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
    };
    for (const auto& request : hostile) {
        RawHttpClient client(port);
        std::size_t sent = 0;
        for (int i = 0; i < 50 && sent < request.size() && !client.closedByServer(); ++i) {
            // The kernel may take only part of the 100,000 byte requests, so each pass goes on
            // from what was already sent, with the loop run in between to let the server read.
            sent += client.send(std::string_view(request).substr(sent));
            exchange(client, [&] { return client.closedByServer() || client.status() != 0; }, 5);
        }
        exchange(client, [&] { return client.closedByServer() || client.status() != 0; });
        // An error status and a plain close both count as a refusal.
        EXPECT_TRUE(client.status() >= 400 || client.closedByServer()) << request.substr(0, 40);
    }
    EXPECT_TRUE(requests.empty());
    // An ordinary request after all of these shows that the server still serves.
    EXPECT_THAT(get("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n"), HasSubstr("\r\n\r\nGET "));
}

}  // namespace
