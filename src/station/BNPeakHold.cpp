// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/BNPeakHold.h"

// Takes over a reading that equals or beats the peak, or a lower one once the hold has expired; an
// equal one restarts the hold but returns false.
bool BNPeakHold::reading(double seconds, float watts) {
    const bool expired = holdSeconds_ && seconds - heldSince_ >= *holdSeconds_;
    if (peak_ && watts < *peak_ && !expired) return false;
    const bool changed = !peak_ || *peak_ != watts;
    peak_ = watts;
    heldSince_ = seconds;
    return changed;
}
