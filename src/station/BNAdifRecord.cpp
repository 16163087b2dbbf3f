// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNAdifRecord.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Reads ADIF text into records and writes records back out as text. parse() walks the text from
// tag to tag, lets readTag() split each one, and gathers fields in a record until <EOR> closes it.
// text() and fileHeader() both write through appendField(), which counts the bytes itself, so a
// length matches its value. value() and set() look names up with sameName() and act on the first
// match.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += ':';
    out += std::to_string(value.size());
    out += '>';
    out += value;
    out += ' ';
}

// A tag's inside: NAME, or NAME:LENGTH, or NAME:LENGTH:TYPE.
struct Tag {
    std::string_view name;
    std::optional<std::size_t> length;
};

// "CALL:5:S" gives the name CALL and the length 5, the type being dropped; "EOR" gives a name
// without a length. An empty name or a length that is no number gives none.
std::optional<Tag> readTag(std::string_view inside) {
    Tag tag;
    const auto colon = inside.find(':');
    tag.name = inside.substr(0, colon);
    if (tag.name.empty()) return std::nullopt;
    if (colon == std::string_view::npos) return tag;
    std::string_view rest = inside.substr(colon + 1);
    rest = rest.substr(0, rest.find(':'));
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
    // from_chars stops quietly at the first byte that is no digit, so the check on `end` is what
    // refuses "5x".
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    tag.length = length;
    return tag;
}

}  // namespace

std::optional<std::string> BNAdifRecord::value(std::string_view name) const {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.name, name); });
    return found == fields_.end() ? std::nullopt : std::optional<std::string>(found->value);
}

void BNAdifRecord::set(std::string_view name, std::string value) {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.name, name); });
    if (value.empty()) {
        if (found != fields_.end()) fields_.erase(found);
        return;
    }
    if (found != fields_.end()) {
        found->value = std::move(value);
        return;
    }
    fields_.push_back({std::string(name), std::move(value)});
}

std::string BNAdifRecord::text() const {
    std::string out;
    for (const Field& field : fields_) appendField(out, field.name, field.value);
    out += "<EOR>\n";
    return out;
}

std::string BNAdifRecord::fileHeader(std::string_view programVersion, std::string_view createdUtc) {
    std::string out = "QSOs with the power measured by Brintle Control\n";
    appendField(out, "ADIF_VER", "3.1.0");
    appendField(out, "PROGRAMID", "Brintle Control");
    appendField(out, "PROGRAMVERSION", programVersion);
    appendField(out, "CREATED_TIMESTAMP", createdUtc);
    out += "<EOH>\n";
    return out;
}

std::optional<std::vector<BNAdifRecord>> BNAdifRecord::parse(std::string_view text, std::string& why) {
    std::vector<BNAdifRecord> records;
    BNAdifRecord current;
    // A file that starts with '<' has no header; otherwise everything up to <EOH> is the header.
    bool inHeader = !text.empty() && text.front() != '<';
    std::size_t at = 0;
    while (true) {
        const auto open = text.find('<', at);
        if (open == std::string_view::npos) break;
        const auto close = text.find('>', open);
        if (close == std::string_view::npos) {
            why = "a tag not closed at byte " + std::to_string(open);
            return std::nullopt;
        }
        const auto tag = readTag(text.substr(open + 1, close - open - 1));
        // Moved on before the tag is judged, so each `continue` below still makes progress.
        at = close + 1;
        if (!tag) continue;  // text that only looks like a tag
        if (sameName(tag->name, "EOH")) {
            inHeader = false;
            // Text that starts with '<' may still hold a header; the fields gathered up to here
            // were its own and go.
            current = {};
            continue;
        }
        if (sameName(tag->name, "EOR")) {
            if (!inHeader) records.push_back(std::move(current));
            current = {};
            continue;
        }
        if (!tag->length) continue;
        // `at` is at most text.size(), so the subtraction cannot wrap, while adding a huge length
        // to `at` could.
        if (text.size() - at < *tag->length) {
            why = "the field " + std::string(tag->name) + " runs past the end";
            return std::nullopt;
        }
        if (!inHeader) current.fields_.push_back({std::string(tag->name), std::string(text.substr(at, *tag->length))});
        // Jumping over the value keeps a '<' inside it from being read as a tag, in the header
        // too. In "<COMMENT:3>a<b<EOR>" the value starts at 11 and the search goes on at 14, at
        // <EOR>.
        at += *tag->length;
    }
    if (!current.fields_.empty()) {
        why = "a record not closed by <EOR>";
        return std::nullopt;
    }
    return records;
}
