// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whole-file reads and atomic replacement (temporary file beside the target,
// flushed, then renamed over it): a reader sees the old file or the new one,
// never half of either. A symbolic link is written through, as editors do:
// the file it points to is replaced and the link stays.
class AtomicFile {
public:
    // The temporary file is named "<file>.tmp-" and six random characters: a
    // name no one gives a file of their own, so leftovers can be found.
    static constexpr const char* kTemporarySuffix = ".tmp-";

    // The file's bytes; none when it cannot be read or is not a regular file
    // (a FIFO is never waited on). `error` gets the reason.
    static std::optional<std::string> read(const std::filesystem::path& path, std::string* error = nullptr);
    // True when the new content is in place. `error` gets the reason otherwise.
    static bool write(const std::filesystem::path& path, std::string_view content, std::string* error = nullptr);

    // The path a write replaces: `path` after its symbolic links, followed
    // even when the last one points to nothing yet. None on a loop of links.
    static std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& path);
};

}  // namespace platform
