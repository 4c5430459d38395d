/*
 * Shows a snapshot of the context cache in a sortable grid. Refresh copies each slot into a new
 * in-memory dataset and hands it to source_, which the grid reads; sorting and searching then work
 * on that copy. Double click and Send go back to the live cache, using the row's "N" to find the
 * slot. The sort number in sort_ ties together the menu marks, the dataset's index and the field
 * that Search looks in. One form at a time is tracked through OpenForm.
 */
#include "shell/monitor/TCryptoContextsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSafety.h"
#include "foundation/mxStrings.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldTable.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "ui/grid/DBGrid.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// One sort: its menu caption and the field it orders by. A row's place in the table below fixes
// its sort number, so reordering the rows changes what SetSort's numbers mean.
struct TSortChoice {
    const char* caption;
    const char* field;
};
// By sort number, from 1.
constexpr std::array<TSortChoice, 8> kSorts{{
    {"Сортировка по номерам", "N"},
    {"Сортировка по именам", "users_name"},
    {"Сортировка по IP", "IP"},
    {"Сортировка по датам", "dat_create"},
    {"Сортировка по хостам", "HOST"},
    {"Сортировка по логинам", "login"},
    {"Сортировка по состояниям", "status"},
    {"Сортировка по версиям", "version"},
}};

// Sort 3 reads kSorts[2] and gives "ix_IP". The number is not checked here; it must be 1 to 8,
// which SetSort ensures for sort_.
std::string IndexName(int choice) { return std::string("ix_") + kSorts[static_cast<std::size_t>(choice - 1)].field; }

// Returns an open, empty dataset with one index for each sort. Fields and indexes are defined
// first, because CreateDataSet builds the dataset from those definitions.
std::unique_ptr<TClientDataSet> NewDataSet() {
    auto ds = std::make_unique<TClientDataSet>();
    static constexpr TFieldRow kFields[] = {
        {"N", ftInteger},
        {"tip", ftString, 1},
        {"login", ftString, 30},
        {"users_name", ftString, 30},
        {"grp", ftString, 50},
        {"server", ftString, 30},
        {"appserver", ftString, 30},
        {"thread_n", ftInteger},
        {"thread_a", ftInteger},
        {"status", ftString, 1},
        {"au_current", ftBoolean},
        {"au_remoute", ftBoolean},
        {"au", ftBoolean},
        {"dat_create", ftDateTime},
        {"dat_del", ftDateTime},
        {"ReportState", ftBoolean},
        {"IP", ftString, 20},
        {"HOST", ftString, 30},
        {"version", ftString, 40},
        {"ser_thread_n", ftInteger},
        {"ser_thread_a", ftInteger},
        {"upser_thread_n", ftInteger},
        {"upser_thread_a", ftInteger},
    };
    AddFields(ds->FieldDefs(), kFields);
    // The bound must match the size of kSorts. An index missing here would leave SetIndexName
    // asking for a name that was not defined.
    for (int choice = 1; choice <= 8; ++choice)
        ds->IndexDefs().Add(IndexName(choice), kSorts[static_cast<std::size_t>(choice - 1)].field);
    ds->CreateDataSet();
    return ds;
}

// Copies one slot into a new row. Slots count from 0 and "N" from 1, so slot 0 becomes row number
// 1, and ShowServerList and Send subtract 1 to get back. An "N" of 0 or less therefore names no
// slot.
void AppendItem(TClientDataSet& ds, std::int32_t slot, Ttautorize_work_cesh_item& item) {
    ds.Append();
    ds.FieldByName("N").SetAsInteger(slot + 1);
    ds.FieldByName("tip").SetAsString(std::string(1, item.tip));
    ds.FieldByName("login").SetAsString(item.login);
    ds.FieldByName("users_name").SetAsString(item.users_name);
    ds.FieldByName("grp").SetAsString(item.grp);
    {
        // The server name is read under the item's own lock. The inner block releases it before
        // the remaining fields are copied, so it is held for this one string.
        MutexLock<T_CRITICAL_SECTION> guard(item.CRIT);
        ds.FieldByName("server").SetAsString(item.server);
    }
    ds.FieldByName("appserver").SetAsString(item.appserver);
    ds.FieldByName("thread_n").SetAsInteger(item.thread_n);
    ds.FieldByName("thread_a").SetAsInteger(item.thread_a);
    // The atomic members are loaded separately, so a row can mix values from slightly different
    // moments if the slot changes during the copy.
    ds.FieldByName("status").SetAsString(std::string(1, item.status.load()));
    ds.FieldByName("au_current").SetAsBoolean(item.au_current.load());
    ds.FieldByName("au_remoute").SetAsBoolean(item.au_remoute.load());
    ds.FieldByName("au").SetAsBoolean(item.au.load());
    ds.FieldByName("dat_create").SetAsDateTime(item.dat_create);
    ds.FieldByName("dat_del").SetAsDateTime(item.dat_del.load());
    ds.FieldByName("ReportState").SetAsBoolean(item.ReportState.load());
    ds.FieldByName("ser_thread_n").SetAsInteger(item.ser_thread_n);
    ds.FieldByName("ser_thread_a").SetAsInteger(item.ser_thread_a);
    ds.FieldByName("upser_thread_n").SetAsInteger(item.upser_thread_n);
    ds.FieldByName("upser_thread_a").SetAsInteger(item.upser_thread_a);
    ds.Post();
}

