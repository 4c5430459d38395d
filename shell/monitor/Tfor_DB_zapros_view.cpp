/*
 * Calls server procedures by hand and shows the answers, whether returned by the call itself or
 * taken later from a pending request. Both ways hand ownership to ShowAnswer, which keeps the
 * answer in answer_ and binds it to source_, the one data source of the grid and the memo;
 * CloseAnswer undoes this before another answer takes its place. Procedures are found through
 * procs_ by list row, while a pending request is found by the number at the start of its line. The
 * store's requests are read under the store's lock, and asking_ bars a second call while one
 * waits.
 */
#include "shell/monitor/Tfor_DB_zapros_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "foundation/IntText.h"
#include "foundation/mxDateText.h"
#include "net/tuz_shared.h"
#include "session/store/d_table1.h"
#include "shell/monitor/Tfor_DB_view.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/ScreenForms.h"
#include "ui/grid/DBGrid.h"

namespace {

QString Qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the controls and connections; the lists are filled at the first showing. The grid and the
// memo are tied to source_ here once, and answers are later swapped behind it.
Tfor_DB_zapros_view::Tfor_DB_zapros_view(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("for_DB_zapros_view");
    RegisterScreenForm(this);
    setWindowTitle("for_DB_zapros_view");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* paramsCaption = new QLabel("Параметры", this);
    top->addWidget(paramsCaption);
    cb_Params = new QComboBox(this);
    cb_Params->setObjectName("cb_Params");
    cb_Params->setEditable(true);
    // The combo box adds nothing by itself when Return is pressed; cb_ParamsExit decides which
    // texts are kept.
    cb_Params->setInsertPolicy(QComboBox::NoInsert);
    cb_Params->setMinimumContentsLength(30);
    paramsCaption->setBuddy(cb_Params);
    top->addWidget(cb_Params, 1);
    auto* waitCaption = new QLabel("Время ожидания", this);
    top->addWidget(waitCaption);
    ed_Wait = new QLineEdit("0", this);
    ed_Wait->setObjectName("ed_Wait");
    ed_Wait->setMaximumWidth(fontMetrics().horizontalAdvance("0000000") + fontMetrics().height());
    waitCaption->setBuddy(ed_Wait);
    top->addWidget(ed_Wait);
    ch_Sync = new QCheckBox("Синхронный запрос", this);
    ch_Sync->setObjectName("ch_Sync");
    top->addWidget(ch_Sync);
    bt_Zapros = new QPushButton("З&апрос", this);
    bt_Zapros->setObjectName("bt_Zapros");
    top->addWidget(bt_Zapros);
    lb_Result = new QLabel(this);
    lb_Result->setObjectName("lb_Result");
    // Room for a long negative number, so that the bar does not shift when a result appears.
    lb_Result->setMinimumWidth(fontMetrics().horizontalAdvance("-2000000000"));
    top->addWidget(lb_Result);
    bt_Exit = new QPushButton("В&ыход", this);
    bt_Exit->setObjectName("bt_Exit");
    top->addWidget(bt_Exit);
    layout->addLayout(top);

    auto* rows = new QSplitter(Qt::Vertical, this);
    rows->setObjectName("Splitter2");
    auto* lists = new QSplitter(Qt::Horizontal, rows);
    lists->setObjectName("Splitter1");
    auto* left = new QWidget(lists);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    lb_Procs = new QListWidget(left);
    lb_Procs->setObjectName("lb_Procs");
    leftLayout->addWidget(lb_Procs, 2);
    auto* zaprosBar = new QHBoxLayout;
    bt_Refresh = new QToolButton(left);
    bt_Refresh->setObjectName("bt_Refresh");
    bt_Refresh->setText("↻");
    bt_Refresh->setToolTip("Освежить данные");
    zaprosBar->addWidget(bt_Refresh);
    bt_Show = new QPushButton("&Показать", left);
    bt_Show->setObjectName("bt_Show");
    zaprosBar->addWidget(bt_Show);
    zaprosBar->addStretch(1);
    leftLayout->addLayout(zaprosBar);
    lb_Zapros = new QListWidget(left);
    lb_Zapros->setObjectName("lb_Zapros");
    leftLayout->addWidget(lb_Zapros, 1);
    lb_Detail = new QListWidget(lists);
    lb_Detail->setObjectName("lb_Detail");
    lists->setStretchFactor(0, 2);
    lists->setStretchFactor(1, 3);

    auto* bottom = new QWidget(rows);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto* answerBar = new QHBoxLayout;
    lb_Answer = new QLabel(bottom);
    lb_Answer->setObjectName("lb_Answer");
    lb_Answer->setToolTip("Обновить очередь исполняемых запросов");
    lb_Answer->setWordWrap(true);
    answerBar->addWidget(lb_Answer, 1);
    bt_Close = new QPushButton("&Закрыть", bottom);
    bt_Close->setObjectName("bt_Close");
    answerBar->addWidget(bt_Close);
    bottomLayout->addLayout(answerBar);
    auto* answerRows = new QSplitter(Qt::Vertical, bottom);
    DBGrid1 = new TDBGrid(answerRows);
    DBGrid1->setObjectName("DBGrid1");
    // Takes editing out of the default options and makes sure of titles and the row indicator.
    // Together with the edit triggers turned off below, the answer's rows can be read but not
    // changed.
    DBGrid1->SetOptions((kDefaultDBGridOptions & ~dgEditing) | dgTitles | dgIndicator);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->SetDataSource(&source_);
    DBMemo1 = new TDBMemo(answerRows);
    DBMemo1->setObjectName("DBMemo1");
    DBMemo1->setReadOnly(true);
    // The memo has no field yet: ShowAnswer names one when the answer has it.
    DBMemo1->SetDataSource(&source_);
    answerRows->setStretchFactor(0, 3);
    answerRows->setStretchFactor(1, 1);
    bottomLayout->addWidget(answerRows, 1);
    rows->setStretchFactor(0, 1);
    rows->setStretchFactor(1, 1);
    layout->addWidget(rows, 1);

    connect(bt_Refresh, &QToolButton::clicked, this, &Tfor_DB_zapros_view::bt_RefreshClick);
    connect(bt_Show, &QPushButton::clicked, this, &Tfor_DB_zapros_view::bt_ShowClick);
    connect(bt_Zapros, &QPushButton::clicked, this, &Tfor_DB_zapros_view::bt_ZaprosClick);
    connect(bt_Close, &QPushButton::clicked, this, &Tfor_DB_zapros_view::bt_CloseClick);
    connect(bt_Exit, &QPushButton::clicked, this, &Tfor_DB_zapros_view::bt_ExitClick);
    connect(lb_Procs, &QListWidget::currentRowChanged, this, &Tfor_DB_zapros_view::lb_ProcsClick);
    connect(lb_Zapros, &QListWidget::currentRowChanged, this, &Tfor_DB_zapros_view::lb_ZaprosClick);
    // QComboBox has no signal for losing the focus, so the window watches its events for that.
    cb_Params->installEventFilter(this);

    const int line = fontMetrics().height();
    resize(line * 70, line * 44);
}

// The members are destroyed before QWidget's destructor deletes the child controls. The answer is
// therefore unbound here, while the grid, the memo and the source all still exist.
Tfor_DB_zapros_view::~Tfor_DB_zapros_view() { CloseAnswer(); }

void Tfor_DB_zapros_view::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A restore by the window system is spontaneous and must not run FormShow, which would close
    // the answer on screen.
    if (!event->spontaneous()) FormShow();
}

