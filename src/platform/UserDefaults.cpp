// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/PlatformDiagnostics.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "platform/XdgPaths.h"

namespace platform {

namespace {

// Keeps settings in two maps, stored values and registered fallbacks, and mirrors only the stored
// ones to a JSON file. Typed reads go through find(), which checks a stored value against its
// key's rule, then convert what they get. A write through setObject() updates the map, marks the
// store unsaved, saves or schedules a save, and last calls the observers. Loading decides whether
// the file may be written at all, and each save path respects that decision. Rules and the change
// count are shared by the stores of the process.
constexpr const char* kLoadLabel = "-[UserDefaults load]";
constexpr const char* kPersistLabel = "-[UserDefaults persist]";
constexpr const char* kSetLabel = "-[UserDefaults setObject:forKey:]";

// Holds the one standard store, empty until standard() fills it and again after resetStandard().
std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// std::from_chars takes neither leading white space nor a plus sign, so both are dropped here: "
// +12" becomes "12".
std::string_view trimmedStart(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return text;
}

double numberFromText(std::string_view text) {
    text = trimmedStart(text);
    double number = 0.0;
    // Parsing stops at the first character that does not fit, so "2.5 dB" gives 2.5. Text with no
    // number at its start, or one out of range, leaves the 0.0 set above.
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

std::int64_t integerFromText(std::string_view text) {
    text = trimmedStart(text);
    std::int64_t number = 0;
    // Reads whole digits only: "7.9" gives 7, and text that is no number or too large for 64 bits
    // gives 0.
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

std::int64_t clampToInteger(double number) {
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(number)) return 0;
    // Slightly under 2^63 (about 9.223e18), so that whatever passes both checks fits the cast. A
    // number such as 9.21e18 already becomes the maximum.
    constexpr double kMax = 9.2e18;
    if (number >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (number <= -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

// Hard-links the file to a free name, then unlinks the old one: the move can
// never overwrite an earlier copy.
bool moveToFreeName(const std::filesystem::path& file, std::filesystem::path& movedTo) {
    // Tries settings.json.corrupt, then settings.json.corrupt-1 and so on up to -999. On success
    // `movedTo` holds the name that was taken.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        movedTo = file;
        movedTo += attempt == 0 ? std::string(".corrupt") : ".corrupt-" + std::to_string(attempt);
        // link() fails with EEXIST when the name is taken, where rename() would replace that file.
        // If the unlink fails the result is false although the copy exists, because the old name
        // is still in place.
        if (::link(file.c_str(), movedTo.c_str()) == 0) return ::unlink(file.c_str()) == 0;
        // Only a taken name is worth another attempt; another error would most likely meet the
        // next name too.
        if (errno != EEXIST) return false;
    }
    return false;
}

// Why the settings file could not hold `value`: JSON has no form for a text
// that is not UTF-8, nor for a number that is not finite.
std::optional<std::string> whyNotStorable(const UserDefaults::Value& value) {
    if (value.is_string() && !isValidUtf8(value.get_ref<const std::string&>())) return "a text that is not UTF-8";
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return "a number that is not finite";
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (!isValidUtf8(key)) return "a name that is not UTF-8";
            // Objects and arrays are searched to their full depth, and the first reason found is
            // passed up unchanged.
            if (auto why = whyNotStorable(member)) return why;
        }
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto why = whyNotStorable(element)) return why;
        }
    }
    return std::nullopt;
}

// A value as a line can show it: valid UTF-8, and not the whole of a huge one.
std::string shownValue(const UserDefaults::Value& value) {
    constexpr std::size_t kShownBytes = 120;
    // The replace handler matters here: the default one throws on text that is not UTF-8, which is
    // one of the very values this has to show.
    std::string text = value.dump(-1, ' ', false, UserDefaults::Value::error_handler_t::replace);
    if (text.size() <= kShownBytes) return text;
    // Cuts back to a whole character: if a three-byte character starts at byte 118, only 118 bytes
    // are kept.
    text.resize(validUtf8PrefixLength(std::string_view(text).substr(0, kShownBytes)));
    return text + "…";
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

// Clears the shared pointer first, so that a delayed save which still runs finds no store. Nothing
// is written when no change waits or when loading forbade writing.
UserDefaults::~UserDefaults() {
    *saveTarget_ = nullptr;
    if (!unsaved_ || !mayWriteFile_) return;
    // Not through the log: it may be gone already, or read this very store.
    std::string error;
    if (!persist(error)) std::fprintf(stderr, "Brintle Control: settings not saved, %s\n", error.c_str());
}

UserDefaults& UserDefaults::standard() {
    auto& instance = standardInstance();
    if (!instance) {
        // Set before loading, so a report made while loading (which the log
        // turns into a line, reading "loggingLevel") finds an empty store.
        instance.reset(new UserDefaults(standardPath(), DeferLoad{}));
        // The instance is already in place, so a call to standard() from within load() returns it
        // instead of building a second store.
        instance->load();
    }
    return *instance;
}

// Destroying the store writes a change still waiting, and leaves references obtained from
// standard() dangling.
void UserDefaults::resetStandard() { standardInstance().reset(); }

std::filesystem::path UserDefaults::standardPath() {
    return XdgPaths::configFolder() / "settings.json";
}

// A key registered before gets the new fallback, and keys not named here keep theirs. Anything but
// an object is ignored, and observers are not told.
void UserDefaults::registerDefaults(const Value& defaults) {
    if (!defaults.is_object()) return;
    ++changeCount_;
    for (const auto& [key, value] : defaults.items()) registered_.insert_or_assign(key, value);
}

namespace {

// Built on first use, so a rule can be registered during static initialisation of another source
// file.
std::map<std::string, UserDefaults::Rule, std::less<>>& rules() {
    static std::map<std::string, UserDefaults::Rule, std::less<>> table;
    return table;
}

}  // namespace

// Rules are applied when a value is read, not when it is loaded or set, so a new rule also covers
// values already in a store.
void UserDefaults::registerRule(std::string key, Rule rule) {
    ++changeCount_;
    rules().insert_or_assign(std::move(key), std::move(rule));
}

bool UserDefaults::isNumberBetween(const Value& value, double low, double high, bool whole) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    // Both ends are included. With `whole`, 3.0 passes and 2.5 does not, since its floor is 2.
    return number >= low && number <= high && (!whole || std::floor(number) == number);
}

bool UserDefaults::isUsable(const std::string& key, const Value& value) const {
    if (value.is_null()) return false;
    const auto rule = rules().find(key);
    // A key without a rule accepts any value that is not null.
    if (rule == rules().end() || rule->second(value)) return true;
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    // Marked before the report: the log reading its own level lands here again.
    if (reportedUnusable_.insert(key + "=" + text).second) {
        PlatformDiagnostics::report("-[UserDefaults objectForKey:]", __LINE__,
                                    "ignoring \"" + key + "\" " + text + " in " + file_.string() +
                                        ": not a usable value; the default applies\n",
                                    1);
    }
    return false;
}

const UserDefaults::Value* UserDefaults::find(std::string_view key) const {
    // Only stored values are checked; a registered default is returned even if it would break the
    // rule. The pointer leads into the map, so it must not be kept past a change of that entry.
    if (auto stored = values_.find(key); stored != values_.end() && isUsable(stored->first, stored->second)) {
        return &stored->second;
    }
    if (auto fallback = registered_.find(key); fallback != registered_.end()) return &fallback->second;
    return nullptr;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) return std::nullopt;
    return *value;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        const std::string_view text = trimmedStart(value->get_ref<const std::string&>());
        if (text.empty()) return false;
        const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
        // Text counts as true when it starts with y or t in either case, or with a whole number
        // other than 0: "Yes" and "1" are true, "no", "0" and "0.5" are false.
        return first == 'y' || first == 't' || integerFromText(text) != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // Integers were handled above, so this is a fraction: it is cut toward zero, 2.9 to 2 and -2.9
    // to -2.
    if (value->is_number()) return clampToInteger(value->get<double>());
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) return integerFromText(value->get_ref<const std::string&>());
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) return 0.0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_string()) return numberFromText(value->get_ref<const std::string&>());
    return 0.0;
}

