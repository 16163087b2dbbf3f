// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <string>

// A pseudo-terminal named by its number (/dev/pts/N itself, not a symbolic
// link to it) is not a port that comes back: once it has gone, the number
// goes to the next terminal any program opens (a shell, another meter's
// simulator). A number stays taken while either side of its terminal is
// open, so holding the terminal open keeps the number the lost meter's
// while it is looked at again. The hold takes no lock and reads nothing.
class BNPseudoTerminalHold {
public:
    // Whether `path` names a pseudo-terminal by its number, there or gone.
    static bool isNamedByNumber(const std::string& path);
    // Whether the device `info` describes is a pseudo-terminal's terminal side.
    static bool isPseudoTerminal(const struct stat& info);

    // Holds the terminal at `path`; holds nothing when it is gone.
    explicit BNPseudoTerminalHold(const std::string& path);
    BNPseudoTerminalHold(const BNPseudoTerminalHold&) = delete;
    BNPseudoTerminalHold& operator=(const BNPseudoTerminalHold&) = delete;
    ~BNPseudoTerminalHold();

    // Whether the program on the terminal's other side still has it open.
    bool otherSideIsOpen() const;

private:
    int fd_ = -1;
};
