// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulatorTool.h"

#include <CLI/CLI.hpp>

#include "platform/CommandLine.h"

namespace sim {

namespace {

// Turns the program's arguments into the options a simulated meter starts with. Most options are
// bound straight to their fields, so one that is not given leaves the field's default in place.
// The garbage switch and the reply delay go through locals and are converted once parsing has
// succeeded.
constexpr int kGarbageEveryWhenAsked = 7;

// CLI11 takes an empty string from a validator as acceptance and other text as the error message.
std::string secondsCheck(const std::string& text) {
    return platform::parseSeconds(text) ? std::string() : "takes a number of seconds, 0 or more, not '" + text + "'";
}

}  // namespace

SimulatorCommandLine readSimulatorCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                              std::ostream& err) {
    SimulatorToolOptions options;
    auto& meter = options.meter;
    bool garbage = false;
    std::string replyDelay;
    CLI::App app{"A simulated Brintle meter on a pseudo-terminal. Prints the terminal's path as the first line,\n"
                 "answers every command, and runs until SIGINT or SIGTERM.",
                 "brintle-meter-sim"};
    app.set_version_flag("--version", "brintle-meter-sim " BRINTLE_VERSION, "Print the version and exit");
    app.add_option("--link", options.linkPath, "Make PATH a symbolic link to the terminal side")->type_name("PATH");
    app.add_option("--transcript", options.transcriptPath, "Append each received command to FILE, one a line")
        ->type_name("FILE");
    app.add_option("--forward", meter.forwardWatts, "Forward power (default 100)")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("WATTS");
    app.add_option("--reverse", meter.reverseWatts, "Reverse power (default 4)")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("WATTS");
    app.add_flag("--moving", meter.moving, "Let the power sweep slowly around those values");
    app.add_option("--firmware", meter.version, "The meter's version reply, four characters (default 1.0a)")
        ->type_name("TEXT");
    app.add_option("--reply-delay", replyDelay, "Wait this long before each reply")
        ->check(CLI::Validator(secondsCheck, ""))
        ->type_name("SECONDS");
    // Stays unset when not given, which differs from 0: zero silences the meter from the first
    // command.
    app.add_option("--silent-after", meter.silentAfter, "Stop answering after N commands")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("N");
    app.add_flag("--split", meter.split, "Write each reply in several pieces");
    app.add_flag("--garbage", garbage, "Now and then answer with a bad frame instead");
    app.add_option("--invalid-utf8-at", meter.invalidUtf8At, "Put a byte that is not UTF-8 into the reply to command N")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("N");
    app.add_option("--hangup-after", meter.hangUpAfter, "Close the terminal after answering N commands")
        ->check(CLI::NonNegativeNumber.description(""))
        ->type_name("N");
    app.add_option("--seed", meter.seed, "Seed of the garbage choices")->type_name("N");

    // Help, version and usage errors end here with their exit status and no options, so the caller
    // must not start a meter.
    if (const auto status = platform::parseCommandLine(app, arguments, out, err)) return {std::nullopt, *status};
    // Answers 7, 14, 21 and so on are then spoiled.
    if (garbage) meter.garbageEvery = kGarbageEveryWhenAsked;
    // The validator has already accepted this text during parsing, so the result can be
    // dereferenced.
    if (!replyDelay.empty()) meter.replyDelaySeconds = *platform::parseSeconds(replyDelay);
    return {options, 0};
}

}  // namespace sim
