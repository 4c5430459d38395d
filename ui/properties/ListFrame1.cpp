/*
 * Shows one stored table as a filtered, read-only grid under a tool bar. PostCreateForm borrows a
 * clone cursor of the table into clidsCL1, and the rows travel from there through DataSource1 to
 * the grid and the navigator. While filtering is on, the filter callback judges rows by the
 * selection the owning list window keeps, and remembers its own-list answers in ownShares_. Code
 * that makes the filter run anew must empty that cache first, as the refresh and the options
 * dialog do. The clone is held until it is replaced or the frame is destroyed.
 */
#include "ui/properties/ListFrame1.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "foundation/mxDataset.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/properties/ListOptionsDialogs.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

// The lists whose records the selection filters.
bool FiltersRecords(const std::string& listClass) {
    // The client list is not among these, so the filter callback passes its rows without reading
    // their session and share fields.
    return listClass == "Tfor_ShareList" || listClass == "Tfor_ZavList" || listClass == "Tfor_SdelsList";
}

}  // namespace

// Builds the actions first, because the tool bars and the record count button take them as
// arguments. The filter and the cell drawing are hooked up before DataSource1 joins clidsCL1 to
// the grid, so both are in place when the first rows arrive.
Tframe_List_1::Tframe_List_1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frame_List_1"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const auto makeAction = [this](const char* name, const char* text, const char* hint,
                                   std::initializer_list<QKeySequence> keys) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setObjectName(QString::fromUtf8(name));
        // With no hint the tool tip is left alone, and Qt then shows the action's own text.
        if (*hint) action->setToolTip(QString::fromUtf8(hint));
        action->setShortcuts(QList<QKeySequence>(keys));
        // The shortcuts work only while the focus is in this frame or one of its children, so two
        // open lists do not compete for F5 or Escape. This context needs the action added to the
        // widget, which addAction does below.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    RecNumber = makeAction("RecNumber", "колич.\nзаписей", "Количество записей", {QKeySequence(Qt::CTRL | Qt::Key_N)});
    HardRefreshOld = makeAction("HardRefreshOld", "Обновить", "", {QKeySequence(Qt::CTRL | Qt::Key_R)});
    HardRefresh = makeAction("HardRefresh", "Обновить", "Обновить список", {QKeySequence(Qt::Key_F5)});
    DetailedView =
        makeAction("DetailedView", "Верхняя панель", "Вкл/Выкл верхнюю панель", {QKeySequence(Qt::CTRL | Qt::Key_U)});
    DetailedView->setCheckable(true);
    DetailedView->setChecked(true);
    ListOptions = makeAction("ListOptions", "Отбор...", "Организация списка", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    CloseFormAct = makeAction("CloseFormAct", "Закрыть", "Закрыть окно",
                              {QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    Empty = makeAction("Empty", "Empty", "", {});

    cbMain = new TCoolBar(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));
    auto* Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panelRow = new QHBoxLayout(Panel1);
    panelRow->setContentsMargins(0, 0, 0, 0);
    auto* ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    DBNavigator1 = new TmxDBNavigator(ToolBar1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    DBNavigator1->SetDataSource(&DataSource1);
    ToolBar1->addWidget(DBNavigator1);
    RecordsNumb = new QToolButton(ToolBar1);
    RecordsNumb->setObjectName(QStringLiteral("RecordsNumb"));
    // The button copies its text from the action. RecNumberExecute later writes the count on the
    // button alone, so a change to the action itself would bring the caption back.
    RecordsNumb->setDefaultAction(RecNumber);
    RecordsNumb->setAutoRaise(true);
    RecordsNumb->setStyleSheet(QStringLiteral("color: #0000FF"));
    ToolBar1->addWidget(RecordsNumb);
    ToolBar1->addAction(HardRefresh);
    panelRow->addWidget(ToolBar1, 1);
    auto* ToolBar2 = new QToolBar(Panel1);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    for (auto [action, name] : {std::pair{DetailedView, "tbtnDetailedView"}, std::pair{ListOptions, "tbtnOptions"},
                                std::pair{CloseFormAct, "tbtnExit"}}) {
        ToolBar2->addAction(action);
        // widgetForAction finds a button only after the action has been added to this bar, so the
        // order of the two calls matters.
        ToolBar2->widgetForAction(action)->setObjectName(QString::fromUtf8(name));
    }
    ToolBar2->widgetForAction(DetailedView)->setToolTip(QStringLiteral("Выкл верхнюю панель"));
    panelRow->addWidget(ToolBar2);
    cbMain->AddBand(Panel1);
    column->addWidget(cbMain);

    auto* pnGrid = new QWidget(this);
    pnGrid->setObjectName(QStringLiteral("pnGrid"));
    auto* gridBox = new QVBoxLayout(pnGrid);
    gridBox->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new TDBGrid(pnGrid);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridBox->addWidget(DBGrid1);
    column->addWidget(pnGrid, 1);

    clidsCL1.SetOnFilterRecord([this](TClientDataSet& ds) { return clidsCL1FilterRecord(ds); });
    DBGrid1->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* column,
                                       TGridDrawState state) { DBGrid1DrawColumnCell(rect, dataCol, column, state); };
    DataSource1.SetDataSet(&clidsCL1);
    DBGrid1->SetDataSource(&DataSource1);

    connect(RecNumber, &QAction::triggered, this, &Tframe_List_1::RecNumberExecute);
    // Ctrl+R runs the same refresh as F5; only the F5 action has a button on the bar.
    connect(HardRefreshOld, &QAction::triggered, this, &Tframe_List_1::HardRefreshExecute);
    connect(HardRefresh, &QAction::triggered, this, &Tframe_List_1::HardRefreshExecute);
    connect(DetailedView, &QAction::triggered, this, &Tframe_List_1::DetailedViewExecute);
    connect(ListOptions, &QAction::triggered, this, &Tframe_List_1::ListOptionsExecute);
    connect(CloseFormAct, &QAction::triggered, this, &Tframe_List_1::CloseFormActExecute);
}

// The grid and the navigator are child widgets, which QWidget's destructor deletes after the
// members DataSource1 and clidsCL1 are gone. They are unhooked here so that they don't hold a
// pointer to a dead data source. The clone is released last, when nothing displays it any more.
Tframe_List_1::~Tframe_List_1() {
    DBGrid1->SetDataSource(nullptr);
    DBNavigator1->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
    ReleaseClone();
}

void Tframe_List_1::ReleaseClone() {
    if (!cloneHeld_) return;
    // Cleared before the lookup, so a second call does nothing even when the store or the table
    // could not be found.
    cloneHeld_ = false;
    Ttuz_database_xran* store = tuz_database_xran();
    if (std::shared_ptr<Td_table_description> t = store ? store->find_table(table_, torgSystem_) : nullptr)
        t->clone_cursor_free(&clidsCL1);
}

// Without a store nothing changes. Otherwise the frame notes the names, takes the clone and
// rebuilds the index list; an exception on the way is logged and passed on to the caller.
void Tframe_List_1::PostCreateForm(const std::string& instance, const std::string& table,
                                   const std::string& torgSystem) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    try {
        instance_ = instance;
        table_ = table;
        torgSystem_ = torgSystem;
        std::string servis = torgSystem;
        if (std::shared_ptr<Td_table_description> t = store->find_table(table, torgSystem)) {
            // The index lookup uses the service named by the table's description; the trading
            // system's name serves only when the table is not found.
            servis = t->servis;
            ReleaseClone();
            ownShares_.clear();
            cloneHeld_ = t->clone_cursor_get(&clidsCL1);
            if (cloneHeld_) {
                clidsCL1.SetOnFilterRecord([this](TClientDataSet& ds) { return clidsCL1FilterRecord(ds); });
                clidsCL1.SetFiltered(true);
                // Called after filtering is switched on, so that the cursor starts on the first
                // record that passes.
                clidsCL1.First();
            }
        }
        indexList_.clear();
        if (std::unique_ptr<TClientDataSet> indexes = store->get_table_component('i', servis, table)) {
            // A record with name "Date" and kod "3" becomes "Date [3]". The position in this list
            // is what the options frame shows and returns as the sort order, so the order of the
            // records matters.
            for (indexes->First(); !indexes->Eof(); indexes->Next())
                indexList_.push_back(indexes->FieldByName("name").AsString() + " [" +
                                     indexes->FieldByName("kod").AsString() + "]");
            indexes->Close();
        }
    } catch (const std::exception& e) {
        LogException("ListFrame1.Tframe_List_1.PostCreateForm(II)", e, true);
        throw;
    }
}

