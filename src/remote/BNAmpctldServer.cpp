// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/BNAmpctldServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "log/BNLog.h"
#include "model/BNReadingLabels.h"
#include "names/BNNames.h"

namespace {

// Answers amplifier control clients over TCP, entirely on the main run loop. A descriptor's read
// watch is set up again after each event. Bytes gather in a client's received text, each finished
// line goes through answer(), and the replies wait in unsent until flush() sends them. Callbacks
// keep the descriptor number and look the client up in clients_, so close() takes down the watches
// before the number can be used again. Code that calls drop() or close() must not touch its client
// reference afterwards.
constexpr const char* kLabel = "-[BNAmpctldServer clientReadable]";
// Ours, in the order "l ?" gives them, with a space after each as ampctld has it.
constexpr const char* kLevelNames = "SWR PWRFORWARD PWRREFLECTED PWRPEAK ";

std::string report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

// Watts as ampctld gives them: a whole number.
std::string wattsText(float watts) { return std::to_string(std::llround(static_cast<double>(watts))); }

// "%f" in every locale: six places.
std::string fixedText(double value) {
    if (std::isinf(value)) return "inf";
    // The largest float has 39 digits before the point; with a sign, the point and six places that
    // makes 47 characters.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6).ptr;
    return std::string(buffer, end);
}

// Splits at runs of white space, so no word is ever empty; answer() relies on that when it looks
// at the first character.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The long name of a command, as the extended form echoes it; empty: not one of ours.
std::string commandName(const std::string& command) {
    if (command == "l" || command == "\\get_level") return "get_level";
    if (command == "_" || command == "\\get_info") return "get_info";
    if (command == "\\dump_state") return "dump_state";
    if (command == "f" || command == "\\get_freq") return "get_freq";
    if (command == "\\get_powerstat") return "get_powerstat";
    return "";
}

// What sets or acts on an amplifier: a meter cannot.
bool isSetting(const std::string& command) {
    // Case matters: "f" reads the frequency, while "F" would set it. These commands get -11 where
    // an unknown one gets -4.
    return command == "L" || command == "F" || command == "R" || command == "\\set_level" ||
           command == "\\set_freq" || command == "\\reset" || command == "\\set_powerstat";
}

// Returns a descriptor the caller must close, or -1 with error set and nothing left open.
int openListener(const BNAmpctldListen& where, std::string& error) {
    sockaddr_storage storage{};
    const socklen_t length = where.fill(storage);
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a restart finds its port again
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
        // Saved at once, because building the text or closing the socket may change errno.
        const int cause = errno;
        error = "cannot listen for amplifier control at ";
        error += where.text();
        error += ": ";
        error += std::strerror(cause);
        if (cause == EADDRINUSE) error += " (another program, or ampctld, has that port)";
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<BNAmpctldServer> BNAmpctldServer::open(const BNAmpctldListen& where, std::string& error) {
    const int fd = openListener(where, error);
    if (fd < 0) return nullptr;
    BNLog(2, "-[BNAmpctldServer open]", "answering amplifier control at %@\n", where.text());
    // The constructor is private, so make_unique cannot reach it. The new server owns the
    // descriptor.
    return std::unique_ptr<BNAmpctldServer>(new BNAmpctldServer(where, fd));
}

BNAmpctldServer::BNAmpctldServer(BNAmpctldListen where, int fd) : where_(std::move(where)), fd_(fd) { watchListener(); }

// Each close() erases its entry from the map, so the loop takes the first one until none is left
// instead of iterating.
BNAmpctldServer::~BNAmpctldServer() {
    while (!clients_.empty()) close(clients_.begin()->first);
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    ::close(fd_);
}

void BNAmpctldServer::serve(std::shared_ptr<const BNStationRecords> records) { records_ = std::move(records); }

// A lost meter has no readings: never the last ones.
const BNStationRecord* BNAmpctldServer::readings() const {
    if (!records_) return nullptr;
    const BNStationRecord& record = *records_->last();
    // level() turns a null result into "RPRT -6".
    return record.hasCycle ? &record : nullptr;
}

void BNAmpctldServer::watchListener() {
    watch_ = platform::RunLoop::main().watchDescriptor(fd_, [this](platform::DescriptorEvents) {
        // The id is forgotten as the watch fires, and a new watch is made once the waiting clients
        // are accepted.
        watch_.reset();
        acceptWaiting();
        watchListener();
    });
}

void BNAmpctldServer::acceptWaiting() {
    // The count limits how many connections one event may take, so a rush of them cannot hold the
    // loop; the rest stay queued in the kernel.
    for (std::size_t count = 0; count < kMostClients; ++count) {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
        // asked for here.
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        // When the table is full, replaceIdlest() must free a place before this client can be
        // added.
        if (clients_.size() >= kMostClients && !replaceIdlest()) {
            ::close(client);
            if (dropped_++ == 0) {
                BNLog(2, kLabel, "amplifier control at %@ refused a client: %zu are connected already\n", where_.text(),
                      kMostClients);
            }
            continue;
        }
        // Answers are short, so they are sent without waiting to be joined with later ones.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clients_[client].fd = client;
        // Set before checkIdle(), which counts the silence from it; the zero it starts with could
        // look like a long silence and get the new client dropped.
        clients_[client].lastHeard = platform::RunLoop::main().now();
        checkIdle(client);
        watchClient(client);
    }
}

bool BNAmpctldServer::replaceIdlest() {
    // The smallest lastHeard belongs to the longest silence.
    const auto idlest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
        return a.second.lastHeard < b.second.lastHeard;
    });
    if (idlest == clients_.end()) return false;
    const auto silent = platform::RunLoop::main().now() - idlest->second.lastHeard;
    // With a longest silence of 3 s nobody gives way and the newcomer is refused; with 6 s that
    // client is dropped.
    if (silent < platform::secondsToNanoseconds(kIdleBeforeReplacedSeconds)) return false;
    drop(idlest->first, "it was the longest silent when a new client came with " + std::to_string(kMostClients) +
                            " connected");
    return true;
}

