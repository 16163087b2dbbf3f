// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BNCommandLine.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/CommandLine.h"
#include "platform/Utf8.h"
#include "platform/XdgPaths.h"
#include "remote/BNAmpctldListen.h"
#include "remote/BNMqttUrl.h"
#include "rig/BNRigctldAddress.h"
#include "rig/BNWsjtxAddress.h"
#include "web/BNHttpListen.h"

// BRINTLE_VERSION has to be a string literal, because the compiler joins the two texts.
const char* const kBNVersionText = "brintle-control " BRINTLE_VERSION;

namespace {

// Like the other checks here, this follows CLI11's convention for validators: an empty string
// accepts the text, and anything else is the message shown to the user.
std::string secondsCheck(const std::string& text) {
    return platform::parseSeconds(text) ? std::string() : "takes a number of seconds, 0 or more, not '" + text + "'";
}

// An empty address turns off the one in the settings for this run.
std::string mqttAddressCheck(const std::string& text) {
    std::string error;
    return text.empty() || BNMqttUrl::parse(text, error) ? std::string() : error;
}

// The name is quoted by quotedForLine because the message repeats text that has just been refused.
std::string profileCheck(const std::string& text) {
    return platform::XdgPaths::isProfileName(text)
               ? std::string()
               : "takes a name of letters, digits, '-' and '_' (at most 64), not " + platform::quotedForLine(text);
}

std::string rigctldAddressCheck(const std::string& text) {
    // `error` is returned only when the parse fails. Unlike the MQTT and HTTP checks, this one
    // makes no exception of its own for an empty text.
    std::string error;
    return BNRigctldAddress::parse(text, error) ? std::string() : error;
}

std::string wsjtxAddressCheck(const std::string& text) {
    std::string error;
    return BNWsjtxAddress::parse(text, error) ? std::string() : error;
}

std::string ampctldAddressCheck(const std::string& text) {
    std::string error;
    return BNAmpctldListen::parse(text, error) ? std::string() : error;
}

std::string httpAddressCheck(const std::string& text) {
    std::string error;
    return text.empty() || BNHttpListen::parse(text, error) ? std::string() : error;
}

// Told at start, not found out at quit when the picture is lost.
std::string screenshotPathProblem(const std::string& path) {
    const std::string shown = platform::validUtf8(path);
    if (path.empty()) return "an empty name is not a file";
    struct stat info{};
    // stat follows links, so a link is judged by the file it leads to. An existing file must be a
    // regular one that can be written, which turns away folders and devices such as /dev/null.
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return "cannot write " + shown + ": it is not a regular file";
        if (::access(path.c_str(), W_OK) != 0) return "cannot write " + shown + ": " + std::strerror(errno);
        return "";
    }
    // With nothing there to stat, the file would have to be created, so its folder must be
    // writable. "shots/a.png" gives "shots"; a plain "a.png" has an empty parent, which access()
    // would refuse, hence ".".
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string folderName = folder.empty() ? "." : folder.string();
    if (::access(folderName.c_str(), W_OK) != 0) {
        return "cannot write " + shown + ": " + platform::validUtf8(folderName) + ": " + std::strerror(errno);
    }
    return "";
}

}  // namespace

