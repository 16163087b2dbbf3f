// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

#include "app/window/BNKeyboardMap.h"
#include "app/window/BNTranslations.h"
#include "window/WindowFixture.h"

namespace {

// A widget that a mnemonic acts on, found by walking the window.
struct Mnemonic {
    QChar letter;
    QString text;
    QWidget* widget;     // the button, the label, or the tab bar
    int tab = -1;        // the tab, for a tab bar
    QString page;        // the tab page it lies on; empty: the whole window
};

// Qt turns "&File" into Alt+F, and the key of that sequence is the letter. A text without a
// mnemonic gives a null QChar, which callers test with isNull().
QChar letterOf(const QString& text) {
    const QKeySequence sequence = QKeySequence::mnemonic(text);
    if (sequence.isEmpty()) return {};
    return QChar(sequence[0].key()).toUpper();
}

// The tab page `widget` lies on: the only place its mnemonic works when another page is shown.
QString pageOf(QWidget* widget) {
    // A QTabWidget keeps its pages in a QStackedWidget of its own. Climbing from the widget, the
    // child whose parent is such a stack is the page, and its index gives the tab's text. A stack
    // that belongs to no tab widget is climbed past.
    for (QWidget* child = widget; child != nullptr; child = child->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
        if (stack == nullptr) continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) return tabs->tabText(tabs->indexOf(child));
    }
    return {};
}

std::vector<Mnemonic> mnemonicsOf(QMainWindow& window) {
    std::vector<Mnemonic> found;
    // Menu titles are actions, not widgets, so the walk below would miss them. They are recorded
    // with the menu bar as their widget, and the tests recognise them by that.
    for (QAction* title : window.menuBar()->actions()) {
        if (const QChar letter = letterOf(title->text()); !letter.isNull()) found.push_back({letter, title->text(), window.menuBar()});
    }
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        // Only a label with a buddy is taken: its letter moves the focus to the buddy, and without
        // one there is nothing to act on.
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) text = label->text();
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (const QChar letter = letterOf(tabs->tabText(i)); !letter.isNull()) {
                    // A tab bar gives one entry per tab. Its page is the one the bar itself lies
                    // on, not the one the tab opens, so the letters of outer tabs count for the
                    // whole window.
                    found.push_back({letter, tabs->tabText(i), tabs, i, pageOf(tabs)});
                }
            }
        }
        if (const QChar letter = letterOf(text); !letter.isNull()) found.push_back({letter, text, widget, -1, pageOf(widget)});
    }
    return found;
}

// Two mnemonics clash when they can work at once: both on the window, or
// one on the window and one on a page, or both on one page.
std::vector<std::string> clashesIn(const std::vector<Mnemonic>& mnemonics) {
    std::vector<std::string> clashes;
    for (std::size_t i = 0; i < mnemonics.size(); ++i) {
        // Starting after i compares each pair once and no entry with itself.
        for (std::size_t j = i + 1; j < mnemonics.size(); ++j) {
            const Mnemonic& a = mnemonics[i];
            const Mnemonic& b = mnemonics[j];
            // An empty page means the whole window, so it meets every page. The same letter on two
            // different pages is no clash, since only one of them is shown.
            const bool together = a.page.isEmpty() || b.page.isEmpty() || a.page == b.page;
            if (a.letter == b.letter && together) {
                clashes.push_back((a.text + " and " + b.text).toStdString());
            }
        }
    }
    return clashes;
}

// In the language of the environment: each language needs mnemonics of its own that do not clash.
class KeyboardTest : public WindowTest {
protected:
    // Built with the fixture, before a test body calls open(), so the window's texts are created
    // with the translations in place.
    const BNTranslations translations;
    // The key goes to the native window and not to a widget, so Qt looks for a matching shortcut
    // as it does for real typing. The window is made active first because its shortcuts do not
    // work otherwise.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }
    QMenu* openMenu() const {
        for (QAction* title : window->menuBar()->actions()) {
            if (title->menu()->isVisible()) return title->menu();
        }
        return nullptr;
    }
};

TEST_F(KeyboardTest, EveryMnemonicIsUniqueWhereItWorksAndInEachMenu) {
    open(false);
    const auto mnemonics = mnemonicsOf(*window);
    EXPECT_GE(mnemonics.size(), 20u) << "the walk found too few to be walking the window";
    EXPECT_THAT(clashesIn(mnemonics), testing::IsEmpty());
    // Every control a user sets can be reached by its own letter.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) text = label->text();
        // Buttons without text have no place for a mnemonic and are not held to the rule.
        if (text.isEmpty()) continue;
        EXPECT_FALSE(letterOf(text).isNull()) << text.toStdString() << " has no mnemonic";
    }
    for (QAction* title : window->menuBar()->actions()) {
        // A fresh map for each menu: the letters of items have to differ only within their own
        // menu.
        std::map<QChar, QString> taken;
        for (QAction* item : title->menu()->actions()) {
            if (item->isSeparator()) continue;
            const QChar letter = letterOf(item->text());
            EXPECT_FALSE(letter.isNull()) << item->text().toStdString() << " has no mnemonic";
            EXPECT_FALSE(taken.contains(letter))
                << item->text().toStdString() << " and " << taken[letter].toStdString() << " in " << title->text().toStdString();
            taken[letter] = item->text();
        }
    }
}

