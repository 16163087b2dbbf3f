// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/BNSerialPortEnumerator.h"

// Lists whatever the test puts in `ports` (none: the enumeration failed),
// and counts the enumerations.
class FixedPortList : public BNSerialPortEnumerator {
public:
    FixedPortList() = default;
    explicit FixedPortList(std::vector<std::string> list) : ports(std::move(list)) {}

    std::optional<std::vector<std::string>> serialPorts() override {
        ++enumerations;
        return ports;
    }

    std::optional<std::vector<std::string>> ports = std::vector<std::string>{};
    int enumerations = 0;
};
