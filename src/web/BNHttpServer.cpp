// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/BNHttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "log/BNLog.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "web/BNMicrohttpd.h"

namespace {

// Serves HTTP on the run loop: start hands a listening socket to libmicrohttpd and registers the
// callbacks below, and serve lets the library run when its epoll descriptor or a timer wakes the
// loop. The calls for one request share a PendingRequest, from the head through the body to
// answer, which asks the handler and then queues a plain response or opens an event stream.
// broadcast leaves an event in a Stream, and readStream passes it to the library piece by piece.
// serve ends with schedule, which arms the next wake-up, so a path that skips it would leave the
// server asleep.
constexpr const char* kLabel = "-[BNHttpServer serve]";

// The function table exists once BNMicrohttpd::load has succeeded; start checks that before its
// first call through here.
const BNMicrohttpd& mhd() { return BNMicrohttpd::loaded(); }

// Tells the browser to try again this soon after the program went away.
constexpr const char* kStreamPreamble = "retry: 2000\n\n";
// A line that begins with a colon is a comment in an event stream: it puts bytes on the wire, but
// the browser raises no event for it.
constexpr const char* kKeepAliveComment = ": still here\n\n";

// Picks the requests whose body is collected before they are answered. PUT and PATCH are among
// them although answer refuses both: their 405 goes out once the body has been read.
bool expectsBody(const char* method) {
    return std::strcmp(method, MHD_HTTP_METHOD_POST) == 0 || std::strcmp(method, MHD_HTTP_METHOD_PUT) == 0 ||
           std::strcmp(method, MHD_HTTP_METHOD_PATCH) == 0;
}

bool isServedMethod(const char* method) {
    return std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0 ||
           std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
}

// Gives a length only when the whole header is a decimal number that fits. "12x" stops at the x
// and a number too large for size_t is an error, so both count as undeclared; the running check in
// onRequest then still bounds the body.
std::optional<std::size_t> declaredLength(MHD_Connection* connection) {
    const char* text = mhd().lookupConnectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!text) return std::nullopt;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), length);
    if (error != std::errc() || *end != '\0') return std::nullopt;
    return length;
}

BNHttpResponse plain(int status, std::string line) {
    return {.status = status, .body = std::move(line) + "\n"};
}

// admits and opened both take their map key from this text, so the two must format an address
// alike or the count per address would miss. A family other than IPv4 and IPv6 shares the key "?".
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// Cuts a message at 511 characters and strips the line ends the library adds, since the log line
// brings its own.
void logLibrary(void*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    BNLog(2, kLabel, "%@\n", line);
}

}  // namespace

// One open event stream: the event being sent, and the newest one after it.
struct BNHttpServer::Stream {
    BNHttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::string sending;
    // Bytes of `sending` already given to the library; equal to its size when the event is
    // finished.
    std::size_t sent = 0;
    std::optional<std::string> next;
    // True from suspendConnection to the matching resumeConnection. Both sides change it together
    // with the call, so a connection is resumed once for each suspension.
    bool suspended = false;
    // Once set, offer ignores the stream and readStream reports its end.
    bool closing = false;
    std::optional<double> behindSince;  // when an event first had to wait behind one unsent
};

struct BNHttpServer::PendingRequest {
    std::string body;
    // Set as soon as a response is decided, so that later calls for the same request do not queue
    // a second one.
    bool answered = false;
    std::size_t answerBytes = 0;  // counted in answerBytesInFlight_ until the request completes
};

struct BNHttpServerCallbacks {
    // Runs before the connection is set up; MHD_NO makes the library close it at once, without a
    // reply.
    static MHD_Result onAccept(void* self, const sockaddr* address, socklen_t) {
        return static_cast<BNHttpServer*>(self)->admits(addressText(address)) ? MHD_YES : MHD_NO;
    }

