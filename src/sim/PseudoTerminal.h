// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace sim {

// A pseudo-terminal pair standing in for a serial cable: the meter's side
// holds the master; the application opens `terminalPath()` as its port.
// The terminal side is kept open here too (never read), so the master does
// not see a hang-up before the application opens it; and it starts raw, as
// a serial line does, so nothing is echoed back.
class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::system_error when no pair can be made
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    int masterDescriptor() const { return master_; }
    const std::string& terminalPath() const { return terminalPath_; }
    bool isOpen() const { return master_ >= 0; }

    // Closes both ends held here, as an unplugged adapter would: the
    // application's descriptor then reports a hang-up.
    void hangUp();

private:
    int master_ = -1;
    int keptTerminal_ = -1;
    std::string terminalPath_;
};

}  // namespace sim
