// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/Observable.h"

// Small pieces the window's rooms share.
namespace bnwindow {

inline QString text(const std::string& s) { return QString::fromStdString(s); }

inline QComboBox* chooser(const QStringList& items, const QString& tip) {
    auto* box = new QComboBox;
    box->addItems(items);
    box->setToolTip(tip);
    return box;
}

// Shows `index` without sending the choice back to the model.
inline void select(QComboBox* box, int index) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

// Calls `refresh` after each change of one of `keys`.
inline void whenChanged(platform::Observable& observed, const void* observer, std::initializer_list<const char*> keys,
                        const std::function<void()>& refresh) {
    for (const char* key : keys) observed.addDidChangeObserver(observer, key, refresh);
}

// A caption (its mnemonic taking the keyboard to the widget) and its widget on each row, from `row` on.
inline void addCaptionedRows(QGridLayout* grid, int& row, std::initializer_list<std::pair<QString, QWidget*>> rows) {
    for (const auto& [caption, widget] : rows) {
        auto* label = new QLabel(caption);
        label->setBuddy(widget);
        grid->addWidget(label, row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
    }
}

}  // namespace bnwindow
