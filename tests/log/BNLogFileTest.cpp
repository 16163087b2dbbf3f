// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "LogTestFixture.h"
#include "RecordingTextView.h"
#include "log/BNLogging.h"
#include "support/EndsInAChild.h"

namespace {

// ASCII log text of exactly `bytes` bytes, in lines, so a cut shows where it fell.
std::string asciiLog(std::size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) text += "-[BNSerialControl sendCommand:]:99 - sending F to port " + std::to_string(n) + "\n";
    // The loop runs past the target by part of a line, and this trims the text to the exact size.
    text.resize(bytes);
    return text;
}

std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

using BNLogFileTest = LogTestFixture;

// What logNewLine() leaves in the file: label, line number and message joined. Its 25 bytes enter
// the size sums below, so the constant and the call must change together.
const std::string kLine = "-[Test cut]:1 - new line\n";

void logNewLine() { BNLogReport(0, "-[Test cut]", 1, "new line\n"); }
// Another line: the same line again within a minute is counted, not written.
const std::string kOtherLine = "-[Test cut]:1 - other line\n";
void logOtherLine() { BNLogReport(0, "-[Test cut]", 1, "other line\n"); }

TEST_F(BNLogFileTest, IsCutToItsLastCharactersOnlyFromTheSizeLimitOn) {
    struct Case {
        const char* name;
        std::string content;
        std::string keptBeforeTheNewLine;
    };
    // 262,143 less the 25 of the new line gives 262,118 bytes, so the file ends one byte short of
    // the limit even after the write.
    const std::string justBelow = asciiLog(262'143 - kLine.size());  // the new line stays under the limit too
    const std::string atLimit = asciiLog(262'144);
    const std::string emoji = "\xF0\x9F\x93\xBB";      // four bytes, two UTF-16 units
    const std::string euro = "\xE2\x82\xAC";           // three bytes, one unit
    // The limit counts bytes, but what is kept counts UTF-16 units. At two units each, 98,304
    // units are 49,152 emoji, or 196,608 bytes.
    const std::string emojiFile = repeated(emoji, 65'536);               // 262,144 bytes, 131,072 units
    // 87,381 times 3, plus 1, reaches the limit of 262,144 bytes exactly, yet 87,382 units are
    // fewer than the 98,304 to be kept, so there is nothing to cut.
    const std::string fewCharacters = repeated(euro, 87'381) + "x";      // 262,144 bytes, 87,382 units
    std::string notUtf8 = atLimit;
    // The byte 0xFF cannot occur in UTF-8. At offset 1,000 it lies well before the part a cut
    // would keep, which starts at 163,840, and still the file must stay whole.
    notUtf8[1000] = '\xFF';

    const Case cases[] = {
        {"just below the limit stays whole", justBelow, justBelow},
        {"262,144 bytes keep the last 98,304", atLimit, atLimit.substr(262'144 - 98'304)},
        {"units are UTF-16 code units", emojiFile, repeated(emoji, 49'152)},
        {"a text that already fits stays whole", fewCharacters, fewCharacters},
        {"text that is not UTF-8 stays unchanged", notUtf8, notUtf8},
    };
    for (const auto& c : cases) {
        TemporaryHome::writeFile(home.logFile(), c.content);
        logNewLine();
        // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, a
        // quarter of a megabyte each, on a failure.
        EXPECT_TRUE(logFileText() == c.keptBeforeTheNewLine + kLine) << c.name;
    }
}

TEST_F(BNLogFileTest, TheCutPaysNoHeedToLineBreaks) {
    TemporaryHome::writeFile(home.logFile(), asciiLog(300'000));
    logNewLine();
    const std::string text = logFileText();
    EXPECT_EQ(text.size(), 98'304 + kLine.size());
    // A cut moved on to the next line break would begin with a label. This one falls inside a
    // line, and the exact size above shows that no further characters were given up.
    EXPECT_THAT(text, testing::Not(testing::StartsWith("-[BNSerialControl")));
}

TEST_F(BNLogFileTest, AHugeFileIsCutFromItsTailAlone) {
    const std::string euro = "\xE2\x82\xAC";
    // The 100,000 euro signs take 300,000 bytes, more than the 294,912 that 98,304 of them need,
    // so the whole result comes from this last run. The invalid byte lies over four million bytes
    // back and must not prevent the cut, unlike the one in the smaller file above.
    std::string huge = "\xFF not UTF-8 far back\n" + asciiLog(4'000'000) + repeated(euro, 100'000);
    TemporaryHome::writeFile(home.logFile(), huge);
    logNewLine();
    EXPECT_TRUE(logFileText() == repeated(euro, 98'304) + kLine) << "the last 98,304 characters, cut on a character";
}

TEST_F(BNLogFileTest, IsCutAlsoWhenAWriteWhileOpenTakesItPastTheLimit) {
    TemporaryHome::writeFile(home.logFile(), asciiLog(200'000));
    logNewLine();  // opened below the limit: kept whole
    std::uintmax_t largest = 0;
    for (int i = 0; i < 40'000; ++i) {  // a million bytes, as a flood at level 3 writes them
        // The number makes each line different. Identical lines would merely be counted and the
        // file would not grow.
        BNLogReport(0, "-[Test cut]", 1, "line " + std::to_string(i) + "\n");
        if (i % 100 == 0) {
            // Flushes the program's output streams, so that the size read next includes lines
            // still held in a buffer.
            std::fflush(nullptr);
            largest = std::max(largest, std::filesystem::file_size(home.logFile()));
        }
    }
    const std::string text = logFileText();
    // The lines written here are at most 27 bytes long, so the allowance of 100 covers a few of
    // them and no real growth.
    EXPECT_LT(largest, 262'144u + 100) << "the file grew past the limit while open";
    EXPECT_LE(text.size(), 262'144u);
    EXPECT_THAT(text, testing::EndsWith("-[Test cut]:1 - line 39999\n")) << "the newest lines are kept";
    // That was the first line of the starting text, so its absence shows that the cut took the old
    // end of the file.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("sending F to port 0\n"))) << "the oldest are gone";
}

TEST_F(BNLogFileTest, AMissingFolderIsCreatedPrivate) {
    // If the folder were already there, its mode would say nothing about how the log creates it.
    ASSERT_FALSE(std::filesystem::exists(home.stateHome()));
    logNewLine();
    struct stat info{};
    ASSERT_EQ(::stat(home.logFile().parent_path().c_str(), &info), 0);
    // The mask leaves the permission bits, since st_mode also carries the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(logFileText(), kLine);
}

TEST_F(BNLogFileTest, WhenTheFileCannotBeOpenedEachMessageTriesAgain) {
    // A plain file in the folder's place makes it impossible to create the folder, and so to open
    // the log.
    TemporaryHome::writeFile(home.stateHome() / "brintle-control", "a file where the folder should be");
    logNewLine();
    logOtherLine();
    const std::string text = stderrCapture.text();
    EXPECT_THAT(text, testing::StartsWith("Brintle Control: cannot open the log file"));
    // The first notice has "cannot open" at offset 17, so a search from 20 finds only a second
    // one.
    EXPECT_EQ(text.find("cannot open", 20), std::string::npos) << "the notice is given once";
    EXPECT_THAT(text, testing::EndsWith(kLine + kOtherLine));

    std::filesystem::remove(home.stateHome() / "brintle-control");
    BNLogReport(0, "-[Test cut]", 1, "third line\n");
    // The file opens as soon as the obstacle is gone. It holds the third line alone: the two lines
    // that went to standard error are not written later.
    EXPECT_EQ(logFileText(), "-[Test cut]:1 - third line\n");
}

// A FIFO where the log file should be: lines would stall the whole program
// once its 64 KB are full. It is refused, left alone, and the log goes on.
TEST_F(BNLogFileTest, ALogPathThatIsAFifoIsRefusedWithoutEverBlocking) {
    std::filesystem::create_directories(home.logFile().parent_path());
    ASSERT_EQ(::mkfifo(home.logFile().c_str(), 0600), 0);
    // Opening the reading end with O_NONBLOCK returns at once though there is no writer. With a
    // reader present, a non-blocking open for writing would succeed, so the refusal has to come
    // from looking at the file type.
    const int reader = ::open(home.logFile().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The flood runs in a child process, so that a blocked write does not hang the test program
    // itself.
    ASSERT_TRUE(endsInAChild([] {
        // The child's standard error goes to /dev/null, which keeps its 2,000 lines out of the
        // output examined below.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        // With over 100 characters in each line this is more than 200,000 bytes, well past what
        // the FIFO holds.
        for (int i = 0; i < 2000; ++i) BNLog(0, "-[Test flood]", "%d %@\n", i, std::string(100, 'x'));
    })) << "the log blocked on the FIFO";

    RecordingTextView view;
    auto viewer = BNLogging::create();
    viewer->setTextView(&view);  // reads the file: must not wait on the FIFO either
    logNewLine();
    logOtherLine();
    const std::string text = stderrCapture.text();
    EXPECT_THAT(text, testing::StartsWith("Brintle Control: cannot open the log file " + home.logFile().string() +
                                          ": it is not a regular file; logging to standard error only\n"));
    EXPECT_EQ(text.find("Brintle Control:", 20), std::string::npos) << "the notice is given once";
    EXPECT_THAT(text, testing::EndsWith(kLine + kOtherLine)) << "lines still go to standard error";
    EXPECT_EQ(view.text, kLine + kOtherLine) << "and to the viewer";
    char byte = 0;
    // With nothing in the FIFO, read gives 0 if no writer has it open and -1 if one does. A
    // positive count would mean that a line got through.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
    viewer->clearLogFile(nullptr);
    struct stat info{};
    // Unlike stat, lstat does not follow links, so a link put in place of the FIFO would be
    // noticed too.
    ASSERT_EQ(::lstat(home.logFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced or deleted";
    ::close(reader);
}

// Root may write any file, so the read-only case runs in a child process as
// an ordinary user.
void runAsOrdinaryUser(const std::filesystem::path& tree, const std::function<bool()>& body) {
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        // Codes 2 to 4 tell a failed preparation from a body that returned false, which ends with
        // 1.
        if (nobody == nullptr) std::exit(2);
        // Ownership is handed over while the process is still root, because an ordinary user may
        // not give files away.
        for (auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            if (::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) std::exit(3);
        }
        // The iterator visits what is inside the folder but not the folder itself.
        if (::chown(tree.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) std::exit(3);
        // The group has to change first: once the user ID is given up, the process may no longer
        // set its group.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) std::exit(4);
    }
    // Ends the process and does not return, so this function belongs inside a child such as the
    // one EXPECT_EXIT starts.
    std::exit(body() ? 0 : 1);
}

TEST_F(BNLogFileTest, AReadOnlyFileIsNotCutAndEachMessageRetriesTheOpening) {
    const std::string big = asciiLog(300'000);
    TemporaryHome::writeFile(home.logFile(), big);
    ::chmod(home.root().c_str(), 0755);
    const auto file = home.logFile();
    // The statement runs in a child process, so the changed user and the log's state there do not
    // reach the other tests. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(runAsOrdinaryUser(home.root(),
                                  [&] {
                                      ::chmod(file.c_str(), 0444);
                                      logNewLine();
                                      logNewLine();
                                      BNCloseLogFile();
                                      const bool untouched = TemporaryHome::readFile(file) == big;
                                      if (!untouched) std::fputs("FAIL: read-only file changed\n", stderr);

                                      ::chmod(file.c_str(), 0644);
                                      logNewLine();  // opens now, with its size check
                                      BNCloseLogFile();
                                      // The text is ASCII, so the last 98,304 characters are as
                                      // many bytes: the cut drops the first 201,696 of 300,000.
                                      // The lines logged while the file was read-only do not turn
                                      // up.
                                      const bool cut = TemporaryHome::readFile(file) ==
                                                       big.substr(big.size() - 98'304) + kLine;
                                      if (!cut) std::fputs("FAIL: writable file was not cut\n", stderr);
                                      return untouched && cut;
                                  }),
                testing::ExitedWithCode(0), "");
}

}  // namespace
