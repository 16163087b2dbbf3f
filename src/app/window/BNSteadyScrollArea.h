// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

// A scroll area that cannot be thrown into an endless round of resizes.
// Content whose height depends on its width (wrapped words, numerals that
// fit the width) can need the vertical scroll bar at the narrower width and
// not at the wider one; Qt then shows and hides it inside one resize, each
// time deeper in the stack, until the stack runs out. The round is cut
// after a few turns: the bar stays as it was, and the content scrolls.
class BNSteadyScrollArea : public QScrollArea {
public:
    static constexpr int kDeepestResize = 4;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int resizeDepth_ = 0;
};