// Drops the lists but not the answer: closed from the title bar, the window holds it until the
// next FormShow, whereas bt_ExitClick frees it first.
void Tfor_DB_zapros_view::closeEvent(QCloseEvent* event) {
    FreeItems();
    event->accept();
}

bool Tfor_DB_zapros_view::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cb_Params && event->type() == QEvent::FocusOut) cb_ParamsExit();
    // The event is passed on after the text is noted, so the combo box still handles its own loss
    // of focus.
    return QWidget::eventFilter(watched, event);
}

void Tfor_DB_zapros_view::FreeItems() {
    ClearTableListBox(lb_Procs);
    ClearTableListBox(lb_Zapros);
    procs_.clear();
}

// Each new showing starts without an answer and with both lists read afresh. Without a store both
// stay empty.
void Tfor_DB_zapros_view::FormShow() {
    FreeItems();
    lb_Detail->clear();
    CloseAnswer();
    if (Ttuz_database_xran* store = tuz_database_xran()) store->fill_table_list(procs_, true, 1);
    FillTableListBox(lb_Procs, procs_);
    bt_RefreshClick();
}

// Signals are off during the refill, so lb_ZaprosClick does not run for rows that come and go. The
// details shown before are kept.
void Tfor_DB_zapros_view::bt_RefreshClick() {
    lb_Zapros->blockSignals(true);
    lb_Zapros->clear();
    if (Ttuz_database_xran* store = tuz_database_xran()) {
        // Held for the whole walk through the requests, including the reading of their fields.
        T_CS_Guard hold(store->lock);
        for (const std::shared_ptr<Td_zapros_description>& z : store->Zaproses())
            if (z) lb_Zapros->addItem(Qs(std::to_string(z->nomer) + "; " + z->wservis + "/" + z->tableName));
    }
    lb_Zapros->blockSignals(false);
}

