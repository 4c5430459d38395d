/*
 * Shows the trading objects among the data module's instruments, as one standing window or as a
 * modal chooser. Both entry points take the data set from SharesDataSet, open the form on it with
 * the class filter and move to the instrument given. The memos and the check box follow the
 * current row through the table's data source, while the text handler of the lots field decodes
 * the complex lot and shows or hides its panel. The actions learn the current row from
 * CurrentObject.
 */
#include "refdata/share/ShareObjects.h"

#include <QFormLayout>
#include <QMenu>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <stdexcept>

#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/form/ZavForm1.h"
#include "orders/launcher/TradeTableStart.h"
#include "orders/lists/TradeListWindow.h"
#include "refdata/share/ShareList.h"
#include "refdata/share/TableChooser.h"
#include "session/datamodule/DatModTorgCli.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

constexpr const char* kCaption = "Торговые объекты";
constexpr const char* kObjectsFilter = "([sha_klas]='o')";

constexpr std::pair<const char*, const char*> kColumns[] = {
    {"session", "С"}, {"share", "Код объекта"}, {"mnem", "Мнемон."}, {"name", "Наименование"}, {"slot", "Сложный лот"},
};

// The window "NORMAL" while it lives; the window's going clears it.
TTCBaseTableForm* gObjects = nullptr;

// The data module's instruments when trading objects exist and the tables are initialised.
TClientDataSet* SharesDataSet() {
    // Tested first, so that without trading objects the data module is not even asked for.
    if (NoTObjectFlag()) return nullptr;
    TdatmodTorgClient* module = ReferenceDataModule();
    return module ? &module->cdsShares : nullptr;
}

void LocateObject(TTCBaseTableForm* form, const std::string& session, const std::string& share) {
    TClientDataSet* ds = form->TableDataSet();
    // Without a share code the current row stays as it is. The answer of Locate is ignored: an
    // instrument outside the filter is no error here.
    if (!ds || !ds->Active() || share.empty()) return;
    ds->Locate("session;share", {Variant(session), Variant(share)});
}

}  // namespace

void TShareObjectsForm::InitFields() {
    TTCBaseTableForm::InitFields();
    lot_.ClearLots();
}

void TShareObjectsForm::CreateForm() {
    // The base goes first: the steps below work on the inherited P_Edit, ActionList_Table, pmTable
    // and DBGrid.
    TTCBaseTableForm::CreateForm();
    AddTableColumns(*this, kCaption, kColumns);
    CreateEditPanel();
    CreateObjectActions();
    // Outside the chooser a double click opens a new order: this filter sees the click before
    // the table window's own.
    DBGrid->viewport()->installEventFilter(this);
    // The size is counted in the font's units, about 100 characters by 32 lines, so it grows with
    // the font.
    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().height() * 32);
}

void TShareObjectsForm::CreateEditPanel() {
    auto* column = new QVBoxLayout(P_Edit);
    column->setContentsMargins(4, 4, 4, 4);
    auto* fields = new QFormLayout;
    DBM_Descr = new TDBMemo(P_Edit);
    DBM_Descr->setObjectName(QStringLiteral("DBM_Descr"));
    DBM_Descr->SetDataSource(TableDataSource);
    DBM_Descr->SetDataField("c_descr");
    DBM_Descr->setFixedHeight(DBM_Descr->fontMetrics().lineSpacing() * 3 + 10);
    fields->addRow(QStringLiteral("Описание объекта"), DBM_Descr);
    DBC_Slot = new QCheckBox(QStringLiteral("Сложный лот"), P_Edit);
    DBC_Slot->setObjectName(QStringLiteral("DBC_Slot"));
    // Shown, not edited: the box takes no clicks.
    DBC_Slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The mouse attribute does not stop the keyboard: with focus, the space bar could still toggle
    // the box.
    DBC_Slot->setFocusPolicy(Qt::NoFocus);
    slotLink_.SetReadOnly(true);
    slotLink_.SetDataSource(TableDataSource);
    slotLink_.SetFieldName("slot");
    slotLink_.OnDataChange = [this] {
        const TField* f = slotLink_.Field();
        // A missing or null field shows as unchecked, so no state is left over from the row
        // before.
        DBC_Slot->setChecked(f && !f->IsNull() && f->AsBoolean());
    };
    fields->addRow(QString(), DBC_Slot);
    column->addLayout(fields);
    P_lots = new QFrame(P_Edit);
    P_lots->setObjectName(QStringLiteral("P_lots"));
    auto* lots = new QVBoxLayout(P_lots);
    lots->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Структура сложного лота"), P_lots);
    lots->addWidget(title);
    DBM_Lots = new TDBMemo(P_lots);
    DBM_Lots->setObjectName(QStringLiteral("DBM_Lots"));
    DBM_Lots->SetDataSource(TableDataSource);
    DBM_Lots->SetDataField("lots");
    lots->addWidget(DBM_Lots, 1);
    // Hidden until the lots field's text handler has a structure to show.
    P_lots->hide();
    column->addWidget(P_lots, 1);
    EditPanelCY = fontMetrics().height() * 14;
}

