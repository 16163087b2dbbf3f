/*
 * Turns a list of arguments into launch options in one pass from left to right, taking
 * --name=value and --name value alike. The first argument it cannot use ends the pass with nullopt
 * and a message in `error`; an option given twice keeps its last value.
 */
#include "app/BNHeadlessArguments.h"

#include <charconv>

std::optional<BNLaunchOptions> BNParseHeadlessArguments(const std::vector<std::string>& arguments, std::string& error) {
    BNLaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Splits at the first '=' only: --port=/dev/a=b gives the name --port and the value
        // /dev/a=b.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const bool takesValue = name == "--port" || name == "--duration";
        if (takesValue && !value) {
            if (i + 1 == arguments.size()) {
                error = "Missing value after '" + name + "'.";
                return std::nullopt;
            }
            // Moves `i` on as well, so the loop does not read the value again as an option.
            value = arguments[++i];
        }
        if (!takesValue && value) {
            error = "Unexpected value after '" + name + "'.";
            return std::nullopt;
        }
        if (name == "--headless") {
            options.headless = true;
        } else if (name == "--simulate") {
            options.simulate = true;
        } else if (name == "--port") {
            options.port = *value;
        } else if (name == "--duration") {
            double seconds = -1;
            const auto end = value->data() + value->size();
            const auto parsed = std::from_chars(value->data(), end, seconds);
            // The number must use up the whole text: 2.5 passes, while 2.5s stops before the end
            // and an empty value fails to parse.
            if (parsed.ec != std::errc() || parsed.ptr != end || seconds < 0) {
                error = "--duration takes a number of seconds";
                return std::nullopt;
            }
            options.durationSeconds = seconds;
        } else {
            error = "Unknown option '" + name + "'.";
            return std::nullopt;
        }
    }
    return options;
}