// The row is checked against procs_ before use: -1 stands for no selection. The table is looked up
// anew, since the store may no longer have it, and the details are cleared before that.
void Tfor_DB_zapros_view::lb_ProcsClick() {
    lb_Detail->clear();
    const int row = lb_Procs->currentRow();
    if (row < 0 || row >= static_cast<int>(procs_.size())) return;
    const Td_short_table_description& line = procs_[static_cast<std::size_t>(row)].table;
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(line.name, line.wservis) : nullptr;
    if (!t) {
        tuz_info_box("", "Не найден сервис " + line.wservis + "/" + line.name);
        return;
    }
    for (const std::string& text : TableDetailLines(*t)) lb_Detail->addItem(Qs(text));
}

// Depends on the line format written by bt_RefreshClick, where the number comes first and a
// semicolon follows. For "17; a/b" the semicolon is at position 2, so "17" is cut out and nomer
// becomes 17. A text that is no number gives 0 and still returns true; with no current line nomer
// is left as it was.
bool Tfor_DB_zapros_view::SelectedZapros(std::int32_t& nomer) const {
    const QListWidgetItem* item = lb_Zapros->currentItem();
    if (!item) return false;
    const std::string text = item->text().toStdString();
    nomer = StrToIntDef(text.substr(0, text.find(';')), 0);
    return true;
}

// The list may be older than the store, so a request that has gone since the last refresh is
// reported as not found.
void Tfor_DB_zapros_view::lb_ZaprosClick() {
    std::int32_t nomer = 0;
    if (!SelectedZapros(nomer)) return;
    lb_Detail->clear();
    const std::string number = std::to_string(nomer);
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    std::vector<std::string> lines;
    {
        // The lines are composed under the lock and written to the list after it is released, so
        // the store is not held up by the controls.
        T_CS_Guard hold(store->lock);
        if (const std::shared_ptr<Td_zapros_description> z = store->find_zapros(nomer, false)) {
            lines = {"Запрос N " + number + " status=" + std::string(1, static_cast<char>(z->state)),
                     "param=" + z->param, "dat  =" + DateTimeToText(false, z->sentAt),
                     std::string("синхронность: ") + (z->waited ? "True" : "False")};
        } else {
            lines = {"Запрос N " + number + " не найден"};
        }
    }
    for (const std::string& text : lines) lb_Detail->addItem(Qs(text));
    lb_Detail->setCurrentRow(0);
}

// The old answer is closed first, even when no request is selected or the chosen one has no result
// yet.
void Tfor_DB_zapros_view::bt_ShowClick() {
    CloseAnswer();
    std::int32_t nomer = 0;
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store || !SelectedZapros(nomer)) return;
    std::string label = "Запрос N " + std::to_string(nomer);
    {
        // The description is read before the result is taken. If the request is not found, the
        // label keeps its number alone.
        T_CS_Guard hold(store->lock);
        if (const std::shared_ptr<Td_zapros_description> z = store->find_zapros(nomer, false))
            label += " " + z->wservis + "/" + z->tableName + " param=" + z->param;
    }
    std::unique_ptr<TClientDataSet> answer;
    // Called after the lock above is released. An answer still empty afterwards means there is
    // nothing to show.
    store->take_zapros_result(nomer, answer);
    if (answer) ShowAnswer(std::move(answer), label);
}

