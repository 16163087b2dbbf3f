// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/PlatformDiagnostics.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"
#include "platform/VirtualClockDriver.h"
#include "support/EndsInAChild.h"
#include "support/TemporaryHome.h"

using platform::PlatformDiagnostics;
using platform::UserDefaults;
using Json = nlohmann::json;

namespace {

// Checks a key-value settings store against real files in a temporary home, from typed reads and
// registered defaults to corrupt, oversized, linked and half-written files. The fixture collects
// diagnostic reports as label, space and message, so a test can check both what the store did and
// what it said. Many tests open a store in an inner scope, because its end writes waiting changes
// and the next store then has to load from disk. Timing tests put a virtual clock in place first
// and tell one save from the next by the file's inode.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformDiagnostics::setHandler([this](int, const char* label, int, const std::string& message) {
            reports.push_back(std::string(label) + " " + message);
        });
    }
    // The handler captures this, so it has to go before the fixture is destroyed; a later report
    // would otherwise write into a dead vector.
    void TearDown() override { PlatformDiagnostics::setHandler(nullptr); }

    TemporaryHome home;
    std::vector<std::string> reports;
};

TEST_F(UserDefaultsTest, TheStandardStoreLivesInTheXdgConfigFolder) {
    EXPECT_EQ(UserDefaults::standardPath(), home.settingsFile());
    EXPECT_EQ(UserDefaults::standard().file(), home.settingsFile());
}

TEST_F(UserDefaultsTest, AbsentKeysReadAsNothingFalseAndZero) {
    const auto& defaults = UserDefaults::standard();
    // Only the optional from objectForKey tells an absent key from a stored false or 0; the typed
    // reads below give the same answer for both.
    EXPECT_FALSE(defaults.objectForKey("kSerialPort").has_value());
    EXPECT_FALSE(defaults.boolForKey("automaticRanging"));
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 0);
    EXPECT_EQ(defaults.floatForKey("updateInterval"), 0.0f);
    EXPECT_EQ(defaults.doubleForKey("updateInterval"), 0.0);
}

TEST_F(UserDefaultsTest, StoredValuesSurviveIntoANewStoreAndDefaultsAreNotStored) {
    {
        UserDefaults first(home.settingsFile());
        first.registerDefaults(Json{{"automaticRanging", true}, {"updateIntervalIndex", 1}});
        first.setObject("/dev/ttyUSB0", "kSerialPort");
        first.setObject(3, "loggingLevel");
        // Stores false over a registered true, so a store that saved only values differing from
        // zero or false would fail the file comparison below.
        first.setObject(false, "automaticRanging");
    }
    UserDefaults second(home.settingsFile());
    EXPECT_EQ(second.stringForKey("kSerialPort"), "/dev/ttyUSB0");
    EXPECT_EQ(second.integerForKey("loggingLevel"), 3);
    EXPECT_FALSE(second.boolForKey("automaticRanging"));
    EXPECT_FALSE(second.objectForKey("updateIntervalIndex").has_value()) << "a registered default was stored";

    // The second store reads false for an absent key as well, so only this comparison of the whole
    // object proves that the false was stored. It also shows that the registered
    // updateIntervalIndex stayed out of the file.
    const Json onDisk = Json::parse(TemporaryHome::readFile(home.settingsFile()));
    EXPECT_EQ(onDisk, (Json{{"kSerialPort", "/dev/ttyUSB0"}, {"loggingLevel", 3}, {"automaticRanging", false}}));
}

TEST_F(UserDefaultsTest, AStoredValueTakesPrecedenceOverTheRegisteredOne) {
    UserDefaults defaults(home.settingsFile());
    // The inner list starts with a number rather than a name, so it becomes a JSON array of five
    // elements, which the size check at the end counts.
    defaults.registerDefaults(Json{{"updateIndexIntervals", {0.25, 0.5, 1, 2, 5}}, {"writeSettingsToFlash", true}});
    EXPECT_TRUE(defaults.boolForKey("writeSettingsToFlash"));
    defaults.setObject(false, "writeSettingsToFlash");
    EXPECT_FALSE(defaults.boolForKey("writeSettingsToFlash"));
    // Removing the stored false uncovers the registered true again; the key does not fall back to
    // false.
    defaults.removeObjectForKey("writeSettingsToFlash");
    EXPECT_TRUE(defaults.boolForKey("writeSettingsToFlash"));
    EXPECT_EQ(defaults.objectForKey("updateIndexIntervals")->size(), 5u);
}

