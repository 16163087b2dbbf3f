// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "web/BNHttpListen.h"
#include "web/BNHttpListener.h"

struct MHD_Daemon;
struct MHD_Connection;

struct BNHttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string authorization;  // the Authorization header, "" without one
    std::string host;           // the Host header, "" without one
    std::string body;
};

struct BNHttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Keeps the connection open as a Server-Sent Events stream: `body` is its
    // first event, and every broadcast follows.
    bool eventStream = false;
};

// What one server allows its clients.
struct BNHttpLimits {
    unsigned connections = 128;
    unsigned connectionsPerAddress = 64;
    std::size_t eventStreams = 64;
    // Request line and headers, and the buffer a response is written from.
    std::size_t connectionMemoryBytes = 32 * 1024;
    std::size_t bodyBytes = 1024;
    // Answers written out and not yet taken, in all: a client asking for the
    // longest history and reading nothing holds its answer until it times out.
    std::size_t answerBytesInFlight = 16 * 1024 * 1024;
    unsigned idleSeconds = 30;
    // From a connection's start, or the end of its last request, to the end
    // of its next request line and headers.
    double headSeconds = 5.0;
    double stalledSeconds = 30.0;
    // The kernel's buffer for an event stream (it keeps twice as much): the
    // bytes a reader that takes nothing holds there, and how soon it shows.
    std::size_t streamSendBufferBytes = 16 * 1024;
    // A comment on a quiet stream, so proxies keep it and a vanished client shows.
    double keepAliveSeconds = 15.0;
};

// An HTTP/1.1 server (libmicrohttpd) on the run loop, with no thread of its
// own: the library's epoll descriptor is watched like any other, and its
// timeouts are delayed calls. Nothing it does waits, so a slow or stalled
// client never delays polling.
//
// Bounded against hostile clients: the number of connections (in all and
// from one address), of event streams, the request line and headers (a
// connection's memory), the body, the time to send a request's head, and
// idle time. An event stream holds at
// most the event it is sending and the newest one after it; one that takes
// nothing for kStalledSeconds is dropped.
class BNHttpServer {
public:
    using Handler = std::function<BNHttpResponse(const BNHttpRequest&)>;

    // Whether the HTTP library can be loaded; when not, `error` says what to install.
    static bool canStart(std::string& error);
    // Listens where told; none, with `error` set to one line, when it cannot
    // (the port in use, an address this machine does not have).
    static std::unique_ptr<BNHttpServer> start(const BNHttpListen& listen, Handler handler, std::string& error,
                                               BNHttpLimits limits = {});
    // The same on a socket already listening, which it takes over.
    static std::unique_ptr<BNHttpServer> start(BNHttpListener& listener, Handler handler, std::string& error,
                                               BNHttpLimits limits = {});
    BNHttpServer(const BNHttpServer&) = delete;
    BNHttpServer& operator=(const BNHttpServer&) = delete;
    ~BNHttpServer();

    // Sends one whole event ("event: state\ndata: {...}\n\n") to every open
    // event stream. A stream still sending an earlier one gets only the
    // newest after it: a state replaces the state before.
    void broadcast(const std::string& event);
    std::size_t eventStreamCount() const { return streams_.size(); }
    std::size_t connectionCount() const { return connections_.size(); }
    const BNHttpLimits& limits() const { return limits_; }

private:
    struct Stream;
    struct PendingRequest;
    // One client's connection, as far as the head deadline needs.
    struct Connection {
        int fd = -1;
        std::string address;
        bool requestUnderway = false;  // its head came whole; until its answer is done
        double waitingSince = 0.0;     // for the next request's head
    };

    BNHttpServer(MHD_Daemon* daemon, int epollDescriptor, Handler handler, BNHttpLimits limits);
    // libmicrohttpd's callbacks, which reach in here.
    friend struct BNHttpServerCallbacks;

    bool admits(const std::string& address);
    void opened(MHD_Connection* connection);
    void closed(MHD_Connection* connection);
    void closeLateHeads();
    // Says `line` at level 0 at most once a minute: a flood gets one line, not one each.
    void sayRefusal(const std::string& line);
    bool answer(MHD_Connection* connection, const char* url, const char* method, PendingRequest& pending);
    bool queue(MHD_Connection* connection, const BNHttpResponse& response);
    bool openStream(MHD_Connection* connection, const BNHttpResponse& response);
    void offer(Stream& stream, const std::string& event);
    void keepAlive();
    void serve();
    void schedule();
    double now() const;

    MHD_Daemon* daemon_;
    int epollDescriptor_;
    Handler handler_;
    BNHttpLimits limits_;
    std::set<Stream*> streams_;
    std::map<MHD_Connection*, Connection> connections_;
    std::map<std::string, unsigned> connectionsByAddress_;
    bool connectionClosed_ = false;
    std::optional<double> lastRefusalSaidSeconds_;
    std::size_t answerBytesInFlight_ = 0;
    std::optional<platform::RunLoop::WatchId> watch_;
    platform::DelayedCall timer_, keepAliveTimer_, resumeServe_, headTimer_;
};
