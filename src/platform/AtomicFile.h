#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whole-file reads and atomic replacement (temporary file beside the target,
// flushed, then renamed over it): a reader sees the old file or the new one,
// never half of either.
class AtomicFile {
public:
    // The temporary file is named "<file>.tmp-" and six random characters: a
    // name no one gives a file of their own, so leftovers can be found.
    static constexpr const char* kTemporarySuffix = ".tmp-";

    // The file's bytes; none when it cannot be read. `error` gets the reason.
    static std::optional<std::string> read(const std::filesystem::path& path, std::string* error = nullptr);
    // True when the new content is in place. `error` gets the reason otherwise.
    static bool write(const std::filesystem::path& path, std::string_view content, std::string* error = nullptr);
};

}  // namespace platform