    static void onConnection(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<BNHttpServer*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            server.opened(connection);
        } else {
            server.closed(connection);
        }
    }

    static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, std::size_t* uploadDataSize, void** context) {
        auto& server = *static_cast<BNHttpServer*>(self);
        auto* pending = static_cast<BNHttpServer::PendingRequest*>(*context);
        // The library calls several times for one request, and the context is null on the first,
        // when the head is complete but no body has been handed over.
        if (!pending) {
            // Owned by the request's context until onCompleted deletes it, however the request
            // ends.
            pending = new BNHttpServer::PendingRequest;
            *context = pending;
            if (const auto found = server.connections_.find(connection); found != server.connections_.end()) {
                // From here the head deadline no longer applies; the library's idle timeout covers
                // a slow body.
                found->second.requestUnderway = true;
            }
            if (!expectsBody(method)) return server.answer(connection, url, method, *pending) ? MHD_YES : MHD_NO;
            // Refused before a byte of it is read.
            if (const auto length = declaredLength(connection); length && *length > server.limits_.bodyBytes) {
                pending->answered = true;
                return server.queue(connection, plain(MHD_HTTP_CONTENT_TOO_LARGE, "the request body is too large"))
                           ? MHD_YES
                           : MHD_NO;
            }
            // Accepting without queueing a response asks the library for the body.
            return MHD_YES;
        }
        if (*uploadDataSize > 0) {
            // The rest of a refused body is marked as consumed and dropped.
            if (pending->answered) {
                *uploadDataSize = 0;
                return MHD_YES;
            }
            // A body sent in chunks without a length: cut off once it is too large.
            if (pending->body.size() + *uploadDataSize > server.limits_.bodyBytes) return MHD_NO;
            // The size must be set to zero afterwards, or the library takes these bytes as
            // unprocessed and offers them again.
            pending->body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        // A call with no data left means the body is complete. A request refused on its declared
        // length has its response already.
        if (pending->answered) return MHD_YES;
        return server.answer(connection, url, method, *pending) ? MHD_YES : MHD_NO;
    }

    static void onCompleted(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        auto& server = *static_cast<BNHttpServer*>(self);
        auto* pending = static_cast<BNHttpServer::PendingRequest*>(*context);
        // Gives back exactly what answer charged, which is 0 for refusals and event streams. The
        // context is null when the request ended before onRequest saw it.
        if (pending) server.answerBytesInFlight_ -= pending->answerBytes;
        // Kept alive, it waits for the next request's head.
        if (const auto found = server.connections_.find(connection); found != server.connections_.end()) {
            found->second.requestUnderway = false;
            found->second.waitingSince = server.now();
        }
        delete pending;
        *context = nullptr;
    }

    // The library asks here for the next bytes of a stream. The position it passes is ignored,
    // because `sent` keeps the place within the current event.
    static ssize_t readStream(void* context, std::uint64_t, char* buffer, std::size_t room) {
        auto& stream = *static_cast<BNHttpServer::Stream*>(context);
        if (stream.closing) return MHD_CONTENT_READER_END_OF_STREAM;
        if (stream.sent == stream.sending.size()) {
            if (!stream.next) {
                // Nothing to send: out of the library's loop until the next event.
                stream.suspended = true;
                mhd().suspendConnection(stream.connection);
                // Zero means nothing for now, not the end. Without the suspension before it the
                // library would keep asking and the loop would spin.
                return 0;
            }
            stream.sending = std::move(*stream.next);
            stream.next.reset();
            stream.sent = 0;
        }
        // The library asks again when it has room, so the client is taking data and the stall
        // clock starts afresh at the next wait.
        stream.behindSince.reset();
        // An event larger than the room goes out over several calls: 10000 bytes with room for
        // 4096 leave as 4096, 4096 and 1808.
        const std::size_t count = std::min(room, stream.sending.size() - stream.sent);
        std::memcpy(buffer, stream.sending.data() + stream.sent, count);
        stream.sent += count;
        return static_cast<ssize_t>(count);
    }

    // The library calls this when the last reference to the response is gone, which makes it the
    // one place where a queued stream is freed. It leaves the set first, so broadcast finds no
    // dangling pointer.
    static void freeStream(void* context) {
        auto* stream = static_cast<BNHttpServer::Stream*>(context);
        stream->server->streams_.erase(stream);
        delete stream;
    }
};

