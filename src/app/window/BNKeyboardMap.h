// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QString>

#include <vector>

// One way to act by the keyboard: the keys, what they do, and where they
// work (the window, a tab page, a menu).
struct BNKeyboardShortcut {
    QString keys;
    QString action;
    QString where;
};

// Every keyboard shortcut and mnemonic of a window, read from the window
// itself (menus, the menu bar, buttons, labels and their buddies, tabs), so
// that Help > Keyboard shortcuts lists them all and never goes stale.
class BNKeyboardMap {
    Q_DECLARE_TR_FUNCTIONS(BNKeyboardMap)

public:
    static std::vector<BNKeyboardShortcut> of(const QMainWindow& window);
    // Where a widget's mnemonic works: the tab page it lies on, else the window.
    static QString scopeOf(const QWidget* widget);
    // The text without its mnemonic marker.
    static QString plain(const QString& text);
    // What a tab's mnemonic does, as the list names it.
    static QString tabAction(const QString& tabText) { return tr("%1 tab").arg(plain(tabText)); }

private:
    static void addMenus(const QMainWindow& window, std::vector<BNKeyboardShortcut>& map);
    static void addWidgets(const QMainWindow& window, std::vector<BNKeyboardShortcut>& map);
};
