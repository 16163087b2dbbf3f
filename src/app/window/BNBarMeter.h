#pragma once

#include <QWidget>

// A horizontal bar meter: the reading as a filled bar over its scale, with
// the scale's min, mid and max labels below and the reading's label beside.
class BNBarMeter : public QWidget {
public:
    explicit BNBarMeter(QWidget* parent = nullptr);

    void setReading(float value, const QString& label);
    void setScale(float minimum, float maximum, const QString& minLabel, const QString& midLabel, const QString& maxLabel);
    QString valueText() const { return valueLabel_; }
    QString maxText() const { return maxLabel_; }
    double fraction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float value_ = 0, minimum_ = 0, maximum_ = 0;
    QString valueLabel_, minLabel_, midLabel_, maxLabel_;
};
