// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DescriptorWatch.h"
#include "platform/PollDriver.h"
#include "platform/RunLoop.h"
#include "platform/VirtualClockDriver.h"

using platform::DescriptorEvents;
using platform::PollDriver;
using platform::RunLoop;
using platform::VirtualClockDriver;

namespace {

// Drives platform::RunLoop through delayed calls, descriptor watches and about-to-wait hooks. Most
// tests use VirtualClockDriver, whose time moves when advance() is called, so delays of seconds
// cost nothing; the PollDriver tests wait in real time. Callbacks append to a log or bump a
// counter, and the order or sum shows what ran. Delayed calls are either tied to a target and
// method name, by which they can be cancelled, or owned by a returned handle.
struct Target {
    std::vector<std::string> log;
};

class RunLoopTest : public ::testing::Test {
protected:
    // The callback reads the fixture's target when it runs, not when it is made. A test that
    // resets target must therefore cancel calls made here before the loop can run them.
    void after(double delay, const std::string& name, const std::string& method = "step") {
        driver.runLoop().performAfterDelay(target, method, delay, [this, name] { target->log.push_back(name); });
    }

    VirtualClockDriver driver;
    std::shared_ptr<Target> target = std::make_shared<Target>();
};

TEST_F(RunLoopTest, RunsCallsByDueTimeThenInTheOrderMade) {
    after(1.0, "late");
    after(0.5, "first-at-half");
    after(0.5, "second-at-half");
    after(0.0, "now");
    // One step covers all four due times, so the result is sorted by due time, and the two calls
    // at 0.5 keep the order they were made in.
    driver.advance(1.0);
    EXPECT_EQ(target->log, (std::vector<std::string>{"now", "first-at-half", "second-at-half", "late"}));
}

TEST_F(RunLoopTest, DelayZeroNeverRunsInsideTheCaller) {
    after(0.0, "deferred");
    EXPECT_TRUE(target->log.empty());
    driver.runUntilIdle();
    EXPECT_EQ(target->log, std::vector<std::string>{"deferred"});
}

TEST_F(RunLoopTest, DelayZeroMadeDuringATurnWaitsForTheNextTurn) {
    auto& loop = driver.runLoop();
    loop.performAfterDelay(target, "outer", 0.0, [this, &loop] {
        target->log.push_back("outer");
        loop.performAfterDelay(target, "inner", 0.0, [this] { target->log.push_back("inner"); });
    });
    after(0.0, "made-before-turn");

    // Each runDueCalls() is one turn and returns whether it ran anything. "inner" is made during
    // the first turn, so it waits for the second even though it is already due; the third finds
    // nothing.
    EXPECT_TRUE(loop.runDueCalls());
    EXPECT_EQ(target->log, (std::vector<std::string>{"outer", "made-before-turn"}));
    EXPECT_TRUE(loop.runDueCalls());
    EXPECT_EQ(target->log.back(), "inner");
    EXPECT_FALSE(loop.runDueCalls());
}

TEST_F(RunLoopTest, RunsACallAtItsDueTimeAndNotBefore) {
    after(3.0, "timeout");
    driver.advance(2.9);
    EXPECT_TRUE(target->log.empty());
    driver.advance(0.1);
    EXPECT_EQ(target->log, std::vector<std::string>{"timeout"});
    EXPECT_DOUBLE_EQ(driver.now(), 3.0);
}

TEST_F(RunLoopTest, CancelDropsOnlyTheTargetsCallsOfThatMethod) {
    auto other = std::make_shared<Target>();
    after(1.0, "cancelled-a", "gotNoResponse");
    after(2.0, "cancelled-b", "gotNoResponse");
    after(1.0, "kept-other-method", "updateDisplay");
    driver.runLoop().performAfterDelay(other, "gotNoResponse", 1.0, [&] { other->log.push_back("kept-other-target"); });

    // A request must match both the target's address and the method name, so the same method on
    // another target and another method on this target survive.
    driver.runLoop().cancelPerformRequests(target.get(), "gotNoResponse");
    driver.advance(5.0);
    EXPECT_EQ(target->log, std::vector<std::string>{"kept-other-method"});
    EXPECT_EQ(other->log, std::vector<std::string>{"kept-other-target"});
}

TEST_F(RunLoopTest, CancellingFromInsideACallbackStopsACallDueInTheSameTurn) {
    auto& loop = driver.runLoop();
    loop.performAfterDelay(target, "canceller", 1.0, [&] {
        target->log.push_back("canceller");
        loop.cancelPerformRequests(target.get(), "victim");
    });
    // Both calls are due at 1.0 and the canceller was made first, so it runs first and removes the
    // victim from a turn already under way.
    after(1.0, "victim", "victim");
    driver.advance(1.0);
    EXPECT_EQ(target->log, std::vector<std::string>{"canceller"});
}

// Each callback adds its own power of ten, so the sum names the calls that ran: 1 from kept plus
// 10000 from the replacement gives 10001. The cancelled (10), dropped (100) and replaced (1000)
// calls leave no trace.
TEST_F(RunLoopTest, AHandleOwnsItsCallUntilItRunsOrGoes) {
    auto& loop = driver.runLoop();
    int runs = 0;
    platform::DelayedCall kept = loop.performAfterDelay(1.0, [&] { ++runs; });
    platform::DelayedCall cancelled = loop.performAfterDelay(1.0, [&] { runs += 10; });
    { auto dropped = loop.performAfterDelay(1.0, [&] { runs += 100; }); }
    platform::DelayedCall replaced = loop.performAfterDelay(1.0, [&] { runs += 1000; });
    replaced = loop.performAfterDelay(1.0, [&] { runs += 10000; });  // the first goes
    cancelled.cancel();
    EXPECT_TRUE(kept.isPending());
    EXPECT_FALSE(cancelled.isPending());
    driver.advance(1.0);
    EXPECT_EQ(runs, 10001);
    EXPECT_FALSE(kept.isPending());
    EXPECT_EQ(loop.pendingCallCount(), 0u);
}

TEST_F(RunLoopTest, APendingCallKeepsItsTargetAlive) {
    std::weak_ptr<Target> watcher = target;
    bool ran = false;
    driver.runLoop().performAfterDelay(target, "step", 1.0, [&] { ran = true; });
    target.reset();
    // The pending call now holds the sole strong reference; the loop lets go of it once the call
    // has run.
    EXPECT_FALSE(watcher.expired());
    driver.advance(1.0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watcher.expired());
}

TEST_F(RunLoopTest, DroppingAllCallsReleasesTheirTargets) {
    std::weak_ptr<Target> watcher = target;
    after(1.0, "never");
    target.reset();
    driver.runLoop().cancelAllPerformRequests();
    EXPECT_TRUE(watcher.expired());
    EXPECT_EQ(driver.runLoop().pendingCallCount(), 0u);
}

// Owns both ends of a pipe. The write end may be closed early to cause a hang-up, and the
// destructor then skips it.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        closeWriteEnd();
        ::close(fds_[0]);
    }
    int readEnd() const { return fds_[0]; }
    void write(const char* text) { ASSERT_GT(::write(fds_[1], text, std::char_traits<char>::length(text)), 0); }
    void closeWriteEnd() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Marks the end as closed, so the destructor does not close a number that may have been
        // given to another file since.
        fds_[1] = -1;
    }

