// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/window/BNBandsDialog.h"
#include "app/window/BNMainWindow.h"
#include "app/window/BNNumeralCache.h"
#include "app/window/BNQsosDialog.h"
#include "app/window/BNPlatformPlugins.h"
#include "app/window/BNQtImage.h"
#include "app/window/BNQtTextView.h"
#include "app/window/ViewController.h"
#include "log/BNLog.h"
#include "names/BNNames.h"
#include "platform/ImageRegistry.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClockDriver.h"
#include "sim/SimulatedMeter.h"
#include "support/CapturedStderr.h"
#include "support/FakePortMonitor.h"
#include "support/FixedPortList.h"
#include "support/FreePort.h"
#include "support/WsjtxPeer.h"
#include "support/SmallDisk.h"
#include "support/TemporaryHome.h"
#include "window/WindowFixture.h"

namespace {

// Drives the real main window against a simulated meter and a virtual clock, and checks what the
// operator would read on screen. A typical test opens the window, changes the meter's power or the
// model's values, advances the driver, lets Qt handle its events, and then compares label texts,
// stored defaults or the bytes the meter received. The fixture's controller owns the model and the
// station, and the window is built on that controller, so tests that rebuild the pair make the
// controller first and drop the window first. Later tests leave the fixture aside and check
// placement, partial repainting and cached numerals on bare widgets, pixel by pixel.
TEST_F(WindowTest, ShowsTheMetersReadingScaleSwrAndVersion) {
    open();
    EXPECT_EQ(window->meterPanel()->forwardMeter()->valueText(), "7.00 W");
    EXPECT_EQ(window->meterPanel()->forwardMeter()->maxText(), "14.00 W");
    EXPECT_EQ(window->meterPanel()->reverseMeter()->valueText(), "0.50 W");
    EXPECT_EQ(window->meterPanel()->reverseMeter()->maxText(), "14.00 W") << "the reverse scale follows the forward one";
    EXPECT_DOUBLE_EQ(window->meterPanel()->forwardMeter()->fraction(), 0.5);
    // From 7 W forward and 0.5 W reverse: the square root of 0.5/7 is 0.267, and 1.267/0.733 gives
    // 1.73, shown with one decimal.
    EXPECT_EQ(window->meterPanel()->swrLabel()->text(), "1.7");
    EXPECT_EQ(swrColour(), "#d08a00");
    EXPECT_EQ(window->meterPanel()->versionLabel()->text(), "Meter version 2.0b");
    EXPECT_EQ(window->connectionBar()->stateLabel()->text().toStdString(), "Connected on " + meter.portPath());
    EXPECT_FALSE(window->connectionBar()->problemLabel()->isVisible());

    // At 100 W the 14 W scale no longer suffices, so the meter ranges up. One poll of 0.25 s has
    // to bring both the new reading and the new full scale.
    meter.setForwardWatts(100.0f);
    driver.advance(0.25);
    QApplication::processEvents();
    EXPECT_EQ(window->meterPanel()->forwardMeter()->valueText(), "100.00 W");
    EXPECT_EQ(window->meterPanel()->forwardMeter()->maxText(), "140.00 W");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Qt drops an event filter by itself when the filter object is destroyed, so a counter on the
    // stack needs no removal. It counts from its construction on, so build it after the paints
    // that should not count.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Runs before the widget handles the event. Returning false passes the event on, so the widget
    // still paints as usual while it is being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A poll asks for forward power, then reverse: the meters change once, when
// the cycle ends, in one repaint, and never show a new forward reading beside
// the last cycle's reverse.
TEST_F(WindowTest, TheReadingsChangeTogetherOnceAPollCycle) {
    open();
    auto* panel = window->meterPanel();
    // Installed after open(), so that the window's first paints stay out of the counts.
    PaintCounter forward(panel->forwardMeter()), reverse(panel->reverseMeter()), swr(panel->swrLabel());
    auto& model = *controller->displayModel();

    // The model is set directly and the virtual clock stands still, so no poll can end the cycle
    // in between. Only the forward half of a cycle has arrived here.
    model.setForwardValue(10.0f);
    QApplication::processEvents();
    EXPECT_EQ(panel->forwardMeter()->valueText(), "7.00 W") << "shown before its cycle ended";
    EXPECT_EQ(panel->swrLabel()->text(), "1.7");
    EXPECT_EQ(forward.paints + reverse.paints + swr.paints, 0);

    // The reverse value ends the cycle. With 2.5 W of 10 W coming back the ratio's root is 0.5,
    // and 1.5/0.5 gives an SWR of 3.0.
    model.setReverseValue(2.5f);
    QApplication::processEvents();
    EXPECT_EQ(panel->forwardMeter()->valueText(), "10.00 W");
    EXPECT_EQ(panel->reverseMeter()->valueText(), "2.50 W");
    EXPECT_EQ(panel->swrLabel()->text(), "3.0");
    // One paint for each widget shows that both new values went in together. Updating at the
    // forward value as well would have made it two.
    EXPECT_EQ(forward.paints, 1);
    EXPECT_EQ(reverse.paints, 1);
    EXPECT_EQ(swr.paints, 1);

    // A forward reading whose cycle never ends shows once the meter is lost.
    model.setForwardValue(12.0f);
    // The silent meter sends no reverse value, so the disconnection itself has to release the 12 W
    // held back since the last complete cycle.
    meter.setSilent(true);
    driver.advance(3.5);
    QApplication::processEvents();
    ASSERT_FALSE(model.isConnected());
    EXPECT_EQ(panel->forwardMeter()->valueText(), "12.00 W");
}

// Runs through the controls in one session and compares the bytes the meter received after each
// action. The cases depend on their order: turning the flash off changes what the next decay
// choice sends, and the fixed range can be chosen only after automatic ranging is off.
TEST_F(WindowTest, EachControlSendsItsCommandsOrStoresItsSetting) {
    defaults().setObject(5, "updateIntervalIndex");  // keep poll cycles out of the transcript
    open();
    // A step of the session: its name for failure messages, the action, and the exact bytes
    // expected at the meter. An empty string means that the action must send nothing.
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* sent;
    };
    // The first choice sends its own command and then W. The next three send their command alone,
    // because a W went out less than 10 s earlier; one W in the "10 s later" step stores them
    // together, between two poll cycles of FRBC.
    const Case cases[] = {
        {"LED decay fast", [&] { choose(window->settingsPanel()->ledDecayChooser(), 2); }, "6W"},
        // The flash is written at most once every 10 s: once for these three, below.
        {"range drop slow", [&] { choose(window->settingsPanel()->rangeDropChooser(), 0); }, "7"},
        {"LED display peak", [&] { choose(window->settingsPanel()->ledTypeChooser(), 1); }, "M"},
        {"serial output peak", [&] { choose(window->settingsPanel()->serialTypeChooser(), 1); }, "N"},
        {"10 s later", [&] { driver.advance(10.0); }, "FRBCWFRBC"},
        {"flash off", [&] { window->settingsPanel()->writeToFlash()->click(); }, ""},
        {"LED decay slow without flash", [&] { choose(window->settingsPanel()->ledDecayChooser(), 0); }, "4"},
        {"automatic ranging off", [&] { window->settingsPanel()->automaticRanging()->click(); }, "1BC"},
        {"fixed range 140 W", [&] { choose(window->settingsPanel()->rangeChooser(), 2); }, "3BC"},
        {"poll every 0.5 s", [&] { choose(window->settingsPanel()->intervalChooser(), 1); }, "FRBC"},
        {"log level 3", [&] { choose(window->logPanel()->loggingLevelChooser(), 3); }, ""},
        {"no reconnecting", [&] { window->settingsPanel()->reconnect()->click(); }, ""},
    };
    EXPECT_TRUE(window->settingsPanel()->reconnect()->isChecked()) << "on unless turned off";
    for (const auto& c : cases) {
        // Marked before the action, so that the comparison sees the bytes of this step and none of
        // an earlier one.
        const std::size_t mark = meter.commandCount();
        c.act();
        EXPECT_EQ(sentSince(mark), c.sent) << c.name;
    }
    EXPECT_FALSE(defaults().boolForKey("writeSettingsToFlash"));
    EXPECT_FALSE(defaults().boolForKey("automaticRanging"));
    EXPECT_TRUE(window->settingsPanel()->rangeChooser()->isEnabled());
    // The stored index is one more than the chooser's row: row 1 was chosen above and 2 is stored.
    // The logging level is stored as its row, 3 for 3.
    EXPECT_EQ(defaults().integerForKey("updateIntervalIndex"), 2);
    EXPECT_EQ(defaults().integerForKey("loggingLevel"), 3);
    EXPECT_FALSE(defaults().boolForKey("linkReconnect"));
    // Read from the simulated meter itself, which shows that the "7" was understood there as the
    // slow rate and not merely received.
    EXPECT_EQ(meter.rangeDropRate(), BNRateSlow);
}

// Where ports being plugged in cannot be heard (no udev daemon), the box
// that turns re-plug watching on and off is greyed out and says why.
TEST_F(WindowTest, TheReconnectBoxIsGreyedOutWithTheReasonWhereRepluggingCannotBeHeard) {
    // The empty string stands for a monitor that can hear ports being plugged in; the other is the
    // reason given when it cannot. Both runs build a fresh controller, because the monitor is
    // handed over at construction.
    for (const std::string unavailable : {"", "no udev daemon is running (/run/udev/control is missing)"}) {
        SCOPED_TRACE("unavailable: '" + unavailable + "'");
        auto monitor = std::make_shared<FakePortMonitor>();
        monitor->unavailable = unavailable;
        controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports, .portMonitor = monitor});
        window = std::make_unique<BNMainWindow>(*controller);
        const QCheckBox* box = window->settingsPanel()->reconnect();
        EXPECT_EQ(box->isEnabled(), unavailable.empty());
        if (unavailable.empty()) {
            EXPECT_THAT(box->toolTip().toStdString(), testing::HasSubstr("plugged back in"));
        } else {
            // Compared in full, since the tooltip has to carry the monitor's own reason in the
            // middle and then say what still works without it.
            EXPECT_EQ(box->toolTip().toStdString(),
                      "Not available here: " + unavailable + ". A lost meter's port is still looked at again; a meter "
                      "plugged into another port must be found with Scan");
        }
        // The window was built on a reference to the controller, so it has to go first. Both are
        // cleared here so that the next round does not replace a controller that a window still
        // uses.
        window.reset();
        controller.reset();
    }
}

