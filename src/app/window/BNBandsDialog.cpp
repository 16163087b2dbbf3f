// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/BNBandsDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/window/BNWidgetHelpers.h"

namespace {

// Lists the station's band records in a read-only table and charts the chosen band. refresh()
// reads the table anew and finds the earlier choice again, then hands its row to showBand(), which
// also runs when the user moves to another row. The two are joined by the band's key, stored in
// the first column beside the name shown. When a read fails, the station's account of it goes into
// the problem label.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString swrText(double swr) { return QLocale().toString(swr, 'f', 2); }

// The band as the store names it, kept beside the name shown.
constexpr int kBandKeyRole = Qt::UserRole;

}  // namespace

BNBandsDialog::BNBandsDialog(std::shared_ptr<BNStation> station, QWidget* parent)
    : QDialog(parent), station_(std::move(station)) {
    setWindowTitle(tr("Bands"));
    table_ = new QTableWidget(0, 7);
    table_->setHorizontalHeaderLabels({tr("Band"), tr("Last SWR"), tr("Lowest"), tr("Median"), tr("Highest"),
                                       tr("Highest forward"), tr("Last seen")});
    table_->setAccessibleName(tr("The SWR of each band"));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    chart_ = new BNBandChart;
    chart_->setAccessibleName(tr("The chosen band's SWR against frequency"));
    problem_ = new QLabel;
    problem_->setWordWrap(true);
    problem_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* refresh = buttons->addButton(tr("&Refresh"), QDialogButtonBox::ActionRole);
    // The button's local variable hides the method's name inside the lambda's surroundings, hence
    // this->.
    connect(refresh, &QPushButton::clicked, this, [this] { this->refresh(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) { showBand(row); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(chart_, 1);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    resize(640, 480);
    // Last in the constructor, because refresh() uses the table, the chart, the problem label and,
    // through fitTheColumns(), the layout.
    this->refresh();
}

void BNBandsDialog::refresh() {
    std::string problem;
    const auto summaries = station_->bandTable(problem);
    problem_->setVisible(!summaries);
    problem_->setText(bnwindow::text(problem));
    // Taken before the rows are cleared, and by key instead of row number, since bands may have
    // been added or moved since the last read.
    const QString chosen = table_->currentRow() >= 0 ? table_->item(table_->currentRow(), 0)->data(kBandKeyRole).toString() : QString();
    // Clearing and filling move the current cell, and each move would call showBand() on a table
    // half built. With the signals held, showBand() is called by hand at the end.
    const QSignalBlocker quiet(table_);
    table_->setRowCount(0);
    if (!summaries) return;
    table_->setRowCount(static_cast<int>(summaries->size()));
    // The first band is chosen when the earlier one is gone or there was none. With no bands at
    // all the row is -1, which leaves no current cell and empties the chart.
    int chosenRow = summaries->empty() ? -1 : 0;
    for (int row = 0; row < static_cast<int>(summaries->size()); ++row) {
        const auto& band = (*summaries)[static_cast<std::size_t>(row)];
        const QString key = bnwindow::text(band.band);
        if (key == chosen) chosenRow = row;
        QTableWidgetItem* name = cell(shownName(band.band));
        name->setData(kBandKeyRole, key);
        table_->setItem(row, 0, name);
        table_->setItem(row, 1, cell(swrText(band.lastSwr)));
        table_->setItem(row, 2, cell(swrText(band.tally.swrLowest)));
        // A band may have no median; the dash keeps that apart from a number.
        table_->setItem(row, 3, cell(band.medianSwr ? swrText(*band.medianSwr) : QStringLiteral("—")));
        table_->setItem(row, 4, cell(swrText(band.tally.swrHighest)));
        table_->setItem(row, 5, cell(QLocale().toString(band.tally.forwardHighestWatts, 'f', 1) + " W"));
        table_->setItem(row, 6, cell(QLocale().toString(QDateTime::fromMSecsSinceEpoch(band.tally.lastSeenMs),
                                                        QLocale::ShortFormat)));
    }
    table_->setCurrentCell(chosenRow, 0);
    showBand(chosenRow);
    fitTheColumns();
}

// Translates the two names that are words and passes the others through. Only the text shown goes
// through here: the key keeps the store's spelling, so a band is found again in any language.
QString BNBandsDialog::shownName(const std::string& band) {
    if (band == BNBandStore::kUnknownBand) return tr("unknown");
    if (band == "out of band") return tr("out of band");
    return bnwindow::text(band);
}

// Every column in view at the opening size, in any language: the headers
// and the dates are longer in some.
void BNBandsDialog::fitTheColumns() {
    // The columns, the frame on both sides, and room for a vertical scroll bar even while none
    // shows, so that one appearing later covers no column.
    const int tableWidth = table_->horizontalHeader()->length() + 2 * table_->frameWidth() +
                           table_->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int wanted = tableWidth + margins.left() + margins.right();
    // The dialog only grows here; a user who has made it wider keeps that width on Refresh.
    if (width() < wanted) resize(wanted, height());
}

void BNBandsDialog::showBand(int row) {
    // Row -1 means no band is chosen; a row without its first cell has no key to ask for. Either
    // way the chart is emptied, so it never shows a band that is not selected.
    if (row < 0 || !table_->item(row, 0)) {
        chart_->setBins({});
        return;
    }
    std::string problem;
    // Asked of the station at each choice and not kept, so the chart can be newer than the table
    // beside it.
    auto bins = station_->bandBins(table_->item(row, 0)->data(kBandKeyRole).toString().toStdString(), problem);
    if (!bins) {
        problem_->setText(bnwindow::text(problem));
        problem_->show();
    }
    // After a failed read the chart gets an empty list; the bins of the band chosen before would
    // pass for this one's.
    chart_->setBins(bins ? std::move(*bins) : std::vector<BNBandStore::Bin>{});
}