// QPointer turns null by itself when the form is destroyed, so a deleted form is not handed out.
// It is returned by reference because callers also assign to it.
QPointer<TCryptoContextsForm>& OpenForm() {
    static QPointer<TCryptoContextsForm> form;
    return form;
}

}  // namespace

// Builds the widgets first and connects them at the end. No dataset is made here, so the grid has
// no rows until Refresh runs. Qt::Window keeps the form a separate window even when it has a
// parent.
TCryptoContextsForm::TCryptoContextsForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("CryptoContextsForm");
    setWindowTitle("Криптоконтексты");
    auto* layout = new QVBoxLayout(this);

    auto* menu = new QMenuBar(this);
    menu->setObjectName("MainMenu1");
    QMenu* sorts = menu->addMenu("Сортировка");
    sorts->setObjectName("mi_SortMenu");
    for (int choice = 1; choice <= 8; ++choice) {
        QAction* item = sorts->addAction(kSorts[static_cast<std::size_t>(choice - 1)].caption);
        item->setObjectName(QString("mi_Sort%1").arg(choice));
        item->setCheckable(true);
        // The number is captured by value, as the loop variable is gone by the time the item is
        // clicked.
        connect(item, &QAction::triggered, this, [this, choice] { SetSort(choice); });
        mi_Sort[choice - 1] = item;
    }
    // Kept for the layout's sake: loads and databases of the servers are not shown here.
    mi_Load = menu->addAction("Нагрузка на серверах");
    mi_Load->setObjectName("mi_Load");
    mi_Bases = menu->addAction("Базы данных");
    mi_Bases->setObjectName("mi_Bases");
    layout->setMenuBar(menu);

    auto* top = new QHBoxLayout;
    bt_Refresh = new QToolButton(this);
    bt_Refresh->setObjectName("bt_Refresh");
    bt_Refresh->setText("↻");
    bt_Refresh->setToolTip("Освежить данные");
    top->addWidget(bt_Refresh);
    cb_Info = new QComboBox(this);
    cb_Info->setObjectName("cb_Info");
    cb_Info->addItems(
        {"-------------------------", "Даты изменения", "Права на сервере", "Ключи ЭЦП", "Доступные базы данных"});
    top->addWidget(cb_Info);
    ed_Search = new QLineEdit(this);
    ed_Search->setObjectName("ed_Search");
    ed_Search->setPlaceholderText("Поиск по сортировке");
    ed_Search->setToolTip("Поиск по сортировке");
    top->addWidget(ed_Search, 1);
    bt_Search = new QPushButton("Поиск", this);
    bt_Search->setObjectName("bt_Search");
    top->addWidget(bt_Search);
    bt_Exit = new QPushButton("В&ыход", this);
    bt_Exit->setObjectName("bt_Exit");
    top->addWidget(bt_Exit);
    layout->addLayout(top);

    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(new QLabel("Текст", this));
    cb_Text = new QComboBox(this);
    cb_Text->setObjectName("cb_Text");
    cb_Text->setEditable(true);
    // Pressing Enter does not add to the list; Send maintains it and so can leave out blanks and
    // duplicates.
    cb_Text->setInsertPolicy(QComboBox::NoInsert);
    cb_Text->setEditText("проверка");
    sendRow->addWidget(cb_Text, 1);
    chk_Crypt = new QCheckBox("крипозащита", this);
    chk_Crypt->setObjectName("chk_Crypt");
    sendRow->addWidget(chk_Crypt);
    bt_Send = new QPushButton("Send", this);
    bt_Send->setObjectName("bt_Send");
    sendRow->addWidget(bt_Send);
    layout->addLayout(sendRow);

    auto* middle = new QHBoxLayout;
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    // Editing is taken out of the default options and whole rows are selected, since the grid
    // shows a copy and edits would not reach the cache.
    DBGrid1->SetOptions((kDefaultDBGridOptions & ~dgEditing) | dgRowSelect | dgAlwaysShowSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(DBGrid1, 1);
    pn_Right = new QWidget(this);
    pn_Right->setObjectName("pn_Right");
    auto* right = new QVBoxLayout(pn_Right);
    right->setContentsMargins(0, 0, 0, 0);
    lb_Right1 = new QListWidget(pn_Right);
    lb_Right1->setObjectName("lb_Right1");
    lb_Right2 = new QListWidget(pn_Right);
    lb_Right2->setObjectName("lb_Right2");
    bt_RightExit = new QPushButton("Выход", pn_Right);
    bt_RightExit->setObjectName("bt_RightExit");
    right->addWidget(lb_Right1, 1);
    right->addWidget(lb_Right2, 1);
    right->addWidget(bt_RightExit);
    pn_Right->hide();
    middle->addWidget(pn_Right);
    layout->addLayout(middle, 1);

    lb_Servers = new QLabel(this);
    lb_Servers->setObjectName("lb_Servers");
    lb_Servers->setWordWrap(true);
    lb_Servers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lb_Servers);

    // Items of the pop-up that the terminal does not serve: present, without effect.
    pm_Grid = new QMenu(this);
    pm_Grid->setObjectName("pm_Grid");
    for (const char* caption :
         {"Даты изменеия", "Права на сервере", "Ключи ЭЦП", "Доступные базы данных", "Активизировать отчетную систему"})
        pm_Grid->addAction(caption);

    lb_Right1->clear();
    lb_Right2->clear();
    // The grid is bound once to the form's own source. Refresh then swaps the dataset behind that
    // source and the grid needs no new binding.
    DBGrid1->SetDataSource(&source_);
    // Matches the initial sort_ of 1; the two must be changed together.
    mi_Sort[0]->setChecked(true);

    connect(bt_Refresh, &QToolButton::clicked, this, &TCryptoContextsForm::Refresh);
    connect(bt_Search, &QPushButton::clicked, this, &TCryptoContextsForm::Search);
    connect(ed_Search, &QLineEdit::returnPressed, this, &TCryptoContextsForm::Search);
    connect(bt_Send, &QPushButton::clicked, this, &TCryptoContextsForm::Send);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TCryptoContextsForm::ShowServerList);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pm_Grid->popup(DBGrid1->viewport()->mapToGlobal(at)); });
    connect(bt_RightExit, &QPushButton::clicked, pn_Right, &QWidget::hide);
    connect(bt_Exit, &QPushButton::clicked, this, [this] {
        // deleteLater destroys the form only when control returns to the event loop. Clearing the
        // pointer now makes an opening in the meantime create a new form instead of reviving this
        // one. The comparison leaves the pointer alone if it refers to another form.
        if (OpenForm() == this) OpenForm() = nullptr;
        deleteLater();
    });

    // The size follows the font: a line height of 16 gives a window of 960 by 448.
    const int line = fontMetrics().height();
    resize(line * 60, line * 28);
}