// Checks the direction from meter to controls: a value set on the model as reported by the meter
// has to move the choosers and captions.
TEST_F(WindowTest, TheMetersReportedSettingsShowInTheControls) {
    open();
    EXPECT_EQ(window->settingsPanel()->ledDecayChooser()->currentText(), "Medium");  // from the meter's X frame
    // No event processing stands between the setter and the check, so the chooser has to follow
    // within the call.
    controller->displayModel()->setLedDecayRateNoUpdate(BNRateFast);
    EXPECT_EQ(window->settingsPanel()->ledDecayChooser()->currentText(), "Fast");
    // Whether the readings are averages or peaks stands under the powers' captions.
    const auto captionSays = [&](const QString& mode) {
        const auto labels = window->meterPanel()->findChildren<QLabel*>();
        // Exactly two captions must match, forward and reverse. If one of them kept the old mode,
        // the count would be 1 and the check would fail.
        return std::count_if(labels.begin(), labels.end(), [&](const QLabel* label) {
                   return label->text().endsWith("<small>" + mode + "</small>");
               }) == 2;
    };
    EXPECT_TRUE(captionSays("average"));
    controller->displayModel()->setSerialTypeNoUpdate(BNMeasurePeak);
    EXPECT_TRUE(captionSays("peak"));
    EXPECT_EQ(window->meterPanel()->radioLabel()->text(), "no radio link");
}

// Takes one window through three outcomes: no ports at all, a port that does not exist, and the
// port of the meter. The last step also shows that an earlier problem message disappears on
// success.
TEST_F(WindowTest, ScanAndThePortChooserProbeAndSayWhyNoMeterWasFound) {
    // Set before the window opens, so the scan finds an empty list. open(false) leaves the meter
    // unconnected, which lets the test start the probing itself.
    ports->ports = std::vector<std::string>{};
    open(false);
    window->connectionBar()->scanButton()->click();
    // Checked before settle(), because the scanning state and its text have to appear with the
    // click and are gone once the scan ends.
    EXPECT_EQ(controller->serialControl()->serialControlState(), BNSerialControlStateScanning);
    EXPECT_THAT(window->connectionBar()->stateLabel()->text().toStdString(), testing::StartsWith("Looking for the meter"));
    settle();
    EXPECT_TRUE(window->connectionBar()->problemLabel()->isVisible());
    EXPECT_THAT(window->connectionBar()->problemLabel()->text().toStdString(), testing::HasSubstr("No serial ports were found"));

    // The port list is empty, so the entry is added by hand before it can be chosen by its index.
    window->connectionBar()->portChooser()->addItem("/dev/brintle-no-such-port");
    choose(window->connectionBar()->portChooser(), window->connectionBar()->portChooser()->findText("/dev/brintle-no-such-port"));
    settle();
    EXPECT_THAT(window->connectionBar()->problemLabel()->text().toStdString(), testing::HasSubstr("/dev/brintle-no-such-port is gone"));

    window->connectionBar()->portChooser()->addItem(QString::fromStdString(meter.portPath()));
    choose(window->connectionBar()->portChooser(), window->connectionBar()->portChooser()->findText(QString::fromStdString(meter.portPath())));
    settle();
    EXPECT_FALSE(window->connectionBar()->problemLabel()->isVisible());
    EXPECT_TRUE(controller->displayModel()->isConnected());
}

// Ports the system does not list (a pseudo-terminal, a network serial
// link) are typed into the box: Enter probes the path, Scan probes it first.
TEST_F(WindowTest, APathTypedIntoThePortBoxIsProbedAndKeptWhenTheBoxOpens) {
    // The one listed port does not exist, so trying it would leave an entry among the scan
    // failures. The last check of this test relies on that.
    ports->ports = std::vector<std::string>{"/dev/brintle-none"};
    open(false);
    auto* box = window->connectionBar()->portChooser();
    ASSERT_TRUE(box->isEditable());
    box->setEditText("/dev/brintle-typed");
    // The cast calls showPopup() through QComboBox, where it is public. The function is virtual,
    // so an override in the box's own class still runs, and that is where a refilled list could
    // overwrite the typed text.
    static_cast<QComboBox*>(box)->showPopup();
    EXPECT_EQ(box->currentText(), "/dev/brintle-typed") << "opening the box lost the typed path";
    box->hidePopup();

    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(meter.portPath()));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(controller->displayModel()->isConnected()) << "Enter did not probe the typed path";

    // Scanning an empty list drops the connection while the meter itself keeps answering, so the
    // second half starts unconnected and can find the meter again.
    controller->serialControl()->scanSerialPortListForBrintle(std::vector<std::string>{});
    settle();
    ASSERT_FALSE(controller->displayModel()->isConnected());
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(meter.portPath()));
    // The path is typed but Enter is not pressed, so Scan has to pick it up from the edit field
    // itself.
    window->connectionBar()->scanButton()->click();
    settle();
    EXPECT_TRUE(controller->displayModel()->isConnected());
    EXPECT_TRUE(controller->serialControl()->scanFailures().empty()) << "the listed port was tried before the typed one";
}