bool BNHttpServer::canStart(std::string& error) { return BNMicrohttpd::load(error) != nullptr; }

std::unique_ptr<BNHttpServer> BNHttpServer::start(const BNHttpListen& listen, Handler handler, std::string& error,
                                                  BNHttpLimits limits) {
    const auto listener = BNHttpListener::open(listen, error);
    return listener ? start(*listener, std::move(handler), error, limits) : nullptr;
}

std::unique_ptr<BNHttpServer> BNHttpServer::start(BNHttpListener& listener, Handler handler, std::string& error,
                                                  BNHttpLimits limits) {
    const BNHttpListen& listen = listener.where();
    // Loaded before the socket is taken: if this fails, the listener still owns its descriptor.
    if (!BNMicrohttpd::load(error)) return nullptr;
    // From here the descriptor belongs to this function, which closes it on failure, and to the
    // daemon once that has started.
    const int fd = listener.take();
    if (fd < 0) {
        error = "cannot serve on " + listen.authority() + ": its socket is already taken";
        return nullptr;
    }
    const unsigned flags =
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | (listen.ipv6 ? MHD_USE_IPv6 : 0);
    // Made before the daemon because the callbacks need its address. Its daemon is null until the
    // start succeeds, so the destructor skips the library if it fails.
    std::unique_ptr<BNHttpServer> server(new BNHttpServer(nullptr, -1, std::move(handler), limits));
    MHD_Daemon* daemon = mhd().startDaemon(
        flags, 0, &BNHttpServerCallbacks::onAccept, server.get(), &BNHttpServerCallbacks::onRequest, server.get(),
        MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        // Each address is counted here, so a refusal is said.
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, 0u,
        MHD_OPTION_NOTIFY_CONNECTION, &BNHttpServerCallbacks::onConnection, server.get(),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connectionMemoryBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &BNHttpServerCallbacks::onCompleted, server.get(),
        MHD_OPTION_EXTERNAL_LOGGER, &logLibrary, nullptr,
        MHD_OPTION_END);
    if (!daemon) {
        ::close(fd);
        error = "cannot serve on " + listen.authority() + ": the HTTP library could not start";
        return nullptr;
    }
    const MHD_DaemonInfo* info = mhd().getDaemonInfo(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    server->daemon_ = daemon;
    server->epollDescriptor_ = info ? info->epoll_fd : -1;
    // Needs both the daemon and the epoll descriptor, set just above; it arms the first watch and
    // timers.
    server->schedule();
    server->keepAliveTimer_ =
        platform::RunLoop::main().performAfterDelay(limits.keepAliveSeconds, [raw = server.get()] { raw->keepAlive(); });
    return server;
}

BNHttpServer::BNHttpServer(MHD_Daemon* daemon, int epollDescriptor, Handler handler, BNHttpLimits limits)
    : daemon_(daemon), epollDescriptor_(epollDescriptor), handler_(std::move(handler)), limits_(limits) {}

BNHttpServer::~BNHttpServer() {
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    if (!daemon_) return;
    // The library must not be stopped with a connection suspended.
    for (Stream* stream : streams_) {
        // With this set, a resumed stream that is read once more ends instead of suspending again.
        stream->closing = true;
        if (stream->suspended) {
            stream->suspended = false;
            mhd().resumeConnection(stream->connection);
        }
    }
    // Stopping runs the completion, close and free callbacks, which still use the maps and
    // counters here, so it must happen before the members are destroyed.
    mhd().stopDaemon(daemon_);
}

// The deadlines and waits kept here are all taken from this one clock, in seconds, so they can be
// subtracted from one another.
double BNHttpServer::now() const { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

void BNHttpServer::serve() {
    mhd().run(daemon_);
    // At its connection limit the library takes the listening socket out of
    // its epoll set, and puts it back only at the start of a run: run once
    // more, or the clients waiting to be accepted wake nothing, for good.
    if (std::exchange(connectionClosed_, false)) mhd().run(daemon_);
    schedule();
}

bool BNHttpServer::admits(const std::string& address) {
    // Counts connections that opened has recorded. With a limit of 64, the 64th is admitted while
    // 63 are held, and the next is refused.
    const unsigned held = connectionsByAddress_[address];
    if (held < limits_.connectionsPerAddress) return true;
    sayRefusal("refusing connections from " + address + ": it holds " + std::to_string(held) +
               " open, the most one address may");
    return false;
}

void BNHttpServer::opened(MHD_Connection* connection) {
    Connection opened{.waitingSince = now()};
    // Without a descriptor `fd` stays -1, and closeLateHeads passes the connection over.
    if (const MHD_ConnectionInfo* info = mhd().getConnectionInfo(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        opened.fd = info->connect_fd;
    }
    if (const MHD_ConnectionInfo* info = mhd().getConnectionInfo(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        opened.address = addressText(info->client_addr);
    }
    ++connectionsByAddress_[opened.address];
    connections_[connection] = std::move(opened);
    // Reaching the limit is what gets said: with 128 allowed, the line comes as the 128th opens.
    if (connections_.size() >= limits_.connections) {
        sayRefusal(std::to_string(connections_.size()) +
                   " connections are open, the most served: new clients wait until one closes");
    }
}

void BNHttpServer::closed(MHD_Connection* connection) {
    const auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    // An address leaves the map with its last connection, so the map does not keep every past
    // client. This must come before the erase below, which destroys the address used here.
    if (--connectionsByAddress_[found->second.address] == 0) connectionsByAddress_.erase(found->second.address);
    connections_.erase(found);
    // Tells serve to run the library a second time, since a slot came free.
    connectionClosed_ = true;
}

void BNHttpServer::sayRefusal(const std::string& line) {
    constexpr double kSecondsBetweenLines = 60.0;
    // One interval covers all refusals, whatever the reason: after a line at 100 s, another at 159
    // s is dropped and one at 160 s is said.
    if (lastRefusalSaidSeconds_ && now() - *lastRefusalSaidSeconds_ < kSecondsBetweenLines) return;
    lastRefusalSaidSeconds_ = now();
    BNLog(0, kLabel, "%@ (said once a minute at most)\n", line);
}

// A client that opens connections and sends nothing, or a head a line at a
// time, would hold its slots for good: the head has a deadline of its own.
void BNHttpServer::closeLateHeads() {
    int closing = 0;
    for (const auto& [connection, state] : connections_) {
        // A request being read or answered is exempt, however long it takes. Shutting the socket
        // leaves the map alone, so the loop can go on; the entry goes later, through closed.
        if (state.requestUnderway || now() - state.waitingSince < limits_.headSeconds || state.fd < 0) continue;
        ::shutdown(state.fd, SHUT_RDWR);  // the library sees it closed and lets it go
        ++closing;
    }
    if (closing > 0) {
        BNLog(2, kLabel, "closing %d connections that sent no whole request head within %g s\n", closing,
              limits_.headSeconds);
    }
    // Lets the library notice the sockets just shut and arms the deadline for the connections that
    // remain.
    serve();
}

void BNHttpServer::schedule() {
    auto& loop = platform::RunLoop::main();
    // The callback forgets the watch and serve comes back here to register a new one, so at most
    // one is held at a time.
    if (!watch_ && epollDescriptor_ >= 0) {
        watch_ = loop.watchDescriptor(epollDescriptor_, [this](platform::DescriptorEvents) {
            watch_.reset();
            serve();
        });
    }
    std::optional<double> firstDeadline;
    for (const auto& [connection, state] : connections_) {
        if (state.requestUnderway) continue;
        const double deadline = state.waitingSince + limits_.headSeconds;
        // One timer serves all connections, set for the earliest deadline.
        if (!firstDeadline || deadline < *firstDeadline) firstDeadline = deadline;
    }
    if (firstDeadline) {
        // A connection waiting since 100 s with 5 s allowed, seen at 103 s, gives a delay of 2 s;
        // a deadline already past gives 0, not a negative delay.
        headTimer_ = loop.performAfterDelay(std::max(*firstDeadline - now(), 0.0), [this] { closeLateHeads(); });
    } else {
        headTimer_.cancel();
    }
    MHD_UNSIGNED_LONG_LONG milliseconds = 0;
    // The library answers yes when it has a deadline of its own, and 0 milliseconds means it wants
    // to run at once. Otherwise an old timer has to be cancelled.
    if (mhd().getTimeout(daemon_, &milliseconds) == MHD_YES) {
        timer_ = loop.performAfterDelay(static_cast<double>(milliseconds) / 1000.0, [this] { serve(); });
    } else {
        timer_.cancel();
    }
}

bool BNHttpServer::answer(MHD_Connection* connection, const char* url, const char* method, PendingRequest& pending) {
    pending.answered = true;
    if (!isServedMethod(method)) {
        BNHttpResponse refusal = plain(MHD_HTTP_METHOD_NOT_ALLOWED, "only GET, HEAD and POST are served here");
        refusal.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "GET, HEAD, POST");
        return queue(connection, refusal);
    }
    BNHttpRequest request{.method = method, .path = url, .body = std::move(pending.body)};
    mhd().getConnectionValues(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* query, MHD_ValueKind, const char* key, const char* value) {
            // The first value wins when a key is repeated, and a key without "=" arrives with a
            // null value and is stored as "".
            static_cast<std::map<std::string, std::string>*>(query)->emplace(key, value ? value : "");
            return MHD_YES;
        },
        &request.query);
    if (const char* authorization =
            mhd().lookupConnectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION)) {
        request.authorization = authorization;
    }
    if (const char* host = mhd().lookupConnectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)) {
        request.host = host;
    }
    // Runs on the run loop's own turn, so the time the handler takes holds up everything else on
    // the loop.
    const BNHttpResponse response = handler_(request);
    // At the level of every command and reply: what was asked, and the answer.
    constexpr std::size_t kLongestLoggedPath = 120;
    // The path is cut by bytes, which can split a character, so it is made valid UTF-8 after the
    // cut.
    BNLog(3, kLabel, "%@ %@: %d\n", request.method, platform::validUtf8(request.path.substr(0, kLongestLoggedPath)),
          response.status);
    if (!response.eventStream) {
        // Checked before queueing, with this answer included: with 16 MiB allowed and 15 MiB on
        // their way, a 2 MiB answer becomes a 503.
        if (answerBytesInFlight_ + response.body.size() > limits_.answerBytesInFlight) {
            return queue(connection, plain(MHD_HTTP_SERVICE_UNAVAILABLE, "too many answers are on their way; try again later"));
        }
        if (!queue(connection, response)) return false;
        // Charged only after queueing worked, and remembered in the request so that onCompleted
        // subtracts the same amount.
        pending.answerBytes = response.body.size();
        answerBytesInFlight_ += pending.answerBytes;
        return true;
    }
    if (streams_.size() >= limits_.eventStreams) {
        return queue(connection, plain(MHD_HTTP_SERVICE_UNAVAILABLE, "too many event streams are open; try again later"));
    }
    return openStream(connection, response);
}

