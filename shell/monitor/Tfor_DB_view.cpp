/*
 * Lists the tables the local store describes and runs commands on the selected one. Showing the
 * window reads the descriptions into items_ and writes lb_Tables from them, so a row of the list
 * is the index of its item. The handlers keep no table between calls: SelectedTable goes from row
 * to item and asks the store again by name and wservis. Emptying a table can wait for its readers
 * with messages still running, so clearing_ and a guarded pointer to the window cover that wait.
 * The line writer, the list fillers and the window opener serve the request viewer as well.
 */
#include "shell/monitor/Tfor_DB_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/mxDateText.h"
#include "net/tuz_shared.h"
#include "session/store/d_table1.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/v_table1.h"

namespace {

QString Qs(const std::string& text) { return QString::fromStdString(text); }

std::string Flag(bool value) { return value ? "T" : "F"; }

// Signals stay on here, unlike in FillTableListBox. It fills lb_Detail, which has no handler
// connected.
void FillList(QListWidget* list, const std::vector<std::string>& lines) {
    list->clear();
    for (const std::string& line : lines) list->addItem(Qs(line));
}

}  // namespace

// The first line tells whether the table has rows to view, which is also the condition the view,
// mode and clear commands test. The state is written as its own character, not as a number.
std::vector<std::string> TableDetailLines(Td_table_description& t) {
    const auto text = [](std::int64_t n) { return std::to_string(n); };
    const auto dated = [](TDateTime value) { return DateTimeToText(true, value); };
    return {
        t.has_dataset() ? "Таблица доступна для просмотра" : "таблицы нет в БД",
        "",
        "table_name=" + t.name,
        "wservis=" + t.wservis,
        "servis=" + t.servis,
        "status=" + std::string(1, static_cast<char>(t.state.load())),
        "tip_rep=" + t.tip_rep,
        "t1 t2 t3 t4=" + text(t.t1) + "  " + text(t.t2) + "  " + text(t.t3) + "  " + text(t.t4),
        "vt1 vt2=" + text(t.vt1) + "  " + text(t.vt2),
        "t_read_all=" + dated(t.fullRequestedAt),
        "t_read_rep=" + dated(t.changesRequestedAt),
        "",
        "tim_vdat=" + dated(t.vdat),
        "name=" + t.caption,
        "tip_work=" + t.tip_work,
        "pk_name=" + t.primaryIndex,
        "vdat_name=" + t.vdatIndex,
        "s_read=" + text(t.Readers()),
        std::string("temp=") + (t.Loading() ? "1" : "0"),
        "tip_xran=" + text(t.tip_xran),
        "tip_table=" + text(t.tip_table),
        "id_active=" + Flag(t.id_active),
        "id_system=" + Flag(t.id_system),
        "id_auto=" + Flag(t.id_auto),
        "id_save=" + Flag(t.id_save),
        "id_load=" + Flag(t.id_load),
        "id_many=" + Flag(t.id_many),
    };
}

void FillTableListBox(QListWidget* list, const std::vector<TTableListItem>& items) {
    // A change of the current row during the refill would run the selection handler on a
    // half-filled list. The model is a separate object and still signals, so the view repaints.
    // Signals are on after the call, whatever they were before it.
    list->blockSignals(true);
    list->clear();
    for (const TTableListItem& item : items) list->addItem(Qs(item.text));
    list->blockSignals(false);
}

void ClearTableListBox(QListWidget* list) { FillTableListBox(list, {}); }

// Centring comes before show, so a new window first appears in its place; a reused one stays where
// the user left it. For a window already visible, show does nothing, and raise and activateWindow
// bring it to the front.
void ShowViewerWindow(QWidget* window, bool made, bool centre) {
    if (made && centre) CenterFormOnMonitor(window, 0);
    window->show();
    window->raise();
    window->activateWindow();
}