TEST_F(WindowTest, ALostMeterIsSaidInPlainWords) {
    open();
    // The port stays open and the meter merely stops replying. The 3.5 s pass the reply limit,
    // after which the link counts as lost.
    meter.setSilent(true);
    driver.advance(3.5);
    QApplication::processEvents();
    EXPECT_EQ(window->connectionBar()->stateLabel()->text(), "No meter connected");
    EXPECT_THAT(window->connectionBar()->problemLabel()->text().toStdString(), testing::HasSubstr("The meter stopped answering"));
}

// A meter on a port the system does not list (a pseudo-terminal, a network
// serial link), lost: the window says when its port is looked at again,
// and Scan probes that port rather than saying no port was found.
TEST_F(WindowTest, AMeterLostOnAnUnlistedPortIsLookedForAgainAndFoundByScan) {
    auto monitor = std::make_shared<FakePortMonitor>();
    // With a reason set, the monitor reports no re-plugging, so looking at the port again has to
    // come from a timer. The message below names its delay.
    monitor->unavailable = "no udev daemon is running";
    // The meter's port is missing from the list, so a scan that went by the list alone would find
    // nothing.
    ports->ports = std::vector<std::string>{};
    controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports, .portMonitor = monitor});
    window = std::make_unique<BNMainWindow>(*controller);
    window->show();
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    ASSERT_TRUE(controller->displayModel()->isConnected());

    meter.setSilent(true);
    driver.advance(3.5);
    QApplication::processEvents();
    // Copied into a string so that both checks look at the same message: the loss and the coming
    // retry have to stand in it together.
    const std::string said = window->connectionBar()->problemLabel()->text().toStdString();
    EXPECT_THAT(said, testing::HasSubstr("The meter stopped answering"));
    EXPECT_THAT(said, testing::HasSubstr("Looking for it on " + meter.portPath() + " again in 1 s"));

    // The meter has to answer again before Scan is clicked, or the probe of its port would fail
    // like the polls before it.
    meter.setSilent(false);
    window->connectionBar()->scanButton()->click();
    settle();
    EXPECT_TRUE(controller->displayModel()->isConnected()) << window->connectionBar()->problemLabel()->text().toStdString();
    EXPECT_EQ(controller->serialControl()->serialPort(), meter.portPath());
}

// --simulate: the connection says it is the simulated meter, not a real one.
TEST_F(WindowTest, TheSimulatedMeterIsSaidToBeSimulated) {
    open();
    EXPECT_EQ(window->connectionBar()->stateLabel()->text().toStdString(), "Connected on " + meter.portPath());
    // Set after the connection stands, so the setter has to reword the label by itself, without
    // waiting for another change of state.
    window->connectionBar()->setSimulatedPort(QString::fromStdString(meter.portPath()));
    EXPECT_EQ(window->connectionBar()->stateLabel()->text().toStdString(),
              "Connected to the simulated meter on " + meter.portPath());
}

// Follows log lines along their two ways into the view: the text already in the file when the
// window opens, and lines reported afterwards, which are buffered first. Clearing has to empty the
// view, the buffer and the file.
TEST_F(WindowTest, TheLogViewShowsTheFileAndNewLinesAndClears) {
    // Written before open(), since the view takes its first text from the file.
    TemporaryHome::writeFile(home.logFile(), "an earlier line\n");
    open(false);
    EXPECT_EQ(window->logPanel()->logView()->toPlainText().toStdString(), "an earlier line\n");
    BNLogReport(0, "-[Test]", 1, "buffered\n");
    // Moves the buffered lines into the view now. The report with source "-[Test]", number 1 and
    // text "buffered" comes out as "-[Test]:1 - buffered".
    controller->logging()->fillTextView();
    EXPECT_EQ(window->logPanel()->logView()->toPlainText().toStdString(), "an earlier line\n-[Test]:1 - buffered\n");

    // Still waiting in the buffer when Clear is clicked. If clearing emptied just the widget, this
    // line would turn up there after the next turn of the event loop.
    BNLogReport(0, "-[Test]", 2, "buffered, then cleared\n");
    window->logPanel()->clearButton()->click();
    EXPECT_EQ(window->logPanel()->logView()->toPlainText().toStdString(), "");
    EXPECT_FALSE(std::filesystem::exists(home.logFile()));
    BNLogReport(0, "-[Test]", 3, "after clearing\n");
    QApplication::processEvents();  // lines reach the widget at the end of the turn
    EXPECT_EQ(window->logPanel()->logView()->toPlainText().toStdString(), "-[Test]:3 - after clearing\n");
}

// Reports 500 lines more than the view may hold, to check that the oldest ones are dropped and the
// newest is kept.
TEST_F(WindowTest, TheLogViewKeepsABoundedNumberOfTheNewestLines) {
    open(false);
    for (int i = 0; i < BNLogPanel::kShownLines + 500; ++i) BNLogReport(0, "-[Test]", 1, "line " + std::to_string(i) + "\n");
    QApplication::processEvents();
    const auto* view = window->logPanel()->logView();
    // The text ends with a newline, so Qt counts an empty last block as well, and that block has
    // to fit within the limit too.
    EXPECT_LE(view->blockCount(), BNLogPanel::kShownLines);
    EXPECT_TRUE(view->toPlainText().endsWith(QString("line %1\n").arg(BNLogPanel::kShownLines + 499)));
}

// Pins down the two speeds of the text view: setString() changes the widget at once, while
// appended lines wait for the event loop so that many of them cost one insertion. string()
// includes the waiting lines, so a reader never sees less than what was appended.
TEST(QtTextViewTest, LinesOfOneTurnGoInTogetherAndReadingSeesThemAtOnce) {
    QPlainTextEdit edit;
    BNQtTextView view(&edit);
    view.setString("first\n");
    view.appendString("second\n");
    // Scrolling between two appends must not force the waiting lines into the widget; the next
    // check would see them there.
    view.scrollToEndOfDocument();
    view.appendString("third\n");
    EXPECT_EQ(edit.toPlainText().toStdString(), "first\n") << "inserted before the turn ended";
    EXPECT_EQ(view.string(), "first\nsecond\nthird\n");
    // Appended after string() was read, to show that reading neither ends the batching nor loses
    // or repeats a line.
    view.appendString("fourth\n");
    QApplication::processEvents();
    EXPECT_EQ(edit.toPlainText().toStdString(), "first\nsecond\nthird\nfourth\n");
    // A replacement discards what still waits: this line came before setString(), so it must not
    // appear behind the new text.
    view.appendString("dropped\n");
    view.setString("replaced\n");
    QApplication::processEvents();
    EXPECT_EQ(edit.toPlainText().toStdString(), "replaced\n");
}

// A missing file has to give an empty view, with no error text in it.
TEST_F(WindowTest, WithNoLogFileTheViewIsEmpty) {
    open(false);
    EXPECT_EQ(window->logPanel()->logView()->toPlainText().toStdString(), "");
}