TEST_F(UserDefaultsTest, TypedReadsConvertLikeTheirNames) {
    struct Case {
        Json value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
    };
    // Numbers are true unless zero, and 2.75 is cut to the integer 2. Texts follow their own
    // rules: "YES" is true but 0 as a number, while "0.25" is false although its double is 0.25.
    // The float 0.1f widens to about 0.1000000015, so the expected double comes from the same cast
    // and not from the literal 0.1.
    const Case cases[] = {
        {true, true, 1, 1.0},        {false, false, 0, 0.0},     {3, true, 3, 3.0},
        {-1, true, -1, -1.0},        {2.75, true, 2, 2.75},      {0.1f, true, 0, static_cast<double>(0.1f)},
        {"5", true, 5, 5.0},         {"YES", true, 0, 0.0},      {"0.25", false, 0, 0.25},
        {Json::array(), false, 0, 0.0},
    };
    UserDefaults defaults(home.settingsFile());
    for (const auto& c : cases) {
        // The same key is reused, so from the second case on a value replaces one that is often of
        // another type.
        defaults.setObject(c.value, "key");
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool) << c.value;
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger) << c.value;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble) << c.value;
    }
}

TEST_F(UserDefaultsTest, ObserversHearEveryChangeOfTheirKeyAtOnce) {
    UserDefaults defaults(home.settingsFile());
    std::vector<std::int64_t> seen;
    // Only the address matters: it names the registration that removeObserver later takes away.
    int observer = 0;
    defaults.addObserver(&observer, "updateIntervalIndex", [&](const std::string& key) {
        seen.push_back(defaults.integerForKey(key));  // the store already holds the new value
    });
    defaults.setObject(5, "updateIntervalIndex");
    defaults.setObject(2, "updateIntervalIndex");
    // A change to a key that is not observed; it must not show up in seen.
    defaults.setObject(true, "automaticRanging");
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 2}));

    // The callback refers to locals of this test, and after this call the change to 3 must leave
    // seen at two entries.
    defaults.removeObserver(&observer);
    defaults.setObject(3, "updateIntervalIndex");
    EXPECT_EQ(seen.size(), 2u);
}

// Gives 0 when the file cannot be examined, which differs from the inode of an earlier write, so a
// vanished file fails the comparisons for equality. The new file exists beside the old one before
// the rename, so two consecutive saves cannot share an inode. stat follows symbolic links.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Each save renames a new file into place, so a new inode is a new write.
TEST_F(UserDefaultsTest, ABurstOfChangesIsWrittenOnceASecondAndTheLastValueAlwaysReachesTheFile) {
    // Declared before the store so that it outlives it: locals are destroyed in reverse order, and
    // the store's end still belongs to the virtual time.
    platform::VirtualClockDriver driver;
    UserDefaults defaults(home.settingsFile());
    // Parses the file anew at each call, so it shows what was saved and not what the store holds
    // in memory. The lambda returns a copy, since its return type is deduced without a reference;
    // a reference would point into the parsed temporary. A missing key gives null.
    const auto stored = [&] { return Json::parse(TemporaryHome::readFile(home.settingsFile()))["updateIntervalIndex"]; };

    defaults.setObject(1, "updateIntervalIndex");
    EXPECT_EQ(stored(), 1) << "a lone change is written at once";
    const ino_t firstWrite = inodeOf(home.settingsFile());
    // The last round has i = 999, and 999 % 5 + 1 = 5, so 5 is the value that has to be in the
    // store now and in the file a second later.
    for (int i = 0; i < 1000; ++i) defaults.setObject(i % 5 + 1, "updateIntervalIndex");
    EXPECT_EQ(defaults.integerForKey("updateIntervalIndex"), 5) << "the store holds each change at once";
    // The two steps bracket the limit: no second write at 0.999 s, and the waiting one at 1.000 s
    // after the first, because virtual time stood still during the burst.
    driver.advance(0.999);
    EXPECT_EQ(inodeOf(home.settingsFile()), firstWrite) << "written again within the second";
    driver.advance(0.001);
    EXPECT_EQ(stored(), 5) << "the last value did not reach the file";
    const ino_t secondWrite = inodeOf(home.settingsFile());
    EXPECT_NE(secondWrite, firstWrite);
    // Besides proving that an idle store does not write, this leaves the last save far behind, so
    // the next change need not wait.
    driver.advance(60);
    EXPECT_EQ(inodeOf(home.settingsFile()), secondWrite) << "written with nothing changed";

    defaults.setObject(3, "updateIntervalIndex");
    EXPECT_EQ(stored(), 3) << "a change after a quiet while is written at once";
}

