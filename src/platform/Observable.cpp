// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Observable.h"

namespace platform {

namespace {
// Passes change notices of keyed properties to the observers registered for that key, then to
// those that hear every key. The second group sits in a list of its own under this one constant,
// so adding and announcing must both use it.
constexpr std::string_view kAnyKey = "";
}

void Observable::addObserver(const void* observer, std::string key, Handler handler) {
    byKey_.add(observer, std::move(key), std::move(handler));
}

void Observable::addDidChangeObserver(const void* observer, std::string key, std::function<void()> action) {
    addObserver(observer, std::move(key), [action = std::move(action)](ChangeKind kind, const std::string&) {
        // The wrapper is called for Will as well, and drops it here.
        if (kind == ChangeKind::Did) action();
    });
}

void Observable::addObserverForAllKeys(const void* observer, Handler handler) {
    anyKey_.add(observer, std::string(kAnyKey), std::move(handler));
}

void Observable::removeObserver(const void* observer) {
    byKey_.removeOwner(observer);
    anyKey_.removeOwner(observer);
}

void Observable::willChangeValueForKey(const std::string& key) const { announce(ChangeKind::Will, key); }

void Observable::didChangeValueForKey(const std::string& key) const { announce(ChangeKind::Did, key); }

void Observable::announce(ChangeKind kind, const std::string& key) const {
    // The key goes in twice: first to choose the callbacks, then as their argument.
    byKey_.deliver(key, kind, key);
    anyKey_.deliver(kAnyKey, kind, key);
}

}  // namespace platform
