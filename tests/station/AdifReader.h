// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An ADI file read by the format's own rules, apart from the program's own
// writer: an optional header (text that does not begin
// with '<', fields, <EOH>), then records of data specifiers
// <NAME:LENGTH[:TYPE]>data, LENGTH counting the data, each record closed
// by <EOR>. Anything between specifiers is ignored. None, with `why`, when
// the file breaks a rule; a half-written record at the end breaks one.
namespace adif {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct File {
    Fields header;
    bool hasHeader = false;
    std::vector<Fields> records;
};

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::optional<File> read(const std::string& text, std::string& why) {
    File file;
    std::size_t at = 0;
    file.hasHeader = !text.empty() && text[0] != '<';
    bool inHeader = file.hasHeader;
    Fields current;
    while ((at = text.find('<', at)) != std::string::npos) {
        const std::size_t close = text.find('>', at);
        if (close == std::string::npos) {
            why = "'<' without '>' at " + std::to_string(at);
            return std::nullopt;
        }
        const std::string inside = text.substr(at + 1, close - at - 1);
        at = close + 1;
        const std::size_t colon = inside.find(':');
        const std::string name = upper(inside.substr(0, colon));
        if (colon == std::string::npos) {
            if (name == "EOH" && inHeader) {
                file.header = current;
                inHeader = false;
            } else if (name == "EOR" && !inHeader) {
                file.records.push_back(current);
            } else {
                why = "<" + inside + "> where it has no place";
                return std::nullopt;
            }
            current.clear();
            continue;
        }
        std::string lengthText = inside.substr(colon + 1);
        lengthText = lengthText.substr(0, lengthText.find(':'));
        if (lengthText.empty() || lengthText.find_first_not_of("0123456789") != std::string::npos) {
            why = "a length that is no number in <" + inside + ">";
            return std::nullopt;
        }
        const std::size_t length = std::stoul(lengthText);
        if (text.size() - at < length) {
            why = "the data of " + name + " runs past the end";
            return std::nullopt;
        }
        current.emplace_back(name, text.substr(at, length));
        at += length;
    }
    if (!current.empty() || inHeader) {
        why = inHeader ? "a header without <EOH>" : "a record without <EOR> at the end";
        return std::nullopt;
    }
    return file;
}

inline std::optional<std::string> field(const Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == upper(name)) return v;
    }
    return std::nullopt;
}

}  // namespace adif
