// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include <string>

#include "window/WindowFixture.h"

// The window on the real X server that the test program started, with
// its window manager: what is checked holds on every screen the tests run
// on (800x480, 1280x800, 1920x1080, and 1280x800 at QT_SCALE_FACTOR=2).
class ScreenTest : public WindowTest {
public:
    static void setServerProblem(std::string problem) { serverProblem() = std::move(problem); }

protected:
    void SetUp() override {
        if (!serverProblem().empty()) GTEST_SKIP() << serverProblem();
    }
    // The window manager answers in its own time: wait for what it does, not for a time.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
    QRect available() const { return window->screen()->availableGeometry(); }
    QRect screenArea() const { return window->screen()->geometry(); }
    // Once the window manager has framed the window.
    bool framed() const {
        return waitFor([&] { return window->isVisible() && window->frameGeometry() != window->geometry(); });
    }

private:
    static std::string& serverProblem() {
        static std::string problem;
        return problem;
    }
};
