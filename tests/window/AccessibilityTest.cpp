// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>

#include <cmath>
#include <vector>

#include "app/window/BNAccessibleReading.h"
#include "window/WindowFixture.h"

namespace {

// Checks what the window tells a screen reader: the role, name, value and description of its
// parts, read through Qt's accessibility interfaces. The tests with live readings open the window,
// change the simulated meter, advance the virtual clock and ask again, so a value that does not
// follow the display fails. One test needs no window and feeds shown texts straight to the
// function that turns them into numbers. The last walks the whole window and looks for controls
// without a name.
class AccessibilityTest : public WindowTest {
protected:
    // Qt keeps ownership of the interface it returns, so callers must not delete it.
    static QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }
    // The object must have a value interface, which plain widgets lack; the pointer is used
    // without a check.
    static double valueOf(QObject* object) { return accessible(object)->valueInterface()->currentValue().toDouble(); }
};

TEST_F(AccessibilityTest, TheMetersAreNamedValuesThatFollowTheReadings) {
    open();
    auto* panel = window->meterPanel();
    QAccessibleInterface* forward = accessible(panel->forwardMeter());
    ASSERT_NE(forward->valueInterface(), nullptr);
    EXPECT_EQ(forward->role(), QAccessible::ProgressBar);
    EXPECT_EQ(forward->text(QAccessible::Name), "Forward power");
    EXPECT_EQ(forward->text(QAccessible::Value), "7.00 W");
    EXPECT_DOUBLE_EQ(valueOf(panel->forwardMeter()), 7.0);
    EXPECT_DOUBLE_EQ(forward->valueInterface()->maximumValue().toDouble(), 14.0);
    EXPECT_EQ(accessible(panel->reverseMeter())->text(QAccessible::Name), "Reverse power");
    EXPECT_DOUBLE_EQ(valueOf(panel->reverseMeter()), 0.5);

    QAccessibleInterface* swr = accessible(panel->swrLabel());
    ASSERT_NE(swr->valueInterface(), nullptr);
    EXPECT_EQ(swr->text(QAccessible::Name), "SWR");
    // 7 W forward and 0.5 W back give 1.73: the root of 0.5 / 7 is 0.267, and 1.267 / 0.733 =
    // 1.73. The narrow tolerance accepts only the rounded 1.7 that is displayed.
    EXPECT_NEAR(valueOf(panel->swrLabel()), 1.7, 1e-9);
    EXPECT_EQ(swr->text(QAccessible::Description), "1.7, fair") << "read with its band";

    meter.setForwardWatts(10.0f);
    driver.advance(0.25);
    EXPECT_DOUBLE_EQ(valueOf(panel->forwardMeter()), 10.0);
    // At 10 W the root is 0.224 and the SWR 1.58, shown as 1.6.
    EXPECT_NEAR(valueOf(panel->swrLabel()), 1.6, 1e-9);
}

TEST_F(AccessibilityTest, TheSwrValueIsTheNumberShown) {
    struct Case {
        const char* shown;
        double value;  // NaN: no value
    };
    const Case cases[] = {{"1.5", 1.5}, {"12.0", 12.0}, {"inf", INFINITY}, {"N/A", NAN}, {"", NAN}, {"1.5x", NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const QVariant value = BNAccessibleReading::valueOf(c.shown);
        // NaN is not equal even to itself, so it has to be recognised with isnan(); infinity
        // compares as usual in the other branch.
        if (std::isnan(c.value)) {
            EXPECT_FALSE(value.isValid());
        } else {
            EXPECT_EQ(value.toDouble(), c.value);
        }
    }
}

// Screen readers speak an alert as it shows (the AT-SPI test hears it); here: it is one, and says what the banner says.
TEST_F(AccessibilityTest, TheAlarmBannerIsAnAlertNamedByItsMessage) {
    open();
    QWidget* banner = window->meterPanel()->alarmBanner();
    EXPECT_EQ(accessible(banner)->role(), QAccessible::AlertMessage);
    meter.setReverseWatts(4.0f);  // SWR 5.3
    driver.advance(1.0);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(accessible(banner)->text(QAccessible::Name), window->meterPanel()->alarmBanner()->text());
    EXPECT_THAT(accessible(banner)->text(QAccessible::Name).toStdString(), testing::StartsWith("SWR ALARM"));
}

TEST_F(AccessibilityTest, EveryControlHasAName) {
    open();
    int controls = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QTabBar*>(widget) ||
                             qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QLineEdit*>(widget);
        // A spin box's own line edit is the spin box to a screen reader; the arrows of a tab bar or a menu bar too narrow are Qt's.
        const QWidget* parent = widget->parentWidget();
        const bool part = qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QTabBar*>(parent) ||
                          qobject_cast<const QMenuBar*>(parent);
        // Parts are skipped because their names would be Qt's matter, not the window's.
        if (!control || part) continue;
        ++controls;
        EXPECT_FALSE(accessible(widget)->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className() << " "
                                                                              << widget->toolTip().toStdString();
    }
    // Without this floor, a walk that found nothing would pass.
    EXPECT_GT(controls, 20) << "the walk found too few to be walking the window";
}

}  // namespace
