// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BNLaunchOptions.h"

// The object graph without a window, on the poll driver: prints a line on
// stdout whenever the meter's state changed (BNHeadlessReport). With no port
// named or remembered it scans every port, as the window's Scan button does.
// Quits after the duration, or when `stopSignals` (a signal descriptor, -1
// for none) reads, through the quit path. Exits 0 when a meter answered
// during the run, 1 when none did.
int BNRunHeadless(const BNLaunchOptions& options, int stopSignals);
