// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "ModelValues.h"
#include "log/BNLog.h"
#include "model/BNDisplayModel.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "handler/BNResponseHandler.h"
#include "support/CapturedStderr.h"
#include "support/ProcessWide.h"
#include "support/TemporaryHome.h"

namespace {

// Log lines with their source line numbers replaced by "N".
std::string withoutLineNumbers(const std::string& log) {
    // The pattern needs the colon before the digits and " - " after them, so "parseResponse:]:57 -
    // handling F1.25;" becomes "parseResponse:]:N - handling F1.25;" and the digits of the frame
    // itself stay. Expected logs then survive edits that move a log call to another line.
    return std::regex_replace(log, std::regex(":[0-9]+ - "), ":N - ");
}

// One row of the table: the reply handed to the parser, the answer it must return, the whole model
// state afterwards, and the exact log. A frame of nullopt is the nil response, which is a
// different case from the empty string.
struct FrameCase {
    std::optional<std::string> frame;
    bool result;
    ModelValues after;
    std::string log;
};

// Starts from the defaults of ModelValues, which are also the values the test loop resets the
// model to, so a row names just what its frame changes and every other field is still checked as
// unchanged.
ModelValues with(std::function<void(ModelValues&)> change) {
    ModelValues values;
    change(values);
    return values;
}

// Written with "N" already in place, because the captured log is compared after its line numbers
// have been replaced.
const std::string kHandling = "-[BNResponseHandler parseResponse:]:N - handling ";

// A frame of the wrong length is first logged as being handled and then refused by its decoder.
// The length counts UTF-16 units and includes the tag and the closing semicolon: "A12;" has four
// where handleAutorange wants 3.
std::string lengthMessage(const char* decoder, const std::string& frame, int length) {
    return kHandling + frame + "\n-[BNResponseHandler " + decoder + ":]:N - response " + frame +
           " is not correct length of " + std::to_string(length);
}

// Each row is judged against a freshly reset model. "A2;" moves forwardMax from 1.4 to 14, while
// "A0;" succeeds and leaves 1.4. "F----;" and "Fabcd;" also succeed with forward at 0, which is
// the reset value too, so those rows do not tell a stored 0 from an untouched one. In the last
// rows U+0141 has the low byte 0x41 and so passes for the tag "A", and a character outside the
// basic plane takes two units, which makes its "F" frame exactly 6 long.
std::vector<FrameCase> frameCases() {
    const ModelValues unchanged;
    // Frames refused before a decoder is chosen get this message and no "handling" line. "X;" is
    // refused here although it ends in a semicolon, while the three characters of "A2;" are
    // enough.
    const std::string notBrintle = "-[BNResponseHandler parseResponse:]:N - received response ";
    // Follows the "handling" line, hence the leading newline; the rows append the frame a second
    // time. It belongs to frames that are well formed but whose tag has no decoder, and tags are
    // case sensitive: "a2;" ends up here.
    const std::string unhandled = "\n-[BNResponseHandler parseResponse:]:N - ignoring unhandled message ";
    return {
        {"A2;", true, with([](auto& v) { v.forwardMax = 14; }), kHandling + "A2;\n"},
        {"A0;", true, unchanged, kHandling + "A0;\n"},
        {"B0xy;", true, unchanged, kHandling + "B0xy;\n"},
        {"BL00;", true, unchanged, kHandling + "BL00;\n"},
        {"C3ab;", true, with([](auto& v) { v.forwardMax = 140; }), kHandling + "C3ab;\n"},
        {"C1xy;", true, unchanged, kHandling + "C1xy;\n"},
        {"BH00;", true, with([](auto& v) { v.forwardMax = 140; }), kHandling + "BH00;\n"},
        {"BZ12;", false, unchanged, kHandling + "BZ12;\n"},
        {"B9ab;", false, unchanged, kHandling + "B9ab;\n"},
        {"F1.25;", true, with([](auto& v) { v.forward = 1.25f; }), kHandling + "F1.25;\n"},
        {"F 1.5;", true, with([](auto& v) { v.forward = 1.5f; }), kHandling + "F 1.5;\n"},
        {"F1.5W;", true, with([](auto& v) { v.forward = 1.5f; }), kHandling + "F1.5W;\n"},
        {"F+2.0;", true, with([](auto& v) { v.forward = 2; }), kHandling + "F+2.0;\n"},
        {"F----;", true, unchanged, kHandling + "F----;\n"},
        {"Fabcd;", true, unchanged, kHandling + "Fabcd;\n"},
        {"R0004;", true, with([](auto& v) { v.reverse = 4; }), kHandling + "R0004;\n"},
        {"F12.34;", false, unchanged, lengthMessage("handleForwardPower", "F12.34;", 6)},
        {"R0.1;", false, unchanged, lengthMessage("handleReversePower", "R0.1;", 6)},
        {"A12;", false, unchanged, lengthMessage("handleAutorange", "A12;", 3)},
        {"B1;", false, unchanged, lengthMessage("handleForwardGraph", "B1;", 5)},
        {"C12345;", false, unchanged, lengthMessage("handleReverseGraph", "C12345;", 5)},
        {"V1.0a;", true, with([](auto& v) { v.version = "1.0a"; }), kHandling + "V1.0a;\n"},
        {"V 2  ;", true, with([](auto& v) { v.version = " 2  "; }), kHandling + "V 2  ;\n"},
        {"V12;", false, unchanged, lengthMessage("handleVersion", "V12;", 6)},
        {"XAPSM0;", true, with([](auto& v) { v.serialType = 1, v.rangeDropRate = 1; }), kHandling + "XAPSM0;\n"},
        {"XAASM ;", true, with([](auto& v) { v.rangeDropRate = 1; }), kHandling + "XAASM ;\n"},
        {"Xapsm0;", true, with([](auto& v) { v.ledType = 1, v.serialType = 1, v.ledDecayRate = 2, v.rangeDropRate = 2; }),
         kHandling + "Xapsm0;\n"},
        {"XAPSM;", false, unchanged, lengthMessage("handleUserSettings", "XAPSM;", 7)},
        {"Q12;", false, unchanged, kHandling + "Q12;" + unhandled + "Q12;\n"},
        {"Z99;", false, unchanged, kHandling + "Z99;" + unhandled + "Z99;\n"},
        {"a2;", false, unchanged, kHandling + "a2;" + unhandled + "a2;\n"},
        {"X;", false, unchanged, notBrintle + "X; that didn't appear to be from a Brintle\n"},
        {"F1.25", false, unchanged, notBrintle + "F1.25 that didn't appear to be from a Brintle\n"},
        {"", false, unchanged, notBrintle + " that didn't appear to be from a Brintle\n"},
        {std::nullopt, false, unchanged, "-[BNResponseHandler parseResponse:]:N - received nil response\n"},
        // Beyond ASCII: positions count UTF-16 units, tags and codes compare their low 8 bits.
        {"\xC5\x81" "2;", true, with([](auto& v) { v.forwardMax = 14; }), kHandling + "\xC5\x81" "2;\n"},  // U+0141
        {"B\xC4\xB2xy;", true, with([](auto& v) { v.forwardMax = 14; }), kHandling + "B\xC4\xB2xy;\n"},  // U+0132
        {"\xC3\x84" "2;", false, unchanged, kHandling + "\xC3\x84" "2;" + unhandled + "\xC3\x84" "2;\n"},  // U+00C4
        {"V\xE2\x82\xAC" "1.0;", true, with([](auto& v) { v.version = "\xE2\x82\xAC" "1.0"; }),
         kHandling + "V\xE2\x82\xAC" "1.0;\n"},
        {"F1.5\xC3\xA9;", true, with([](auto& v) { v.forward = 1.5f; }), kHandling + "F1.5\xC3\xA9;\n"},
        {"F\xF0\x9F\x93\xBB" "12;", true, unchanged, kHandling + "F\xF0\x9F\x93\xBB" "12;\n"},  // two units, then 12
    };
}

class BNResponseHandlerTest : public ::testing::Test {
protected:
    // Runs after the members below are built. The logging level has to be set before a frame is
    // parsed, since the tests compare the log text, and 1.4 is the starting maximum that
    // ModelValues assumes.
    BNResponseHandlerTest() {
        BNCloseLogFile();
        platform::UserDefaults::standard().setObject(3, "loggingLevel");
        model = processModel();
        model->setForwardMaxValue(1.4f);
        handler.setDisplayModel(model);
    }
    // The body of the destructor runs before the members are destroyed, so the log file is closed
    // while the temporary home still exists.
    ~BNResponseHandlerTest() override { BNCloseLogFile(); }

