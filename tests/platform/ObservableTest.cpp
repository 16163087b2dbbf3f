// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Observable.h"

using platform::ChangeKind;
using platform::Observable;

namespace {

// Checks Observable's change notices, which are sent in pairs around a change:
// willChangeValueForKey before it and didChangeValueForKey after it. Observers register for one
// key, for all keys, or for the "did" half alone, and are removed by the address they registered
// with. describe() flattens a notice to text such as "will swrLabel", so that order and content
// compare as one list.
std::string describe(ChangeKind kind, const std::string& key) {
    return (kind == ChangeKind::Will ? "will " : "did ") + key;
}

TEST(ObservableTest, ObserversHearTheirKeyAndAllKeysInOrder) {
    Observable object;
    std::vector<std::string> byKey, all;
    int keyObserver = 0, allObserver = 0;
    object.addObserver(&keyObserver, "swrLabel", [&](ChangeKind k, const std::string& key) {
        byKey.push_back(describe(k, key));
    });
    object.addObserverForAllKeys(&allObserver, [&](ChangeKind k, const std::string& key) {
        all.push_back(describe(k, key));
    });

    // The two changes overlap on purpose: the all-keys observer gets the four notices in call
    // order, while the keyed one gets just the pair for swrLabel.
    object.willChangeValueForKey("swrLabel");
    object.willChangeValueForKey("swrValue");
    object.didChangeValueForKey("swrLabel");
    object.didChangeValueForKey("swrValue");

    EXPECT_EQ(byKey, (std::vector<std::string>{"will swrLabel", "did swrLabel"}));
    EXPECT_EQ(all, (std::vector<std::string>{"will swrLabel", "will swrValue", "did swrLabel", "did swrValue"}));

    object.removeObserver(&keyObserver);
    object.removeObserver(&allObserver);
    object.didChangeValueForKey("swrLabel");
    EXPECT_EQ(byKey.size(), 2u);
    EXPECT_EQ(all.size(), 4u);
}

TEST(ObservableTest, ADidChangeObserverRunsAfterEachChangeOfItsKeyOnly) {
    Observable object;
    int observer = 0, runs = 0;
    object.addDidChangeObserver(&observer, "value", [&] { ++runs; });
    // The "will" half leaves runs at 0, the "did" half makes it 1, and "other" does not count.
    object.willChangeValueForKey("value");
    EXPECT_EQ(runs, 0);
    object.didChangeValueForKey("value");
    object.didChangeValueForKey("other");
    EXPECT_EQ(runs, 1);
    object.removeObserver(&observer);
    object.didChangeValueForKey("value");
    EXPECT_EQ(runs, 1);
}

TEST(ObservableTest, AnObserverMayRemoveItselfWhileBeingNotified) {
    Observable object;
    int observer = 0, calls = 0;
    object.addObserver(&observer, "version", [&](ChangeKind, const std::string&) {
        ++calls;
        // The registration goes while its own handler is running, so the second notice finds
        // nobody and calls stays at 1.
        object.removeObserver(&observer);
    });
    object.didChangeValueForKey("version");
    object.didChangeValueForKey("version");
    EXPECT_EQ(calls, 1);
}

}  // namespace
