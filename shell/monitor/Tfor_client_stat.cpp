/*
 * Shows transfer counters by name with their totals, for input, output or tables. Refresh does all
 * the reading: it asks source_ for the statistics again each time and rebuilds the grid, whether
 * called by the button, a change of kind, the timer or Open. Open starts the timer and closing
 * stops it, so a closed window does not poll. Registration as an active form follows showing and
 * closing, with registered_ keeping the two paired.
 */
#include "shell/monitor/Tfor_client_stat.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/FormatSettings.h"
#include "session/client/Tuser_cl_stat_all.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

constexpr int kRefreshMs = 5000;
// Column widths in pixels of the 8-point font whose line is 13 pixels high.
constexpr int kMessageWidths[6] = {150, 80, 100, 100, 100, 100};
// The last two widths have no visible effect, because the table view hides those columns.
constexpr int kTableWidths[6] = {250, 80, 100, 100, 20, 20};
constexpr int kDesignLineHeight = 13;

// A column's designed width at the least, wider where its header would be cut.
int ColumnWidth(const QTableWidget& grid, int column, const int* widths) {
    // Scales the designed width to the current font: 150 with a line of 16 pixels gives 150 * 16 /
    // 13 = 184. The multiplication has to come first, as 16 / 13 alone is 1 in whole numbers and
    // the scaling would be lost.
    const int lineHeight = grid.fontMetrics().height();
    return std::max(widths[column] * lineHeight / kDesignLineHeight, grid.horizontalHeader()->sectionSizeHint(column));
}

// Returns the value label, which the caller names and Refresh rewrites; the caption is left to its
// parent.
QLabel* TotalLabel(const QString& caption, QWidget* parent, QGridLayout* grid, int row) {
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto* value = new QLabel("0", parent);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    return value;
}

}  // namespace

// Groups digits by threes from the right. For 1234567 a separator goes in where 6 and then 3
// digits remain, giving 1,234,567 when the separator is a comma. The sign is added last, so it
// does not count as a digit.
std::string StatNumberText(std::int64_t value) {
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart and
    // negating it as signed would overflow.
    const std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value) : value);
    const std::string separator = FormatThousandSeparator();
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The test for i > 0 keeps a separator from the front when the length is a multiple of
        // three, as in 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

// Takes a function rather than the statistics themselves, so the object may be absent now or be
// another one at the next refresh.
Tfor_client_stat::Tfor_client_stat(std::function<Tuser_cl_stat_all*()> source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setObjectName("for_client_stat");
    setWindowTitle("for_client_stat");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    bt_Refresh = new QToolButton(this);
    bt_Refresh->setObjectName("bt_Refresh");
    bt_Refresh->setText("↻");
    bt_Refresh->setToolTip("Освежить данные");
    top->addWidget(bt_Refresh, 0, Qt::AlignTop);

    auto* kinds = new QGroupBox("Тип информации", this);
    kinds->setObjectName("rg_Type");
    auto* kindsLayout = new QVBoxLayout(kinds);
    rb_Input = new QRadioButton("input", kinds);
    rb_Input->setObjectName("rb_Input");
    rb_Output = new QRadioButton("output", kinds);
    rb_Output->setObjectName("rb_Output");
    rb_Table = new QRadioButton("table", kinds);
    rb_Table->setObjectName("rb_Table");
    // Checked before the signals are connected: Refresh would otherwise run here, before Grid is
    // made.
    rb_Input->setChecked(true);
    kindsLayout->addWidget(rb_Input);
    kindsLayout->addWidget(rb_Output);
    kindsLayout->addWidget(rb_Table);
    top->addWidget(kinds);

    auto* totals = new QGridLayout;
    lb_Total = TotalLabel("Всего полностью:", this, totals, 0);
    lb_Total->setObjectName("lb_Total");
    lb_Data = TotalLabel("Всего  рабочий:", this, totals, 1);
    lb_Data->setObjectName("lb_Data");
    lb_WireTotal = TotalLabel("Всего  кр.  полностью:", this, totals, 2);
    lb_WireTotal->setObjectName("lb_WireTotal");
    lb_WireData = TotalLabel("Всего  кр.  рабочий:", this, totals, 3);
    lb_WireData->setObjectName("lb_WireData");
    top->addLayout(totals);
    top->addStretch(1);

    bt_Exit = new QPushButton("В&ыход", this);
    bt_Exit->setObjectName("bt_Exit");
    top->addWidget(bt_Exit, 0, Qt::AlignTop);
    layout->addLayout(top);

    Grid = new QTableWidget(0, 6, this);
    Grid->setObjectName("Grid");
    Grid->setHorizontalHeaderLabels(
        {"Название", "Кол-во запр.", "Не крип. все", "Не крип. данные", "Крип. все", "Крип. данные"});
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    Grid->setWordWrap(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(Grid, 1);

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(kRefreshMs);

    connect(bt_Refresh, &QToolButton::clicked, this, &Tfor_client_stat::Refresh);
    for (QRadioButton* kind : {rb_Input, rb_Output, rb_Table})
        connect(kind, &QRadioButton::toggled, this, [this](bool on) {
            // A change of kind toggles two buttons, one off and one on; reacting to the second
            // alone gives one refresh.
            if (on) Refresh();
        });
    connect(bt_Exit, &QPushButton::clicked, this, &QWidget::close);
    connect(Timer, &QTimer::timeout, this, &Tfor_client_stat::Refresh);

    // Wide enough for the columns of the first view, headers included.
    const int lineHeight = fontMetrics().height();
    int width = 0;
    for (int c = 0; c < 6; ++c) width += ColumnWidth(*Grid, c, kMessageWidths);
    resize(width + lineHeight * 3, lineHeight * 30);
}

// Covers a window destroyed while still open, which gets no close event.
Tfor_client_stat::~Tfor_client_stat() {
    if (registered_) UnregActiveForm(this);
}

// Fills the grid at once, since the first tick comes after a full interval. Calling it on an open
// window refreshes it and starts the interval anew.
void Tfor_client_stat::Open() {
    show();
    raise();
    Refresh();
    Timer->start();
}

void Tfor_client_stat::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when a minimised window is restored, so an existing registration is
    // not repeated. If RegActiveForm returned null, the next show event tries again.
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
}