// The worst states are drawn in the alarm colour, "no reading" is neutral,
// and a value hovering on a band's edge keeps one colour. The band is said
// in words too, not by colour alone.
TEST_F(WindowTest, TheSwrColourAndBandWordFollowTheShownLabel) {
    open(false);
    controller->displayModel()->setIsConnected(true);  // live readings; old ones are neutral
    // Taken from the palette and not written as a number, since the neutral grey depends on the
    // desktop's theme.
    const std::string neutral = QApplication::palette().color(QPalette::PlaceholderText).name().toStdString();
    struct Case {
        float forward, reverse;
        std::string label, colour, word;
    };
    // 100 and 3.9995 W give 1.49996, just under 1.5, but the label rounds to "1.5", so the colour
    // and the word have to be those of 100 and 4 W. More reverse than forward power shows "N/A" in
    // the alarm colour with no word; no power at all is neutral.
    for (const Case& c : {Case{100, 100, "inf", "#d23c3c", "high"}, Case{100, 200, "N/A", "#d23c3c", ""},
                          Case{0, 0, "N/A", neutral, ""}, Case{100, 0, "1.0", "#2e9d46", "good"},
                          Case{100, 4, "1.5", "#d08a00", "fair"}, Case{100, 3.9995f, "1.5", "#d08a00", "fair"},
                          Case{100, 26, "3.1", "#d23c3c", "high"}}) {
        // Forward comes first because the reverse value ends the cycle and brings both onto the
        // screen.
        controller->displayModel()->setForwardValue(c.forward);
        controller->displayModel()->setReverseValue(c.reverse);
        EXPECT_EQ(window->meterPanel()->swrLabel()->text().toStdString(), c.label) << c.forward << "/" << c.reverse;
        EXPECT_EQ(swrColour(), c.colour) << c.forward << "/" << c.reverse;
        EXPECT_EQ(window->meterPanel()->swrLabel()->note().toStdString(), c.word) << c.forward << "/" << c.reverse;
    }
    // The last case was "high", so an empty note here means that the disconnection removed the
    // word.
    controller->displayModel()->setIsConnected(false);
    EXPECT_EQ(window->meterPanel()->swrLabel()->note().toStdString(), "") << "an old reading claims no band";
}

// In the normal view the numerals follow the window's width.
TEST_F(WindowTest, TheNumeralsGrowWithTheWindowsWidth) {
    open();
    // Resizes the window, lets the layout run, and returns the pixel sizes of the forward meter's
    // numerals and the SWR's, in that order. Without the event processing the fonts might still be
    // those of the old width.
    const auto sizesAt = [&](int width) {
        window->resize(width, window->height());
        QApplication::processEvents();
        return std::pair{window->meterPanel()->forwardMeter()->readingFont().pixelSize(),
                         window->meterPanel()->swrLabel()->numeralFont().pixelSize()};
    };
    const auto [forwardNarrow, swrNarrow] = sizesAt(800);
    const auto [forwardWide, swrWide] = sizesAt(1600);
    // Twice the width has to give at least one and a half times the size: 40 pixels at 800 would
    // need 60 at 1600. The margin leaves room for borders and limits that do not scale.
    EXPECT_GE(forwardWide, forwardNarrow * 3 / 2);
    EXPECT_GE(swrWide, swrNarrow * 3 / 2);
    EXPECT_GT(swrNarrow, forwardNarrow) << "the SWR is the largest";
    EXPECT_GE(window->meterPanel()->forwardMeter()->height(), QFontMetrics(window->meterPanel()->forwardMeter()->readingFont()).height())
        << "the meter grew with its numerals";
}

// Follows an alarm through its life: raised, acknowledged but still shown, ended by a good SWR,
// and raised again as a new one that needs its own acknowledgement.
TEST_F(WindowTest, PeaksOverRangeAndTheAlarmAreShown) {
    open();
    auto* forward = window->meterPanel()->forwardMeter();
    EXPECT_EQ(forward->peakText(), "7.00 W");
    EXPECT_FALSE(window->meterPanel()->alarmBanner()->isVisible());

    // A reading beyond the full scale (before the meter ranges up) and a high SWR.
    controller->displayModel()->setForwardValue(20.0f);
    // Completes the cycle; without it the 20 W would be held back and the meter would not show as
    // over its range.
    controller->displayModel()->setReverseValue(0.5f);
    EXPECT_TRUE(forward->isOverRange());
    meter.setForwardWatts(20.0f);
    // 9 W back from 20 W is an SWR of about 5.1, and the alarm has to be up within the next
    // second.
    meter.setReverseWatts(9.0f);
    driver.advance(1.0);
    EXPECT_TRUE(controller->station()->alarm());
    EXPECT_TRUE(window->meterPanel()->alarmBanner()->isVisible());
    EXPECT_THAT(window->meterPanel()->alarmBanner()->text().toStdString(), testing::StartsWith("SWR ALARM"));
    // Acknowledged, the alarm stays shown while it lasts; the next one is new.
    ASSERT_TRUE(window->meterPanel()->acknowledgeButton()->isVisible());
    window->meterPanel()->acknowledgeButton()->click();
    EXPECT_FALSE(window->meterPanel()->acknowledgeButton()->isVisible());
    EXPECT_THAT(window->meterPanel()->alarmBanner()->text().toStdString(), testing::EndsWith("(acknowledged)"));
    // Brings the SWR down to about 1.4, which ends the alarm. The acknowledgement ends with it, so
    // the next rise shows the button again.
    meter.setReverseWatts(0.5f);
    driver.advance(1.0);
    EXPECT_FALSE(window->meterPanel()->alarmBanner()->isVisible());
    meter.setReverseWatts(9.0f);
    driver.advance(1.0);
    EXPECT_TRUE(window->meterPanel()->acknowledgeButton()->isVisible());
    window->meterPanel()->resetPeaksButton()->click();
    EXPECT_EQ(forward->peakText(), "");
}

// The power alarms are set in the alarm's tab ("off" at the lowest: no
// setting), said in their own words on the banner, and trip when chosen.
TEST_F(WindowTest, APowerAlarmIsSetInTheAlarmsTabSaidInItsOwnWordsAndMayTrip) {
    open();
    auto* alarms = window->alarmPanel();
    EXPECT_EQ(alarms->forwardLimitBox()->text(), "off");
    // Stored as soon as the box changes, with no button to confirm it.
    alarms->forwardLimitBox()->setValue(50.0);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kBNSettingForwardPowerLimit), 50.0);
    meter.setForwardWatts(60.0f);
    // 0.5 W back from 60 W is an SWR of 1.2, which keeps an SWR alarm out of the banner, so its
    // text can start with the forward power.
    meter.setReverseWatts(0.5f);
    driver.advance(2.0);
    QApplication::processEvents();
    auto* banner = window->meterPanel()->alarmBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_THAT(banner->text().toStdString(), testing::StartsWith("FORWARD POWER ALARM: 60.00 W, above the limit of 50.00 W"));
    EXPECT_FALSE(controller->station()->trip()) << "not among the trip's causes";

    // Adds a cause to the one already set: the list becomes "swr" and "forward". The power is
    // still above the limit, so the trip follows within the next second without a new rise.
    window->tripPanel()->forwardCauseBox()->click();
    EXPECT_EQ(defaults().objectForKey(kBNSettingTripCauses)->dump(), R"(["swr","forward"])");
    driver.advance(1.0);
    QApplication::processEvents();
    ASSERT_TRUE(controller->station()->trip());
    EXPECT_THAT(banner->text().toStdString(), testing::StartsWith("TRIP (forward power above the limit)"));
    EXPECT_THAT(banner->text().toStdString(), testing::HasSubstr("FORWARD POWER ALARM: 60.00 W")) << "the alarm beside the trip";
    // The lowest value shows as "off" and removes the key. A stored 0 would be a limit that the
    // smallest power exceeds.
    alarms->forwardLimitBox()->setValue(0.0);
    EXPECT_FALSE(defaults().objectForKey(kBNSettingForwardPowerLimit).has_value());
}