// Builds the controls and their connections but reads nothing from the store: the lists are filled
// when the window is shown. Qt::Window keeps it a separate window even when it has a parent.
Tfor_DB_view::Tfor_DB_view(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("for_DB_view");
    RegisterScreenForm(this);
    setWindowTitle("for_DB_view");
    auto* layout = new QVBoxLayout(this);

    auto* menu = new QMenuBar(this);
    N_services = menu->addAction("Список сервисов");
    N_services->setObjectName("N_services");
    layout->setMenuBar(menu);

    auto* top = new QHBoxLayout;
    lb_Header = new QLabel(this);
    lb_Header->setObjectName("lb_Header");
    lb_Header->setWordWrap(true);
    lb_Header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(lb_Header, 1);
    bt_View = new QPushButton("Просмотр", this);
    bt_View->setObjectName("bt_View");
    top->addWidget(bt_View, 0, Qt::AlignTop);
    bt_Exit = new QPushButton("В&ыход", this);
    bt_Exit->setObjectName("bt_Exit");
    top->addWidget(bt_Exit, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter1");
    lb_Tables = new QListWidget(splitter);
    lb_Tables->setObjectName("lb_Tables");
    // With this policy the list reports a right click through customContextMenuRequested, which
    // opens PopupMenu1 below.
    lb_Tables->setContextMenuPolicy(Qt::CustomContextMenu);
    lb_Detail = new QListWidget(splitter);
    lb_Detail->setObjectName("lb_Detail");
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N_exclusive = PopupMenu1->addAction("Установить монопольный режим");
    N_exclusive->setObjectName("N_exclusive");
    N_share = PopupMenu1->addAction("Установить разделяемый режим");
    N_share->setObjectName("N_share");
    N_clear = PopupMenu1->addAction("Очистить");
    N_clear->setObjectName("N_clear");

    acView = new QAction("Просмотр", this);
    acView->setObjectName("acView");
    acView->setShortcuts({QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // The keys work whichever control of the window has the focus, the lists included.
    acView->setShortcutContext(Qt::WindowShortcut);
    addAction(acView);

    connect(N_services, &QAction::triggered, this, &Tfor_DB_view::N_servicesClick);
    connect(bt_View, &QPushButton::clicked, this, &Tfor_DB_view::bt_ViewClick);
    // The shortcut presses the button instead of calling the handler, so disabling bt_View would
    // stop the keys too.
    connect(acView, &QAction::triggered, bt_View, &QPushButton::click);
    connect(bt_Exit, &QPushButton::clicked, this, &QWidget::close);
    // Follows the current row, so arrow keys update the details as well; a click on the row
    // already current does not run the handler again.
    connect(lb_Tables, &QListWidget::currentRowChanged, this, &Tfor_DB_view::lb_TablesClick);
    connect(lb_Tables, &QListWidget::itemDoubleClicked, this, &Tfor_DB_view::bt_ViewClick);
    connect(lb_Tables, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(lb_Tables->viewport()->mapToGlobal(at)); });
    connect(N_exclusive, &QAction::triggered, this, &Tfor_DB_view::N_exclusiveClick);
    connect(N_share, &QAction::triggered, this, &Tfor_DB_view::N_shareClick);
    connect(N_clear, &QAction::triggered, this, &Tfor_DB_view::N_clearClick);

    // The size follows the font: with a line of 16 pixels the window is 960 by 576.
    const int line = fontMetrics().height();
    resize(line * 60, line * 36);
}

Tfor_DB_view::~Tfor_DB_view() = default;

void Tfor_DB_view::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored.
    // Refilling then would lose the user's selection.
    if (!event->spontaneous()) FormShow();
}

// Closing hides the window and drops the table items; the header and the details stay until
// FormShow clears them at the next showing.
void Tfor_DB_view::closeEvent(QCloseEvent* event) {
    FreeItems();
    event->accept();
}

// The list is emptied before items_, so no row is left without its item.
void Tfor_DB_view::FreeItems() {
    ClearTableListBox(lb_Tables);
    items_.clear();
}

// Everything is cleared before the store is looked up, so without a store the window is empty
// rather than stale.
void Tfor_DB_view::FormShow() {
    FreeItems();
    lb_Detail->clear();
    lb_Header->clear();
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    lb_Header->setText(Qs("status=" + std::string(1, static_cast<char>(store->get_state())) +
                          " server_name=" + store->serverName + " catalog_name=" + store->masterDir +
                          " catalog_dat=" + store->workDir + " user_number=" + std::to_string(store->userNumber)));
    // items_ has to be filled first, as the list is written from it row by row.
    store->fill_table_list(items_, true, 0);
    FillTableListBox(lb_Tables, items_);
}

// Row -1, meaning no selection, gives none silently; a selected row whose table the store cannot
// find, or no store at all, gives none after the box. The returned shared pointer keeps the
// description alive while the calling handler works, even through a wait.
std::shared_ptr<Td_table_description> Tfor_DB_view::SelectedTable() {
    const int row = lb_Tables->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
    const Td_short_table_description& line = items_[static_cast<std::size_t>(row)].table;
    Ttuz_database_xran* store = tuz_database_xran();
    std::shared_ptr<Td_table_description> t = store ? store->find_table(line.name, line.wservis) : nullptr;
    if (!t) tuz_info_box("", "Не найден сервис" + line.wservis + "." + line.name);
    return t;
}

void Tfor_DB_view::lb_TablesClick() {
    // Cleared before the lookup, so a table that is not found leaves no details of the previous
    // one.
    lb_Detail->clear();
    if (const std::shared_ptr<Td_table_description> t = SelectedTable()) FillList(lb_Detail, TableDetailLines(*t));
}

// Reached from the button, the shortcut keys and a double click. A table without a dataset is
// passed over without a message.
void Tfor_DB_view::bt_ViewClick() {
    const std::shared_ptr<Td_table_description> t = SelectedTable();
    if (t && t->has_dataset()) v_table1_start_new(t);
}

void Tfor_DB_view::N_exclusiveClick() {
    const std::shared_ptr<Td_table_description> t = SelectedTable();
    if (t && t->has_dataset()) t->lock_exclusive();
}

void Tfor_DB_view::N_shareClick() {
    const std::shared_ptr<Td_table_description> t = SelectedTable();
    if (t && t->has_dataset()) t->lock_share();
}

// Empties the table in three steps: wait for permission to write, check again what may have
// changed meanwhile, then clear the rows under the table's lock.
void Tfor_DB_view::N_clearClick() {
    const std::shared_ptr<Td_table_description> t = SelectedTable();
    if (!t || !t->has_dataset() || clearing_) return;
    // A window may be reading the rows in a pumped wait: the rows go only once no one reads them.
    const QPointer<Tfor_DB_view> alive(this);
    // Set before the wait, because the menu can be used again while messages are pumped.
    clearing_ = true;
    const bool mayWrite = sinxronize_read(t, "write");
    // The window may have been destroyed during the wait, and then no member may be touched,
    // clearing_ included. The table itself is held by the local pointer.
    if (!alive) return;
    clearing_ = false;
    // The dataset is tested a second time because it could have gone during the wait.
    if (!mayWrite || !t->has_dataset()) return;
    try {
        // The lock belongs to the try block: when EmptyDataSet throws, it is released before the
        // error is logged.
        T_CS_Guard hold(t->tableLock);
        t->EmptyDataSet();
    } catch (const std::exception& e) {
        LogException("Tfor_DB_view.N_clearClick", e, true);
    }
}

void Tfor_DB_view::N_servicesClick() {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    // The shared pointer keeps this list alive while its lines are written.
    const std::shared_ptr<const TServiceList> services = store->Services();
    // With neither groups nor services the details already on screen are left alone.
    if (services->servis.empty() && services->wservis.empty()) return;
    std::vector<std::string> lines{"СПИСОК СЕРВИСНЫХ ГРУПП"};
    for (const Td_wservis_desc& group : services->wservis) lines.push_back(group.wservis + "   server=" + group.tip);
    lines.push_back("СПИСОК СЕРВИСОВ");
    for (const Td_servis_desc& service : services->servis)
        lines.push_back(service.tip + "  " + service.wservis + " servis=" + service.servis);
    FillList(lb_Detail, lines);
}

void ShowDBView() {
    // The one viewer, while it lives; closing it keeps it for the next showing.
    static QPointer<Tfor_DB_view> viewer;
    ShowViewer(viewer, true);
}