float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Numbers and booleans come back as their JSON text, such as "5" or "true"; objects, arrays
    // and null give none.
    if (value->is_number() || value->is_boolean()) return value->dump();
    return std::nullopt;
}

bool UserDefaults::setObject(Value value, const std::string& key) {
    // Checked before anything is touched, so a refusal leaves the map, the change count and the
    // file alone, and no observer is called.
    auto why = isValidUtf8(key) ? whyNotStorable(value) : std::optional<std::string>("a name that is not UTF-8");
    if (why) {
        PlatformDiagnostics::report(kSetLabel, __LINE__,
                                    // Begun as a string: GCC 12 at -O3 warns falsely (-Wrestrict) on "..." + string.
                                    std::string(1, '"').append(validUtf8(key)) + "\" was not set to " +
                                        shownValue(value) + ": " + *why +
                                        " cannot be saved in the settings file; the setting keeps its value\n");
        return false;
    }
    // The same value again changes nothing on disk: a hand-written file stays as it was written.
    const auto stored = values_.find(key);
    // Worked out before the value is moved into the map. Removing a key that is not stored is no
    // change, while storing a value equal to the registered default is one, because the file did
    // not hold it.
    const bool changed = stored == values_.end() ? !value.is_null() : stored->second != value;
    ++changeCount_;
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_.insert_or_assign(key, std::move(value));
    }
    if (changed) {
        unsaved_ = true;
        saveWhenDue();
    }
    // Delivered last, so that an observer reading the key gets the new value. It is called even
    // when the value is the same as before.
    observers_.deliver(key, key);
    return true;
}