void TShareObjectsForm::CreateObjectActions() {
    acZavCreate = MakeAction(ActionList_Table, "acZavCreate", "Создать новую заявку", "Создать новую заявку");
    acTorgCotirsN = MakeAction(ActionList_Table, "acTorgCotirsN", "Котировки - текущие", "Котировки - текущие");
    acZavTList = MakeAction(ActionList_Table, "acZavTList", "Шаблоны заявок", "Шаблоны заявок");
    acZavTList->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F3));
    addAction(acZavTList);
    acAssignOnGetTextEvent = MakeAction(ActionList_Table, "acAssignOnGetTextEvent");
    // The two strings are scratch: CurrentObject is called here for its answer alone.
    acZavCreate->OnUpdate = [this](TAction* a) {
        std::string s, c;
        a->setEnabled(!isModal() && !IsInformMode() && CurrentObject(s, c));
    };
    acTorgCotirsN->OnUpdate = [this](TAction* a) {
        std::string s, c;
        a->setEnabled(CurrentObject(s, c) && CotirAllowed());
    };
    acZavTList->OnUpdate = [](TAction* a) {
        // The order slot may be unset; the action is then disabled, which also keeps the trigger
        // handler below from calling it.
        a->setEnabled(!IsInformMode() && static_cast<bool>(OrderSlots().ShowZavTMain));
    };
    connect(acZavCreate, &QAction::triggered, this, [this] { acZavCreateExecute(); });
    connect(acTorgCotirsN, &QAction::triggered, this, [this] {
        // The state is worked out anew at the trigger, as the row may have changed since the last
        // update.
        acTorgCotirsN->Update();
        std::string s, c;
        if (acTorgCotirsN->isEnabled() && CurrentObject(s, c))
            ShowShareCotirs(kCurrentQuotesKind, torg_first_char(s), c);
    });
    connect(acZavTList, &QAction::triggered, this, [this] {
        acZavTList->Update();
        if (acZavTList->isEnabled()) OrderSlots().ShowZavTMain();
    });
    connect(acAssignOnGetTextEvent, &QAction::triggered, this, [this] { acAssignOnGetTextEventExecute(); });
    // Triggering the inherited action also puts on the lots handler, so the two sets of field
    // events are assigned together.
    connect(acAssignFieldEvents, &QAction::triggered, acAssignOnGetTextEvent, &QAction::trigger);
    // Each action goes in before the one that is first at that moment, so the menu shows them in
    // reverse: acZavTList, acTorgCotirsN, acZavCreate, then the former entries.
    for (QAction* a :
         {static_cast<QAction*>(acZavCreate), static_cast<QAction*>(acTorgCotirsN), static_cast<QAction*>(acZavTList)})
        pmTable->insertAction(pmTable->actions().value(0), a);
}

// Clears both outputs before any test, so the caller's former values are lost even when the answer
// is false. An instrument needs both parts: a row with a session and no share code answers false.
bool TShareObjectsForm::CurrentObject(std::string& session, std::string& share) {
    session.clear();
    share.clear();
    TClientDataSet* ds = TableDataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return false;
    session = ListFieldText(*ds, "session");
    share = ListFieldText(*ds, "share");
    return !session.empty() && !share.empty();
}

// Decodes through the member lot_, which therefore holds the text read last. A text that throws is
// logged, empties lot_ and gives an empty string, which makes the field's handler hide the panel.
std::string TShareObjectsForm::LotsText(const std::string& lots) {
    try {
        lot_.SetText(lots);
        return lot_.GetListText();
    } catch (const std::exception& e) {
        LogException("ShareObjects.TShareObjectsForm.LotsText", e, false);
        lot_.ClearLots();
        return {};
    }
}

void TShareObjectsForm::acAssignOnGetTextEventExecute() {
    TClientDataSet* ds = TableDataSet();
    TField* lots = ds && ds->Active() ? ds->FindField("lots") : nullptr;
    if (!lots) return;
    // Runs when the field's text is asked for, so the panel's visibility is a side effect of
    // reading the text. Null skips the decoding and leaves lot_ unchanged.
    lots->OnGetText = [this](TField& field, std::string& text, bool) {
        text = field.IsNull() ? std::string() : LotsText(field.AsString());
        P_lots->setVisible(!text.empty());
    };
}

// Needs a data set. acZavCreateExecute calls it only after its action was found enabled, which
// takes a current row.
void TShareObjectsForm::NewZavPresets(TZavPresets& presets) { ShareRowZavPresets(*TableDataSet(), presets); }

void TShareObjectsForm::acZavCreateExecute() {
    acZavCreate->Update();
    if (!acZavCreate->isEnabled()) return;
    TZavPresets presets;
    NewZavPresets(presets);
    ShowZavForm(std::string(), &presets);
}

bool TShareObjectsForm::eventFilter(QObject* watched, QEvent* event) {
    // In the chooser, and for a double click beside the rows, the event goes on to the base. On a
    // row it is consumed even if the action is disabled, as in inform mode.
    if (event->type() == QEvent::MouseButtonDblClick && watched == DBGrid->viewport() && !IsSelectMode()) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::LeftButton && DBGrid->indexAt(click->position().toPoint()).isValid()) {
            acZavCreate->trigger();
            return true;
        }
    }
    return TTCBaseTableForm::eventFilter(watched, event);
}

// The cast holds because gObjects is filled through ShowTableWindowOnce for this form type; with
// no window open it gives null.
TShareObjectsForm* ShareObjectsWindow() { return static_cast<TShareObjectsForm*>(gObjects); }

void ShowShareObjects(const std::string& session, const std::string& share) {
    if (TClientDataSet* shares = SharesDataSet())
        LocateObject(ShowTableWindowOnce<TShareObjectsForm>(gObjects, kCaption, shares, kObjectsFilter), session,
                     share);
}

bool SelectShareObject(std::string& session, std::string& share) {
    TClientDataSet* shares = SharesDataSet();
    if (!shares) return false;
    auto* form =
        TTCBaseTableForm::CreateForDataSet<TShareObjectsForm>(nullptr, kCaption, "SELECT", shares, kObjectsFilter);
    LocateObject(form, session, share);
    // The row is read inside the callback because CurrentObject clears its arguments at once: a
    // call outside it would spoil the caller's values on a cancel.
    return RunTableChooser(form, [&] { form->CurrentObject(session, share); });
}