// The quit path and the end of the store write what waits for its second.
TEST_F(UserDefaultsTest, AChangeWaitingForItsSecondIsWrittenByFlushAndAtTheEnd) {
    platform::VirtualClockDriver driver;
    const auto stored = [&] { return Json::parse(TemporaryHome::readFile(home.settingsFile()))["kSerialPort"]; };
    {
        UserDefaults defaults(home.settingsFile());
        defaults.setObject("/dev/ttyUSB0", "kSerialPort");
        // Falls into the same second as the first write, so it waits; the file still holds ttyUSB0
        // until the flush.
        defaults.setObject("/dev/ttyUSB1", "kSerialPort");
        EXPECT_EQ(stored(), "/dev/ttyUSB0");
        defaults.flush();
        EXPECT_EQ(stored(), "/dev/ttyUSB1");
        const ino_t flushed = inodeOf(home.settingsFile());
        // Moves past the moment at which the waiting change would have been saved. An unchanged
        // inode means that the flush left nothing behind for the timer.
        driver.advance(1);
        EXPECT_EQ(inodeOf(home.settingsFile()), flushed) << "the save due after the flush wrote again";
        defaults.setObject("/dev/ttyUSB2", "kSerialPort");
        // Still unsaved or not, this value must be in the file once the scope ends: the clock does
        // not move in between, so no timer can write it.
        defaults.setObject("/dev/ttyUSB3", "kSerialPort");
    }
    EXPECT_EQ(stored(), "/dev/ttyUSB3");
    driver.advance(1);  // the dropped store's pending save finds nothing to do
    EXPECT_EQ(stored(), "/dev/ttyUSB3");
}

// A file the user wrote by hand keeps its order, spacing and numbers for
// as long as no value changes: setting a value it already holds (as the
// link does with its port at every quit) writes nothing.
TEST_F(UserDefaultsTest, SettingTheValuesTheFileHoldsLeavesAHandWrittenFileAsItIs) {
    platform::VirtualClockDriver driver;
    // Serialising again would lose the uneven spacing and turn 1.50 into 1.5, so the byte
    // comparison below notices a rewrite even if it keeps the same values.
    const std::string handWritten = "{ \"updateIntervalIndex\": 2,\n  \"kSerialPort\": \"/dev/ttyUSB0\",  \"gain\": 1.50 }\n";
    TemporaryHome::writeFile(home.settingsFile(), handWritten);
    {
        UserDefaults defaults(home.settingsFile());
        defaults.setObject("/dev/ttyUSB0", "kSerialPort");
        defaults.setObject(2, "updateIntervalIndex");
        // Equal as a number to the 1.50 in the file, so it counts as no change although the text
        // differs.
        defaults.setObject(1.5, "gain");
        defaults.removeObjectForKey("absent");
        // The flush, the two seconds and the end of the scope are the three occasions for a save,
        // and none of them may touch the file.
        defaults.flush();
        driver.advance(2);
    }
    EXPECT_EQ(TemporaryHome::readFile(home.settingsFile()), handWritten);
    {
        // The counterpart: a real change does reach the file, so the silence above does not come
        // from a store that never writes.
        UserDefaults defaults(home.settingsFile());
        defaults.setObject(3, "updateIntervalIndex");
    }
    EXPECT_EQ(Json::parse(TemporaryHome::readFile(home.settingsFile()))["updateIntervalIndex"], 3) << "a change was not written";
}