// Wakes when the client would have been silent kIdleSeconds; a command since
// moves the deadline instead of a timer per command.
void BNAmpctldServer::checkIdle(int fd) {
    Client& client = clients_[fd];
    const auto deadline = client.lastHeard + platform::secondsToNanoseconds(kIdleSeconds);
    const auto now = platform::RunLoop::main().now();
    if (now >= deadline) {
        drop(fd, "it sent no command for " + std::to_string(static_cast<int>(kIdleSeconds)) + " s");
        return;
    }
    // A client that connects at 0 s and sends a command at 45 s is checked at 60 s; its deadline
    // is then 105 s, so the next check comes 45 s later.
    client.idleCheck = platform::RunLoop::main().performAfterDelay(platform::nanosecondsToSeconds(deadline - now),
                                                                    [this, fd] { checkIdle(fd); });
}

void BNAmpctldServer::watchClient(int fd) {
    clients_[fd].watch = platform::RunLoop::main().watchDescriptor(fd, [this, fd](platform::DescriptorEvents) {
        // Cleared first, so that close() does not try to remove a watch that has already fired.
        clients_[fd].watch.reset();
        clientReadable(fd);
    });
}

// One read a turn at most, so that no client holds up the meter.
void BNAmpctldServer::clientReadable(int fd) {
    char buffer[kReadPerTurn];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // A count of 0 means the other side has closed. EAGAIN and EINTR only mean no bytes this time,
    // so the client stays and is watched again.
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(fd);
        return;
    }
    Client& client = clients_[fd];
    if (count > 0) client.received.append(buffer, static_cast<std::size_t>(count));
    // A command may arrive in pieces: text after the last line feed stays in received until a
    // later read completes it.
    for (std::size_t end; (end = client.received.find('\n')) != std::string::npos;) {
        std::string line = client.received.substr(0, end);
        client.received.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kLongestLine) break;
        // Only a finished line counts as a sign of life, so bytes trickling in without a line feed
        // do not put off the idle check.
        client.lastHeard = platform::RunLoop::main().now();
        const auto answered = answer(line);
        if (!answered) {
            flush(fd);  // what it asked before "q" still goes out, as far as it can now
            close(fd);
            return;
        }
        // Answers are added behind any still unsent, which keeps them in the order of the
        // commands, and go out together in one flush.
        client.unsent += *answered;
        // Checked after each answer, so a single burst of commands can pass the bound. drop()
        // erases the client, hence the return.
        if (client.unsent.size() > kMostUnsent) {
            drop(fd, "it does not read its answers");
            return;
        }
    }
    if (client.received.size() > kLongestLine) {
        drop(fd, "it sent a line longer than " + std::to_string(kLongestLine) + " bytes");
        return;
    }
    flush(fd);
    // watchClient() looks up with operator[], which would create an entry for a closed descriptor,
    // so the entry is checked first.
    if (clients_.count(fd)) watchClient(fd);
}

void BNAmpctldServer::flush(int fd) {
    Client& client = clients_[fd];
    // clientReadable() may call this while an earlier write watch is still pending; cancelling it
    // keeps one at most.
    client.writeWatch.cancel();
    while (!client.unsent.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE would by default end
        // the process.
        const ssize_t count = ::send(fd, client.unsent.data(), client.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            client.unsent.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's buffer is full: the rest stays in unsent, and this method runs again
            // when there is room.
            client.writeWatch.watchForWriting(platform::RunLoop::main(), fd, [this, fd](platform::DescriptorEvents) { flush(fd); });
            return;
        }
        // Closed on a later turn: the caller may still hold the client.
        client.closeLater = platform::RunLoop::main().performAfterDelay(0.0, [this, fd] { close(fd); });
        return;
    }
}

