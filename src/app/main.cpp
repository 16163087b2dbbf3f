#include <cstdio>

#include "log/BNLog.h"

int main(int /*argc*/, char** /*argv*/) {
    BNLogInstallPlatformDiagnostics();
    std::puts("Brintle Control: the window is not built yet. This command will start it once it is.");
    return 0;
}