// The interface is not a QWidget, so each parent is cross-cast to it with dynamic_cast. The walk
// is repeated on every call and therefore follows a change of parent.
TListFrameOwner* Tframe_List_1::Owner() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* owner = dynamic_cast<TListFrameOwner*>(w)) return owner;
    return nullptr;
}

// Answers true for a record to be shown. Mode 0 passes everything, mode 2 compares with the
// selected instrument, and other modes ask the data module whether the instrument is the user's
// own. A record with "*" in both session and share passes in every mode.
bool Tframe_List_1::clidsCL1FilterRecord(TClientDataSet& ds) {
    TListFrameOwner* owner = Owner();
    if (!owner || !FiltersRecords(owner->ListClassName())) return true;
    const TListSelection& sel = owner->ListSelection();
    if (sel.mode == 0) return true;
    const std::string session = ds.FieldByName("session").AsString();
    const std::string share = ds.FieldByName("share").AsString();
    if (session == "*" && share == "*") return true;
    const TTorgChar letter = torg_first_char(session);
    // Only the first character of the session is compared, but the whole share. With an empty
    // selected session no record passes here.
    if (sel.mode == 2) return !sel.session.empty() && letter == torg_first_char(sel.session) && share == sel.share;
    // try_emplace inserts false and reports whether the key is new, so the data module is asked
    // once per instrument: 500 rows of 4 instruments cost 4 questions. Without a data module the
    // answer stays false.
    const auto [known, added] = ownShares_.try_emplace({letter, share}, false);
    if (added) {
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        known->second = module && module->IsOwnListShare(letter, share);
    }
    return known->second;
}

