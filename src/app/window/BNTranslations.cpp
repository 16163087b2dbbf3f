// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

// Loads the window's texts and Qt's for the locale and installs each translator only if its load
// succeeded. The destructor removes both, the later one first; removing one that was never
// installed does nothing.
BNTranslations::BNTranslations(const QLocale& locale) {
    if (own_.load(locale, QStringLiteral("brintle-control"), QStringLiteral("_"), folder())) {
        QCoreApplication::installTranslator(&own_);
    }
    // The file dialog, the message boxes' buttons, the key names.
    if (qt_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qt_);
    }
}

BNTranslations::~BNTranslations() {
    QCoreApplication::removeTranslator(&qt_);
    QCoreApplication::removeTranslator(&own_);
}
