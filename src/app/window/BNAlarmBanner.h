// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// The alarm's banner: a label that screen readers meet as an alert, and
// that raises an alert each time it shows, so the alarm is spoken as it
// starts wherever the focus is.
// A trip and an alarm differ in word, colour and pattern: a trip is white
// on black inside a broad dashed red frame, an alarm black on amber.
class BNAlarmBanner : public QLabel {
public:
    enum class Kind { alarm, trip };

    explicit BNAlarmBanner(QWidget* parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return kind_; }
    // The text's size in points; the frame grows with it.
    void setTextPoints(double points);

    // The text shown, and the name screen readers read.
    void setMessage(const QString& message);
    void setVisible(bool visible) override;

private:
    void restyle();

    Kind kind_ = Kind::alarm;
    double textPoints_ = 0.0;
};
