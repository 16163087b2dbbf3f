// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest with one QApplication on a real X server with a window
// manager, its screen as --screen=800x480 (or BRINTLE_TEST_SCREEN) says,
// 1280x800 when neither does, and Qt's scale factor as --scale=2 (or
// QT_SCALE_FACTOR) says, so that sizes, maximising and full screen are the
// window manager's, as users meet them.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "window/ScreenTest.h"
#include "window/XServer.h"

namespace {

// Takes --NAME=VALUE out of the arguments.
const char* takeOption(int& argc, char** argv, std::string_view name) {
    const char* value = nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > name.size() + 3 && arg.substr(2, name.size()) == name && arg[name.size() + 2] == '=') {
            value = argv[i] + name.size() + 3;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* screen = takeOption(argc, argv, "screen")) ::setenv("BRINTLE_TEST_SCREEN", screen, 1);
    if (const char* scale = takeOption(argc, argv, "scale")) ::setenv("QT_SCALE_FACTOR", scale, 1);
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    const char* screen = std::getenv("BRINTLE_TEST_SCREEN");
    XServer server(screen != nullptr && *screen != '\0' ? screen : "1280x800");
    if (!server.problem().empty()) {
        ScreenTest::setServerProblem(server.problem());
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