void BNAmpctldServer::drop(int fd, const std::string& why) {
    // acceptWaiting() raises the same count for refusals, so whichever happens first uses up the
    // only message.
    if (dropped_++ == 0) BNLog(2, kLabel, "amplifier control at %@ dropped a client: %@\n", where_.text(), why);
    close(fd);
}

void BNAmpctldServer::close(int fd) {
    const auto found = clients_.find(fd);
    // A second close of the same descriptor ends here, before ::close could hit a number already
    // given to something else.
    if (found == clients_.end()) return;
    // Watches go before the descriptor is closed, because the kernel may give the same number to
    // the next connection.
    if (found->second.watch) platform::RunLoop::main().removeWatch(*found->second.watch);
    found->second.writeWatch.cancel();
    ::close(fd);
    clients_.erase(found);
}

// At an SWR of 1.5, "l SWR" gives the line "1.500000", while "+l SWR" gives three: "get_level:
// SWR", "1.500000" and "RPRT 0".
std::optional<std::string> BNAmpctldServer::answer(const std::string& line) const {
    std::vector<std::string> parts = words(line);
    // A blank line gets no reply but keeps the connection open, unlike none, which closes it.
    if (parts.empty()) return std::string();
    bool extended = false;
    if (parts.front().front() == '+') {
        extended = true;
        parts.front().erase(0, 1);
        // "+ l SWR" with a space works like "+l SWR"; a "+" alone names no command.
        if (parts.front().empty()) parts.erase(parts.begin());
        if (parts.empty()) return report(kNotImplemented);
    }
    const std::string& command = parts.front();
    if (command == "q" || command == "Q") return std::nullopt;
    const std::string name = commandName(command);
    std::string arguments;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        arguments += ' ';
        arguments += parts[i];
    }
    const std::string echo = name + ":" + arguments + "\n";
    const auto failed = [&](int code) { return extended ? echo + report(code) : report(code); };
    // An unknown command has no long name to echo, so even the extended form gets the bare code.
    if (name.empty()) return report(isSetting(command) ? kNotAvailable : kNotImplemented);

    std::string value;
    std::string extendedValue;
    if (name == "get_level") {
        // The command counts as the first word, so exactly one level name must follow.
        if (parts.size() != 2) return failed(kInvalid);
        int code = 0;
        const auto level = parts[1] == "?" ? std::optional<std::string>(kLevelNames) : this->level(parts[1], code);
        if (!level) return failed(code);
        value = extendedValue = *level;
    } else if (name == "get_info") {
        value = info();
        extendedValue = "Info: " + value;
    } else if (name == "dump_state") {
        value = "0";
        extendedValue = "ampctld Protocol Ver: 0\nAmplifier Model: Brintle meter";
    } else if (name == "get_freq") {
        // Needs no finished cycle, unlike the levels, which go through readings().
        const auto hertz = records_ ? records_->last()->values.frequency : std::nullopt;
        if (!hertz) return failed(kNotAvailable);
        value = std::to_string(*hertz);
        extendedValue = "Frequency(Hz): " + value;
    } else if (name == "get_powerstat") {
        value = records_ && records_->last()->values.isConnected ? "1" : "0";
        extendedValue = "Power Status: " + value;
    }
    if (!extended) return value + "\n";
    return echo + extendedValue + "\n" + report(0);
}

std::optional<std::string> BNAmpctldServer::level(const std::string& name, int& code) const {
    // The name is checked before the readings, so an unknown level gives -1 even when the meter is
    // lost.
    const bool known = name == "PWRFORWARD" || name == "PWRREFLECTED" || name == "SWR" || name == "PWRPEAK";
    if (!known) {
        code = kInvalid;
        return std::nullopt;
    }
    const BNStationRecord* record = readings();
    if (!record) {
        code = kIoError;
        return std::nullopt;
    }
    const float forward = record->values.forwardValue;
    if (name == "PWRFORWARD") return wattsText(forward);
    if (name == "PWRREFLECTED") return wattsText(record->values.reverseValue);
    // A missing peak counts as 0, and the result is never below the present power: a peak of 50
    // with 60 forward gives 60.
    if (name == "PWRPEAK") return wattsText(std::max(record->values.peakForward.value_or(0.0f), forward));
    const BNSwr swr = BNSwrOf(forward, record->values.reverseValue);
    if (swr.condition != BNSwrCondition::measured && swr.condition != BNSwrCondition::infinite) {
        code = kNotAvailable;  // no power, or reverse above forward
        return std::nullopt;
    }
    return fixedText(static_cast<double>(swr.value));
}

std::string BNAmpctldServer::info() const {
    std::string text = "Brintle Control";
    const BNSnapshotValues* values = records_ ? &records_->last()->values : nullptr;
    if (values && values->isConnected && values->version) {
        text += ", meter ";
        // Control characters become "?", since a line feed in the version would split the one-line
        // answer. The cast keeps bytes above 127 from comparing as negative.
        for (const char c : *values->version) text += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    }
    return text;
}
