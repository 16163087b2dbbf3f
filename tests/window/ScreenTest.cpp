// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>

#include "window/ScreenTest.h"

namespace {

// Size first, then position: QRect(10, 20, 800, 480) reads "800x480+10+20".
std::string describe(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// Where `widget` lies in its window.
QRect inWindow(const QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

// The rooms scroll only when the screen is smaller than what they need.
bool scrolls(const BNMainWindow& window) {
    // The cast is unchecked, so the main window's central widget has to stay a QScrollArea.
    const auto* area = static_cast<const QScrollArea*>(window.centralWidget());
    // isVisible() is also false while the window is hidden, so ask only once it is shown.
    return area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
}

// Measures the ink of the text now shown, not the font's line height, so the result changes with
// the reading.
int digitsHeight(const BNReadingText* reading) {
    return QFontMetrics(reading->numeralFont()).tightBoundingRect(reading->text()).height();
}

TEST_F(ScreenTest, TheWindowOpensWithinTheScreensAvailableArea) {
    open();
    // Until the frame is there, frameGeometry() equals geometry(), and the check below would leave
    // out the title bar.
    ASSERT_TRUE(framed());
    // The frame's size comes before the window manager has placed it: wait for the place.
    EXPECT_TRUE(waitFor([&] { return available().contains(window->frameGeometry()); }))
        << describe(window->frameGeometry()) << " on " << describe(available());
    EXPECT_GE(window->meterPanel()->forwardMeter()->width(), 220) << "the meters are squeezed";
}

TEST_F(ScreenTest, ARememberedGeometryLargerThanTheScreenIsClampedToIt) {
    open(false);
    ASSERT_TRUE(framed());
    // A geometry saved on a far larger screen.
    window->setGeometry(QRect(3000, 2000, 5000, 4000));
    // saveGeometry() gives raw bytes, and base64 turns them into text that a string default can
    // hold.
    defaults().setObject(window->saveGeometry().toBase64().toStdString(), "windowGeometry");
    // Without this reset the assignment would build the second window while the first still lived
    // on the same controller.
    window.reset();
    window = std::make_unique<BNMainWindow>(*controller);
    window->show();
    ASSERT_TRUE(framed());
    EXPECT_TRUE(waitFor([&] { return available().contains(window->frameGeometry()); }))
        << describe(window->frameGeometry()) << " on " << describe(available());
}

TEST_F(ScreenTest, TheCompactViewShrinksToTheMetersAndMaximisedFillsTheWindowWithThem) {
    open();
    ASSERT_TRUE(framed());
    const int normalHeight = window->height();
    window->compactAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return window->height() < normalHeight; })) << "the window did not shrink";
    QApplication::processEvents();
    EXPECT_FALSE(scrolls(*window));
    EXPECT_FALSE(window->connectionBar()->isVisible());
    EXPECT_FALSE(window->historyPanel()->isVisible());
    // No blank bands: the meters take the whole room below the menu bar.
    const QRect meters = inWindow(window->meterPanel());
    // QRect::bottom() is top + height - 1: meters reaching the lower edge of a window 400 high end
    // at 399, a gap of 1. The rest of the 20 is room for margins.
    EXPECT_LE(window->height() - meters.bottom(), 20) << describe(meters) << " in " << window->height();
    EXPECT_LE(meters.top() - window->menuBar()->geometry().bottom(), 20) << describe(meters);

    window->showMaximized();
    // The maximised state and the new size can arrive apart, so wait for both. With 800 available,
    // the frame must be higher than 720.
    ASSERT_TRUE(waitFor([&] { return window->isMaximized() && window->frameGeometry().height() > available().height() * 9 / 10; }));
    QApplication::processEvents();
    const BNReadingText* swr = window->meterPanel()->swrLabel();
    EXPECT_GE(digitsHeight(swr), window->frameGeometry().height() / 4)
        << "SWR \"" << swr->text().toStdString() << "\" in " << swr->numeralFont().pixelSize() << " px";
    EXPECT_FALSE(scrolls(*window));
    EXPECT_GT(window->meterPanel()->forwardMeter()->readingFont().pixelSize(), 2 * window->font().pixelSize());
}

