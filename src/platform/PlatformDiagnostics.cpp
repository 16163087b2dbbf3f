// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PlatformDiagnostics.h"

#include <deque>

namespace platform {

namespace {

// Passes problem reports to one process-wide handler, and queues them while there is none.
// Installing a handler replays the queue, oldest first.
struct PendingReport {
    int level;
    // Kept as a bare pointer, so the text must outlive the wait in the queue.
    const char* label;
    int line;
    std::string message;
};

constexpr std::size_t kMaxPending = 100;

PlatformDiagnostics::Handler& handler() {
    static PlatformDiagnostics::Handler instance;
    return instance;
}

std::deque<PendingReport>& pending() {
    static std::deque<PendingReport> reports;
    return reports;
}

}  // namespace

void PlatformDiagnostics::setHandler(Handler newHandler) {
    handler() = std::move(newHandler);
    if (!handler()) return;
    // Taken out before the replay, so the loop walks a queue that nothing else touches.
    auto waiting = std::move(pending());
    pending().clear();
    for (const auto& report : waiting) handler()(report.level, report.label, report.line, report.message);
}

void PlatformDiagnostics::report(const char* label, int line, const std::string& message, int level) {
    if (handler()) {
        handler()(level, label, line, message);
        return;
    }
    // The 101st waiting report pushes out the oldest.
    if (pending().size() == kMaxPending) pending().pop_front();
    pending().push_back(PendingReport{level, label, line, message});
}

}  // namespace platform