    TemporaryHome home;
    platform::VirtualClockDriver driver;
    std::shared_ptr<BNDisplayModel> model;
    // Declared last, so it is destroyed first, before the model and the driver. It listens on the
    // default notification center, which is how the posted replies below reach the model.
    BNResponseHandler handler{platform::NotificationCenter::defaultCenter()};
};

TEST_F(BNResponseHandlerTest, ParsesEachFrameIntoTheModelOrRefusesIt) {
    // One model and one handler serve all rows, so every value a row can change is put back first;
    // otherwise the 14 from "A2;" would show up in the row for "A0;". The reverse maximum is not
    // reset because no row expects it to leave 0.
    for (const auto& c : frameCases()) {
        model->setForwardValue(0.0f);
        model->setReverseValue(0.0f);
        model->setForwardMaxValue(1.4f);
        model->setVersion(std::nullopt);
        for (auto setter : {&BNDisplayModel::setLedTypeNoUpdate, &BNDisplayModel::setSerialTypeNoUpdate,
                             &BNDisplayModel::setLedDecayRateNoUpdate, &BNDisplayModel::setRangeDropRateNoUpdate}) {
            (model.get()->*setter)(0);
        }
        // Built after the resets and anew for each row, so the text holds the output of this one
        // parse.
        CapturedStderr log;
        const bool result = handler.parseResponse(c.frame);
        const std::string name = c.frame.value_or("(none)");
        EXPECT_EQ(result, c.result) << name;
        EXPECT_EQ(valuesOf(*model), c.after) << name;
        EXPECT_EQ(withoutLineNumbers(log.text()), c.log) << name;
    }
}

TEST_F(BNResponseHandlerTest, HandlesRepliesPostedByTheLinkAndStopsWhenDestroyed) {
    platform::NotificationCenter::defaultCenter().post(kBNCommandResponseReceived, std::string("F0100;"));
    EXPECT_EQ(model->forwardValue(), 100.0f);
    {
        // Two handlers now listen at once, and the reply must reach the model through the first
        // alone.
        BNResponseHandler second{platform::NotificationCenter::defaultCenter()};  // no model: decodes, changes nothing
        platform::NotificationCenter::defaultCenter().post(kBNCommandResponseReceived, std::string("R0004;"));
    }
    EXPECT_EQ(model->reverseValue(), 4.0f);
    // Posted after the second handler is gone: its destruction must end its own subscription
    // without ending that of the fixture's handler, or the value would stay at 4.
    platform::NotificationCenter::defaultCenter().post(kBNCommandResponseReceived, std::string("R0005;"));
    EXPECT_EQ(model->reverseValue(), 5.0f);
}

// A missing model is not a refusal: the result says whether the frame was decoded, not whether a
// value was stored.
TEST_F(BNResponseHandlerTest, DecodesWithoutAModelAndStillSucceeds) {
    BNResponseHandler alone{platform::NotificationCenter::defaultCenter()};
    alone.setDisplayModel(nullptr);
    EXPECT_TRUE(alone.parseResponse("A2;"));
    EXPECT_TRUE(alone.parseResponse("XAPSM0;"));
}

}  // namespace