// Most options are bound straight to fields of `options` and filled in during the parse. Those
// that need a conversion, or need to know whether they were given at all, go through local strings
// and are copied over after it. A refusal at any stage returns no options and an exit status.
BNCommandLine BNReadCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    BNLaunchOptions options;
    // Kept as text so that secondsCheck can refuse it with its own message during the parse; the
    // same parseSeconds converts it at the end, so the check and the value cannot disagree.
    std::string duration;
    std::string format = "json";
    CLI::App app{"Runs a Brintle RF power and SWR meter on a serial port: a window, or with --headless one line on\n"
                 "standard output whenever the meter's state changes.",
                 "brintle-control"};
    app.set_version_flag("--version", kBNVersionText, "Print the version and exit");
    app.add_flag("--simulate", options.simulate,
                 "Start the built-in simulated meter on a pseudo-terminal and probe it");
    app.add_option("--port", options.port, "Probe this port at start, and no other")->type_name("PATH");
    app.add_flag("--headless", options.headless, "No window: one line on standard output per change");
    app.add_flag("--bands", options.bands,
                 "Print each band's SWR from the band records and exit (a table, or JSON with --format json)");
    // Each of the two reports prints and exits, so asking for both is a usage error.
    app.add_flag("--trips", options.trips,
                 "Print each trip, what its actions did and its acknowledgement, and exit (text, or JSON with "
                 "--format json)")
        ->excludes("--bands");
    // The option's pointer is kept because `format` reads "json" both when nobody named a format
    // and when the user asked for JSON; only the count tells these apart. The empty descriptions
    // given to the checks, here and below, keep CLI11 from adding its own text for them after the
    // type name in the help.
    auto* formatOption = app.add_option("--format", format,
                                        "Headless output: one JSON object a line (the default), or plain text; --bands: "
                                        "a table of text (the default), or JSON")
        ->check(CLI::IsMember({"json", "text"}).description(""))
        ->type_name("json|text");
    app.add_option("--duration", duration, "Quit after this many seconds, as closing the window does")
        ->check(CLI::Validator(secondsCheck, ""))
        ->type_name("SECONDS");
    app.add_option("--record", options.recordPath, "Append one CSV line per poll cycle to FILE")->type_name("FILE");
    app.add_option("--mqtt", options.mqttUrl, "Publish to an MQTT broker: mqtt://[user@]host[:port][/prefix] or mqtts://")
        ->check(CLI::Validator(mqttAddressCheck, ""))
        ->type_name("URL");
    app.add_option("--mqtt-password-file", options.mqttPasswordFile,
                   "The MQTT password, from a file only you can read (or BRINTLE_MQTT_PASSWORD)")
        ->type_name("FILE");
    app.add_flag("--mqtt-control", options.mqttControl,
                 "Obey settings changes sent to <prefix>/<meter id>/set/... on the broker (off by default)");
    app.add_option("--mqtt-ca-file", options.mqttCaFile, "mqtts: the broker's CA certificate instead of the system's")
        ->type_name("FILE");
    std::string rigctld;
    // expected(0, 1) lets the option stand without an address, which leaves the string empty, just
    // as if the option were absent. The pointer is kept to tell the two apart; --wsjtx and
    // --ampctld work the same way.
    auto* rigctldOption =
        app.add_option("--rigctld", rigctld,
                       "The radio's frequency and PTT from rigctld (Hamlib), by default at localhost:4532")
            ->expected(0, 1)
            ->check(CLI::Validator(rigctldAddressCheck, ""))
            ->type_name("[HOST][:PORT]");
    std::string wsjtx;
    auto* wsjtxOption =
        app.add_option("--wsjtx", wsjtx,
                       "The radio's frequency and PTT from WSJT-X's UDP messages, by default at 127.0.0.1:2237 (a "
                       "multicast group is joined)")
            ->expected(0, 1)
            ->check(CLI::Validator(wsjtxAddressCheck, ""))
            ->type_name("[ADDR:]PORT");
    std::string ampctld;
    auto* ampctldOption =
        app.add_option("--ampctld", ampctld,
                       "Answer Hamlib's amplifier control protocol (ampctld) with the meter's readings, by default at "
                       "127.0.0.1:4531")
            ->expected(0, 1)
            ->check(CLI::Validator(ampctldAddressCheck, ""))
            ->type_name("[ADDR:]PORT");
    app.add_option("--http", options.httpListen,
                   "Serve the live page, the JSON API and /metrics at [ADDR:]PORT (127.0.0.1 unless an address is named)")
        ->check(CLI::Validator(httpAddressCheck, ""))
        ->type_name("[ADDR:]PORT");
    app.add_option("--http-token-file", options.httpTokenFile,
                   "Allow settings changes at POST /api/set/... with the token in FILE, only you can read (or "
                   "BRINTLE_HTTP_TOKEN)")
        ->type_name("FILE");
    // Both ends of the range are allowed, so -1, 0, 1, 2 and 3 pass.
    app.add_option("--log-level", options.logLevel,
                   "Log at this level for this run only: 0 (the default) to 3 (every command and reply); -1 for nothing")
        ->check(CLI::Range(-1, 3).description(""))
        ->type_name("N");
    app.add_option("--profile", options.profile,
                   "A meter of its own: its own settings, log and MQTT meter id, one process at a time")
        ->check(CLI::Validator(profileCheck, ""))
        ->type_name("NAME");
    app.add_option("--screenshot", options.screenshot, "Window: save a picture of it to FILE just before quitting")
        ->type_name("FILE");

    // A status here means that the command line has already been answered, as with --help,
    // --version or a usage error, so nothing after it may run.
    if (const auto status = platform::parseCommandLine(app, arguments, out, err)) return {std::nullopt, *status};
    // Checked only after the whole parse, because --headless may stand after --screenshot on the
    // command line. With --headless the path is not looked at.
    if (options.screenshot) {
        const std::string problem = options.headless ? "only the window can be pictured, not with --headless"
                                                     : screenshotPathProblem(*options.screenshot);
        if (!problem.empty()) {
            err << "brintle-control: --screenshot: " << problem << "\n";
            // The same status as for other usage errors.
            return {std::nullopt, 2};
        }
    }
    // Goes by the count and not by the text: a bare --rigctld sets the field to an empty string,
    // while leaving the option out leaves the field untouched.
    if (rigctldOption->count() > 0) options.rigctldAddress = rigctld;
    if (wsjtxOption->count() > 0) options.wsjtxAddress = wsjtx;
    if (ampctldOption->count() > 0) options.ampctldListen = ampctld;
    // No duration leaves durationSeconds unset, which the headless run takes as running until
    // something else stops it.
    if (!duration.empty()) options.durationSeconds = platform::parseSeconds(duration);
    // The option's check lets only "json" and "text" through, so whatever is not "text" is JSON.
    options.format = format == "text" ? BNOutputFormat::text : BNOutputFormat::json;
    // A table is read by people unless JSON is asked for.
    if ((options.bands || options.trips) && formatOption->count() == 0) options.format = BNOutputFormat::text;
    return {options, 0};
}

BNCommandLine BNReadCommandLine(int argc, char** argv) {
    // Skips the program's name. With an argc of 0 the minimum is 0, so the range is empty and does
    // not begin past its own end.
    return BNReadCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), std::cout, std::cerr);
}
