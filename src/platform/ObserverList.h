// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Callbacks registered by owner and key, delivered synchronously. Safe when a
// callback adds or removes registrations, or delivers again, during a
// delivery: each delivery works on a snapshot, and a registration removed
// meanwhile is skipped. Registrations added meanwhile wait for the next one.
template <typename... Args>
class ObserverList {
public:
    using Callback = std::function<void(Args...)>;

    void add(const void* owner, std::string key, Callback callback) {
        entries_.push_back(Entry{nextId_++, owner, std::move(key),
                                 std::make_shared<Callback>(std::move(callback))});
    }

    void removeOwner(const void* owner) {
        std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
    }

    // Calls every callback registered for `key`, in registration order.
    void deliver(std::string_view key, Args... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> due;
        for (const Entry& e : entries_) {
            if (e.key == key) due.emplace_back(e.id, e.callback);
        }
        for (const auto& [id, callback] : due) {
            if (isRegistered(id)) (*callback)(args...);
        }
    }


private:
    struct Entry {
        std::uint64_t id;
        const void* owner;
        std::string key;
        std::shared_ptr<Callback> callback;
    };

    bool isRegistered(std::uint64_t id) const {
        return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    }

    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace platform
