// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNQsosDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/window/BNWidgetHelpers.h"
#include "names/BNNames.h"
#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

// Leaves out ItemIsEditable, which a new item has by default, so a double click cannot change a
// logged value.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString wattsText(float watts) { return QLocale().toString(static_cast<double>(watts), 'f', 1) + " W"; }

// The time is converted to epoch milliseconds, which Qt shows in local time; without a time the
// cell holds a dash.
QString timeText(const std::optional<std::chrono::system_clock::time_point>& time) {
    if (!time) return QStringLiteral("—");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

}  // namespace

// Builds the widgets before it subscribes, because refresh() writes to table_. With no log the
// note is shown and the table stays empty.
BNQsosDialog::BNQsosDialog(BNQsoLog* log, QWidget* parent) : QDialog(parent), log_(log) {
    setWindowTitle(tr("QSOs"));
    table_ = new QTableWidget(0, 8);
    table_->setHorizontalHeaderLabels({tr("Time on"), tr("Call"), tr("Mode"), tr("Band"), tr("Average"), tr("Peak"),
                                       tr("Highest SWR"), tr("Typed")});
    table_->setAccessibleName(tr("The last QSOs with their measured power"));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    note_ = new QLabel(tr("QSOs come from WSJT-X: listen for it with --wsjtx or the setting wsjtxAddress."));
    note_->setWordWrap(true);
    note_->setVisible(log_ == nullptr);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so the button box emits rejected and never accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(note_);
    layout->addWidget(buttons);
    resize(720, 360);
    // Registered under this, the same key letGo() uses to remove it.
    if (log_) log_->addDidChangeObserver(this, kBNPropertyQso, [this] { refresh(); });
    // The dialog holds the log by plain pointer and does not own it. Letting go at termination
    // means a dialog destroyed later no longer touches it.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::kApplicationWillTerminateNotification, [this](const platform::Notification&) { letGo(); });
    refresh();
}

BNQsosDialog::~BNQsosDialog() {
    letGo();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Can run twice, at termination and from the destructor; the null pointer makes the second call do
// nothing.
void BNQsosDialog::letGo() {
    if (log_) log_->removeObserver(this);
    log_ = nullptr;
}

void BNQsosDialog::refresh() {
    // Cleared before the log is checked, so a refresh after letGo() leaves an empty table.
    // Dropping the rows also deletes their items, which the table owns.
    table_->setRowCount(0);
    if (!log_) return;
    const auto& qsos = log_->recent();
    table_->setRowCount(static_cast<int>(qsos.size()));
    int row = 0;
    // Walks the log backwards while row counts up: of three QSOs, the last in the log lands in row
    // 0.
    for (auto qso = qsos.rbegin(); qso != qsos.rend(); ++qso, ++row) {
        const auto& measured = qso->measured;
        const QString none = tr("none measured");
        table_->setItem(row, 0, cell(timeText(qso->timeOn)));
        table_->setItem(row, 1, cell(bnwindow::text(qso->call)));
        table_->setItem(row, 2, cell(bnwindow::text(qso->mode)));
        table_->setItem(row, 3, cell(qso->band ? bnwindow::text(*qso->band) : QStringLiteral("—")));
        // Only this column spells out that nothing was measured; the peak and SWR columns then
        // show a dash.
        table_->setItem(row, 4, cell(measured ? wattsText(measured->averageWatts) : none));
        table_->setItem(row, 5, cell(measured ? wattsText(measured->peakWatts) : QStringLiteral("—")));
        // Two optionals are tested in order: a QSO can have measured power and still lack an SWR.
        table_->setItem(row, 6, cell(measured && measured->swrMax
                                         ? QLocale().toString(static_cast<double>(*measured->swrMax), 'f', 2)
                                         : QStringLiteral("—")));
        table_->setItem(row, 7, cell(bnwindow::text(qso->typedPower)));
    }
}