void Tfor_client_stat::closeEvent(QCloseEvent* event) {
    Timer->stop();
    if (registered_) UnregActiveForm(this);
    // Cleared so that the destructor does not unregister a second time and the next showing
    // registers again.
    registered_ = false;
    event->accept();
}

void Tfor_client_stat::Refresh() {
    const Tuser_cl_stat_all* stats = source_ ? source_() : nullptr;
    // Without statistics the rows and totals already shown are left in place.
    if (stats == nullptr) return;
    for (QLabel* total : {lb_Total, lb_Data, lb_WireTotal, lb_WireData}) total->setText("0");
    // Remembered now because removing the rows also loses the current cell.
    const int column = Grid->currentColumn();
    const int row = Grid->currentRow();
    Grid->setRowCount(0);
    const Tuser_cl_stat_all::Kind kind = rb_Output->isChecked()  ? Tuser_cl_stat_all::Kind::Output
                                         : rb_Table->isChecked() ? Tuser_cl_stat_all::Kind::Tables
                                                                 : Tuser_cl_stat_all::Kind::Input;
    const std::vector<Tuser_cl_stat> rows = stats->Rows(kind);
    std::int64_t sums[4] = {0, 0, 0, 0};
    // The rows must exist before setItem is called for them; the table takes ownership of the
    // items and deletes the old ones when its rows go.
    Grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Tuser_cl_stat& stat = rows[r];
        const std::int64_t bytes[4] = {stat.total, stat.data, stat.wireTotal, stat.wireData};
        Grid->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(stat.name)));
        Grid->setItem(r, 1, new QTableWidgetItem(QString::number(stat.count)));
        for (int i = 0; i < 4; ++i) {
            auto* item = new QTableWidgetItem(QString::fromStdString(StatNumberText(bytes[i])));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Grid->setItem(r, 2 + i, item);
            sums[i] += bytes[i];
        }
    }
    QLabel* totals[4] = {lb_Total, lb_Data, lb_WireTotal, lb_WireData};
    for (int i = 0; i < 4; ++i) totals[i]->setText(QString::fromStdString(StatNumberText(sums[i])));
    // Wider where a name would be cut; the table view has no wire counters and leaves their
    // columns out.
    const bool tables = kind == Tuser_cl_stat_all::Kind::Tables;
    const int* widths = tables ? kTableWidths : kMessageWidths;
    for (int c = 0; c < 6; ++c) {
        // Set on each refresh in both directions, so the wire columns come back when the view
        // changes from tables to messages.
        Grid->setColumnHidden(c, tables && c >= 4);
        int width = ColumnWidth(*Grid, c, widths);
        if (c == 0) {
            // Fits the column to its names just to measure them; the larger of that and the
            // designed width is then used.
            Grid->resizeColumnToContents(0);
            width = std::max(width, Grid->columnWidth(0));
        }
        // Widths are set anew at each refresh, so one dragged by the user lasts until the next.
        Grid->setColumnWidth(c, width);
    }
    // Restores the position, not the name: if the rows have moved, another entry is current. When
    // the list has become shorter than that row, nothing is restored.
    if (row >= 0 && row < Grid->rowCount()) Grid->setCurrentCell(row, std::max(column, 0));
}
