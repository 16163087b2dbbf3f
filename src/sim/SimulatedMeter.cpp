// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulatedMeter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <numbers>

#include "protocol/BNProtocol.h"

namespace sim {

namespace {

// Answers one-character commands that arrive on the master side of a pseudo-terminal, all on the
// main run loop. A watch wakes readCommands(), which hands each byte to handleCommand(); that
// records it, decides whether it gets an answer, builds the frame with replyTo() and may damage it
// in spoil(). send() then writes the frame at once or schedules it in pieces. The terminal may be
// closed between any two of these steps, so reading, writing and watching again each check that it
// is still open.
constexpr double kSplitGapSeconds = 0.002;
constexpr double kHangUpGapSeconds = 0.01;
constexpr double kSweepPeriodSeconds = 20.0;
const std::string kAcknowledgement = "OK;";
const std::string kUnknownCommand = "ER;";

std::string fieldOfFour(std::string text) {
    // Cuts a longer text and pads a shorter one with spaces, so the frame keeps its fixed length.
    text.resize(kBNVersionFieldLength, ' ');
    return text;
}

}  // namespace

// The seed is read from options_, which is declared before random_ and so is already filled;
// terminal_ is open too before watch() needs its descriptor.
SimulatedMeter::SimulatedMeter(SimulatedMeterOptions options)
    : options_(std::move(options)), random_(options_.seed) {
    watch();
}

SimulatedMeter::~SimulatedMeter() {
    // The watch and the delayed calls capture `this`, so they must be gone before the members are
    // destroyed.
    platform::RunLoop& loop = platform::RunLoop::main();
    if (watch_) loop.removeWatch(*watch_);
    loop.cancelPerformRequests(callTarget_.get(), "reply");
    loop.cancelPerformRequests(callTarget_.get(), "hangUp");
}

std::int32_t SimulatedMeter::rangeInForce() const {
    if (!automaticRanging_) return fixedRange_;
    const float forward = forwardWatts();
    // The first range whose full scale holds the power wins, and a power equal to a full scale
    // still fits it. Power above the scales tried falls to the last range.
    for (std::int32_t range = 0; range < kBNRangeCount - 1; ++range) {
        if (forward <= kBNRangeFullScales[range]) return range;
    }
    return kBNRangeCount - 1;
}

std::string SimulatedMeter::replyTo(char command) {
    const std::string rangeCode(1, BNRangeCodeForRange(rangeInForce()));
    switch (command) {
        case kBNCommandVersion: return std::string("V") + fieldOfFour(options_.version) + ";";
        case kBNCommandUserSettings:
            return std::string("X") + BNLetterForMeasure(ledType_) + BNLetterForMeasure(serialType_) +
                   BNLetterForRate(ledDecayRate_) + BNLetterForRate(rangeDropRate_) + "0;";
        case kBNCommandForwardPower: return std::string("F") + BNFormatNumberField(forwardWatts()) + ";";
        case kBNCommandReversePower: return std::string("R") + BNFormatNumberField(reverseWatts()) + ";";
        case kBNCommandForwardGraph: return std::string("B") + rangeCode + "00;";
        case kBNCommandReverseGraph: return std::string("C") + rangeCode + "00;";
        case kBNCommandLedType: ledType_ = 1 - ledType_; return kAcknowledgement;
        case kBNCommandSerialType: serialType_ = 1 - serialType_; return kAcknowledgement;
        case kBNCommandWriteSettings: ++flashWrites_; return kAcknowledgement;
        default: break;
    }
    if (command == kBNCommandAutomaticRanging || (command >= '1' && command <= '3')) {
        automaticRanging_ = command == kBNCommandAutomaticRanging;
        if (!automaticRanging_) fixedRange_ = command - kBNCommandFixedRangeBase;
        // Asked anew, because rangeCode was taken before this command changed the ranging.
        return std::string("A") + BNRangeCodeForRange(rangeInForce()) + ";";
    }
    if (command >= '4' && command <= '6') {
        ledDecayRate_ = command - kBNCommandLedDecayRateBase;
        return kAcknowledgement;
    }
    if (command >= '7' && command <= '9') {
        rangeDropRate_ = command - kBNCommandRangeDropRateBase;
        return kAcknowledgement;
    }
    return kUnknownCommand;
}

void SimulatedMeter::hangUp() {
    // The watch goes before the descriptor is closed, so the loop is not left watching a closed
    // one.
    if (watch_) platform::RunLoop::main().removeWatch(*watch_);
    watch_.reset();
    terminal_.hangUp();
}

void SimulatedMeter::watch() {
    if (!terminal_.isOpen()) return;
    watch_ = platform::RunLoop::main().watchDescriptor(terminal_.masterDescriptor(), [this](platform::DescriptorEvents) {
        // The id is forgotten before the commands run, so a hangUp() from within them does not
        // remove this watch again; watch() then takes a new one only if the terminal is still
        // open.
        watch_.reset();
        readCommands();
        watch();
    });
}

void SimulatedMeter::readCommands() {
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(terminal_.masterDescriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The master does not block, so an empty line ends the loop here with an error instead of
        // stalling the run loop.
        if (got <= 0) return;
        // The command listener may hang the meter up halfway through a buffer; the bytes left are
        // then dropped.
        for (ssize_t i = 0; i < got && terminal_.isOpen(); ++i) handleCommand(buffer[i]);
        if (static_cast<std::size_t>(got) < sizeof buffer) return;  // drained; spare a read that finds nothing
    }
}

std::string SimulatedMeter::transcriptSince(std::size_t count) const {
    // The number of commands already dropped from the front. With 100,000 received and 70,000 kept
    // it is 30,000, so a count of 40,000 skips 10,000 characters. A count below 30,000 gives all
    // that is kept, and one past the end gives an empty text.
    const std::size_t firstKept = commandCount_ - transcript_.size();
    return transcript_.substr(std::min(count > firstKept ? count - firstKept : 0, transcript_.size()));
}

void SimulatedMeter::handleCommand(char command) {
    // Halved when full, so that keeping the tail costs little per command.
    if (transcript_.size() >= 2 * kKeptCommands) transcript_.erase(0, transcript_.size() - kKeptCommands);
    transcript_.push_back(command);
    ++commandCount_;
    if (commandListener_) commandListener_(command);
    // Held at INT32_MAX so that the conversion to int cannot wrap on a very long run.
    const int number = static_cast<int>(std::min<std::size_t>(commandCount_, INT32_MAX));
    // Unanswered commands are still counted and recorded above. With silentAfter 3, commands 1 to
    // 3 are answered and the fourth is not.
    if (silent_ || (options_.silentAfter && number > *options_.silentAfter)) return;
    if (options_.hangUpAfter && answered_ >= *options_.hangUpAfter) return;  // about to hang up
    ++answered_;
    // With hangUpAfter 2, the second answer sets this, and a third command that comes before the
    // delayed hang-up is dropped by the check above.
    const bool hangUpAfterwards = options_.hangUpAfter && answered_ >= *options_.hangUpAfter;
    std::string reply = replyTo(command);
    // The byte goes in after the tag, making the frame one longer: "OK;" becomes "O", 0xFF, "K;".
    if (options_.invalidUtf8At && number == *options_.invalidUtf8At) reply = reply.substr(0, 1) + '\xFF' + reply.substr(1);
    send(spoil(std::move(reply)), hangUpAfterwards);
}

// Every garbageEvery-th reply becomes a frame the application must refuse.
std::string SimulatedMeter::spoil(std::string reply) {
    // Counts answers, not commands: with 7, the 7th and 14th answers are spoiled.
    if (options_.garbageEvery <= 0 || answered_ % options_.garbageEvery != 0) return reply;
    switch (random_() % 3) {
        case 0: {
            // Three to eight characters, the last of them overwritten by the terminator so that
            // the noise still ends as a frame.
            std::string noise(3 + random_() % 6, ' ');
            for (char& c : noise) c = static_cast<char>(0x21 + random_() % 0x5E);  // printable ASCII
            noise.back() = kBNFrameTerminator;
            return noise;
        }
        case 1: return reply.substr(0, 1) + '9' + reply.substr(1);  // one character too long
        default: reply[0] = 'Q'; return reply;  // a tag no decoder takes
    }
}

void SimulatedMeter::send(const std::string& reply, bool hangUpAfterwards) {
    platform::RunLoop& loop = platform::RunLoop::main();
    double at = options_.replyDelaySeconds;
    if (at <= 0.0 && !options_.split) {
        writeNow(reply);
    } else {
        sendLater(reply, at);
    }
    // A moment after the last reply, so that it still arrives.
    if (hangUpAfterwards) loop.performAfterDelay(callTarget_, "hangUp", at + kHangUpGapSeconds, [this] { hangUp(); });
}

void SimulatedMeter::sendLater(const std::string& reply, double& at) {
    platform::RunLoop& loop = platform::RunLoop::main();
    const std::size_t pieceSize = options_.split ? 2 : reply.size();
    for (std::size_t start = 0; start < reply.size(); start += pieceSize) {
        const std::string piece = reply.substr(start, pieceSize);
        // The piece is captured by copy, since the reply is gone by the time the call runs.
        loop.performAfterDelay(callTarget_, "reply", at, [this, piece] { writeNow(piece); });
        // Split with no delay, "OK;" goes out as "OK" at 0 and ";" at 0.002 s, leaving `at` at
        // 0.004; a hang-up then follows at 0.014 s.
        at += kSplitGapSeconds;
    }
}

void SimulatedMeter::writeNow(const std::string& bytes) {
    if (!terminal_.isOpen()) return;
    const ssize_t written = ::write(terminal_.masterDescriptor(), bytes.data(), bytes.size());
    (void)written;  // a full terminal buffer drops the reply, as a meter's would
}

float SimulatedMeter::forwardWatts() const {
    if (!options_.moving) return options_.forwardWatts;
    const double t = platform::nanosecondsToSeconds(platform::RunLoop::main().now());
    // Swings between 0.1 and 1.0, so 100 W moves between 10 W and 100 W every 20 seconds.
    const double sweep = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * t / kSweepPeriodSeconds);
    return static_cast<float>(options_.forwardWatts * sweep);
}

float SimulatedMeter::reverseWatts() const {
    // A forward setting of zero has no ratio to keep and would divide by zero below. Otherwise
    // settings of 100 W and 4 W give 2 W reverse while the sweep stands at 50 W.
    if (!options_.moving || options_.forwardWatts <= 0.0f) return options_.reverseWatts;
    return forwardWatts() * (options_.reverseWatts / options_.forwardWatts);
}

}  // namespace sim
