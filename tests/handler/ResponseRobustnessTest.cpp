// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "link/BNSerialControl.h"
#include "ModelValues.h"
#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "handler/BNResponseHandler.h"
#include "sim/PseudoTerminal.h"
#include "support/CapturedStderr.h"
#include "support/FixedPortList.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

// One frame for each of the tags A, B, C, F, R, V and X. Starting from these keeps many mutants
// close enough to a real reply to get past the tag and into the decoders.
const std::vector<std::string> kValidFrames = {"A2;", "B100;", "C3ab;", "F0100;", "R4.00;", "V1.0a;", "XAPSM0;"};

// A valid frame, changed by a few random edits, or random bytes.
std::string mutatedFrame(std::mt19937& random) {
    std::string frame = kValidFrames[random() % kValidFrames.size()];
    // Zero to three edits; with zero the valid frame goes out as it is.
    const int edits = static_cast<int>(random() % 4);
    // The test for an empty frame keeps the modulo below from dividing by zero after erasures.
    for (int e = 0; e < edits && !frame.empty(); ++e) {
        const std::size_t at = random() % frame.size();
        // The last two cases insert whole UTF-8 sequences of two and four bytes, which count as
        // one and two UTF-16 units. The position is a byte offset, so a later edit may split a
        // sequence inserted earlier.
        switch (random() % 5) {
            case 0: frame[at] = static_cast<char>(random() % 256); break;
            case 1: frame.insert(at, 1, static_cast<char>(random() % 256)); break;
            case 2: frame.erase(at, 1); break;
            case 3: frame.insert(at, "\xC3\xA9"); break;
            default: frame.insert(at, "\xF0\x9F\x93\xBB"); break;
        }
    }
    // About one frame in ten is replaced by 0 to 11 random bytes, whatever the edits made of it.
    if (random() % 10 == 0) {
        frame.resize(random() % 12);
        for (char& c : frame) c = static_cast<char>(random() % 256);
    }
    // Added even when the frame still has its own semicolon, so an unedited "A2;" usually leaves
    // as "A2;;".
    if (random() % 8 != 0) frame += ';';  // most frames end; some never do
    return frame;
}

// Random and mutated frames through the link's framing and the handler: no
// crash (the sanitizer build runs this too), and no refused frame changes the model.
TEST(ResponseRobustnessTest, RefusedFramesNeverChangeTheModel) {
    TemporaryHome home;
    CapturedStderr quiet;
    platform::VirtualClockDriver driver;
    sim::PseudoTerminal meter;
    auto ports = std::make_shared<FixedPortList>(std::vector<std::string>{meter.terminalPath()});
    auto model = processModel();
    auto handler = std::make_unique<BNResponseHandler>(platform::NotificationCenter::defaultCenter());
    handler->setDisplayModel(model);
    auto link = BNSerialControl::create(processLinkServices(), ports);

    // The probe's own parse, made on a handler without a model, tells
    // whether the real handler refused the frame.
    std::optional<bool> accepted;
    int observer = 0;
    // The address of the local serves as the key for removing the observer. The callback refers to
    // locals of this test, so it has to be removed before they go out of scope.
    platform::NotificationCenter::defaultCenter().addObserver(&observer, kBNCommandResponseReceived,
                                                              [&](const platform::Notification& n) {
                                                                  BNResponseHandler probe{platform::NotificationCenter::defaultCenter()};
                                                                  accepted = probe.parseResponse(std::any_cast<std::string>(n.object));
                                                              });

    auto connect = [&] {
        link->scanAllSerialPorts(nullptr);
        driver.runUntilIdle();
        char drained[64];
        // Discards the scan's probe and any commands left unread. The loop ends when read returns
        // no bytes, so it relies on a master descriptor that does not block.
        while (::read(meter.masterDescriptor(), drained, sizeof drained) > 0) {}
        ASSERT_EQ(::write(meter.masterDescriptor(), "V1.0a;", 6), 6);
        driver.runUntilIdle();
        ASSERT_EQ(link->serialControlState(), BNSerialControlStateReady);
    };
    connect();

    // A fixed seed, used through plain modulo instead of library distributions, gives the same
    // frames on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    int refused = 0, decoded = 0, unframed = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string frame = mutatedFrame(random);
        // Taken anew each time, because decoded frames keep changing the model from one round to
        // the next.
        const ModelValues before = valuesOf(*model);
        accepted.reset();
        link->pushCommand("F");
        ASSERT_EQ(::write(meter.masterDescriptor(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        driver.runUntilIdle();
        if (!accepted) {
            // No complete reply came of it: the reply timer ends the exchange.
            ++unframed;
            driver.advance(BNSerialControl::kNoResponseSeconds);
            ASSERT_EQ(link->serialControlState(), BNSerialControlStateDisconnected);
            EXPECT_EQ(valuesOf(*model), before) << testing::PrintToString(frame);
            // The link refuses commands while disconnected, so it must be ready again before the
            // next round pushes one.
            connect();
        } else if (!*accepted) {
            ++refused;
            EXPECT_EQ(valuesOf(*model), before) << testing::PrintToString(frame);
        } else {
            ++decoded;
        }
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    driver.runLoop().cancelAllPerformRequests();
    // The three counters share the 3000 rounds. These floors keep the test from passing emptily,
    // for instance if every frame were refused before reaching the model.
    EXPECT_GT(refused, 100);
    EXPECT_GT(decoded, 100);
    EXPECT_GT(unframed, 100);
}

}  // namespace
