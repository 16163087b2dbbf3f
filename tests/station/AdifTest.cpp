// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "AdifReader.h"
#include "log/BNLog.h"
#include "platform/UserDefaults.h"
#include "station/BNAdifRecord.h"
#include "station/BNAdifWriter.h"
#include "support/CapturedStderr.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace {

// Tests the QSO log's writer and record parser against real files in a temporary home. Most
// results are checked through adif::read, which shares no code with the writer, so an error common
// to the program's writing and reading cannot hide. The tests cover new files, reopened files, a
// torn last record, a path that is no regular file, and a writer process killed at varying points.
// Messages on standard error are captured, so a test can demand a warning or silence.
class AdifTest : public ::testing::Test {
protected:
    AdifTest() { BNCloseLogFile(); }
    ~AdifTest() override { BNCloseLogFile(); }

    std::string path() const { return (home.root() / "qsos.adi").string(); }
    // Returns an empty file when the text breaks a rule, so the failure is recorded and the
    // caller's own checks still run. ASSERT cannot be used here because it returns no value.
    adif::File readBack() {
        std::string why;
        const auto file = adif::read(TemporaryHome::readFile(path()), why);
        EXPECT_TRUE(file) << why << "\n" << TemporaryHome::readFile(path());
        return file.value_or(adif::File{});
    }

    TemporaryHome home;
    CapturedStderr log;
};

// Values a record may hold: what looks like a tag, a line break, UTF-8.
TEST_F(AdifTest, RecordsRoundTripThroughTheFileAndAReaderOfTheirOwn) {
    // Lengths count bytes, not characters: "Jürgen Müller" has 13 characters but 15 bytes in
    // UTF-8. A reader that searched for tags instead of counting would end the first record inside
    // its comment.
    const std::vector<std::vector<std::pair<std::string, std::string>>> records{
        {{"CALL", "DL1ABC/P"}, {"MODE", "FT8"}, {"TX_PWR", "50.0"}, {"COMMENT", "<EOR> is not the end <call:3>XYZ"}},
        {{"CALL", "G4XYZ"}, {"NAME", "Jürgen Müller"}, {"COMMENT", "two\nlines"}, {"APP_BRINTLE_SWR_MAX", "1.35"}},
        {{"CALL", "K1AB"}, {"QTH", std::string(5000, 'q')}},
    };
    {
        std::string error;
        // The inner scope destroys the writer before the file is read back.
        auto writer = BNAdifWriter::open(path(), "1.2.3", error);
        ASSERT_TRUE(writer) << error;
        for (const auto& fields : records) {
            BNAdifRecord record;
            for (const auto& [name, value] : fields) record.set(name, value);
            ASSERT_TRUE(writer->append(record.text(), error)) << error;
        }
    }
    const adif::File file = readBack();
    ASSERT_TRUE(file.hasHeader) << "a new file begins with a header";
    EXPECT_EQ(adif::field(file.header, "ADIF_VER"), "3.1.0");
    EXPECT_EQ(adif::field(file.header, "PROGRAMID"), "Brintle Control");
    EXPECT_EQ(adif::field(file.header, "PROGRAMVERSION"), "1.2.3");
    EXPECT_THAT(adif::field(file.header, "CREATED_TIMESTAMP").value_or(""), testing::MatchesRegex("[0-9]{8} [0-9]{6}"));
    // The sizes are asserted, not just expected, because the loops below index both lists.
    // Comparing by position also checks that fields keep the order in which they were set.
    ASSERT_EQ(file.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(file.records[i].size(), records[i].size()) << "record " << i;
        for (std::size_t f = 0; f < records[i].size(); ++f) {
            EXPECT_EQ(file.records[i][f].first, records[i][f].first);
            EXPECT_EQ(file.records[i][f].second, records[i][f].second) << records[i][f].first;
        }
    }
    // And back through the program's own reader.
    std::string why;
    const auto ours = BNAdifRecord::parse(TemporaryHome::readFile(path()), why);
    ASSERT_TRUE(ours) << why;
    ASSERT_EQ(ours->size(), records.size());
    // The field was set as COMMENT, so this also checks that names are looked up without regard to
    // case.
    EXPECT_EQ((*ours)[0].value("comment"), "<EOR> is not the end <call:3>XYZ");
    EXPECT_EQ((*ours)[1].value("NAME"), "Jürgen Müller");
}

