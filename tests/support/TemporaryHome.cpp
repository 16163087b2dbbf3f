// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TemporaryHome.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/UserDefaults.h"

namespace {

// Saves three environment variables, points them into a new temporary folder, and undoes both at
// the end. The constructor's initialisers take the old values before its body changes them. A
// variable that was not set is kept as an empty optional, so it is unset again instead of becoming
// an empty string.
std::optional<std::string> saveVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restoreVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

TemporaryHome::TemporaryHome()
    : savedHome_(saveVariable("HOME")),
      savedConfig_(saveVariable("XDG_CONFIG_HOME")),
      savedState_(saveVariable("XDG_STATE_HOME")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "brintle-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has written the real name over the X's. configHome() and stateHome() build on root_,
    // so it is set before they are called.
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome().c_str(), 1);
    platform::UserDefaults::resetStandard();
}

TemporaryHome::~TemporaryHome() {
    platform::UserDefaults::resetStandard();
    restoreVariable("HOME", savedHome_);
    restoreVariable("XDG_CONFIG_HOME", savedConfig_);
    restoreVariable("XDG_STATE_HOME", savedState_);
    // With an error code these calls do not throw on a file system error, which would end the
    // process if it left a destructor.
    std::error_code ignored;
    // Without the owner's write and search rights on the folder, its entries could not be removed.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void TemporaryHome::writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string TemporaryHome::readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