private:
    int fds_[2]{-1, -1};
};

TEST_F(RunLoopTest, AWatchFiresOnceWhenItsDescriptorIsReadable) {
    Pipe pipe;
    int fired = 0;
    DescriptorEvents seen;
    driver.runLoop().watchDescriptor(pipe.readEnd(), [&](DescriptorEvents events) {
        ++fired;
        seen = events;
    });
    driver.runUntilIdle();
    EXPECT_EQ(fired, 0);

    pipe.write("x");
    driver.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(seen.readable);
    // The byte is still unread, so the descriptor is still readable here; a watch that stayed
    // registered would fire again.
    driver.runUntilIdle();
    EXPECT_EQ(fired, 1) << "a watch is one-shot";
}

TEST_F(RunLoopTest, AWatchReportsAHangUp) {
    Pipe pipe;
    DescriptorEvents seen;
    driver.runLoop().watchDescriptor(pipe.readEnd(), [&](DescriptorEvents events) { seen = events; });
    // With the last write end closed, poll() reports a hang-up on the read end even though no byte
    // was ever written.
    pipe.closeWriteEnd();
    driver.runUntilIdle();
    EXPECT_TRUE(seen.hangUp);
}

TEST(PollDriverTest, RunsDueCallsAndReturnsWhenNothingIsLeft) {
    PollDriver driver;
    auto target = std::make_shared<int>(0);
    // The later call is made first. By due time the target is set to 1 and then raised by 10,
    // giving 11; in the order made it would end as 1.
    driver.runLoop().performAfterDelay(target, "second", 0.002, [&] { *target += 10; });
    driver.runLoop().performAfterDelay(target, "first", 0.001, [&] { *target = 1; });
    driver.run();
    EXPECT_EQ(*target, 11);
    EXPECT_LE(driver.wakeUps(), 4u) << "the loop slept in poll() instead of spinning";
}

