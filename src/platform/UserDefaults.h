// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "platform/ObserverList.h"

namespace platform {

// The user's settings: a JSON object of key -> value in one file, rewritten
// atomically after a change: at once when the last write is a second old or
// more, else when that second is over, so a burst of changes costs one write
// a second and the last value always reaches the file. Registered defaults
// are fallbacks and are never stored. A file that does not parse is moved
// aside, never overwritten.
class UserDefaults {
public:
    // No real settings file comes near this; a larger one is refused and left alone.
    static constexpr std::uintmax_t kLargestFileBytes = 1024 * 1024;
    // The least time between two writes of the file (on the main run loop's clock).
    static constexpr double kSaveIntervalSeconds = 1.0;

    using Value = nlohmann::json;
    using Observer = std::function<void(const std::string& key)>;
    using Rule = std::function<bool(const Value& value)>;

    // Loads `file` at once (an absent file is an empty store).
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    // Writes a change still waiting for its second.
    ~UserDefaults();

    // The store at standardPath(), loaded on first use.
    static UserDefaults& standard();
    // Forgets the standard store; the next standard() reads the environment
    // and the file anew. For tests and for a new user session.
    static void resetStandard();
    // $XDG_CONFIG_HOME/brintle-control/settings.json
    static std::filesystem::path standardPath();

    const std::filesystem::path& file() const { return file_; }

    // What a stored value of `key` must be to be used, for every store of
    // the process. A stored value that breaks its key's rule, and a stored
    // null, read as absent (the registered default applies); a broken rule
    // is reported once per store, key and value, at level 1.
    static void registerRule(std::string key, Rule rule);
    // A number (not a text) from `low` to `high`; whole when `whole`.
    static bool isNumberBetween(const Value& value, double low, double high, bool whole = false);

    // Merges the keys of `defaults` (a JSON object) into the fallbacks.
    void registerDefaults(const Value& defaults);

    // The stored value, else the registered one, else none.
    std::optional<Value> objectForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;

    // Stores (a null value removes), saves or schedules the save, then tells
    // the key's observers.
    // A value the file cannot hold (text that is not UTF-8, a number that is
    // not finite) is refused with one line, and nothing changes: false.
    bool setObject(Value value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Writes a change still waiting for its second now: the quit path.
    void flush();

    // `observer` hears every change of `key` at once, the view layer's too.
    void addObserver(const void* observer, std::string key, Observer callback);
    // Grows at every change of any store's values, defaults or rules: one
    // who keeps a value read here reads it again only when this has moved.
    static std::uint64_t changeCount() { return changeCount_; }
    void removeObserver(const void* observer);

private:
    struct DeferLoad {};
    UserDefaults(std::filesystem::path file, DeferLoad) : file_(std::move(file)) { ++changeCount_; }

    const Value* find(std::string_view key) const;
    bool isUsable(const std::string& key, const Value& value) const;
    void load();
    void moveAside(const std::string& reason);
    void removeLeftoverTemporaryFiles() const;
    void saveWhenDue();
    // Writes the file; false when it could not, with `error` set.
    bool persist(std::string& error);
    void reportUnsaved(const std::string& error) const;

    std::filesystem::path file_;
    std::map<std::string, Value, std::less<>> values_;
    std::map<std::string, Value, std::less<>> registered_;
    // Off when the file exists but could not be read or moved aside: writing
    // then would destroy what the user has.
    bool mayWriteFile_ = true;
    // A change that the file does not hold yet.
    bool unsaved_ = false;
    std::optional<Nanoseconds> lastSave_;
    // The pending save's target; points to nothing once the store is gone.
    std::shared_ptr<UserDefaults*> saveTarget_ = std::make_shared<UserDefaults*>(this);
    ObserverList<const std::string&> observers_;
    static inline std::uint64_t changeCount_ = 0;
    // "key=value" of each unusable value already reported.
    mutable std::set<std::string, std::less<>> reportedUnusable_;
};

}  // namespace platform
