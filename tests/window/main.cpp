// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest with one QApplication on the offscreen platform, in the locale
// that --locale NAME gives (C.UTF-8 unless told), as a user of that locale
// starts the window: LANG and LC_ALL set, LANGUAGE cleared.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string_view>

namespace {

const char* takeLocale(int& argc, char** argv) {
    const char* locale = "C.UTF-8";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--locale=")) {
            locale = argv[i] + arg.find('=') + 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return locale;
}

}  // namespace

int main(int argc, char** argv) {
    const char* locale = takeLocale(argc, argv);
    ::setenv("LANG", locale, 1);
    ::setenv("LC_ALL", locale, 1);
    ::unsetenv("LANGUAGE");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
