// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DescriptorPoll.h"

#include <poll.h>

#include <vector>

namespace platform {

// Builds a poll set from the loop's watches, waits in ppoll, then passes the results back by watch
// id. The copied list stays index-aligned with fds, even if a callback changes the loop's watches
// during dispatch.
int pollWatchedDescriptors(RunLoop& loop, std::optional<Nanoseconds> timeout) {
    const auto watched = loop.watchedDescriptors();
    std::vector<pollfd> fds;
    fds.reserve(watched.size());
    for (const auto& watch : watched) fds.push_back(pollfd{watch.fd, static_cast<short>(watch.forWriting ? POLLOUT : POLLIN), 0});

    timespec limit{};
    if (timeout) {
        // A negative timespec would make ppoll fail, so an overdue timeout becomes a poll that
        // returns at once. 1,500,000,000 ns splits into 1 s and 500,000,000 ns.
        const auto ns = timeout->count() < 0 ? 0 : timeout->count();
        limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    const int ready = ppoll(fds.data(), fds.size(), timeout ? &limit : nullptr, nullptr);
    if (ready <= 0) return 0;

    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        // POLLHUP, POLLERR and POLLNVAL can appear here although they were not requested.
        if (revents == 0) continue;
        loop.descriptorReady(watched[i].id,
                             DescriptorEvents{(revents & POLLIN) != 0, (revents & POLLHUP) != 0,
                                              (revents & (POLLERR | POLLNVAL)) != 0, (revents & POLLOUT) != 0});
    }
    return ready;
}

}  // namespace platform