TEST(PollDriverTest, StopsWhenToldFromACallback) {
    PollDriver driver;
    auto target = std::make_shared<int>(0);
    auto& loop = driver.runLoop();
    loop.performAfterDelay(target, "stop", 0.0, [&] { loop.stop(); });
    // Still pending when run() returns: stopping does not wait for the calls that are left.
    loop.performAfterDelay(target, "never", 60.0, [&] { *target = 1; });
    driver.run();
    EXPECT_EQ(*target, 0);
    EXPECT_TRUE(loop.isStopped());
}

// The hooks run once a burst of work is over, never inside a turn.
TEST(RunLoopAboutToWaitTest, TheVirtualClockRunsTheHooksWhenIdle) {
    VirtualClockDriver driver;
    auto target = std::make_shared<int>(0);
    std::vector<std::string> seen;
    int owner = 0;
    // Hooks are registered on the class, not on one loop, and this one refers to locals, so it has
    // to be removed before the test ends.
    RunLoop::addAboutToWaitHook(&owner, [&] { seen.push_back("wait"); });
    driver.runLoop().performAfterDelay(target, "a", 0.0, [&] { seen.push_back("a"); });
    driver.runLoop().performAfterDelay(target, "b", 0.0, [&] { seen.push_back("b"); });
    driver.runLoop().performAfterDelay(target, "c", 1.0, [&] { seen.push_back("c"); });
    driver.runUntilIdle();
    // "a" and "b" are both due now and form one burst, so the hook runs once after them, not once
    // after each.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "wait"}));
    driver.advance(1.0);  // idle before moving the clock, after "c", and at the end
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "wait", "wait", "c", "wait", "wait"}));
    RunLoop::removeAboutToWaitHooks(&owner);
    driver.advance(1.0);
    EXPECT_EQ(seen.size(), 7u) << "a removed hook ran";
}

TEST(RunLoopAboutToWaitTest, ThePollDriverRunsTheHooksBeforeEachWait) {
    PollDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto target = std::make_shared<int>(0);
    std::vector<std::string> seen;
    int owner = 0;
    RunLoop::addAboutToWaitHook(&owner, [&] { seen.push_back("wait"); });
    driver.runLoop().watchDescriptor(fds[0], [&](DescriptorEvents) { seen.push_back("readable"); });
    driver.runLoop().performAfterDelay(target, "write", 0.0, [&] {
        seen.push_back("write");
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
    });
    driver.run();
    RunLoop::removeAboutToWaitHooks(&owner);
    // The loop waits with the byte already in the pipe, wakes for the watch, and runs the hooks
    // once more before it returns with nothing left.
    EXPECT_EQ(seen, (std::vector<std::string>{"write", "wait", "readable", "wait"}));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoopMainTest, ADriverInstallsItsLoopAsMainForItsLifetime) {
    RunLoop* before = &RunLoop::main();
    {
        VirtualClockDriver driver;
        EXPECT_EQ(&RunLoop::main(), &driver.runLoop());
    }
    // The driver's end puts the earlier main loop back, so nested or successive drivers do not
    // leave main() pointing at a dead loop.
    EXPECT_EQ(&RunLoop::main(), before);
}

}  // namespace

namespace {

// A write watch owned by its handle: it fires once with room, and a handle
// gone before that takes its watch with it (the descriptor may be closed next).
TEST(DescriptorWatchTest, FiresOnceWithRoomAndGoesWithItsHandle) {
    platform::VirtualClockDriver driver;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int fired = 0;
    {
        platform::DescriptorWatch watch;
        watch.watchForWriting(driver.runLoop(), fds[1], [&](platform::DescriptorEvents events) {
            // A wake-up without room would add 100, so a total of 1 means exactly one call, and
            // for the right reason. An empty pipe has room at once.
            fired += events.writable ? 1 : 100;
        });
        EXPECT_TRUE(watch.isPending());
        driver.runUntilIdle();
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(watch.isPending());
        driver.runUntilIdle();
        EXPECT_EQ(fired, 1) << "a one-shot watch fired again";
        // The same handle can be armed again after firing. This watch is still pending when the
        // scope ends, so the handle's destructor has to withdraw it before the loop gets another
        // turn.
        watch.watchForWriting(driver.runLoop(), fds[1], [&](platform::DescriptorEvents) { ++fired; });
    }
    EXPECT_FALSE(driver.runLoop().hasWatches()) << "the handle's end left its watch behind";
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
