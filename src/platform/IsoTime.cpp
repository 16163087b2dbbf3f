// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IsoTime.h"

#include <cstdio>

namespace platform {

namespace {

// `value` in `width` decimal digits, zeros in front.
char* digits(char* out, unsigned value, int width) {
    // Fills from the right: 7 in width 3 becomes "007". Digits beyond the width are dropped, so
    // callers must pass values that fit.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

// Made for every line and record: written digit by digit, without the
// C library's formatting and time zone machinery.
std::string isoTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970: one millisecond before the epoch gives
    // 1969-12-31 and 23:59:59.999, where truncation would give a negative time of day.
    const auto millis = floor<milliseconds>(time);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss clock{millis - day};
    const int year = static_cast<int>(date.year());
    char text[40];
    // digits() takes an unsigned value and four places here, so years with a sign or a fifth digit
    // go through snprintf.
    if (year < 0 || year > 9999) {
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year,
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
        return text;
    }
    char* out = digits(text, static_cast<unsigned>(year), 4);
    *out++ = '-';
    out = digits(out, static_cast<unsigned>(date.month()), 2);
    *out++ = '-';
    out = digits(out, static_cast<unsigned>(date.day()), 2);
    *out++ = 'T';
    out = digits(out, static_cast<unsigned>(clock.hours().count()), 2);
    *out++ = ':';
    out = digits(out, static_cast<unsigned>(clock.minutes().count()), 2);
    *out++ = ':';
    out = digits(out, static_cast<unsigned>(clock.seconds().count()), 2);
    *out++ = '.';
    out = digits(out, static_cast<unsigned>(clock.subseconds().count()), 3);
    *out++ = 'Z';
    // text has no terminating zero on this path, so the string is built from the range up to out,
    // 24 characters.
    return std::string(text, out);
}

}  // namespace platform
