// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/PollDriver.h"
#include "platform/HostLookup.h"

namespace {

// Checks platform::HostLookup, which starts in its constructor and hands addresses or an error to
// a callback on the run loop. lookUp() turns that into a plain call by running a real PollDriver
// until the callback has filled an Answer. The driver must outlive the lookup, and destroying a
// lookup is how it is cancelled.
struct Answer {
    std::vector<std::string> addresses;
    std::string error;
};

// Runs the real run loop until the lookup answers.
Answer lookUp(platform::PollDriver& driver, const std::string& host) {
    // Declared before the lookup, so it is destroyed after it and the callback has a live place to
    // write to.
    std::optional<Answer> answer;
    platform::HostLookup lookup(host, [&](const std::vector<std::string>& addresses, const std::string& error) {
        answer = Answer{addresses, error};
    });
    EXPECT_FALSE(answer.has_value()) << "answered inside the constructor, not on the run loop";
    driver.runUntil([&] { return answer.has_value(); });
    // If the loop runs out of work with no callback, the caller gets no addresses and the error
    // "no answer" instead of a hang.
    return answer.value_or(Answer{{}, "no answer"});
}

TEST(HostLookupTest, AnswersOnTheRunLoopWithNumericAddresses) {
    platform::PollDriver driver;
    EXPECT_THAT(lookUp(driver, "localhost").addresses, testing::Contains(testing::AnyOf("127.0.0.1", "::1")));
    EXPECT_THAT(lookUp(driver, "127.0.0.1").addresses, testing::ElementsAre("127.0.0.1"));
    EXPECT_THAT(lookUp(driver, "::1").addresses, testing::ElementsAre("::1"));
    const auto bad = lookUp(driver, "");
    EXPECT_TRUE(bad.addresses.empty());
    EXPECT_FALSE(bad.error.empty());
}

TEST(HostLookupTest, ALookupDroppedWhileRunningNeverAnswers) {
    platform::PollDriver driver;
    bool answered = false;
    // Each lookup is destroyed at the end of its own pass, before the loop has had a turn, which
    // gives a late answer fifty chances to show.
    for (int i = 0; i < 50; ++i) {
        platform::HostLookup lookup("localhost", [&](const std::vector<std::string>&, const std::string&) { answered = true; });
    }
    driver.runUntil([] { return false; });  // until nothing is left pending
    EXPECT_FALSE(answered);
}

}  // namespace
