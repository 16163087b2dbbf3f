// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "LogTestFixture.h"
#include "log/BNLogging.h"

namespace {

// Checks how the log viewer fills a text view from the log file, appends new lines and clears
// both. The fake view stands in for the window and records its text and the calls made on it.
// Connecting the view reads what the file holds at that moment; later log lines arrive through the
// viewer, which becomes the sink when it is created.
class FakeTextView : public BNTextView {
public:
    std::string string() const override { return text; }
    void setString(const std::string& newText) override {
        text = newText;
        ++replacements;
    }
    void scrollToEndOfDocument() override { ++scrolls; }

    // Not empty at the start, so a test that expects "" proves the viewer replaced the text.
    std::string text = "stale";
    int replacements = 0;
    int scrolls = 0;
};

class BNLoggingTest : public LogTestFixture {
protected:
    std::shared_ptr<BNLogging> viewer = BNLogging::create();
    FakeTextView view;
};

TEST_F(BNLoggingTest, ConnectingWithNoLogFileShowsAnEmptyView) {
    viewer->setTextView(&view);
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.scrolls, 0);
    EXPECT_EQ(viewer->logFilename(), home.logFile());
}

TEST_F(BNLoggingTest, TheViewShowsBufferedLinesAndThenEveryNewLine) {
    BNLogReport(0, "-[Test]", 1, "buffered\n");
    viewer->setTextView(&view);
    EXPECT_EQ(view.text, "-[Test]:1 - buffered\n");

    BNLogReport(0, "-[Test]", 2, "appended\n");
    EXPECT_EQ(view.text, "-[Test]:1 - buffered\n-[Test]:2 - appended\n");
    // Filling and appending together scroll once.
    EXPECT_EQ(view.scrolls, 1);
}

TEST_F(BNLoggingTest, WithoutAViewAddingAndFillingChangeNothing) {
    viewer->addText("lost\n");
    viewer->fillTextView();
    viewer->setTextView(&view);
    // Text added without a view is not kept for later, and it does not go into the log file.
    EXPECT_EQ(view.text, "");
}

TEST_F(BNLoggingTest, AFileThatIsNotUtf8ShowsAnEmptyView) {
    // The byte FF cannot occur in UTF-8. The whole text is refused, not just the bad byte.
    TemporaryHome::writeFile(home.logFile(), "bad \xFF byte\n");
    viewer->setTextView(&view);
    EXPECT_EQ(view.text, "");
}

TEST_F(BNLoggingTest, ALargeFileIsShownFromItsLastWholeLines) {
    std::string big;
    // Each line holds a three-byte character, so a cut at a fixed byte count can land inside a
    // character or a line.
    for (int n = 0; big.size() < 20 * BNLogging::kShownBytes; ++n) big += "line " + std::to_string(n) + " \xE2\x82\xAC\n";
    TemporaryHome::writeFile(home.logFile(), big);
    viewer->setTextView(&view);
    EXPECT_LE(view.text.size(), BNLogging::kShownBytes);
    // Dropping the cut first line costs less than 100 bytes, as the lines are far shorter than
    // that.
    EXPECT_GT(view.text.size(), BNLogging::kShownBytes - 100);
    EXPECT_TRUE(view.text.starts_with("line ")) << "starts with a whole line";
    EXPECT_TRUE(big.ends_with(view.text)) << "the newest lines";
}

TEST_F(BNLoggingTest, ClearingRemovesBufferedLinesAndTheNextLineStandsAlone) {
    viewer->setTextView(&view);
    BNLogReport(0, "-[Test]", 1, "buffered, then cleared\n");
    viewer->clearLogFile(nullptr);
    EXPECT_EQ(view.text, "");
    // The file stays away until the next line creates it anew, so nothing from before the clearing
    // can return.
    EXPECT_FALSE(std::filesystem::exists(home.logFile()));

    BNLogReport(0, "-[Test]", 2, "first after clearing\n");
    EXPECT_EQ(view.text, "-[Test]:2 - first after clearing\n");
    EXPECT_EQ(logFileText(), "-[Test]:2 - first after clearing\n");
}

}  // namespace