// A trip stands until someone acknowledges it, whatever the readings do;
// the alarm's tab turns it on and chooses what it does, as the settings file would.
TEST_F(WindowTest, ATripIsShownUntilAcknowledgedAndItsSettingsAreInTheAlarmsTab) {
    open();
    auto* trip = window->tripPanel();
    EXPECT_FALSE(trip->tripBox()->isChecked()) << "no trip unless asked";
    EXPECT_FALSE(trip->thresholdBox()->isEnabled());
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // its tab is not the one in front, and so could not tell the two apart.
    EXPECT_TRUE(trip->cannotActLabel()->isHidden());
    trip->tripBox()->click();
    // Ticking the box stores a threshold of 3.0. The presence of this key is what turns the trip
    // on, and unticking the box at the end removes it.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kBNSettingTripThreshold), 3.0);
    driver.advance(0.1);
    EXPECT_FALSE(trip->cannotActLabel()->isHidden()) << "no rigctld, no WSJT-X, no command: nothing can act";
    trip->thresholdBox()->setValue(2.5);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kBNSettingTripThreshold), 2.5);
    // Clears one of the two actions, which leaves "unkey" in the list.
    trip->haltWsjtxBox()->click();
    EXPECT_EQ(defaults().objectForKey(kBNSettingTripActions)->dump(), R"(["unkey"])");
    EXPECT_FALSE(trip->commandBox()->isEnabled()) << "no command in the settings file to run";
    // The command comes from the settings alone; the window offers to run it but has no field for
    // it. The box has to become enabled when the key appears, without reopening the window.
    defaults().setObject(platform::UserDefaults::Value{"/bin/true"}, kBNSettingTripCommand);
    EXPECT_TRUE(trip->commandBox()->isEnabled());
    // Selects the old text first so that the typed digit replaces it. Enter commits the value, and
    // a refused one has to leave the stored 2.5 as it was.
    trip->thresholdBox()->selectAll();
    QTest::keyClicks(trip->thresholdBox(), "1");  // below the lowest, 1.2
    QTest::keyClick(trip->thresholdBox(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(trip->messageLabel()->isHidden()) << "a refused value is said";
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kBNSettingTripThreshold), 2.5);

    meter.setReverseWatts(3.0f);  // SWR 4.4
    driver.advance(2.0);
    QApplication::processEvents();
    ASSERT_TRUE(controller->station()->trip());
    auto* panel = window->meterPanel();
    EXPECT_THAT(panel->alarmBanner()->text().toStdString(), testing::StartsWith("TRIP"));
    // No rigctld here: nothing could stop the transmitter, and the banner says so.
    EXPECT_THAT(panel->alarmBanner()->text().toStdString(),
                testing::HasSubstr("no action is set up: stop transmitting yourself"));
    // With no means of acting set up, the banner must not claim that transmission has ended,
    // because the operator would rely on it.
    EXPECT_THAT(panel->alarmBanner()->text().toStdString(), testing::Not(testing::HasSubstr("stopped the transmitter")));
    EXPECT_EQ(static_cast<BNAlarmBanner*>(panel->alarmBanner())->kind(), BNAlarmBanner::Kind::trip);
    EXPECT_THAT(panel->alarmBanner()->styleSheet().toStdString(), testing::HasSubstr("dashed"))
        << "a trip looks like an alarm";
    // 0.1 W back from 7 W is an SWR of about 1.3, well below the threshold of 2.5. An alarm would
    // end here, but the trip waits for the acknowledgement.
    meter.setReverseWatts(0.1f);  // matched again: the trip stands
    driver.advance(2.0);
    QApplication::processEvents();
    EXPECT_TRUE(panel->alarmBanner()->isVisible());
    ASSERT_TRUE(panel->acknowledgeButton()->isVisible());
    panel->acknowledgeButton()->click();
    EXPECT_FALSE(controller->station()->trip());
    EXPECT_FALSE(panel->alarmBanner()->isVisible());

    // The acknowledgement closed the first trip, so the bad match has to raise another one. Its
    // text says so, to keep it apart from a trip that was never cleared.
    meter.setReverseWatts(3.0f);  // at once again: a new trip, said as one
    driver.advance(2.0);
    QApplication::processEvents();
    ASSERT_TRUE(controller->station()->trip());
    EXPECT_THAT(panel->alarmBanner()->text().toStdString(), testing::HasSubstr("tripped again at "));
    panel->acknowledgeButton()->click();

    trip->tripBox()->click();
    // The key is gone altogether, so no threshold is left behind that could trip later.
    EXPECT_FALSE(defaults().objectForKey(kBNSettingTripThreshold).has_value()) << "turned off: no trip";
}

// View > Bands reads the band records the station keeps while transmitting
// (here without a radio: forward power above the alarm's minimum, no band known).
TEST_F(WindowTest, TheBandsWindowShowsEachBandsSwrFromTheRecords) {
    const std::string records = (home.root() / "bands.sqlite3").string();
    // The records file is given at construction, so the fixture's open() is not used here and the
    // test builds and connects the window itself.
    controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports, .bandRecords = records});
    window = std::make_unique<BNMainWindow>(*controller);
    window->show();
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    driver.advance(6.0);  // past one write of the records
    window->bandsAction()->trigger();
    QApplication::processEvents();
    auto* dialog = window->findChild<BNBandsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->problemLabel()->isVisible()) << dialog->problemLabel()->text().toStdString();
    ASSERT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_EQ(dialog->table()->item(0, 0)->text(), "unknown");
    // The same 7 W and 0.5 W as in the first test, here with two decimals: 1.267/0.733 is 1.73.
    EXPECT_EQ(dialog->table()->item(0, 1)->text(), "1.73");
}

// Opens the window of contacts while it is empty and then logs two, so the rows have to appear in
// a dialog already on screen. The logged messages are built and parsed here and handed to the log
// directly, without passing through the network.
TEST_F(WindowTest, TheQsosWindowShowsEachQsoAsItIsLoggedWithItsMeasuredPower) {
    std::string error;
    // A free port on the loopback address keeps the test apart from a program listening on the
    // usual port, and from other tests running beside it.
    auto listener = BNWsjtxListener::open(BNWsjtxAddress{"127.0.0.1", freePort()}, error);
    ASSERT_TRUE(listener) << error;
    controller = std::make_unique<ViewController>(BNObjectGraphOptions{.ports = ports, .wsjtx = listener});
    window = std::make_unique<BNMainWindow>(*controller);
    window->show();
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    window->qsosAction()->trigger();
    QApplication::processEvents();
    auto* dialog = window->findChild<BNQsosDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->noteLabel()->isVisible());
    EXPECT_EQ(dialog->table()->rowCount(), 0);

    // Gives the station readings before the contacts are logged, since their power column is
    // filled from measurements.
    driver.advance(5.0);  // readings at the simulator's power, no radio known
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    for (const char* call : {"DL1ABC", "G4XYZ"}) {
        wsjtx::Qso qso;
        qso.dxCall = call;
        // The contact lasts 3 s and ends now. Both times are wall-clock milliseconds since 1970,
        // as the message carries them, and not the driver's virtual seconds.
        qso.onMilliseconds = now - 3000;
        qso.offMilliseconds = now;
        const auto message = BNWsjtxMessage::parse(wsjtx::qsoLogged("WSJT-X", qso), error);
        ASSERT_TRUE(message) << error;
        controller->qsoLog()->logged(*message);
    }
    // The log waits this long for more details about a contact before it settles the entry, so the
    // rows are checked after the wait has passed.
    driver.advance(BNQsoLog::kAdifWaitSeconds);
    settle();
    ASSERT_EQ(dialog->table()->rowCount(), 2) << "not shown as logged";
    EXPECT_EQ(dialog->table()->item(0, 1)->text(), "G4XYZ") << "the newest first";
    EXPECT_EQ(dialog->table()->item(1, 1)->text(), "DL1ABC");
    EXPECT_THAT(dialog->table()->item(0, 4)->text().toStdString(), testing::EndsWith(" W"));
    EXPECT_EQ(dialog->table()->item(0, 7)->text(), "100");
    // The window goes before the controller it was built on, and both go while the local listener
    // is still in scope.
    window.reset();
    controller.reset();
}

// Without a listener there is nothing to list, so the dialog has to show its explanatory note in
// place of an empty table with no reason given.
TEST_F(WindowTest, WithoutWsjtxTheQsosWindowSaysWhereQsosComeFrom) {
    open();
    window->qsosAction()->trigger();
    QApplication::processEvents();
    auto* dialog = window->findChild<BNQsosDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->noteLabel()->isVisible());
    EXPECT_EQ(dialog->table()->rowCount(), 0);
}

