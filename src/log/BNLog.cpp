// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/BNLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "log/BNLogFile.h"
#include "log/BNLogFormatter.h"
#include "log/BNLogging.h"
#include "log/BNLogRepeats.h"
#include "platform/PlatformDiagnostics.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/XdgPaths.h"
#include "names/BNNames.h"

std::weak_ptr<BNLogging> BNLogSink;

namespace {

std::optional<std::int64_t> levelForThisRun;

// Standard error is the journal's stream when systemd says so (JOURNAL_STREAM
// names its device and inode): the journal then reads a priority from a
// "<N>" in front of each line.
bool stderrIsTheJournal() {
    static const bool isJournal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        struct stat info{};
        if (stream == nullptr || ::fstat(STDERR_FILENO, &info) != 0) return false;
        unsigned long long device = 0, inode = 0;
        return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == info.st_dev && inode == info.st_ino;
    }();
    return isJournal;
}

// Level 0 says what went wrong, 1 what is worth a look, 2 and 3 trace.
const char* journalPriority(std::int32_t level) {
    switch (level) {
    case 0: return "<3>";
    case 1: return "<4>";
    case 2: return "<6>";
    default: return "<7>";
    }
}

}  // namespace

void BNSetLogLevelForThisRun(std::int64_t level) {
    levelForThisRun = level;
    // A level chosen later (the window's chooser) is the user's newer word.
    static int token;
    platform::UserDefaults::standard().removeObserver(&token);
    platform::UserDefaults::standard().addObserver(&token, kBNSettingLoggingLevel,
                                                   [](const std::string&) { levelForThisRun.reset(); });
}

std::int64_t BNLogLevel() {
    if (levelForThisRun) return *levelForThisRun;
    // A list or an object has no level; a negative number silences the log on purpose.
    static const bool ruled = (platform::UserDefaults::registerRule(
                                   kBNSettingLoggingLevel, [](const platform::UserDefaults::Value& value) { return !value.is_structured(); }),
                               true);
    (void)ruled;
    // Asked at every line, logged or not: read again only after a change.
    struct Read {
        const platform::UserDefaults* store;
        std::uint64_t changes;
        std::int64_t level;
    };
    static std::optional<Read> last;
    const platform::UserDefaults& store = platform::UserDefaults::standard();
    const std::uint64_t changes = platform::UserDefaults::changeCount();
    if (!last || last->store != &store || last->changes != changes) {
        last = Read{&store, changes, store.integerForKey(kBNSettingLoggingLevel)};
    }
    return last->level;
}

namespace {

void write(std::int32_t level, const std::string& text) {
    BNLogFile& file = BNLogFile::shared();
    file.ensureOpen();
    if (stderrIsTheJournal()) std::fputs(journalPriority(level), stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    file.write(text, level);
    if (auto sink = BNLogSink.lock()) sink->addText(text);
}

constexpr std::int32_t kLastCountedLevel = 1;

double runLoopSeconds() { return platform::nanosecondsToSeconds(platform::RunLoop::main().now()); }

// The repeats of each level, counted apart: a summary keeps its line's level.
BNLogRepeats& repeatsOf(std::int32_t level) {
    static auto* repeats = [] {
        auto* made = new std::map<std::int32_t, BNLogRepeats>;
        // Counts are said once their minute is over, when the loop next rests.
        static int hook;
        platform::RunLoop::addAboutToWaitHook(&hook, [] { BNLogSayRepeats(); });
        return made;
    }();
    return (*repeats)[std::clamp(level, 0, kLastCountedLevel)];
}

void sayEnded(std::int32_t level, double now) {
    for (const auto& summary : repeatsOf(level).takeEnded(now)) write(level, BNLogRepeatsLine(summary));
}

}  // namespace

void BNLogSayRepeats() {
    const double now = runLoopSeconds();
    for (std::int32_t level = 0; level <= kLastCountedLevel; ++level) sayEnded(level, now);
}

void BNLogEmit(std::int32_t level, const char* label, std::int32_t line, const char* format,
               std::span<const BNLogArgument> arguments) {
    std::string text = label;
    text += ':';
    text += std::to_string(line);
    text += " - ";
    text += BNFormatLogMessage(format, arguments);
    // Trace lines are asked for and show every exchange: only what went
    // wrong or is worth a look can flood.
    if (level > kLastCountedLevel) {
        write(level, text);
        return;
    }
    const double now = runLoopSeconds();
    sayEnded(level, now);
    if (repeatsOf(level).admit(text, now)) write(level, text);
}

// The counts not yet said are said before the file closes: a closed log starts afresh.
void BNCloseLogFile() {
    for (std::int32_t level = 0; level <= kLastCountedLevel; ++level) {
        sayEnded(level, std::numeric_limits<double>::infinity());
    }
    BNLogFile::shared().close();
}

std::filesystem::path BNLogFilePath() {
    return platform::XdgPaths::stateFolder() / "Brintle Control.log";
}

void BNLogInstallPlatformDiagnostics() {
    platform::PlatformDiagnostics::setHandler([](int level, const char* label, int line, const std::string& message) {
        BNLogReport(level, label, line, message);
    });
}

void BNLogReport(std::int32_t level, const char* label, std::int32_t line, const std::string& text) {
    if (BNLogLevel() < level) return;
    const BNLogArgument arguments[] = {BNLogArgument(text)};
    BNLogEmit(level, label, line, "%@", arguments);
}