// A null value is what setObject() takes as removal, so observers hear of it and the save follows
// the same path.
void UserDefaults::removeObjectForKey(const std::string& key) { setObject(Value(), key); }

void UserDefaults::addObserver(const void* observer, std::string key, Observer callback) {
    observers_.add(observer, std::move(key), std::move(callback));
}

void UserDefaults::removeObserver(const void* observer) { observers_.removeOwner(observer); }

void UserDefaults::load() {
    ++changeCount_;
    values_.clear();
    removeLeftoverTemporaryFiles();
    // Only a file that is surely absent counts as an empty store. Other errors, such as a folder
    // that may not be searched, go on to the read below, whose failure turns writing off.
    if (::access(file_.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file_, sizeError);
    if (!sizeError && size > kLargestFileBytes) {
        // Not ours to shorten or replace: someone may want it back.
        mayWriteFile_ = false;
        PlatformDiagnostics::report(kLoadLabel, __LINE__,
                                    "settings file " + file_.string() + " was not read: it holds " + std::to_string(size) +
                                        " bytes, more than any settings file (1 MB); it is left as it is, the defaults "
                                        "apply and changes will not be saved\n");
        return;
    }

    std::string error;
    const auto content = AtomicFile::read(file_, &error);
    if (!content) {
        mayWriteFile_ = false;
        PlatformDiagnostics::report(kLoadLabel, __LINE__,
                                    "settings file " + error + "; using the defaults, and changes will not be saved\n");
        return;
    }
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    Value parsed = Value::parse(*content, nullptr, false);
    if (parsed.is_discarded()) {
        moveAside("it is not valid JSON");
        return;
    }
    if (!parsed.is_object()) {
        moveAside("it does not hold a JSON object");
        return;
    }
    for (auto& [key, value] : parsed.items()) values_.insert_or_assign(key, value);
    // Counted a second time, because a value read while loading came from a store that was still
    // empty.
    ++changeCount_;
}

// A write cut short (the process killed between creating its temporary file
// and renaming it) leaves "<name>.tmp-XXXXXX" beside the file. One younger
// than a minute may be another running instance's save in progress.
void UserDefaults::removeLeftoverTemporaryFiles() const {
    constexpr std::time_t kLeftoverAgeSeconds = 60;
    const auto target = AtomicFile::linkTarget(file_);
    if (!target) return;
    const std::string prefix = target->filename().string() + AtomicFile::kTemporarySuffix;
    const std::time_t now = std::time(nullptr);
    std::error_code error;
    std::filesystem::directory_iterator entry(target->parent_path(), error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The name must be the prefix plus exactly six characters, checked below to be letters or
        // digits, so that other files in the folder are not deleted.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        struct stat info{};
        // lstat() does not follow links, so a symbolic link with a matching name is left alone, as
        // is a folder.
        if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // A file dated in the future gives a negative age and is kept.
        if (now - info.st_mtime < kLeftoverAgeSeconds) continue;
        ::unlink(entry->path().c_str());
    }
}

void UserDefaults::moveAside(const std::string& reason) {
    std::filesystem::path movedTo;
    // After a successful move writing stays allowed, and the next save creates a new file under
    // the old name.
    if (moveToFreeName(file_, movedTo)) {
        PlatformDiagnostics::report(kLoadLabel, __LINE__,
                                    "settings file " + file_.string() + " was not read because " + reason +
                                        "; it was moved to " + movedTo.string() + " and the defaults apply\n");
        return;
    }
    mayWriteFile_ = false;
    PlatformDiagnostics::report(kLoadLabel, __LINE__,
                                "settings file " + file_.string() + " was not read because " + reason +
                                    ", and it could not be moved aside (" + std::strerror(errno) +
                                    "); the defaults apply and changes will not be saved\n");
}

namespace {
constexpr std::string_view kSaveMethod = "saveWhenDue";
}

void UserDefaults::saveWhenDue() {
    if (!unsaved_ || !mayWriteFile_) return;
    auto& loop = RunLoop::main();
    // One delayed call is enough: it writes the whole map as it stands when it runs, this change
    // included.
    if (loop.pendingCallCount(saveTarget_.get(), kSaveMethod) > 0) return;
    const Nanoseconds now = loop.now();
    const Nanoseconds interval = secondsToNanoseconds(kSaveIntervalSeconds);
    // A clock that reads before the last save is another loop's: no wait is owed on it.
    if (lastSave_ && now >= *lastSave_ && now - *lastSave_ < interval) {
        // Waits only for the rest of the interval: 0.3 s after the last save, the call is due in
        // 0.7 s.
        loop.performAfterDelay(saveTarget_, std::string(kSaveMethod), nanosecondsToSeconds(*lastSave_ + interval - now),
                               [store = saveTarget_.get()] {
                                   // Goes through the checks again, so nothing is written twice if
                                   // flush() has saved the change meanwhile.
                                   if (*store != nullptr) (*store)->saveWhenDue();
                               });
        return;
    }
    flush();
}

void UserDefaults::flush() {
    if (!unsaved_ || !mayWriteFile_) return;
    // Noted before the attempt, so a failing write also holds back the next one for the interval.
    lastSave_ = RunLoop::main().now();
    std::string error;
    if (!persist(error)) reportUnsaved(error);
}

bool UserDefaults::persist(std::string& error) {
    // Cleared even if the write then fails: the same change is not tried again by itself, but the
    // next change writes the whole map.
    unsaved_ = false;
    Value object = Value::object();
    for (const auto& [key, value] : values_) object[key] = value;
    if (!XdgPaths::createFolder(file_.parent_path())) {
        error = "cannot create the settings folder " + file_.parent_path().string() + ": " + std::strerror(errno);
        return false;
    }
    // dump() throws on text that is not UTF-8. setObject() refuses such text and the parser
    // rejects it, so none should be in the map.
    return AtomicFile::write(file_, object.dump(2) + "\n", &error);
}

void UserDefaults::reportUnsaved(const std::string& error) const {
    PlatformDiagnostics::report(kPersistLabel, __LINE__,
                                "settings not saved, " + error + "; the change holds until the application quits\n");
}

}  // namespace platform
