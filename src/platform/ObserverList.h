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
        Entry entry{nextId_++, owner, std::make_shared<Callback>(std::move(callback))};
        if (auto* entries = find(key)) {
            entries->push_back(std::move(entry));
        } else {
            byKey_.push_back(Bucket{std::move(key), {std::move(entry)}});
        }
    }

    void removeOwner(const void* owner) {
        for (Bucket& bucket : byKey_) std::erase_if(bucket.entries, [owner](const Entry& e) { return e.owner == owner; });
        std::erase_if(byKey_, [](const Bucket& b) { return b.entries.empty(); });
    }

    // Calls every callback registered for `key`, in registration order.
    void deliver(std::string_view key, Args... args) const {
        const std::vector<Entry>* entries = find(key);
        if (entries == nullptr) return;
        // Most keys have one observer: no snapshot to build for it.
        if (entries->size() == 1) {
            const Entry only = entries->front();
            (*only.callback)(args...);
            return;
        }
        std::vector<Entry> due = *entries;
        for (const Entry& e : due) {
            if (isRegistered(key, e.id)) (*e.callback)(args...);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        const void* owner;
        std::shared_ptr<Callback> callback;
    };
    struct Bucket {
        std::string key;
        std::vector<Entry> entries;
    };

    // A few dozen keys at most: a scan that mostly compares lengths beats hashing each key delivered.
    std::vector<Entry>* find(std::string_view key) {
        const auto bucket = std::find_if(byKey_.begin(), byKey_.end(), [key](const Bucket& b) { return b.key == key; });
        return bucket == byKey_.end() ? nullptr : &bucket->entries;
    }
    const std::vector<Entry>* find(std::string_view key) const { return const_cast<ObserverList*>(this)->find(key); }

    bool isRegistered(std::string_view key, std::uint64_t id) const {
        const std::vector<Entry>* entries = find(key);
        return entries != nullptr &&
               std::any_of(entries->begin(), entries->end(), [id](const Entry& e) { return e.id == id; });
    }

    std::vector<Bucket> byKey_;
    std::uint64_t nextId_ = 1;
};

}  // namespace platform