TEST_F(UserDefaultsTest, ACorruptFileIsMovedAsideAndTheDefaultsApply) {
    // Cut off after a complete loggingLevel entry. Reading 0 and not 3 below shows that nothing is
    // taken from the part that could be parsed.
    const std::string corrupt = "{\"loggingLevel\": 3, oops";
    TemporaryHome::writeFile(home.settingsFile(), corrupt);

    UserDefaults defaults(home.settingsFile());
    defaults.registerDefaults(Json{{"updateIntervalIndex", 1}});
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 0);
    EXPECT_EQ(defaults.integerForKey("updateIntervalIndex"), 1);

    auto movedAside = home.settingsFile();
    // The += of a path appends text without a separator, giving settings.json.corrupt beside the
    // original; /= would name a file inside a folder.
    movedAside += ".corrupt";
    EXPECT_EQ(TemporaryHome::readFile(movedAside), corrupt);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr("-[UserDefaults load]"));
    EXPECT_THAT(reports[0], testing::HasSubstr("not valid JSON"));
    EXPECT_THAT(reports[0], testing::HasSubstr(movedAside.string()));

    // The next change writes a fresh file; the moved copy is untouched.
    defaults.setObject(2, "loggingLevel");
    // Read while the store is still alive, so it relies on a first change being written at once.
    // Neither the registered default nor the 3 from the corrupt text may appear.
    EXPECT_EQ(Json::parse(TemporaryHome::readFile(home.settingsFile())), (Json{{"loggingLevel", 2}}));
    EXPECT_EQ(TemporaryHome::readFile(movedAside), corrupt);
}

TEST_F(UserDefaultsTest, ASecondCorruptFileNeverOverwritesTheFirstCopy) {
    // Valid JSON, but an array at the top level, so it is set aside with a different report from
    // text that does not parse.
    TemporaryHome::writeFile(home.settingsFile(), "[1, 2]");
    { UserDefaults first(home.settingsFile()); }
    TemporaryHome::writeFile(home.settingsFile(), "not json");
    { UserDefaults second(home.settingsFile()); }

    auto firstCopy = home.settingsFile(), secondCopy = home.settingsFile();
    firstCopy += ".corrupt";
    // The plain name is already taken by the first copy, so the second one gets a number and both
    // texts survive.
    secondCopy += ".corrupt-1";
    EXPECT_EQ(TemporaryHome::readFile(firstCopy), "[1, 2]");
    EXPECT_EQ(TemporaryHome::readFile(secondCopy), "not json");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_THAT(reports[0], testing::HasSubstr("does not hold a JSON object"));
}

TEST_F(UserDefaultsTest, AChangeThatCannotBeSavedIsReportedAndStillHolds) {
    // A regular file where the settings folder should be.
    TemporaryHome::writeFile(home.configHome() / "brintle-control", "in the way");
    UserDefaults defaults(home.settingsFile());
    // The save fails because a path cannot lead through a regular file. Unlike a missing
    // permission, this also stops a test run as root.
    defaults.setObject(2, "loggingLevel");
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 2);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr("-[UserDefaults persist]"));
}

