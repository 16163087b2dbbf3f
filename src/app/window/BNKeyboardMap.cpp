// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNKeyboardMap.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Collects the keys that work in a window by reading them from its live menus, actions and
// widgets, so the list follows the texts in use. Menus and actions are gathered first, then
// buttons, labels and tabs; both steps append to one vector, pairing the keys with a cleaned text
// and the place where they apply. Keys come out in the platform's native spelling, and a text
// without a mnemonic gives an empty string, which callers test.
QString keysOf(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

QString mnemonicOf(const QString& text) { return keysOf(QKeySequence::mnemonic(text)); }

}  // namespace

// A doubled ampersand is a literal one, so it is parked as a control character while the mnemonic
// marks are removed: "P&ort:" becomes "Port", "A && B" becomes "A & B".
QString BNKeyboardMap::plain(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QStringLiteral("\u0001"), QStringLiteral("&"));
    if (shown.endsWith(QLatin1Char(':'))) shown.chop(1);
    return shown;
}

// QTabWidget keeps its pages in a QStackedWidget, so the ancestor directly inside such a stack is
// the page, and its index gives the tab's text. The innermost tab wins; a stack outside a tab
// widget is passed over.
QString BNKeyboardMap::scopeOf(const QWidget* widget) {
    for (const QWidget* child = widget; child != nullptr; child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (qobject_cast<const QStackedWidget*>(parent) == nullptr) continue;
        if (const auto* tabs = qobject_cast<const QTabWidget*>(parent->parentWidget())) {
            return plain(tabs->tabText(tabs->indexOf(const_cast<QWidget*>(child))));
        }
    }
    return tr("Window");
}

std::vector<BNKeyboardShortcut> BNKeyboardMap::of(const QMainWindow& window) {
    std::vector<BNKeyboardShortcut> map;
    addMenus(window, map);
    addWidgets(window, map);
    return map;
}

void BNKeyboardMap::addMenus(const QMainWindow& window, std::vector<BNKeyboardShortcut>& map) {
    const QString where = tr("Window");
    if (QMenuBar* bar = window.menuBar()) {
        for (QAction* title : bar->actions()) {
            if (!title->menu()) continue;
            const QString menu = plain(title->text());
            map.push_back({mnemonicOf(title->text()), tr("%1 menu").arg(menu), where});
            for (QAction* item : title->menu()->actions()) {
                if (item->isSeparator()) continue;
                // In an open menu the letter works alone, so "Alt+O" is cut to "O".
                const QString mnemonic = keysOf(QKeySequence::mnemonic(item->text())).section('+', -1);
                if (!mnemonic.isEmpty()) map.push_back({mnemonic, plain(item->text()), tr("%1 menu").arg(menu)});
            }
        }
    }
    // Searches the whole object tree, so a menu item with a shortcut is listed again here, now
    // under its window-wide keys.
    for (const QAction* action : window.findChildren<QAction*>()) {
        for (const QKeySequence& shortcut : action->shortcuts()) {
            map.push_back({keysOf(shortcut), plain(action->text()), where});
        }
    }
}

void BNKeyboardMap::addWidgets(const QMainWindow& window, std::vector<BNKeyboardShortcut>& map) {
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (const QString keys = mnemonicOf(button->text()); !keys.isEmpty()) {
                map.push_back({keys, plain(button->text()), scopeOf(widget)});
            }
        } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->buddy()) {
            if (const QString keys = mnemonicOf(label->text()); !keys.isEmpty()) {
                map.push_back({keys, plain(label->text()), scopeOf(widget)});
            }
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (const QString keys = mnemonicOf(tabs->tabText(i)); !keys.isEmpty()) {
                    map.push_back({keys, tabAction(tabs->tabText(i)), scopeOf(widget)});
                }
            }
        }
    }
}