void Tframe_List_1::DBGrid1DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    // The cell is painted first, since it would otherwise cover the focus frame.
    DBGrid1->DefaultDrawColumnCell(rect, dataCol, column, state);
    if (!(state & gdSelected) || !DBGrid1->Canvas()) return;
    QStyleOptionFocusRect focus;
    focus.initFrom(DBGrid1);
    // One pixel in on each side: a cell of 100 by 20 gets a frame of 98 by 18, clear of the grid
    // lines.
    focus.rect = rect.adjusted(1, 1, -1, -1);
    DBGrid1->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, DBGrid1->Canvas(), DBGrid1);
}

void Tframe_List_1::RecNumberExecute() {
    RecordsNumb->setText(QString::number(clidsCL1.Active() ? clidsCL1.RecordCount() : 0));
}

// Switches the filter off and back to its former state, so a list that was unfiltered stays so.
// The saved state brackets the switching, and the count is written last, from the refreshed rows.
void Tframe_List_1::HardRefreshExecute() {
    ownShares_.clear();
    if (clidsCL1.Active()) {
        TDataSetSavedState state;
        BeginDataSetUpdate(&clidsCL1, state);
        const bool filtered = clidsCL1.Filtered();
        clidsCL1.SetFiltered(false);
        clidsCL1.SetFiltered(filtered);
        EndDataSetUpdate(&clidsCL1, state, true);
    }
    RecNumberExecute();
}

void Tframe_List_1::SetDetailedView(bool visible) {
    cbMain->setVisible(visible);
    // setChecked does not emit triggered, so this does not call DetailedViewExecute again.
    DetailedView->setChecked(visible);
}

// isHidden tells only whether the bar itself was hidden. isVisible would also be false while the
// window is not yet shown, and the first switch would then go the wrong way.
bool Tframe_List_1::GetDetailedView() const { return !cbMain->isHidden(); }

void Tframe_List_1::DetailedViewExecute() { SetDetailedView(!GetDetailedView()); }

// The dialog writes the selection into the owner before exec returns, so here the filter only has
// to be run again. An unknown list class, or an owner that makes no dialog, ends the call with
// optionsAccepted_ unchanged.
void Tframe_List_1::ListOptionsExecute() {
    TListFrameOwner* owner = Owner();
    if (!owner) return;
    const std::string listClass = owner->ListClassName();
    std::unique_ptr<QDialog> dialog;
    if (listClass == "Tfor_SdelsList")
        dialog = std::make_unique<Tfor_SdelListOptions>(*owner, *this);
    else if (listClass == "Tfor_ClientsList")
        dialog = std::make_unique<Tfor_ClientsListOptions>(*owner, *this);
    else if (listClass == "Tfor_ShareList" || listClass == "Tfor_ZavList")
        dialog.reset(owner->MakeListOptionsDialog());
    if (!dialog) return;
    const QRect parent = owner->ListWindow()->frameGeometry();
    dialog->adjustSize();
    // The dialog is sized first because its width sets its left edge. With the window's right edge
    // at 999 and a dialog 400 wide, x is 999 - 84 - 400 = 515.
    dialog->move(parent.right() - 84 - dialog->frameGeometry().width(), parent.top() + 43);
    optionsAccepted_ = dialog->exec() == TframeListOptions::kApply;
    dialog.reset();
    if (optionsAccepted_ && clidsCL1.Active()) {
        ownShares_.clear();
        clidsCL1.SetFiltered(false);
        // Filtering is left on whatever it was before, unlike in HardRefreshExecute, since the
        // user has just applied a selection.
        clidsCL1.SetFiltered(true);
    }
}

// Closes the dataset and has the registry forget the list window, or the top-level window when
// there is no owner. The clone itself stays held until the destructor releases it.
void Tframe_List_1::CloseFormActExecute() {
    clidsCL1.Close();
    TListFrameOwner* owner = Owner();
    if (Ttuz_msg_storage* registry = tuz_msg_storage()) registry->forget_window(owner ? owner->ListWindow() : window());
}

void Tframe_List_1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar is coloured on the first resize only; the counter makes later ones skip it.
    if (resizes_++ == 0) SetBarsColor(cbMain, 0xFFFFFF, true);
}
