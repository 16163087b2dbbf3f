// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The application's answers to the toolkit.
class AppDelegate {
public:
    // The application is its one window: closing it quits.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};