TEST_F(WindowTest, TheRangeChooserShowsTheMetersRangeWhileItRangesByItself) {
    // Set before open(), so the meter already stands at its 140 W range when the window first
    // reads it.
    meter.setForwardWatts(100.0f);
    open();
    EXPECT_TRUE(window->settingsPanel()->automaticRanging()->isChecked());
    EXPECT_EQ(window->settingsPanel()->rangeChooser()->currentText(), "140 W");
}

// Makes two runs of readings with a disconnection between them and checks that the chart starts a
// new line after the gap, so that no power is drawn for a time when none was measured.
TEST_F(WindowTest, TheHistoryChartDrawsNoLineAcrossADisconnection) {
    open();
    window->historyAction()->trigger();
    EXPECT_TRUE(window->historyPanel()->isVisible());
    driver.advance(2.0);
    // Scanning a port that does not exist ends the connection while the meter goes on working, so
    // the same port can be opened again below.
    controller->serialControl()->scanSerialPortListForBrintle(std::vector<std::string>{"/dev/brintle-none"});
    settle();
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    driver.advance(2.0);
    // grab() renders the chart at once, and the two counts read next describe that drawing.
    window->historyChart()->grab();
    // At a sample every 0.25 s, 2 s give about 8 in a run, so more than 10 can be reached only
    // with samples from both sides of the gap.
    EXPECT_GT(window->historyChart()->shownSamples(), 10u);
    EXPECT_EQ(window->historyChart()->shownLines(), 2) << "two runs, split at the gap";
}

// Over 15 minutes a pixel is about a second: a new sample every 0.25 s
// redraws the chart only once the lines have moved a pixel.
TEST_F(WindowTest, TheHistoryChartRedrawsAtItsPixelResolution) {
    open();
    window->historyAction()->trigger();
    auto* chart = window->historyChart();
    chart->setMinutes(15);
    // Lets the redraw for the new time span happen before counting starts.
    QApplication::processEvents();
    PaintCounter counter(chart);
    for (int cycle = 0; cycle < 120; ++cycle) {  // 30 s
        driver.advance(0.25);
        QApplication::processEvents();
    }
    // The time one pixel covers: a plot 900 pixels wide shows 900 s at 1 s each. The 120 samples
    // of the loop would then allow about 30 repaints.
    const double pixelSeconds = 15 * 60.0 / chart->plotWidth();
    ASSERT_GT(pixelSeconds, 0.25);
    // The two bounds catch opposite errors: a repaint for each sample would give about 120, and a
    // chart that stands still would give none. The margin of 2 covers the partial pixels at both
    // ends.
    EXPECT_LE(counter.paints, 30.0 / pixelSeconds + 2);
    EXPECT_GE(counter.paints, 30.0 / pixelSeconds - 2) << "the chart stopped scrolling";
    EXPECT_NEAR(chart->rightEdgeSeconds(), controller->station()->clockSeconds(), pixelSeconds);
}

// The model keeps the last readings after a disconnection; the window shows
// them as what they are: old.
TEST_F(WindowTest, AfterADisconnectionTheLastReadingsLookStaleAndTheChartScrollsOn) {
    // Lowers the alarm's minimum power before the controller reads its settings, so that the 7 W
    // of this test are enough to raise an alarm.
    defaults().setObject(0.5, "stationSwrAlarmMinimumWatts");
    open();
    window->historyAction()->trigger();
    meter.setReverseWatts(3.0f);  // SWR 4.4: an alarm
    driver.advance(2.0);
    QApplication::processEvents();
    ASSERT_TRUE(window->meterPanel()->alarmBanner()->isVisible());
    EXPECT_TRUE(window->meterPanel()->forwardMeter()->isEnabled());
    EXPECT_FALSE(window->meterPanel()->staleLabel()->isVisible());

    meter.setSilent(true);
    driver.advance(3.5);  // the reply limit
    QApplication::processEvents();
    ASSERT_FALSE(controller->displayModel()->isConnected());
    EXPECT_EQ(window->meterPanel()->forwardMeter()->valueText(), "7.00 W") << "the last reading stays";
    EXPECT_FALSE(window->meterPanel()->forwardMeter()->isEnabled()) << "but greyed";
    EXPECT_FALSE(window->meterPanel()->reverseMeter()->isEnabled());
    EXPECT_TRUE(window->meterPanel()->staleLabel()->isVisible());
    EXPECT_THAT(window->meterPanel()->staleLabel()->text().toStdString(),
                testing::MatchesRegex("last reading at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    EXPECT_EQ(swrColour(), QApplication::palette().color(QPalette::PlaceholderText).name().toStdString())
        << "an old SWR claims no band";
    EXPECT_FALSE(window->meterPanel()->alarmBanner()->isVisible()) << "no live alarm without a meter";
    // Across the room, in the compact view: said in words, larger than the captions.
    const int normalSize = window->meterPanel()->staleLabel()->fontInfo().pixelSize();
    window->compactAction()->trigger();
    QApplication::processEvents();
    EXPECT_THAT(window->meterPanel()->staleLabel()->text().toStdString(),
                testing::MatchesRegex("NO METER\nlast reading at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    EXPECT_GE(window->meterPanel()->staleLabel()->fontInfo().pixelSize(), 2 * normalSize) << "too small to read from afar";
    // Back to the normal view, so that the chart is checked in the view it was opened in.
    window->compactAction()->trigger();
    QApplication::processEvents();

    const double edge = window->historyChart()->rightEdgeSeconds();
    driver.advance(10.0);
    QApplication::processEvents();
    // The edge has to follow the clock even without new samples. It moves in steps of a pixel, so
    // it may lag the 10 s by up to about a second.
    EXPECT_NEAR(window->historyChart()->rightEdgeSeconds() - edge, 10.0, 1.01) << "the chart froze";

    // The meter answers again first, then the port is opened anew. Both the grey and the note
    // about the last reading have to go by themselves.
    meter.setSilent(false);
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    driver.advance(0.5);
    QApplication::processEvents();
    EXPECT_TRUE(window->meterPanel()->forwardMeter()->isEnabled());
    EXPECT_FALSE(window->meterPanel()->staleLabel()->isVisible());
}

// Checks that the window fits a small screen, that the compact view hides the settings and the
// log, and that closing stores the view, the geometry and the recording's file, from which the
// next window starts.
TEST_F(WindowTest, TheViewAndTheWindowAreRememberedAndRecordingGoesToTheChosenFile) {
    open();
    EXPECT_LE(window->minimumSizeHint().height(), 480) << "the whole window fits an 800x480 screen";
    EXPECT_LE(window->minimumSizeHint().width(), 800);
    window->compactAction()->trigger();
    EXPECT_LT(window->minimumSizeHint().height(), 400);
    EXPECT_FALSE(window->settingsPanel()->isVisible());
    EXPECT_FALSE(window->logPanel()->isVisible());
    const auto csv = home.root() / "window.csv";
    // Takes the path directly, so no file dialog opens that would wait for a user.
    window->startRecording(QString::fromStdString(csv.string()));
    driver.advance(1.0);
    window->recordAction()->trigger();  // stops
    EXPECT_FALSE(controller->station()->isRecording());
    window->close();
    EXPECT_TRUE(defaults().boolForKey("windowCompact"));
    EXPECT_TRUE(defaults().stringForKey("windowGeometry").has_value());
    EXPECT_EQ(defaults().stringForKey("windowRecordingFile"), csv.string());
    EXPECT_THAT(TemporaryHome::readFile(csv), testing::StartsWith("time,forward_w,"));

    // The old window is destroyed before its successor is built on the same controller, so what
    // the new one knows about the view comes from the stored settings.
    window.reset();
    window = std::make_unique<BNMainWindow>(*controller);
    EXPECT_TRUE(window->compactAction()->isChecked());
}

// A permanent mark in the status bar while recording, which status tips do not clear.
TEST_F(WindowTest, WhileRecordingTheStatusBarShowsTheFileAndItsLines) {
    open();
    EXPECT_FALSE(window->recordingIndicator()->isVisible());
    const auto csv = home.root() / "station.csv";
    window->startRecording(QString::fromStdString(csv.string()));
    const QLabel* indicator = window->recordingIndicator();
    // Steps of 0.05 s are shorter than a poll, so the loop stops at the first line and the
    // singular "1 line" can be seen. It gives up after 40 turns, 2 s.
    for (int turn = 0; turn < 40 && controller->station()->recordedLines() == 0; ++turn) driver.advance(0.05);
    QApplication::processEvents();
    ASSERT_EQ(controller->station()->recordedLines(), 1u);
    EXPECT_THAT(indicator->text().toStdString(), testing::EndsWith(" station.csv: 1 line"));
    driver.advance(1.0);
    QApplication::processEvents();
    EXPECT_TRUE(indicator->isVisible());
    const std::size_t lines = controller->station()->recordedLines();
    EXPECT_GT(lines, 0u);
    EXPECT_THAT(indicator->text().toStdString(), testing::HasSubstr("●"));
    EXPECT_THAT(indicator->text().toStdString(), testing::EndsWith(" station.csv: " + std::to_string(lines) + " lines"));
    const std::string file = TemporaryHome::readFile(csv);
    // Counted while the recording still runs, so the lines have to be in the file already and not
    // in a buffer. The one extra newline is the header's.
    EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')), lines + 1) << "the header and the lines";
    // A temporary message hides the status bar's ordinary widgets but not its permanent ones, so
    // the indicator has to be one of the latter.
    window->statusBar()->showMessage("a menu's tip");
    EXPECT_TRUE(indicator->isVisible());
    window->recordAction()->trigger();
    EXPECT_FALSE(indicator->isVisible());
}

// Checks where the recording dialog starts and what name it yields. The last file's path is used
// again if its folder still exists; otherwise its name moves to the default folder, which is
// Documents if there is one and the home folder if not.
TEST(RecordingDialogTest, OpensInTheDocumentsFolderOrHomeWhereThereIsNoneAndAddsTheSuffix) {
    TemporaryHome home;
    const QString homeFolder = QString::fromStdString(home.root().string());
    EXPECT_EQ(BNMainWindow::recordingStart(std::nullopt), homeFolder) << "a Documents folder that is not there";
    // The folder "gone" does not exist, so just the file's name is kept and placed in the home
    // folder.
    EXPECT_EQ(BNMainWindow::recordingStart((home.root() / "gone" / "before.csv").string()), homeFolder + "/before.csv");
    std::filesystem::create_directory(home.root() / "Documents");
    EXPECT_EQ(BNMainWindow::recordingStart(std::nullopt), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(BNMainWindow::recordingStart("/tmp/before.csv"), "/tmp/before.csv");
    // The suffix is added where the file's own name has none. Another suffix stays, and the dot in
    // the folder "a.b" does not count as one.
    for (const auto& [chosen, path] : {std::pair{"/tmp/shack", "/tmp/shack.csv"}, std::pair{"/tmp/shack.csv", "/tmp/shack.csv"},
                                       std::pair{"/tmp/shack.txt", "/tmp/shack.txt"}, std::pair{"/tmp/a.b/shack", "/tmp/a.b/shack.csv"}}) {
        EXPECT_EQ(BNMainWindow::recordingPathFor(chosen).toStdString(), path);
    }
}

// Fills a real small disk under a running recording, to check that the recording pauses, says so,
// and resumes by itself once there is room.
TEST_F(WindowTest, TheStatusBarSaysWhenARecordingPausesOnAFullDiskAndWhenItResumes) {
    SmallDisk disk(home.root() / "disk");
    // Such a disk cannot be set up on every system, so its absence skips the test and does not
    // fail it.
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
    open();
    const auto csv = disk.folder() / "window.csv";
    window->startRecording(QString::fromStdString(csv.string()));
    const std::string recording = "Recording to " + csv.string();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), recording);
    disk.fill();
    // The full disk shows when a write fails, and the number of lines until then is not fixed. The
    // loop therefore runs until the problem is reported, for at most 400 steps of 0.25 s, or 100
    // s.
    for (int i = 0; i < 400 && controller->station()->recordingProblem().empty(); ++i) driver.advance(0.25);
    settle();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), recording + " paused: the disk is full");
    EXPECT_EQ(window->recordAction()->text(), "Stop &recording") << "the recording goes on";
    disk.makeRoom();
    // Just past the recorder's retry interval, so that one attempt has been made since the room
    // was freed.
    driver.advance(BNCsvRecorder::kRetryIntervalSeconds + 0.5);
    settle();
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), recording);
    window->recordAction()->trigger();
}