TEST_F(ScreenTest, FullScreenIsAStationDisplayWithTouchSizedControlsAndEscapeLeavesIt) {
    // Written before open() builds the controller, so the value is there whenever it is read.
    defaults().setObject(0.5, "stationSwrAlarmMinimumWatts");
    open();
    ASSERT_TRUE(framed());
    meter.setReverseWatts(3.0f);  // SWR 4.4: an alarm
    // The virtual clock moves only when told to; these two seconds let the changed reading reach
    // the station without real waiting.
    driver.advance(2.0);
    ASSERT_TRUE(controller->station()->alarm());
    // Qt matches a window's shortcuts only while that window is active.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return window->isFullScreen() && window->geometry() == screenArea(); }))
        << describe(window->geometry()) << " on " << describe(screenArea());
    QApplication::processEvents();
    EXPECT_FALSE(scrolls(*window));
    EXPECT_FALSE(window->menuBar()->isVisible());

    auto* panel = window->meterPanel();
    // A container must come before the widgets inside it, since the overlap check below looks only
    // for a later entry whose parent is the earlier one.
    const std::pair<const char*, QWidget*> shown[] = {
        {"connection", window->connectionBar()}, {"alarm", panel->alarmBanner()},
        {"acknowledge", panel->acknowledgeButton()}, {"forward", panel->forwardMeter()},
        {"reverse", panel->reverseMeter()},     {"SWR", panel->swrLabel()},
        {"reset peaks", panel->resetPeaksButton()},
    };
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        const auto& [name, widget] = shown[i];
        SCOPED_TRACE(name);
        EXPECT_TRUE(widget->isVisible());
        // inWindow() counts from the window's own corner, so the match is rect(), which starts at
        // 0,0, and not geometry(), which carries the place on the screen.
        EXPECT_TRUE(window->rect().contains(inWindow(widget))) << describe(inWindow(widget));
        // Starting at i + 1 compares each pair once and no widget with itself.
        for (std::size_t j = i + 1; j < std::size(shown); ++j) {
            // The connection bar is left out of the overlap check, and a child may lie on its own
            // parent.
            if (name == std::string("connection") || shown[j].second->parentWidget() == widget) continue;
            EXPECT_FALSE(inWindow(widget).intersects(inWindow(shown[j].second))) << "overlaps " << shown[j].first;
        }
    }
    EXPECT_FALSE(window->alarmPanel()->isVisible()) << "only what a finger needs";
    for (QPushButton* button : {panel->resetPeaksButton(), panel->acknowledgeButton()}) {
        // These are device-independent pixels: at a scale factor of 2, 48 by 96 covers 96 by 192
        // on the screen.
        EXPECT_GE(button->height(), 48) << button->text().toStdString();
        EXPECT_GE(button->width(), 96) << button->text().toStdString();
    }
    EXPECT_THAT(panel->forwardMeter()->peakText().toStdString(), testing::EndsWith(" W"));
    // A sixth, not the quarter asked of the maximised compact view: on a screen 480 high the
    // digits need 80.
    EXPECT_GE(digitsHeight(panel->swrLabel()), window->height() / 6);

    // The meter still reports 3 W reverse, so acknowledging takes away the button but not the
    // cause of the alarm.
    panel->acknowledgeButton()->click();
    EXPECT_FALSE(panel->acknowledgeButton()->isVisible());
    EXPECT_TRUE(panel->alarmBanner()->isVisible()) << "the alarm lasts";

    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !window->isFullScreen() && window->menuBar()->isVisible(); }));
    EXPECT_FALSE(window->fullScreenAction()->isChecked());
    // isVisibleTo() asks about the panel and its parents below the window, whether or not the
    // window itself is shown.
    EXPECT_TRUE(window->settingsPanel()->isVisibleTo(window.get()));
}

}  // namespace