TEST_F(AdifTest, AFileOpenedAgainIsAppendedToWithoutASecondHeader) {
    for (int run = 0; run < 2; ++run) {
        std::string error;
        // The writer is destroyed at the end of each pass, so the second pass opens a file that
        // already holds a header and a record.
        auto writer = BNAdifWriter::open(path(), "1.2.3", error);
        ASSERT_TRUE(writer) << error;
        BNAdifRecord record;
        record.set("CALL", "RUN" + std::to_string(run));
        ASSERT_TRUE(writer->append(record.text(), error)) << error;
    }
    // A second header would already fail here, since the reader refuses an <EOH> once the header
    // is closed.
    const adif::File file = readBack();
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(adif::field(file.records[1], "CALL"), "RUN1");
    EXPECT_EQ(log.text(), "");
}

TEST_F(AdifTest, ATornEndIsCutBackToTheLastWholeRecordAndSaid) {
    const std::string whole = BNAdifRecord::fileHeader("1.2.3", "20261218 021500") + "<CALL:5>DL1AB <EOR>\n";
    // The tag promises five bytes and only three follow. Left in place, it would take the first
    // two bytes of the next record as its data.
    TemporaryHome::writeFile(path(), whole + "<CALL:5>G4X");
    std::string error;
    auto writer = BNAdifWriter::open(path(), "1.2.3", error);
    ASSERT_TRUE(writer) << error;
    BNAdifRecord record;
    record.set("CALL", "K1AB");
    ASSERT_TRUE(writer->append(record.text(), error)) << error;
    const adif::File file = readBack();
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(adif::field(file.records[1], "CALL"), "K1AB");
    EXPECT_THAT(log.text(), testing::HasSubstr("ended in half a record (a kill while it was written); cut: '<CALL:5>G4X'"));
}

TEST_F(AdifTest, AFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // Opening a FIFO for writing normally blocks until something opens it for reading, and nothing
    // does here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(BNAdifWriter::open(path(), "1.2.3", error));
    EXPECT_EQ(error, "cannot append QSOs to " + path() + ": it is not a regular file");
}

// Killed at any moment, however long its records, the writer leaves whole
// records only, and every record it said it wrote is there.
TEST_F(AdifTest, AKillDuringWritesNeverLeavesHalfARecord) {
    // Records in the file at the end of the previous round. The rounds share one file, so each
    // writer adds to what the killed ones left.
    std::size_t inFile = 0;
    for (int round = 0; round < 12; ++round) {
        ChildProcess writer({BRINTLE_QSO_WRITER, path()});
        long said = 0;
        // Reads 20 lines in the first round and 427 in the last, so the kill falls after a
        // different amount of writing each time.
        for (int i = 0; i < 20 + round * 37; ++i) {
            const auto line = writer.readLine();
            ASSERT_TRUE(line) << "the writer stopped";
            said = std::stol(*line);
        }
        writer.signal(SIGKILL);
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up. The expected status
        // is 128 + 9 = 137.
        EXPECT_EQ(writer.wait(), 128 + SIGKILL);
        std::string why;
        // Read before another writer opens the file, because opening cuts off a torn end and would
        // hide half a record.
        const auto file = adif::read(TemporaryHome::readFile(path()), why);
        ASSERT_TRUE(file) << "round " << round << ": " << why;
        // At least, not exactly: the writer may have written records whose announcements were not
        // read before the kill.
        EXPECT_GE(file->records.size(), inFile + static_cast<std::size_t>(said)) << "a record the writer announced is lost";
        for (const auto& record : file->records) ASSERT_TRUE(adif::field(record, "TX_PWR")) << "a record lost its end";
        // Taken from the file rather than from the announced count, which may be lower.
        inFile = file->records.size();
    }
}

}  // namespace