// Sends the key through the window system's entry into Qt rather than to a widget, so that
// shortcut handling takes part as it does for a real key press.
TEST_F(WindowTest, CtrlQClosesTheWindowThroughTheQuitPath) {
    open();
    // Qt matches window shortcuts against the active window, and a test window does not become
    // active by itself on every platform.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

// Closes the window without the program's own quit, since the picture has to be taken as part of
// closing.
TEST_F(WindowTest, AScreenshotIsSavedHoweverTheWindowCloses) {
    open(false);
    const auto path = home.root() / "closing";  // no suffix: PNG
    window->setScreenshotPath(QString::fromStdString(path.string()));
    window->close();
    // The format is named because the file has no suffix to tell it by.
    QImage picture(QString::fromStdString(path.string()), "PNG");
    EXPECT_FALSE(picture.isNull()) << "no picture at " << path;
    // A QImage's size is in device pixels and the window's in logical ones, so the two agree at a
    // device pixel ratio of 1.
    EXPECT_EQ(picture.size(), window->size());
}

// Reads the text before and after connecting, since the firmware version comes from the meter and
// the dialog has to admit not knowing it until then.
TEST_F(WindowTest, HelpAboutNamesTheVersionTheMetersFirmwareTheCopyrightTheLicenceAndTheWebsite) {
    open(false);
    EXPECT_THAT(window->aboutText().toStdString(), testing::HasSubstr("Meter firmware: not known yet"));
    controller->serialControl()->setSerialPort(meter.portPath());
    settle();
    driver.advance(1.0);
    const std::string about = window->aboutText().toStdString();
    for (const char* part : {"Brintle Control 0.", "Meter firmware: 2.0b", "Copyright © 2026", "GNU General Public License", "GPL-3.0-or-later",
                             "https://brintle.org/control"}) {
        EXPECT_THAT(about, testing::HasSubstr(part));
    }
}

// A Wayland desktop without X11 needs Qt's Wayland plugin: where it is
// missing, the window program says what to install instead of Qt aborting.
TEST(PlatformPluginsTest, AMissingWaylandPluginIsNamedWithThePackageToInstall) {
    TemporaryHome home;
    const auto folder = home.root() / "platforms";
    // Empty files are enough, because the check goes by the plugins' names and loads nothing.
    TemporaryHome::writeFile(folder / "libqxcb.so", "");
    // The second folder does not exist, and the search has to pass over it without an error.
    const auto missing = BNPlatformPlugins::missingWayland({folder, home.root() / "no-such-folder"});
    ASSERT_TRUE(missing.has_value());
    EXPECT_THAT(*missing, testing::HasSubstr("install qt6-wayland"));
    TemporaryHome::writeFile(folder / "libqwayland-generic.so", "");
    EXPECT_EQ(BNPlatformPlugins::missingWayland({folder}), std::nullopt);
    EXPECT_THAT(BNPlatformPlugins::folders().back().string(), testing::EndsWith("/platforms"));
}

// The window is gone before quit(), which shows that storing the port is the controller's work and
// needs no window.
TEST_F(WindowTest, QuittingStoresThePort) {
    open();
    window.reset();
    controller->quit();
    EXPECT_EQ(defaults().stringForKey("kSerialPort"), meter.portPath());
}

}  // namespace

