// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/ObserverList.h"

namespace platform {

enum class ChangeKind { Will, Did };

// Change notices of observable properties: an object announces a key before
// (Will) and after (Did) it changes; observers re-read the property.
class Observable {
public:
    using Handler = std::function<void(ChangeKind, const std::string& key)>;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    void addObserver(const void* observer, std::string key, Handler handler);
    // `action` runs after each change of `key` (the did-notice only).
    void addDidChangeObserver(const void* observer, std::string key, std::function<void()> action);
    // Hears every key; for views and recorders.
    void addObserverForAllKeys(const void* observer, Handler handler);
    void removeObserver(const void* observer);

    void willChangeValueForKey(const std::string& key) const;
    void didChangeValueForKey(const std::string& key) const;

private:
    void announce(ChangeKind kind, const std::string& key) const;

    ObserverList<ChangeKind, const std::string&> byKey_;
    ObserverList<ChangeKind, const std::string&> anyKey_;
};

}  // namespace platform
