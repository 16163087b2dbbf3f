// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>
#include <string>

// The device nodes a kernel command line gives the console
// ("console=ttyS0,115200" -> "/dev/ttyS0"). Such a port is never probed:
// the probe would change its speed under the console.
std::set<std::string> BNConsoleDevices(const std::string& kernelCommandLine);
// The same for the running system (/proc/cmdline).
std::set<std::string> BNSystemConsoleDevices();
