// GoogleTest with one QApplication on a real X server with a window
// manager, its screen as BRINTLE_TEST_SCREEN says ("800x480"; 1280x800 when
// unset), so that sizes, maximising and full screen are the window
// manager's, as users meet them. QT_SCALE_FACTOR passes through.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>

#include "window/ScreenTest.h"
#include "window/XServer.h"

int main(int argc, char** argv) {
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
