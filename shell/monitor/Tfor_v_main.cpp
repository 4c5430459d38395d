/*
 * Lists the local store's tables in a window and opens the chosen one through the message storage.
 * Showing the window registers it and starts the timer; each tick refills the list when the
 * storage has flagged a change and then runs the storage's queued work. `items_` and the list box
 * are parallel, so a row number picked in the box indexes the vector directly. Closing empties
 * both and raises the change flag again, which lets a later tick rebuild them.
 */
#include "shell/monitor/Tfor_v_main.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "session/datamodule/msg_proc.h"
#include "shell/monitor/Tfor_DB_view.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ScreenForms.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

constexpr int kTickMs = 500;
// The status bar's two panels, in pixels at the least.
constexpr int kPanelWidths[2] = {300, 50};

QString Qs(const std::string& text) { return QString::fromStdString(text); }

// The one viewer, while it lives; closing it keeps it for the next showing.
QPointer<Tfor_v_main>& Viewer() {
    // QPointer turns null by itself when the widget is destroyed, so StopVMain finds either a live
    // window or nothing.
    static QPointer<Tfor_v_main> viewer;
    return viewer;
}

}  // namespace

Tfor_v_main::Tfor_v_main(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("for_v_main");
    RegisterScreenForm(this);
    setWindowTitle("Основное окно просмотра у клиента");
    auto* layout = new QVBoxLayout(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    auto* page = new QWidget(PageControl1);
    page->setObjectName("TabSheet1");
    auto* pageLayout = new QHBoxLayout(page);
    lb_Tables = new QListWidget(page);
    lb_Tables->setObjectName("lb_Tables");
    pageLayout->addWidget(lb_Tables, 1);
    auto* buttons = new QVBoxLayout;
    bt_View = new QPushButton("Просмотр", page);
    bt_View->setObjectName("bt_View");
    buttons->addWidget(bt_View);
    bt_Reset = new QPushButton("Сброс", page);
    bt_Reset->setObjectName("bt_Reset");
    buttons->addWidget(bt_Reset);
    buttons->addStretch(1);
    pageLayout->addLayout(buttons);
    PageControl1->addTab(page, "Таблицы");
    layout->addWidget(PageControl1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bt_Exit = new QPushButton("Выход", this);
    bt_Exit->setObjectName("bt_Exit");
    bottom->addWidget(bt_Exit);
    layout->addLayout(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        // The first panel widens with the window, so that a long line is not cut.
        StatusPanels[i]->setMinimumWidth(kPanelWidths[i]);
        StatusBar1->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
    }
    layout->addWidget(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kTickMs);

    // The signal also fires when code changes the current row, not just on a click, so the handler
    // reads the row itself and checks its range.
    connect(lb_Tables, &QListWidget::currentRowChanged, this, &Tfor_v_main::lb_TablesClick);
    connect(lb_Tables, &QListWidget::itemDoubleClicked, this, &Tfor_v_main::bt_ViewClick);
    connect(bt_View, &QPushButton::clicked, this, &Tfor_v_main::bt_ViewClick);
    connect(bt_Exit, &QPushButton::clicked, this, &QWidget::close);
    connect(Timer1, &QTimer::timeout, this, &Tfor_v_main::Timer1Timer);

    // The size follows the font: with a line height of 16 pixels the window opens at 512 by 480.
    const int line = fontMetrics().height();
    resize(line * 32, line * 30);
}

Tfor_v_main::~Tfor_v_main() {
    // closeEvent clears `registered_`, so this acts only when the window is destroyed without
    // having been closed.
    if (registered_) UnregActiveForm(this);
}

void Tfor_v_main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and are no new opening.
    if (registered_ || event->spontaneous()) return;
    registered_ = RegActiveForm(this, "Inst0001") != nullptr;
    Timer1->start();
}

void Tfor_v_main::closeEvent(QCloseEvent* event) {
    FreeItems();
    // The list was just emptied; without this mark the next ticks would see no change and leave it
    // empty.
    if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->MarkListsChanged();
    if (registered_) UnregActiveForm(this);
    registered_ = false;
    event->accept();
}

void Tfor_v_main::FreeItems() {
    ClearTableListBox(lb_Tables);
    items_.clear();
}

void Tfor_v_main::Timer1Timer() {
    // A nested tick is dropped, not queued; the change flag it did not take waits for a later
    // tick.
    if (ticking_) return;
    ticking_ = true;
    // Work run below may pump messages and destroy the window; the member is written at the end
    // only if this pointer is still set.
    const QPointer<Tfor_v_main> alive(this);
    try {
        Ttuz_database_xran* store = tuz_database_xran();
        Ttuz_msg_storage* storage = tuz_msg_storage();
        // The flag is taken only once the list can be made, so that a list changed before the
        // store was ready is not lost.
        if (store && storage && store->get_state() == TStoreState::Ready && storage->TakeListsChanged()) {
            store->fill_table_list(items_, false, 0);
            FillTableListBox(lb_Tables, items_);
        }
        // Outside the condition above, so queued work runs even while the store is not ready or
        // the list is unchanged.
        if (storage) storage->run_work_items();
    } catch (const std::exception& e) {
        // Caught here so that it does not leave through Qt's event loop and `ticking_` is still
        // reset; otherwise every later tick would return at once.
        LogException("Tfor_v_main.Timer1Timer", e, false);
    }
    if (alive) ticking_ = false;
}

void Tfor_v_main::lb_TablesClick() {
    const int row = lb_Tables->currentRow();
    // The row is -1 when nothing is current.
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    const Td_short_table_description& t = items_[static_cast<std::size_t>(row)].table;
    // For a table "orders" of "S1" with state 'A', replication type "F" and numbers 3 and 7 this
    // gives "orders : S1 status=A repl: F 3 7".
    StatusPanels[0]->setText(Qs(t.name + " : " + t.wservis + " status=" + std::string(1, t.state) +
                                " repl: " + t.tip_rep + " " + std::to_string(t.t1) + " " + std::to_string(t.t2)));
}

void Tfor_v_main::bt_ViewClick() {
    const int row = lb_Tables->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    // A copy, not a reference: opening the window may pump messages, and a tick or a close in that
    // time can refill or clear `items_`.
    const Td_short_table_description t = items_[static_cast<std::size_t>(row)].table;
    lb_Tables->item(row)->setText(Qs(t.wservis + "." + t.name + " ** "));
    if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->show_table_window(t.name, t.wservis, "");
}

void ShowVMain() { ShowViewer(Viewer(), false); }

void StopVMain() {
    if (Tfor_v_main* viewer = Viewer()) {
        // Closing alone leaves the timer running, so it is stopped first; showing the window again
        // would restart it.
        viewer->Timer1->stop();
        viewer->close();
    }
}