// The dataset is released explicitly because dataSet_ is declared after source_ and would be
// destroyed first, leaving the source pointing at a dead object.
TCryptoContextsForm::~TCryptoContextsForm() {
    if (registered_) UnregActiveForm(this);
    FreeDataSet();
}

// A window can be shown many times. The flag keeps it to one registration and tells the destructor
// whether to undo it; if registering returns null, the next showing tries again.
void TCryptoContextsForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
}

// The source lets go first, so the grid does not read a dataset that is being closed. It also
// works when there is no dataset, as on the first Refresh.
void TCryptoContextsForm::FreeDataSet() {
    source_.SetDataSet(nullptr);
    if (dataSet_) dataSet_->Close();
    dataSet_.reset();
}

// The new dataset is filled, sorted and placed on its first row before the grid sees it. Without a
// cache the result is an empty dataset, not a missing one.
void TCryptoContextsForm::Refresh() {
    FreeDataSet();
    std::unique_ptr<TClientDataSet> ds = NewDataSet();
    if (const Tautorize_work_cesh* cache = autorize_work_cesh())
        cache->for_each_item([&](std::int32_t slot, Ttautorize_work_cesh_item& item) { AppendItem(*ds, slot, item); });
    // sort_ belongs to the form, not to the dataset, so the chosen order survives a refresh.
    ds->SetIndexName(IndexName(sort_));
    ds->First();
    // Every move of the current row takes the last server list away.
    ds->AfterScroll = [this](TClientDataSet&) { lb_Servers->clear(); };
    dataSet_ = std::move(ds);
    // Moving the unique_ptr leaves the dataset at the same address; the source borrows it while
    // dataSet_ keeps ownership.
    source_.SetDataSet(dataSet_.get());
    lb_Servers->clear();
}

