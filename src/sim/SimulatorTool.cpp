#include "sim/SimulatorTool.h"

#include <charconv>
#include <functional>
#include <map>

namespace sim {

const char* const kSimulatorUsage =
    "Usage: brintle-meter-sim [options]\n"
    "A simulated Brintle meter on a pseudo-terminal. Prints the terminal's path as\n"
    "the first line, answers every command, and runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --link PATH          make PATH a symbolic link to the terminal side\n"
    "  --transcript FILE    append each received command to FILE, one a line\n"
    "  --forward WATTS      forward power (default 100)\n"
    "  --reverse WATTS      reverse power (default 4)\n"
    "  --moving             let the power sweep slowly around those values\n"
    "  --version TEXT       version text, four characters (default 1.0a)\n"
    "  --reply-delay SECS   wait this long before each reply\n"
    "  --silent-after N     stop answering after N commands\n"
    "  --split              write each reply in several pieces\n"
    "  --garbage            now and then answer with a bad frame instead\n"
    "  --invalid-utf8-at N  put a byte that is not UTF-8 into the reply to command N\n"
    "  --hangup-after N     close the terminal after answering N commands\n"
    "  --seed N             seed of the garbage choices\n"
    "  --help               show this text\n";

namespace {

constexpr int kGarbageEveryWhenAsked = 7;

template <typename Number>
bool parseNumber(const std::string& text, Number& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

std::optional<SimulatorToolOptions> parseSimulatorArguments(const std::vector<std::string>& arguments,
                                                            std::string& error) {
    SimulatorToolOptions options;
    auto& meter = options.meter;
    using Setter = std::function<bool(const std::string&)>;
    auto count = [](std::optional<int>& field) {
        return Setter([&field](const std::string& v) {
            int n = 0;
            if (!parseNumber(v, n) || n < 0) return false;
            field = n;
            return true;
        });
    };
    const std::map<std::string, Setter> withValue = {
        {"--link", [&](const std::string& v) { options.linkPath = v; return !v.empty(); }},
        {"--transcript", [&](const std::string& v) { options.transcriptPath = v; return !v.empty(); }},
        {"--forward", [&](const std::string& v) { return parseNumber(v, meter.forwardWatts) && meter.forwardWatts >= 0; }},
        {"--reverse", [&](const std::string& v) { return parseNumber(v, meter.reverseWatts) && meter.reverseWatts >= 0; }},
        {"--version", [&](const std::string& v) { meter.version = v; return true; }},
        {"--reply-delay", [&](const std::string& v) { return parseNumber(v, meter.replyDelaySeconds) && meter.replyDelaySeconds >= 0; }},
        {"--silent-after", count(meter.silentAfter)},
        {"--invalid-utf8-at", count(meter.invalidUtf8At)},
        {"--hangup-after", count(meter.hangUpAfter)},
        {"--seed", [&](const std::string& v) { return parseNumber(v, meter.seed); }},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            error.clear();
            return std::nullopt;
        }
        if (argument == "--moving") {
            meter.moving = true;
        } else if (argument == "--split") {
            meter.split = true;
        } else if (argument == "--garbage") {
            meter.garbageEvery = kGarbageEveryWhenAsked;
        } else if (auto setter = withValue.find(argument); setter != withValue.end()) {
            if (i + 1 == arguments.size()) {
                error = argument + " needs a value";
                return std::nullopt;
            }
            if (!setter->second(arguments[++i])) {
                error = "bad value for " + argument + ": " + arguments[i];
                return std::nullopt;
            }
        } else {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace sim