bool BNHttpServer::queue(MHD_Connection* connection, const BNHttpResponse& response) {
    // The library copies the body, because the response is a local of the caller and is gone
    // before the bytes are sent.
    MHD_Response* made = mhd().createResponseFromBuffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                         MHD_RESPMEM_MUST_COPY);
    if (!made) return false;
    mhd().addResponseHeader(made, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    mhd().addResponseHeader(made, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : response.headers) mhd().addResponseHeader(made, name.c_str(), value.c_str());
    const bool queued = mhd().queueResponse(connection, static_cast<unsigned>(response.status), made) == MHD_YES;
    // Drops this function's reference; a queued response lives on through the connection's own.
    mhd().destroyResponse(made);
    return queued;
}

bool BNHttpServer::openStream(MHD_Connection* connection, const BNHttpResponse& response) {
    auto* stream = new Stream{.server = this, .connection = connection, .sending = kStreamPreamble + response.body};
    // The size is unknown because a stream has no planned end; 4096 is the block size in which the
    // library asks readStream for data.
    MHD_Response* made = mhd().createResponseFromCallback(MHD_SIZE_UNKNOWN, 4096, &BNHttpServerCallbacks::readStream,
                                                           stream, &BNHttpServerCallbacks::freeStream);
    if (!made) {
        // Without a response the free callback will not run, so the stream is deleted by hand.
        delete stream;
        return false;
    }
    // Must precede destroyResponse: if queueing fails, that call drops the last reference and
    // freeStream erases and deletes the stream there.
    streams_.insert(stream);
    // A fixed send buffer: left to grow, the kernel takes megabytes for a
    // reader that takes nothing, and the stream never seems to wait.
    if (const MHD_ConnectionInfo* info = mhd().getConnectionInfo(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        const int bytes = static_cast<int>(limits_.streamSendBufferBytes);
        ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    mhd().addResponseHeader(made, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    mhd().addResponseHeader(made, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    mhd().addResponseHeader(made, "X-Accel-Buffering", "no");  // a proxy in front passes each event on at once
    for (const auto& [name, value] : response.headers) mhd().addResponseHeader(made, name.c_str(), value.c_str());
    // A stream goes out with status 200, whatever status the handler set.
    const bool queued = mhd().queueResponse(connection, MHD_HTTP_OK, made) == MHD_YES;
    mhd().destroyResponse(made);  // the free callback runs when the connection is done with it
    return queued;
}

void BNHttpServer::broadcast(const std::string& event) {
    // Dropping a stalled stream ends it inside the library, which may free it: iterate a copy.
    const std::vector<Stream*> streams(streams_.begin(), streams_.end());
    for (Stream* stream : streams) offer(*stream, event);
}

void BNHttpServer::offer(Stream& stream, const std::string& event) {
    if (stream.closing) return;
    // True while an event is partly sent or another waits behind it.
    if (stream.sent < stream.sending.size() || stream.next) {
        if (!stream.behindSince) stream.behindSince = now();
        // Tested when an event is offered, not by a timer. If the wait began at 10 s and 30 s are
        // allowed, an event at 39 s still replaces the waiting one, and one at 40 s drops the
        // stream.
        if (now() - *stream.behindSince >= limits_.stalledSeconds) {
            // It takes nothing: shut its socket, and the library closes the connection.
            BNLog(2, kLabel, "dropping an event stream that has taken nothing for %d seconds\n",
                  static_cast<int>(limits_.stalledSeconds));
            stream.closing = true;
            if (const MHD_ConnectionInfo* info =
                    mhd().getConnectionInfo(stream.connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                ::shutdown(info->connect_fd, SHUT_RDWR);
            }
            return;
        }
    }
    // Overwrites an event that has not been started; the one in `sending` is left whole, so the
    // client gets no torn event.
    stream.next = event;
    if (stream.suspended) {
        stream.suspended = false;
        mhd().resumeConnection(stream.connection);
        // In external mode the library is not woken by a resumption: it is served on the next turn.
        if (!resumeServe_.isPending()) resumeServe_ = platform::RunLoop::main().performAfterDelay(0.0, [this] { serve(); });
    }
}

void BNHttpServer::keepAlive() {
    const std::vector<Stream*> streams(streams_.begin(), streams_.end());
    for (Stream* stream : streams) {
        // A suspended stream has sent everything, so the comment cannot replace a waiting event.
        // Busy streams need none.
        if (stream->suspended) offer(*stream, kKeepAliveComment);
    }
    // The call fires once, so each round arms the next.
    keepAliveTimer_ = platform::RunLoop::main().performAfterDelay(limits_.keepAliveSeconds, [this] { keepAlive(); });
}