TEST_F(UserDefaultsTest, AValueTheFileCannotHoldIsRefusedWithOneLineAndNothingElseIsLost) {
    struct Case {
        const char* what;
        std::string key;
        Json value;
    };
    // The bad text sits at the top, in an array, in a nested object, in a member name and in the
    // key itself, so the check has to go through the whole value. "\xff" cannot occur in UTF-8,
    // "\xc3(" lacks its continuation byte and "\xe2\x82" is cut short. JSON has no form for NaN or
    // infinity.
    const Case cases[] = {
        {"a text that is not UTF-8", "kSerialPort", "/dev/ttyUSB\xff"},
        {"a text that is not UTF-8", "kSerialPort", "\xc3("},
        {"a text that is not UTF-8", "stationTripCommand", Json::array({"notify-send", "SWR \xe2\x82"})},
        {"a name that is not UTF-8", "window", Json{{"geometry\xfe", 1}}},
        {"a text that is not UTF-8", "window", Json{{"geometry", Json{{"title", "\x80"}}}}},
        {"a number that is not finite", "updateInterval", std::numeric_limits<double>::quiet_NaN()},
        {"a number that is not finite", "updateInterval", std::numeric_limits<double>::infinity()},
        {"a name that is not UTF-8", "key\xff", 1},
    };
    for (const auto& c : cases) {
        // By default dump throws on text that is not UTF-8, which would end the test here; the
        // replace handler puts a substitute mark in its place.
        SCOPED_TRACE(c.key + " " + c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
        // Each case starts from the same file and an empty report list, so neither the settings
        // saved by the case before nor its report can count here.
        TemporaryHome::writeFile(home.settingsFile(), R"({"kSerialPort": "/dev/ttyUSB0", "updateInterval": 0.5})");
        reports.clear();
        {
            UserDefaults defaults(home.settingsFile());
            EXPECT_TRUE(defaults.setObject(2, "loggingLevel"));
            // Refused before it replaces anything: the call returns false, and the value loaded
            // from the file is still the one that is read back.
            EXPECT_FALSE(defaults.setObject(c.value, c.key));
            EXPECT_TRUE(defaults.setObject(true, "automaticRanging")) << "the store goes on after a refusal";
            EXPECT_EQ(defaults.stringForKey("kSerialPort"), "/dev/ttyUSB0") << "the old value holds";
            EXPECT_EQ(defaults.doubleForKey("updateInterval"), 0.5);
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_THAT(reports[0], testing::HasSubstr("-[UserDefaults setObject:forKey:]"));
        EXPECT_THAT(reports[0], testing::HasSubstr(std::string(c.what) + " cannot be saved in the settings file"));
        // The message brings its own line end, so exactly one newline means exactly one line.
        EXPECT_EQ(std::count(reports[0].begin(), reports[0].end(), '\n'), 1) << "one line";
        EXPECT_TRUE(platform::isValidUtf8(reports[0])) << "the line itself is text";
        // Compared after the scope has ended, when the changes on both sides of the refusal have
        // to be saved next to the two original values.
        EXPECT_EQ(Json::parse(TemporaryHome::readFile(home.settingsFile())),
                  (Json{{"kSerialPort", "/dev/ttyUSB0"}, {"updateInterval", 0.5}, {"loggingLevel", 2}, {"automaticRanging", true}}));
    }
}

TEST_F(UserDefaultsTest, AFileLargerThanAnySettingsFileIsRefusedAndLeftAsItIs) {
    // The padding alone reaches the limit, and the text around it takes the file over. It is still
    // valid JSON, so only the size can be the ground for refusal.
    const std::string huge = "{\"loggingLevel\": 3, \"pad\": \"" + std::string(UserDefaults::kLargestFileBytes, 'x') + "\"}";
    TemporaryHome::writeFile(home.settingsFile(), huge);
    UserDefaults defaults(home.settingsFile());
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 0) << "the defaults apply";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr("more than any settings file (1 MB); it is left as it is"));
    defaults.setObject(2, "loggingLevel");
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 2);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, over a million
    // characters each, on failure.
    EXPECT_TRUE(TemporaryHome::readFile(home.settingsFile()) == huge) << "the file was replaced";
}

