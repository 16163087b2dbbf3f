// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNSteadyScrollArea.h"

#include <QEvent>

// Counts how deeply the content's resize events nest: four levels reach QScrollArea, and a fifth
// returns false, so the widget still gets its event.
bool BNSteadyScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget() || event->type() != QEvent::Resize) return QScrollArea::eventFilter(watched, event);
    if (resizeDepth_ >= kDeepestResize) return false;
    ++resizeDepth_;
    const bool handled = QScrollArea::eventFilter(watched, event);
    --resizeDepth_;
    return handled;
}
