// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One ADIF record: its fields in the order they came, each written as
// <NAME:LENGTH>value, the length in bytes, the record closed by <EOR>.
// Names compare without regard to case, as ADIF says.
class BNAdifRecord {
public:
    struct Field {
        std::string name;
        std::string value;
    };

    const std::vector<Field>& fields() const { return fields_; }
    std::optional<std::string> value(std::string_view name) const;
    // Replaces the field of that name, or appends it; an empty value removes it.
    void set(std::string_view name, std::string value);

    // The record as one line ending in "<EOR>\n".
    std::string text() const;
    // The header of a new file: a line of text, the ADIF version, the program, when.
    static std::string fileHeader(std::string_view programVersion, std::string_view createdUtc);

    // The records of an ADI file or of WSJT-X's Logged ADIF text, header
    // skipped; none, with `why` set, when a field's length runs past the end
    // or a record is not closed.
    static std::optional<std::vector<BNAdifRecord>> parse(std::string_view text, std::string& why);

private:
    std::vector<Field> fields_;
};