// The table, the parameters and the waiting time are all read before the call, since the controls
// can change while it waits.
void Tfor_DB_zapros_view::bt_ZaprosClick() {
    if (asking_) return;
    lb_Result->clear();
    const int row = lb_Procs->currentRow();
    if (row < 0 || row >= static_cast<int>(procs_.size())) return;
    // A copy, not a reference as in lb_ProcsClick: closing or showing the window during the wait
    // clears procs_, and the name is needed afterwards for the label.
    const Td_short_table_description line = procs_[static_cast<std::size_t>(row)].table;
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(line.name, line.wservis) : nullptr;
    if (!t) {
        tuz_info_box("", "Не найден сервис" + line.wservis + "/" + line.name);
        return;
    }
    // A negative or unreadable time is the request routine's default wait.
    const std::int32_t wait = std::max(StrToIntDef(ed_Wait->text().trimmed().toStdString(), 0), 0);
    const std::string params = cb_Params->currentText().toStdString();
    const bool synchronous = ch_Sync->isChecked();
    std::unique_ptr<TClientDataSet> answer;
    const QPointer<Tfor_DB_zapros_view> alive(this);
    // Set before the call, whose wait lets the button be pressed again.
    asking_ = true;
    // -1 asks without waiting, whatever ed_Wait holds. With the box ticked, "30" passes 30, while
    // "-5" and "abc" both pass 0.
    const std::int32_t result = d_server_zapros_get(synchronous ? wait : -1, t, params, answer);
    // If the window was destroyed during the wait, its members are gone; the local answer is freed
    // on return.
    if (!alive) return;
    asking_ = false;
    // When no answer came, the one already on screen stays; the result number is written in either
    // case.
    if (answer) ShowAnswer(std::move(answer), line.wservis + "/" + line.name + " param=" + params);
    lb_Result->setText(QString::number(result));
}

// Keeps a parameter text for choosing again, once. Blank texts are left out, but others are stored
// with their spaces, so "a" and " a" become two entries.
void Tfor_DB_zapros_view::cb_ParamsExit() {
    const QString text = cb_Params->currentText();
    if (!text.trimmed().isEmpty() && cb_Params->findText(text, Qt::MatchExactly) < 0) cb_Params->addItem(text);
}

// The answer must not be null, as its fields are searched at once. The previous one is closed
// first, because the assignment to answer_ destroys it and source_ must no longer point to it by
// then.
void Tfor_DB_zapros_view::ShowAnswer(std::unique_ptr<TClientDataSet> answer, const std::string& label) {
    CloseAnswer();
    answer_ = std::move(answer);
    lb_Answer->setText(Qs(label));
    source_.SetDataSet(answer_.get());
    // Without an "error" field the memo stays empty, since CloseAnswer has taken its field away.
    if (answer_->FindField("error")) DBMemo1->SetDataField("error");
}

// Goes from the controls inward: the memo's field, the source's dataset, then the dataset itself.
// Freeing the answer first would leave source_ pointing to a destroyed object. It may be called
// with no answer held.
void Tfor_DB_zapros_view::CloseAnswer() {
    lb_Answer->clear();
    DBMemo1->SetDataField("");
    source_.SetDataSet(nullptr);
    if (answer_) answer_->Close();
    answer_.reset();
}

void Tfor_DB_zapros_view::bt_CloseClick() { CloseAnswer(); }

void Tfor_DB_zapros_view::bt_ExitClick() {
    CloseAnswer();
    close();
}

void ShowDBZaprosView() {
    // The one viewer, while it lives; closing it keeps it for the next showing.
    static QPointer<Tfor_DB_zapros_view> viewer;
    ShowViewer(viewer, true);
}
