// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNAccessibleReading.h"

#include <QLocale>

#include <charconv>
#include <limits>
#include <string>

// Gives screen readers both the text and the number of a BNReadingText, read from the widget at
// each call. The number is not stored anywhere: currentValue() parses it back out of the text
// shown.
BNAccessibleReading::BNAccessibleReading(BNReadingText* reading) : QAccessibleWidget(reading, QAccessible::StaticText) {}

const BNReadingText* BNAccessibleReading::reading() const { return static_cast<const BNReadingText*>(widget()); }

void* BNAccessibleReading::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString BNAccessibleReading::text(QAccessible::Text kind) const {
    switch (kind) {
        // Screen readers read a label's description after its name: "SWR", "1.5, good".
        case QAccessible::Value:
        case QAccessible::Description: {
            const QString note = reading()->note();
            return note.isEmpty() ? reading()->text() : reading()->text() + ", " + note;
        }
        default: return QAccessibleWidget::text(kind);
    }
}

QVariant BNAccessibleReading::currentValue() const { return valueOf(reading()->text()); }

// The numerals carry the user's decimal separator ("1,5" in German), or
// none at all ("inf").
QVariant BNAccessibleReading::valueOf(const QString& text) {
    if (text == QLatin1String("inf")) return std::numeric_limits<double>::infinity();
    // from_chars takes only '.' as the separator, whatever the locale: "1,5" in German becomes
    // "1.5" and then 1.5.
    const std::string digits = QString(text).replace(QLocale().decimalPoint(), QChar('.')).toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be the number. "1.5 W" stops at the space, before the end, and so gives
    // an invalid QVariant, as "N/A" and an empty text do.
    if (error != std::errc() || end != digits.data() + digits.size()) return {};
    return value;
}