// Sets a file's times `seconds` into the past, as if it was written then.
void makeOlder(const std::filesystem::path& file, int seconds) {
    // The same moment serves as access and modification time. AT_SYMLINK_NOFOLLOW changes a link
    // itself and not its target. A failing ASSERT leaves only this helper, and the calling test
    // goes on.
    const timespec then{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

TEST_F(UserDefaultsTest, TemporaryFilesOfAnInterruptedWriteAreRemovedAtStartOnceAMinuteOld) {
    const auto folder = home.settingsFile().parent_path();
    // All are two minutes old, so the name alone decides. The first, with six characters after
    // .tmp-, is removed; a single character after it or another file's name in front is not
    // enough.
    for (const char* name : {"settings.json.tmp-aB3xZ9", "settings.json.backup", "settings.json.corrupt",
                             "settings.json.tmp-a", "notes.json.tmp-aB3xZ9"}) {
        TemporaryHome::writeFile(folder / name, "{}");
        makeOlder(folder / name, 120);
    }
    // Another running instance's save in progress, and one a little older.
    TemporaryHome::writeFile(folder / "settings.json.tmp-Fresh1", "{}");
    TemporaryHome::writeFile(folder / "settings.json.tmp-Young1", "{}");
    // With 50 seconds it is still under the minute, so its age spares it although its name fits.
    makeOlder(folder / "settings.json.tmp-Young1", 50);
    TemporaryHome::writeFile(home.settingsFile(), R"({"loggingLevel": 2})");
    // The cleaning happens while the store is constructed, so the checks can follow directly.
    UserDefaults defaults(home.settingsFile());
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.tmp-aB3xZ9"));
    for (const char* kept : {"settings.json.backup", "settings.json.corrupt", "settings.json.tmp-a", "notes.json.tmp-aB3xZ9",
                             "settings.json.tmp-Fresh1", "settings.json.tmp-Young1", "settings.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / kept)) << kept;
    }
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 2);
}

// As editors do: the file the link points to is replaced, and the link stays.
TEST_F(UserDefaultsTest, ASettingsFileThatIsASymbolicLinkIsWrittenThrough) {
    const auto folder = home.settingsFile().parent_path();
    const auto dotfiles = home.root() / "dotfiles";
    struct Case {
        const char* what;
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links;  // link -> what it holds
        std::filesystem::path target;
        bool targetExists;
    };
    // A relative link is resolved from the folder that holds it: two levels above the settings
    // folder is the home's root. In the chain, "settings.json" therefore means the file in
    // dotfiles and not the first link again.
    const Case cases[] = {
        {"relative", {{home.settingsFile(), "../../dotfiles/settings.json"}}, dotfiles / "settings.json", true},
        {"absolute", {{home.settingsFile(), dotfiles / "settings.json"}}, dotfiles / "settings.json", true},
        {"a chain", {{home.settingsFile(), dotfiles / "current.json"}, {dotfiles / "current.json", "settings.json"}},
         dotfiles / "settings.json", true},
        {"to nothing yet", {{home.settingsFile(), "../../dotfiles/new.json"}}, dotfiles / "new.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a link and not what it points to, so both folders are cleared to keep
        // a case free of the one before.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(dotfiles);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(dotfiles);
        if (c.targetExists) TemporaryHome::writeFile(c.target, R"({"kSerialPort": "/dev/ttyUSB0"})");
        // create_symlink takes the link's content first and its place second, the reverse of the
        // pairs.
        for (const auto& [link, holds] : c.links) std::filesystem::create_symlink(holds, link);
        {
            UserDefaults defaults(home.settingsFile());
            defaults.setObject(2, "loggingLevel");
        }
        for (const auto& [link, holds] : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(link)) << link << " was replaced";
            EXPECT_EQ(std::filesystem::read_symlink(link), holds);
        }
        // An existing target keeps its other values, while a link to nothing yet gets a file with
        // the new value alone.
        const Json expected = c.targetExists ? Json{{"kSerialPort", "/dev/ttyUSB0"}, {"loggingLevel", 2}} : Json{{"loggingLevel", 2}};
        EXPECT_EQ(Json::parse(TemporaryHome::readFile(c.target)), expected);
        EXPECT_EQ(UserDefaults(home.settingsFile()).integerForKey("loggingLevel"), 2);
        // A rename works only within one file system, so a temporary file would be made beside the
        // target; this folder is where a leftover would show.
        for (const auto& entry : std::filesystem::directory_iterator(dotfiles)) {
            EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();
        }
    }
}

// A FIFO would block the opening until someone writes into it.
TEST_F(UserDefaultsTest, ASettingsFileThatIsAFifoIsRefusedWithoutWaitingAndLeftAlone) {
    std::filesystem::create_directories(home.settingsFile().parent_path());
    ASSERT_EQ(::mkfifo(home.settingsFile().c_str(), 0600), 0);
    // Runs in a child first, so a blocked opening becomes a failed check and does not hang the
    // whole test run. The child's report lands in its own copy of the memory and is not counted
    // below.
    ASSERT_TRUE(endsInAChild([&] {
        UserDefaults defaults(home.settingsFile());
        defaults.setObject(2, "loggingLevel");
    })) << "the start waited on the FIFO";

    UserDefaults defaults(home.settingsFile());
    defaults.registerDefaults(Json{{"updateIntervalIndex", 1}});
    EXPECT_EQ(defaults.integerForKey("updateIntervalIndex"), 1) << "the defaults apply";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::HasSubstr(home.settingsFile().string() + " is not a regular file"));
    EXPECT_THAT(reports[0], testing::HasSubstr("changes will not be saved"));
    defaults.setObject(2, "loggingLevel");
    EXPECT_EQ(defaults.integerForKey("loggingLevel"), 2) << "the change holds for the run";
    // lstat neither opens the file nor follows a link, so it cannot block, and it sees whatever
    // now stands at the path.
    struct stat info{};
    ASSERT_EQ(::lstat(home.settingsFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

// Neighbouring generations get different letters, as 25 gives 'z' and 26 gives 'a' again, so a mix
// of two successive writes shows. Expects a generation that is not negative.
char letterOf(int generation) { return static_cast<char>('a' + generation % 26); }

// A process killed at any moment of a write leaves the old file or the new one.
TEST_F(UserDefaultsTest, KilledWhileWritingTheFileAlwaysHoldsTheOldOrTheNewValue) {
    const auto folder = home.settingsFile().parent_path();
    TemporaryHome::writeFile(home.settingsFile(), R"({"generation": 0})");
    int written = 0;  // the generations a writer reported done, in all
    for (int round = 0; round < 100; ++round) {
        // Carries one byte for each generation the writer has finished.
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(progress[0]);
            // Opened after the fork, so it loads whatever the writer killed in the round before
            // left in the file.
            UserDefaults defaults(home.settingsFile());
            for (int generation = written + 1;; ++generation) {
                // Large enough that the kill lands inside a write often.
                defaults.setObject(Json{{"generation", generation}, {"pad", std::string(64 * 1024, letterOf(generation))}}, "state");
                defaults.flush();  // each generation is written, not only one a second
                // Sent only after flush has returned, so the bytes counted are generations that
                // must already be in the file. _exit keeps the child from running the test
                // program's own cleanup.
                if (::write(progress[1], ".", 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        // The parent has closed its writing end, so the writer holds the last one and its death
        // ends the reads below with 0.
        char done[4];
        // Waits for 1, 2 or 3 generations in turn, which varies the moment of the kill.
        const int wanted = 1 + round % 3;
        int seen = 0;
        while (seen < wanted) {
            const ssize_t got = ::read(progress[0], done, static_cast<std::size_t>(wanted - seen));
            if (got <= 0) break;
            seen += static_cast<int>(got);
        }
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        // What it reported after we stopped reading, up to its death.
        for (ssize_t got; (got = ::read(progress[0], done, sizeof done)) > 0;) seen += static_cast<int>(got);
        ::close(progress[0]);
        // Example: with 10 written before and 3 bytes seen, 13 are reported. The file then holds
        // 13, or 14 if the kill came after the rename but before the byte.
        written += seen;

        // The last argument turns exceptions off, so broken text gives a discarded value that the
        // next check can report with its round.
        const Json stored = Json::parse(TemporaryHome::readFile(home.settingsFile()), nullptr, false);
        ASSERT_FALSE(stored.is_discarded()) << "round " << round << ": the file does not parse";
        // The starting file has no "state", which counts as generation 0.
        const int generation = stored.contains("state") ? stored["state"]["generation"].get<int>() : 0;
        // What was reported done is there, and at most the one being written besides.
        EXPECT_GE(generation, written) << "round " << round;
        EXPECT_LE(generation, written + 1) << "round " << round;
        if (stored.contains("state")) {
            const std::string pad = stored["state"]["pad"];
            EXPECT_EQ(pad, std::string(pad.size(), letterOf(generation))) << "a mixed file";
        }
        // Takes in a generation that was saved but not reported, so the next writer starts above
        // it and the numbers keep rising.
        written = std::max(written, generation);
    }
    // Leftovers of kills a minute ago are cleaned by the next start.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) makeOlder(entry.path(), 120);
    // The settings file was made older as well, so the loop below also shows that age alone does
    // not remove it.
    UserDefaults next(home.settingsFile());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_TRUE(entry.path() == home.settingsFile()) << "left behind: " << entry.path();
    }
}

TEST(PlatformDiagnosticsTest, ReportsMadeBeforeAHandlerArriveAreHandedOver) {
    // Without a handler the next report is kept back, and setting one hands it over.
    PlatformDiagnostics::setHandler(nullptr);
    PlatformDiagnostics::report("-[Test early]", 1, "early\n");
    std::vector<std::string> heard;
    PlatformDiagnostics::setHandler([&](int, const char*, int, const std::string& message) { heard.push_back(message); });
    PlatformDiagnostics::report("-[Test late]", 2, "late\n");
    // The handler refers to the local vector, so it is removed before heard goes out of scope.
    PlatformDiagnostics::setHandler(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"early\n", "late\n"}));
}

}  // namespace
