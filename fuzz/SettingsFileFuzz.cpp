// Any file where the settings file should be: loaded, read through every
// key's rule as the application reads them, changed and saved again. A file
// that loads must save as a file that loads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "station/BNStation.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "brintle-settings-fuzz-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(name.data()));
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The standard store and the log stay out of the user's folders.
    static const bool isolated = (::setenv("XDG_CONFIG_HOME", folder().c_str(), 1) == 0 &&
                                  ::setenv("XDG_STATE_HOME", folder().c_str(), 1) == 0);
    (void)isolated;
    static platform::VirtualClockDriver driver;
    // Registers every key's rule and default, as the application does.
    static const auto model = BNDisplayModel::create();
    static const auto station = std::make_shared<BNStation>(model);

    const auto file = folder() / "fuzzed.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    {
        platform::UserDefaults settings(file);
        for (const char* key : {"loggingLevel", "updateIntervalIndex", "updateInterval", "automaticRanging",
                                "writeSettingsToFlash", "kSerialPort", "stationPeakHoldSeconds",
                                "stationSwrAlarmThreshold", "mqttUrl", "linkReconnect"}) {
            (void)settings.integerForKey(key);
            (void)settings.doubleForKey(key);
            (void)settings.boolForKey(key);
            (void)settings.stringForKey(key);
            (void)settings.objectForKey(key);
        }
        settings.setObject(2, "loggingLevel");
    }
    // Whatever was there (a corrupt file is moved aside), the change was
    // saved as a file that loads; only a file over the size limit is kept.
    platform::UserDefaults reloaded(file);
    if (size <= platform::UserDefaults::kLargestFileBytes && reloaded.integerForKey("loggingLevel") != 2) __builtin_trap();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) {
        if (entry.path().filename().string().starts_with("fuzzed.json")) std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
