// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "platform/ObserverList.h"

namespace platform {

struct Notification {
    std::string name;
    std::any object;  // empty when the poster passed none
};

// The process-wide notification hub. Delivery is synchronous: observers run
// inside post(), in the order they registered.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes `name` from any sender.
    void addObserver(const void* observer, std::string name, Handler handler);
    // Drops every registration of `observer`.
    void removeObserver(const void* observer);

    void post(std::string_view name, std::any object = {});

private:
    ObserverList<const Notification&> observers_;
};

}  // namespace platform
