#pragma once

#include <QLabel>

// The alarm's banner: a label that screen readers meet as an alert, and
// that raises an alert each time it shows, so the alarm is spoken as it
// starts wherever the focus is.
class BNAlarmBanner : public QLabel {
public:
    explicit BNAlarmBanner(QWidget* parent = nullptr);

    // The text shown, and the name screen readers read.
    void setMessage(const QString& message);
    void setVisible(bool visible) override;
};
