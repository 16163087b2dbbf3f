// brintle-control: the window, or with --headless the same application
// without one. The window lives in a module loaded only when it is wanted,
// so that a headless run never maps Qt.
#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/BNHeadless.h"
#include "app/BNHeadlessArguments.h"
#include "log/BNLog.h"

namespace {

bool hasArgument(const std::vector<std::string>& arguments, const char* wanted) {
    for (const auto& argument : arguments) {
        if (argument == wanted) return true;
    }
    return false;
}

int runHeadless(const std::vector<std::string>& arguments) {
    std::setlocale(LC_ALL, "");  // the user's decimal separator, as the window has it
    std::string error;
    const auto options = BNParseHeadlessArguments(arguments, error);
    if (!options) {
        std::fprintf(stderr, "brintle-control: %s\n", error.c_str());
        return 2;
    }
    return BNRunHeadless(*options);
}

// The window module sits beside the executable.
int runWindow(int argc, char** argv) {
    const auto module = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libbrintle-window.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    auto entry = handle != nullptr ? reinterpret_cast<Entry>(::dlsym(handle, "BNRunWindow")) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "brintle-control: cannot load the window (%s); --headless runs without it\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    BNLogInstallPlatformDiagnostics();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (hasArgument(arguments, "--headless") && !hasArgument(arguments, "--help")) return runHeadless(arguments);
    return runWindow(argc, argv);
}