// Alt+letter does what the widget does: a button clicks, a box toggles, a
// label's buddy takes the focus, a tab is shown, a menu opens.
TEST_F(KeyboardTest, AltAndTheLetterActsAndF10OpensTheMenuBar) {
    open();
    auto* tabs = window->lowerRooms();
    int acted = 0;
    // Each page is shown in turn, because a mnemonic on a hidden page does nothing. Those of the
    // whole window are therefore tried again on each page.
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        for (const Mnemonic& m : mnemonicsOf(*window)) {
            if (!m.widget->isVisible() || !m.widget->isEnabled()) continue;
            // A label stays enabled when its buddy is not, but a disabled buddy cannot take the
            // focus.
            if (auto* label = qobject_cast<QLabel*>(m.widget); label && !label->buddy()->isEnabled()) continue;
            if (!m.page.isEmpty() && m.page != tabs->tabText(page)) continue;
            SCOPED_TRACE(m.text.toStdString());
            const Qt::Key key = QKeySequence::mnemonic(m.text)[0].key();
            if (m.widget == window->menuBar()) {
                press(key, Qt::AltModifier);
                QMenu* menu = openMenu();
                ASSERT_NE(menu, nullptr) << "no menu opened";
                // An open menu would catch the next key, so it is closed before going on.
                menu->hide();
            } else if (auto* bar = qobject_cast<QTabBar*>(m.widget)) {
                // Another tab is chosen first, so that the key has something to change: tab 1 when
                // tab 0 is tested, otherwise tab 0.
                tabs->setCurrentIndex(m.tab == 0 ? 1 : 0);
                press(key, Qt::AltModifier);
                EXPECT_EQ(bar->currentIndex(), m.tab);
                // Goes back to the page under test, on which the visibility checks for the
                // remaining mnemonics depend.
                tabs->setCurrentIndex(page);
            } else if (auto* label = qobject_cast<QLabel*>(m.widget)) {
                // Takes the focus away first, so that a buddy which already had it cannot pass
                // without the key.
                window->setFocus();
                press(key, Qt::AltModifier);
                EXPECT_TRUE(label->buddy()->hasFocus()) << "the focus is on " << QApplication::focusWidget()->metaObject()->className();
            } else if (auto* button = qobject_cast<QAbstractButton*>(m.widget)) {
                // The spy is set up before the key is pressed so that it cannot miss the click.
                QSignalSpy clicked(button, &QAbstractButton::clicked);
                const bool checked = button->isChecked();
                press(key, Qt::AltModifier);
                // A mnemonic shows the button pressed for a moment, then clicks it: wait for the click.
                EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000));
                if (button->isCheckable()) {
                    EXPECT_NE(button->isChecked(), checked);
                }
            }
            settle();
            ++acted;
        }
    }
    // Counts the tries that were made, since the checks above skip widgets and could otherwise
    // skip them all unnoticed.
    EXPECT_GE(acted, 20);

    press(Qt::Key_F10);
    EXPECT_EQ(window->menuBar()->activeAction(), window->menuBar()->actions().value(0));
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, window->menuBar()->actions().value(0)->menu()) << "F10 opens the first menu";
    menu->hide();
}

TEST_F(KeyboardTest, HelpKeyboardShortcutsListsEveryShortcutAndMnemonic) {
    open(false);
    std::set<std::pair<std::string, std::string>> listed;
    QAction* shortcutsItem = window->keyboardShortcutsAction();
    ASSERT_TRUE(window->menuBar()->actions().last()->menu()->actions().contains(shortcutsItem)) << "Help > Keyboard shortcuts";
    // Queued before trigger(), because the list has to be read while its window is open. The timer
    // copies the rows as plain strings and closes the window; the checks after trigger() use only
    // that copy.
    QTimer::singleShot(0, [&] {
        QTreeWidget* list = window->keyboardShortcutsList();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const auto* row = list->topLevelItem(i);
            listed.insert({row->text(0).toStdString(), row->text(1).toStdString()});
        }
        list->window()->close();
    });
    shortcutsItem->trigger();
    for (const Mnemonic& m : mnemonicsOf(*window)) {
        // Menu titles are the one kind of mnemonic not looked for in the list.
        if (m.widget == window->menuBar()) continue;
        const QString keys = QKeySequence::mnemonic(m.text).toString(QKeySequence::NativeText);
        // The tab index is -1 for anything but a tab, so it decides which of the two wordings the
        // row must have.
        const QString action = m.tab >= 0 ? BNKeyboardMap::tabAction(m.text) : BNKeyboardMap::plain(m.text);
        EXPECT_TRUE(listed.contains({keys.toStdString(), action.toStdString()})) << keys.toStdString() << " " << action.toStdString();
    }
    // Named as the keyboard's language names them ("Strg+Q" in German).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_M),
                                    QKeySequence(Qt::CTRL | Qt::Key_H), QKeySequence(Qt::CTRL | Qt::Key_R),
                                    QKeySequence(Qt::Key_F11), QKeySequence(Qt::Key_F10), QKeySequence(Qt::Key_Escape)}) {
        const std::string name = keys.toString(QKeySequence::NativeText).toStdString();
        // Only the key column is compared here, so the row may describe the shortcut in any
        // language.
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& row) { return row.first == name; })) << name;
    }
}

}  // namespace
