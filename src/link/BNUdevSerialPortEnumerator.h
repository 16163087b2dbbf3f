// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/BNSerialPortEnumerator.h"

// Real serial ports from the system's device database: tty devices with a
// parent device (built-in 8250 ports only when a real UART answers), each as
// its /dev/serial/by-id link where udev made one, else its device node;
// sorted. The system console is left out.
class BNUdevSerialPortEnumerator final : public BNSerialPortEnumerator {
public:
    std::optional<std::vector<std::string>> serialPorts() override;
};