// A number outside 1 to 8 changes nothing, which keeps the table lookups by sort_ in range. Before
// the first Refresh the choice is just remembered and applied there.
void TCryptoContextsForm::SetSort(int choice) {
    if (choice < 1 || choice > 8) return;
    // The marks are reset by hand because clicking a checkable item toggles it: choosing the
    // current sort again would otherwise leave it unmarked.
    for (QAction* item : mi_Sort) item->setChecked(false);
    mi_Sort[choice - 1]->setChecked(true);
    sort_ = choice;
    if (dataSet_) dataSet_->SetIndexName(IndexName(choice));
}

// Scans in sort order from the first row on each call, so repeating a search stops at the same
// row. The text may stand anywhere in the field and case matters: sorted by "N" over rows 10, 11
// and 12, "2" stops at 12.
void TCryptoContextsForm::Search() {
    const std::string text = TrimEx(ed_Search->text().toStdString());
    if (text.empty() || !dataSet_ || !dataSet_->Active()) return;
    const std::string field = kSorts[static_cast<std::size_t>(sort_ - 1)].field;
    // The scan moves the current row itself, so the starting place is saved first for the case of
    // no match.
    const TBookmark start = dataSet_->GetBookmark();
    bool found = false;
    // Keeps the grid from following every step. The loop leaves by break, not return, so that
    // EnableControls is reached on both outcomes.
    dataSet_->DisableControls();
    for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next())
        if (dataSet_->FieldByName(field).AsString().find(text) != std::string::npos) {
            found = true;
            break;
        }
    if (!found && dataSet_->BookmarkValid(start)) dataSet_->GotoBookmark(start);
    dataSet_->EnableControls();
    if (!found) WriteLog(1, 1, "не найдена строка " + text);
}

// The row comes from the last Refresh, but the list is read from the cache now, so it may be newer
// than the row beside it.
void TCryptoContextsForm::ShowServerList() {
    if (!dataSet_ || dataSet_->IsEmpty()) return;
    const int n = dataSet_->FieldByName("N").AsInteger();
    const Tautorize_work_cesh* cache = autorize_work_cesh();
    if (n <= 0 || cache == nullptr) return;
    lb_Servers->setText(QString::fromStdString(cache->server_list_text(n - 1)));
}

void TCryptoContextsForm::Send() {
    const QString text = cb_Text->currentText();
    // The text joins the drop-down list before the row is checked, so it is kept even when nothing
    // can be sent. Blank text and exact repeats are not added.
    if (!TrimEx(text.toStdString()).empty() && cb_Text->findText(text, Qt::MatchExactly) < 0)
        cb_Text->insertItem(0, text);
    cb_Text->setEditText(text);
    if (!dataSet_ || dataSet_->IsEmpty()) return;
    const int n = dataSet_->FieldByName("N").AsInteger();
    Tautorize_work_cesh* cache = autorize_work_cesh();
    if (n <= 0 || cache == nullptr) return;
    // A row of type "s" is labelled with its "server" and "-1" for both thread numbers; other rows
    // use "appserver" and their own numbers, so threads 5 and 7 show as "(5-7)". These values
    // serve the label alone: the call below picks the context by slot.
    const bool server = dataSet_->FieldByName("tip").AsString() == "s";
    const std::string target = dataSet_->FieldByName(server ? "server" : "appserver").AsString();
    const std::string threadN = server ? "-1" : dataSet_->FieldByName("thread_n").AsString();
    const std::string threadA = server ? "-1" : dataSet_->FieldByName("thread_a").AsString();
    lb_Servers->setText(
        QString::fromStdString("Отправляем сообщение: " + target + " (" + threadN + "-" + threadA + ")"));
    // The box asks for protection: enciphered under the slot's context; the routine's flag
    // means plain.
    autorize_send_txt1(text.toStdString(), cache->own_name(), n - 1, !chk_Crypt->isChecked());
}

TCryptoContextsForm* CryptoContextsForm() { return OpenForm().data(); }

// Closing the window from its frame merely hides it, so the same form returns with its sort kept.
// After the exit button a new one is made. Refreshing before show means the window appears with
// current rows.
void ShowCryptoContexts() {
    QPointer<TCryptoContextsForm>& form = OpenForm();
    if (!form) form = new TCryptoContextsForm;
    form->Refresh();
    form->show();
    form->raise();
}