namespace {

// Placed by their size in the font they are drawn in, before they are
// first drawn: a reading that stays (a transmitter off, a steady carrier) is
// never left where a smaller text would go, cut at the edge or under its note.
TEST(ReadingPlacementTest, TheReadingsArePlacedByTheirSizeInTheFontTheyAreDrawnIn) {
    BNBarMeter bar;
    // Sized but never shown, so the rectangle below cannot come from an earlier paint and has to
    // be worked out from the font.
    bar.resize(700, bar.height());
    bar.setReading(60.0f, "60.00 W");
    const QRectF drawn = bar.valueRect();
    // The rectangle has to be as wide as the text in the font used for drawing. One pixel is
    // allowed for rounding.
    EXPECT_GE(drawn.width(), QFontMetricsF(bar.readingFont()).horizontalAdvance(bar.valueText()) - 1);
    EXPECT_TRUE(QRectF(bar.rect()).contains(drawn)) << drawn.x() << " " << drawn.width() << " in " << bar.width();

    // The text given here sets the widest reading to allow for, and setWidestNote() does the same
    // for the word. The numerals' size thus does not change with each reading.
    BNReadingText swr(QStringLiteral("00.0"));
    swr.setWidestNote("fair");
    swr.resize(700, swr.height());
    swr.setText("1.6");
    swr.setNote("fair");
    EXPECT_GE(swr.textRect().width(), QFontMetricsF(swr.numeralFont()).horizontalAdvance(swr.text()) - 1);
    EXPECT_GE(swr.noteRect().left(), swr.textRect().right()) << "the band's word after the numerals, not over them";
}

// What the screen holds after a change repaints only its part.
QImage onScreen(QWidget& widget) {
    // Reads the pixels back from the screen. QWidget::grab() would render the widget afresh and so
    // hide what a partial repaint left behind. The common format makes two such pictures
    // comparable.
    return widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Each change repaints only its part of a full-screen reading: what stays
// on screen must be what a whole repaint draws, with no ink left of a
// wider reading, a peak that went, or a note that changed.
TEST(PartRepaintTest, AChangedReadingLeavesNoTraceOfTheLastOne) {
    BNBarMeter bar;
    bar.setFillsSpace(true);
    bar.setScale(0, 140, "0.00 W", "70.00 W", "140.00 W");
    bar.resize(1200, 320);
    bar.show();
    BNReadingText swr(QStringLiteral("00.0"));
    swr.setFillsSpace(true);
    swr.setWidestNote("high");
    swr.resize(1200, 400);
    swr.show();
    // Until the windows are exposed there is nothing of theirs on screen to read back, and later
    // comparisons would say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&swr));

    // One state of both widgets. An absent peak means that its mark and text have to disappear.
    struct Step {
        float watts;
        const char* reading;
        std::optional<float> peak;
        const char* swr;
        const char* note;
    };
    // The order is the test: a wide reading is followed by a narrow one, a peak by none, and a
    // note by an empty one, so that every step but the first has something old to wipe out.
    const Step steps[] = {
        {1234.5f, "1234.50 W", 1234.5f, "12.3", "high"},  // over the scale: in red, a cap on the bar
        {1.0f, "1.00 W", std::nullopt, "1.1", "good"},    // narrower, the peak reset
        {1.0f, "1.00 W", 1.0f, "1.1", ""},                 // a peak again, the note gone
        {70.0f, "70.00 W", 70.0f, "inf", "high"},
        {0.0f, "N/A", std::nullopt, "N/A", ""},
    };
    for (const auto& step : steps) {
        bar.setReading(step.watts, step.reading);
        bar.setPeak(step.peak, step.peak ? QString::asprintf("%.2f W", *step.peak) : QString());
        swr.setText(step.swr);
        swr.setNote(step.note);
        // Carries out the updates the setters asked for, which cover just the changed parts.
        QApplication::processEvents();
        const QImage barShown = onScreen(bar), swrShown = onScreen(swr);
        // repaint() draws the whole widget at once. A difference from the picture taken before it
        // is a trace of the previous step.
        bar.repaint();
        swr.repaint();
        EXPECT_TRUE(barShown == onScreen(bar)) << "the bar meter after " << step.reading;
        EXPECT_TRUE(swrShown == onScreen(swr)) << "the SWR after " << step.swr << " " << step.note;
    }
}

// Describes a picture's drawing in two figures, its place and its weight, so that two renderings
// can be compared without asking for identical pixels.
struct Ink {
    QRect box;
    double amount = 0;  // the sum of darkness
};

// Expects dark text on pure white: white adds nothing, a grey of 55 adds 200, and black adds 255.
// The box starts as a null rectangle, and uniting it with the first inked pixel gives that pixel,
// so a blank picture returns an empty box.
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int darkness = 255 - qGray(image.pixel(x, y));
            if (darkness == 0) continue;
            ink.box |= QRect(x, y, 1, 1);
            ink.amount += darkness;
        }
    }
    return ink;
}

// Large numerals copied from pictures of their characters stand where Qt
// draws the same text, in the same ink.
TEST(NumeralCacheTest, DrawsLargeNumeralsWhereAndAsQtDrawsThem) {
    QFont font;
    font.setBold(true);
    font.setPixelSize(140);
    // Small fonts are not cached, so the test first makes sure that 140 pixels is a size for which
    // the cache is meant.
    ASSERT_TRUE(BNNumeralCache::worthCaching(font));
    // Shared by the three texts, so that characters occurring again are taken from their pictures
    // and the count at the end covers them all.
    BNNumeralCache cache;
    for (const QString text : {"1234.50 W", "0.07 W", "N/A"}) {
        QImage byQt(1400, 220, QImage::Format_RGB32), copied(1400, 220, QImage::Format_RGB32);
        byQt.fill(Qt::white);
        copied.fill(Qt::white);
        const QPointF lineTop(20, 10);
        {
            // The painter lives in its own block, because it has to finish before the image is
            // read.
            QPainter painter(&byQt);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The reference is laid out by Qt as a whole line, so the spacing between the copied
            // characters is checked along with their shapes.
            QStaticText shaped(text);
            shaped.prepare(QTransform(), font);
            painter.drawStaticText(lineTop, shaped);
        }
        for (int paint = 0; paint < 2; ++paint) {  // drawn, then drawn again from the pictures
            QPainter painter(&copied);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The cache is given the baseline, while drawStaticText() takes the top of the line.
            // Adding the font's ascent brings both to the same place.
            cache.draw(painter, lineTop + QPointF(0, QFontMetricsF(font).ascent()), text);
        }
        const Ink expected = inkOf(byQt), drawn = inkOf(copied);
        ASSERT_FALSE(expected.box.isEmpty());
        // Compares the four edges of the two boxes, allowing one pixel where a copied character is
        // placed on whole pixels.
        for (const auto& [a, b] : {std::pair{expected.box.left(), drawn.box.left()}, {expected.box.right(), drawn.box.right()},
                                   {expected.box.top(), drawn.box.top()}, {expected.box.bottom(), drawn.box.bottom()}}) {
            EXPECT_NEAR(a, b, 1) << text.toStdString();
        }
        // Equal edges could still hide a character that is too bold, too faint or missing in the
        // middle, so the total darkness has to agree within 2 percent.
        EXPECT_NEAR(drawn.amount / expected.amount, 1.0, 0.02) << text.toStdString();
    }
    // The first text brings 9 different characters, the second adds just the 7, and the third adds
    // 3. A larger number would mean that a character was stored twice.
    EXPECT_EQ(cache.size(), 13) << "one picture for each character: 1 2 3 4 . 5 0 space W 7 N / A";
}

}  // namespace
