// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NotificationCenter.h"

namespace platform {

// Passes registrations and posts to an ObserverList, using the observer's address as the key for
// removal.
NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler) {
    observers_.add(observer, std::move(name), std::move(handler));
}

void NotificationCenter::removeObserver(const void* observer) { observers_.removeOwner(observer); }

void NotificationCenter::post(std::string_view name, std::any object) {
    // One Notification, owning a copy of the name, is built per post and handed to the list by
    // reference.
    const Notification notification{std::string(name), std::move(object)};
    observers_.deliver(name, notification);
}

}  // namespace platform
