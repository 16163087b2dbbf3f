// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// The window's texts in the user's language, with Qt's own translation for
// its standard dialogs where that is installed. The window's translations
// are built into the program, so there is nothing to find at run time.
// Installed while it lives.
class BNTranslations {
public:
    explicit BNTranslations(const QLocale& locale = QLocale());
    ~BNTranslations();
    BNTranslations(const BNTranslations&) = delete;
    BNTranslations& operator=(const BNTranslations&) = delete;

    // The language the window speaks: "de", or "" for the English it is written in.
    QString language() const { return own_.language(); }

    // Where the window's translations are built in.
    static QString folder() { return QStringLiteral(":/translations"); }

private:
    QTranslator own_;
    QTranslator qt_;
};
