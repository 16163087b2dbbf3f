// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;

namespace {

// Checks that NotificationCenter delivers synchronously: post() calls the observers registered for
// that name before it returns, passing an optional object as std::any. Handlers append to heard,
// so its order shows who ran and when. Most tests use the fixture's own center, which starts
// empty; the last one also uses the process-wide center and must clean up after itself.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> heard;
    int a = 0, b = 0, c = 0;  // observers are identified by address
};

TEST_F(NotificationCenterTest, DeliversInsideThePostWithTheObject) {
    center.addObserver(&a, "reply", [&](const Notification& n) {
        // The object must be posted as a std::string; a bare literal would be stored as const
        // char* and this cast would throw.
        heard.push_back(n.name + ":" + std::any_cast<std::string>(n.object));
    });
    center.post("reply", std::string("F0100;"));
    EXPECT_EQ(heard, std::vector<std::string>{"reply:F0100;"});
    center.post("other");
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(NotificationCenterTest, RemoveObserverDropsEveryRegistrationOfThatObserver) {
    center.addObserver(&a, "one", [&](const Notification&) { heard.push_back("a1"); });
    center.addObserver(&a, "two", [&](const Notification&) { heard.push_back("a2"); });
    center.addObserver(&b, "one", [&](const Notification&) { heard.push_back("b1"); });
    // One call drops both "one" and "two" for a, while b's registration for "one" stays, so the
    // two posts below yield b1 alone.
    center.removeObserver(&a);
    center.post("one");
    center.post("two");
    EXPECT_EQ(heard, std::vector<std::string>{"b1"});
}

TEST_F(NotificationCenterTest, AnObserverMayPostDuringDelivery) {
    center.addObserver(&a, "connected", [&](const Notification&) {
        heard.push_back("connected");
        // The nested post finishes before this handler goes on, which puts "reply" between the two
        // "connected" entries.
        center.post("reply");
        heard.push_back("connected-done");
    });
    center.addObserver(&b, "reply", [&](const Notification&) { heard.push_back("reply"); });
    center.post("connected");
    EXPECT_EQ(heard, (std::vector<std::string>{"connected", "reply", "connected-done"}));
}

TEST_F(NotificationCenterTest, RegistrationsChangedDuringDeliveryTakeEffectSafely) {
    // In the first post a runs, b is skipped because it was removed before its turn, and c is not
    // called because it joined during the delivery. In the second post only c is left, giving a,
    // c.
    center.addObserver(&a, "n", [&](const Notification&) {
        heard.push_back("a");
        center.removeObserver(&b);  // not yet called: skipped
        center.removeObserver(&a);  // itself, while running
        center.addObserver(&c, "n", [&](const Notification&) { heard.push_back("c"); });
    });
    center.addObserver(&b, "n", [&](const Notification&) { heard.push_back("b"); });
    center.post("n");
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "c"}));
}

// What one part posts to the process's center reaches what another part
// registered there, and a center of one's own stays apart from it.
TEST(NotificationCenterDefaultTest, IsOnePerProcessAndApartFromOthers) {
    int observer = 0, privateObserver = 0;
    std::vector<std::string> heard;
    NotificationCenter own;
    NotificationCenter::defaultCenter().addObserver(&observer, "n", [&](const Notification&) { heard.push_back("default"); });
    own.addObserver(&privateObserver, "n", [&](const Notification&) { heard.push_back("own"); });
    NotificationCenter::defaultCenter().post("n");
    own.post("n");
    // The handler refers to locals of this test, so it must leave the shared center before they go
    // out of scope. The post that follows adds nothing.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    NotificationCenter::defaultCenter().post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"default", "own"}));
}

}  // namespace
