// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// Lists the computer's serial ports for a scan. Injectable, so tests can list
// pseudo-terminals.
class BNSerialPortEnumerator {
public:
    virtual ~BNSerialPortEnumerator() = default;
    // The ports in a stable order; empty when there are none; none when the
    // enumeration itself failed.
    virtual std::optional<std::vector<std::string>> serialPorts() = 0;
};
