/*
 * Shows the user's own orders in a filtered, sorted grid with a three-line detail panel above it,
 * and starts creating, editing, deleting and exporting them. PostCreateForm binds the window
 * through the base class, which calls CloneCursors to attach the frame to tor_tab_zav and install
 * the row filter. The filter reads the Z* and date members, which the settings methods load and
 * store, together with the participant code that CloneCursors looks up. Cells are painted by
 * DrawColumnCell from the text CellText computes for the dataset's current record, while scrolling
 * and share-bounds notifications rebuild the panel. The order commands refresh the action states
 * first and stop if their own action is disabled.
 */
#include "orders/lists/ZavList.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/ConfigPaths.h"
#include "foundation/mxDataset.h"
#include "foundation/MessageDialogs.h"
#include "orders/OrderSlots.h"
#include "orders/form/ZavForm1.h"
#include "orders/lists/TCZavDelete.h"
#include "orders/lists/ZavListOptions.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/WaitCursor.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The default columns: field (computed ones begin with "Vis") and caption.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"VisZav", "Номер"},         {"session", "С"},         {"VisShareMnem", "Мнемон."},
    {"cc_region_n", "Регион"},   {"cc_basis_n", "Базис"},  {"cc_zavod_n", "Завод"},
    {"cc_upack_n", "Упак."},     {"VisTipOp", "Оп."},      {"summ", "Цена"},
    {"kolich", "Колич."},        {"VisSumm", "Сумма"},     {"VisSummNDS", "в том числе НДС"},
    {"VisClient", "Клиент"},     {"VisZavState", "Сост."}, {"zav", "Номер"},
    {"subclient", "Клиент-код"}, {"share", "Код товара"},
};

// The state letters in the order of ZState.
constexpr const char* kStates = "y1c2vn";

// Null when no data module exists or it is of another class, so callers test the result before
// using it.
TdatmodTorgClient* Module() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// Control characters shown as blanks, the text as the line's hint too.
void SetDetailLine(QLineEdit* edit, std::string text) {
    // The cast to unsigned matters: where char is signed, the bytes of Cyrillic UTF-8 text are
    // negative and would all be blanked by a plain "less than 32" test. Line breaks in the text
    // become blanks here, since the edit shows a single line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    edit->setText(QString::fromStdString(text));
    edit->setToolTip(edit->text());
    // setText leaves the cursor at the end, which would scroll a long text to its tail; position 0
    // keeps the beginning in view.
    edit->setCursorPosition(0);
}

// "a / b", leaving out an empty name with its separator.
std::string JoinName(const std::string& name, const std::string& rest) {
    // For example, an empty name with the rest "X" gives "X", while "A" with "X" gives "A / X".
    if (name.empty()) return rest;
    return name + " / " + rest;
}

}  // namespace

// Builds the panel, the grid frame and the menu without touching any data; the table is attached
// later, in PostCreateForm. The order of steps counts: the columns must exist before they are
// widened, and an action must be made before it is put into the menu.
Tfor_ZavList::Tfor_ZavList() : TTradeListWindow("Tfor_ZavList", "Заявки", "ZavList.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pnDetailed = new QWidget(this);
    pnDetailed->setObjectName(QStringLiteral("pnDetailed"));
    auto* lines = new QVBoxLayout(pnDetailed);
    lines->setContentsMargins(2, 2, 2, 2);
    lines->setSpacing(1);
    // The pairs hold the addresses of the member pointers, so the loop fills edDetail1 to
    // edDetail3 themselves and stacks them in that order.
    for (auto [edit, name] :
         {std::pair{&edDetail1, "edDetail1"}, std::pair{&edDetail2, "edDetail2"}, std::pair{&edDetail3, "edDetail3"}}) {
        *edit = new QLineEdit(pnDetailed);
        (*edit)->setObjectName(QString::fromUtf8(name));
        (*edit)->setReadOnly(true);
        (*edit)->setFrame(false);
        lines->addWidget(*edit);
    }
    column->addWidget(pnDetailed);
    frame_List_1_1 = AddFrame(column, "frame_List_1_1", 1);

    SetListColumns(frame_List_1_1, kColumns);
    SetColumnChars(frame_List_1_1, {"summ", "VisSumm", "VisSummNDS"}, 22);
    // Room for the names of a structured code's parts, a region's the longest.
    SetColumnChars(frame_List_1_1, {"cc_region_n", "cc_basis_n"}, 20);
    SetColumnChars(frame_List_1_1, {"VisShareMnem", "cc_zavod_n", "cc_upack_n"}, 13);
    // An order number whole: the participant's prefix and eight digits ("001/001/00000012").
    SetColumnChars(frame_List_1_1, {"VisZav"}, 16);
    // Taken after the widths are set, so that restoring the default columns brings back these
    // widths and not the narrower initial ones.
    BackupColumns();
    // The number, side, price, quantity and state in view as the list opens.
    OpenWideThrough(frame_List_1_1, "VisZavState");
    frame_List_1_1->DBGrid1->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                       TGridDrawState state) {
        DrawColumnCell(grid, rect, dataCol, col, state);
    };
    // A double click calls the method directly and not through the EditZav action, so a disabled
    // action does not block it; EditZavExecute has to check the state itself.
    connect(frame_List_1_1->DBGrid1, &QAbstractItemView::doubleClicked, this, &Tfor_ZavList::EditZavExecute);
    // While the dataset's controls are disabled, as during bulk moves through the records, the
    // panel is left alone and not rebuilt for each record passed.
    frame_List_1_1->clidsCL1.AfterScroll = [this](TClientDataSet& ds) {
        if (!ds.ControlsDisabled()) UpdateDetailPanel();
    };

    AddZav = MakeAction("AddZav", "Создать новую заявку", QKeySequence(Qt::CTRL | Qt::Key_A));
    EditZav = MakeAction("EditZav", "Редактировать заявку", QKeySequence(Qt::CTRL | Qt::Key_E));
    DelZav = MakeAction("DelZav", "Удалить заявку", QKeySequence(Qt::CTRL | Qt::Key_D));
    acZavDeleteAll = MakeAction("acZavDeleteAll", "Удалить все заявки...");
    // Creates acZavTList, so it must come before the pop-up menu and the loop below use that
    // pointer.
    AddTemplatesAction();
    acZavExport = MakeAction("acZavExport", "Экспорт...");
    connect(AddZav, &QAction::triggered, this, &Tfor_ZavList::AddZavExecute);
    connect(EditZav, &QAction::triggered, this, &Tfor_ZavList::EditZavExecute);
    connect(DelZav, &QAction::triggered, this, &Tfor_ZavList::DelZavExecute);
    connect(acZavDeleteAll, &QAction::triggered, this, &Tfor_ZavList::acZavDeleteAllExecute);
    connect(acZavExport, &QAction::triggered, this, &Tfor_ZavList::acZavExportExecute);
    pmList->addActions({AddZav, EditZav, DelZav, acZavDeleteAll});
    pmList->addSeparator();
    pmList->addAction(acZavTList);
    pmList->addSeparator();
    AddShareMenus(pmList, true);
    pmList->addAction(acZavExport);
    pmList->addActions({frame_List_1_1->ListOptions, frame_List_1_1->DetailedView});
    if (IsInformMode())
        for (QAction* a : {AddZav, EditZav, DelZav, acZavTList}) a->setEnabled(false);

    // Starting values of the filter, which ReadMoreSettings may replace. The prefix alone does not
    // narrow the list: the filter uses it only when ZNumb2 is above zero.
    ZNumb1 = TorgClientParams.schetprefix;
    BegDT = Today();
    EndDT = Today() + 1;
    // The notification's session and share are ignored: whichever instrument it concerns, the
    // panel is rebuilt from the current row. The callback holds this window's pointer, and the
    // subscription is kept in bounds_ along with the window.
    bounds_ = SubscribeShareBounds([this](TTorgChar, const std::string&) { UpdateDetailPanel(); });
    resize(760, 420);
}

Tfor_ZavList::~Tfor_ZavList() = default;

void Tfor_ZavList::PostCreateForm(const std::string& instance) {
    Bind(instance, "ZavList.Tfor_ZavList.PostCreateForm");
}

// Attaches the frame to the order table of the current trading system and returns to the row the
// user was on. If the table is not found, the failure is logged and the existing binding, filter
// and position stay untouched.
void Tfor_ZavList::CloneCursors() {
    const std::string torg = cur_torg_system_get();
    if (!FindTradeTable("tor_tab_zav", true)) {
        LogException("Tfor_ZavList.CloneCursors", std::runtime_error("Не найдена таблица tor_tab_zav"), true);
        return;
    }
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    // The position has to be taken before the frame is bound again; an inactive dataset yields a
    // null bookmark, and the list then opens on its first row.
    const TBookmark position = ds.Active() ? ds.GetBookmark() : TBookmark{};
    frame_List_1_1->PostCreateForm(InstanceName(), "tor_tab_zav", torg);
    // The user's participant code in the trading system the list shows.
    const TApserv_internal_data_item* system = get_torg(torg);
    // Must be set before filtering is switched on, since the filter compares each row with it. For
    // an unknown trading system it is empty, and then only rows with an empty brocer field can
    // pass.
    brocer_ = system ? system->brocer : std::string();
    ds.SetOnFilterRecord([this](TClientDataSet& d) { return clidsCL1FilterRecord(d); });
    // Switching the filter off and on makes the dataset evaluate all rows again, with the new
    // participant code, even if it was already filtered.
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    ApplySortOrder();
    if (ds.Active()) {
        // The remembered row may have gone from the table or may no longer pass the filter, so the
        // bookmark is checked before the jump.
        if (!position.IsNull() && ds.BookmarkValid(position))
            ds.GotoBookmark(position);
        else
            ds.First();
    }
}

// Decides whether a row is shown. A full order number overrides every other criterion; otherwise
// the frame's own filter, participant, side, state, type and dates must all agree.
bool Tfor_ZavList::clidsCL1FilterRecord(TClientDataSet& ds) {
    if (!ZNumb1.empty() && ZNumb2 > 0) {
        char number[16];
        // The number is padded with zeros to eight digits: the prefix "001/001/" and ZNumb2 = 12
        // look for exactly "001/001/00000012". The buffer also holds the longest int, ten digits
        // and the terminator.
        std::snprintf(number, sizeof number, "%8.8d", ZNumb2);
        return ListFieldText(ds, "zav") == ZNumb1 + number;
    }
    if (!frame_List_1_1->clidsCL1FilterRecord(ds)) return false;
    if (ListFieldText(ds, "brocer") != brocer_) return false;
    const std::string op = ListFieldText(ds, "tip_op");
    // ZOper 1 keeps sales only and 2 keeps purchases only; other values put no limit on the side.
    if ((ZOper == 1 && op != "s") || (ZOper == 2 && op != "b")) return false;
    const std::string state = ListFieldText(ds, "state");
    // The letter's place in kStates is its index in ZState: "c" stands at 2, so ZState[2] decides.
    // A state that is empty, longer than one letter or not in the list is not filtered out. The
    // test of *at is needed because strchr also finds the terminating zero, whose index would lie
    // past the six flags.
    if (state.size() == 1)
        if (const char* at = std::strchr(kStates, state[0]); at && *at && !ZState[at - kStates]) return false;
    const std::string tip = ListFieldText(ds, "tip_dop");
    // Types share four switches: "1" and "a" the first, "c" and "d" the second, "6" the third, "n"
    // the fourth. An empty, longer or unlisted type matches none of them, so the row is hidden,
    // unlike an unlisted state.
    const char t = tip.size() == 1 ? tip[0] : 0;
    const bool typeShown = ((t == '1' || t == 'a') && ZTypes[0]) || ((t == 'c' || t == 'd') && ZTypes[1]) ||
                           (t == '6' && ZTypes[2]) || (t == 'n' && ZTypes[3]);
    if (!typeShown) return false;
    const TField* dat = ds.FindField("dat");
    // A row without a date cannot be compared with the limits and stays visible.
    if (!dat || dat->IsNull()) return true;
    // Both limits are inclusive: a row dated exactly BegDT or EndDT stays. If reading the date
    // raises an exception, it is logged and that limit does not exclude the row.
    if (BegDTcheck && BegDT > 0) {
        try {
            if (dat->AsDateTime() < BegDT) return false;
        } catch (const std::exception& e) {
            LogException("ZavList.Tfor_ZavList.clidsCL1FilterRecord.BegDTcheck", e, true);
        }
    }
    if (EndDTcheck && EndDT > 0) {
        try {
            if (dat->AsDateTime() > EndDT) return false;
        } catch (const std::exception& e) {
            LogException("ZavList.Tfor_ZavList.clidsCL1FilterRecord.EndDTcheck", e, true);
        }
    }
    return true;
}

LResult Tfor_ZavList::ListMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_APP_ZAV_CHANGED) WMZavChanged();
    return 0;
}

// Binds again only while the source table holds at most two records; with more, the message
// changes nothing here.
void Tfor_ZavList::WMZavChanged() {
    if (CloneSourceRecordCount(&frame_List_1_1->clidsCL1) <= 2) CloneCursors();
}

void Tfor_ZavList::RefreshLists() {
    UpdateDetailPanel();
    TTradeListWindow::RefreshLists();
}

// The keys count from 1 and the arrays from 0, so "ZTypes[1]" fills ZTypes[0]. The names must stay
// equal to those in WriteMoreSettings, or saved choices would not be found again. For the dates,
// the present value is passed as the default.
void Tfor_ZavList::ReadMoreSettings(T_FormUserData& data) {
    data.ReadIntegerVar("ZOper", ZOper);
    for (int i = 0; i < 4; ++i) data.ReadBoolVar("ZTypes[" + std::to_string(i + 1) + "]", ZTypes[i]);
    for (int i = 0; i < 6; ++i) data.ReadBoolVar("ZState[" + std::to_string(i + 1) + "]", ZState[i]);
    data.ReadStringVar("ZNumb1", ZNumb1);
    data.ReadIntegerVar("ZNumb2", ZNumb2);
    BegDT = data.ReadDateTime("BegDT", BegDT);
    EndDT = data.ReadDateTime("EndDT", EndDT);
    data.ReadBoolVar("BegDTcheck", BegDTcheck);
    data.ReadBoolVar("EndDTcheck", EndDTcheck);
}

void Tfor_ZavList::WriteMoreSettings(T_FormUserData& data) {
    data.WriteInteger("ZOper", ZOper);
    for (int i = 0; i < 4; ++i) data.WriteBool("ZTypes[" + std::to_string(i + 1) + "]", ZTypes[i]);
    for (int i = 0; i < 6; ++i) data.WriteBool("ZState[" + std::to_string(i + 1) + "]", ZState[i]);
    data.WriteString("ZNumb1", ZNumb1);
    data.WriteInteger("ZNumb2", ZNumb2);
    data.WriteDateTime("BegDT", BegDT);
    data.WriteDateTime("EndDT", EndDT);
    data.WriteBool("BegDTcheck", BegDTcheck);
    data.WriteBool("EndDTcheck", EndDTcheck);
}

// DrawColumnCell picks its row background from these slots by number: 1 for sales, 2 for other
// orders. Changing the order here changes the meaning of the colours there.
void Tfor_ZavList::RegisterLayout() {
    TFormColors colors{};
    colors[0] = clWhite;
    colors[1] = clLime;
    colors[2] = colors[3] = colors[4] = clWindow;
    RegActiveFormColors(this, InstanceName(), colors);
}

// The sort order just read from the settings may differ from the one CloneCursors applied when
// binding, so it is applied again.
void Tfor_ZavList::AfterShowSettings() {
    ApplySortOrder();
    UpdateDetailPanel();
}

void Tfor_ZavList::changeEvent(QEvent* event) {
    TTradeListWindow::changeEvent(event);
    // Coming to the front refreshes the list. Created is tested because the window can be
    // activated before its frame is bound to a table.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && Created())
        frame_List_1_1->HardRefreshExecute();
}

// Sets the action states from the current row count, the inform mode and the slots that are wired.
// The commands call it before testing isEnabled, because a shortcut or double click can arrive
// without the menu having opened.
void Tfor_ZavList::UpdateActions() {
    TTradeListWindow::UpdateActions();
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    const bool rows = ds.Active() && !ds.IsEmpty();
    const bool inform = IsInformMode();
    AddZav->setEnabled(!inform);
    EditZav->setEnabled(!inform && rows);
    DelZav->setEnabled(!inform && rows);
    acZavDeleteAll->setEnabled(rows);
    acZavTList->setEnabled(!inform && static_cast<bool>(OrderSlots().ShowZavTMain));
    acZavExport->setVisible(static_cast<bool>(OrderSlots().ZavExportToTable));
}

QDialog* Tfor_ZavList::MakeListOptionsDialog() { return new Tfor_ZavListOptions(*this); }

// Rebuilds the three lines from the current row; with no active dataset or no rows, all three are
// cleared, so no details of an earlier order remain.
void Tfor_ZavList::UpdateDetailPanel() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    std::string l1, l2, l3;
    if (ds.Active() && !ds.IsEmpty()) {
        TShareDescr d;
        ShareDescrFromDataSet(&ds, false, d);
        std::string structure;
        const std::string session = ListFieldText(ds, "session");
        const std::string share = ListFieldText(ds, "share");
        double multiplier = 1;
        if (torg_client_main()) multiplier = torg_client_main()->PriceMultiplier();
        // The multiplier is a divisor below, so zero or a negative value is replaced by 1, as when
        // there is no client main object.
        if (multiplier <= 0) multiplier = 1;
        FormatLotQuantity(torg_first_char(session), share, true,
                          static_cast<std::int64_t>(ListFieldCurrency(ds, "summ").raw / multiplier), structure);
        // The line breaks turn into blanks in SetDetailLine, so they separate the structure from
        // the text before it only by a gap.
        const std::string withStructure =
            structure.empty() ? std::string() : "\r\n\r\nСтруктура сложного лота\r\n" + structure;
        if (d.klas == torg_first_char("o")) {
            l1 = JoinName(d.name, d.descr) + withStructure;
            l2 = "Цена: " + d.cen;
        } else {
            l1 = JoinName(d.section, d.group);
            std::string name = d.name;
            if (!d.upack.empty()) name += (name.empty() ? "" : ", ") + d.upack;
            l2 = JoinName(name, d.descr);
            // When the second line would otherwise be empty, the structure heading starts it
            // directly, without the leading breaks that would show as blanks.
            l2 += l2.empty() && !structure.empty() ? "Структура сложного лота\r\n" + structure : withStructure;
            l3 = "Цена: " + d.cen + " @ Ед.изм: " + d.unit;
        }
    }
    SetDetailLine(edDetail1, l1);
    SetDetailLine(edDetail2, l2);
    SetDetailLine(edDetail3, l3);
}

// Gives the text of one cell from the dataset's current record, so the dataset must stand on the
// row being drawn. A column without a branch of its own shows its field as stored.
std::string Tfor_ZavList::CellText(TClientDataSet& ds, const std::string& column) {
    const std::string session = ListFieldText(ds, "session");
    const std::string share = ListFieldText(ds, "share");
    const TTorgChar letter = torg_first_char(session);
    std::string text;
    if (column == "VisZav") {
        text = ListCodeText(ListFieldText(ds, "zav"));
    } else if (column == "VisClient") {
        text = ListCodeText(ListFieldText(ds, "subclient"));
    } else if (column == "VisShareMnem") {
        // The one-line description the other trade lists show: the mnemonic of any instrument,
        // the day's short codes included.
        if (TdatmodTorgClient* m = Module()) m->GetShareDescription("S2", letter, share, text);
    } else if (column == "cc_region_n") {
        text = SpisRegionName(share);
    } else if (column == "cc_basis_n") {
        text = SpisBasisName(share);
    } else if (column == "cc_zavod_n") {
        text = SpisZavodName(share);
    } else if (column == "cc_upack_n") {
        text = SpisUpackName(share);
    } else if (column == "VisTipOp") {
        const std::string op = ListFieldText(ds, "tip_op");
        text = op == "s" ? "П" : op == "b" ? "К" : "";
    } else if (column == "VisZavState") {
        TdatmodTorgClient::ZavStateText(ListFieldText(ds, "state"), text);
    } else if (column == "summ" || column == "kolich" || column == "VisSumm" || column == "VisSummNDS") {
        // These values hold if there is no data module or it leaves them unchanged: a lot of one
        // unit and a rate of zero.
        Currency lot = Currency::FromInt(1);
        bool flot = false;
        double rate = 0;
        if (TdatmodTorgClient* m = Module()) m->GetShareLotRate(letter, share, lot, flot, rate);
        const Currency summ = ListFieldCurrency(ds, "summ");
        const Currency kolich = ListFieldCurrency(ds, "kolich");
        // Both raw values carry the factor kScale, so their product carries it twice and one
        // division restores it: 3 at a price of 25 gives 75 * kScale. The 128-bit intermediate is
        // needed because the product can exceed 64 bits before the division.
        const auto sum = static_cast<std::int64_t>(static_cast<__int128>(kolich.raw) * summ.raw / Currency::kScale);
        if (column == "summ") {
            FormatMoneyStr(text, summ.raw, rate);
        } else if (column == "kolich") {
            // Orders of type "n" show a dash in place of a quantity; for the others, a zero
            // quantity leaves the cell empty.
            if (ListFieldText(ds, "tip_dop") == "n")
                text = "-";
            else if (kolich.raw != 0) {
                bool kol = TorgClientParams.shareshowkol, lots = TorgClientParams.shareshowlot;
                // With both display options off the cell would have nothing to show, so the
                // quantity in units is used.
                if (!kol && !lots) kol = true;
                text = summ_with_unit_to_str(flot, kol, lots, kolich.raw, lot.raw);
            }
        } else if (column == "VisSumm") {
            FormatMoneyStr(text, sum, rate);
        } else {
            // The tax is already contained in the sum, so its share is nds / (nds + 1): at a rate
            // of 0.2, a sum of 120 contains 20. The fraction of the smallest unit is cut off, not
            // rounded.
            const double nds = GetShareNDS(letter, share);
            FormatMoneyStr(text, static_cast<std::int64_t>(sum * nds / (nds + 1)), rate);
        }
    } else {
        return ListFieldText(ds, column.c_str());
    }
    return text;
}

// Runs while the grid paints, so exceptions are logged here and do not travel into Qt's event
// handling, which does not support them. Without a column or a row, the frame's standard drawing
// is used.
void Tfor_ZavList::DrawColumnCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        TClientDataSet& ds = frame_List_1_1->clidsCL1;
        if (!column || !ds.Active() || ds.IsEmpty()) {
            frame_List_1_1->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const bool sale = ListFieldText(ds, "tip_op") == "s";
        const QColor back = ResolveColor(GetFormColor(this, sale ? 1 : 2), palette());
        DrawListCell(grid, rect, dataCol, column, state, CellText(ds, column->FieldName()), back,
                     palette().color(QPalette::Text));
    } catch (const std::exception& e) {
        LogException("ZavList.Tfor_ZavList.frame_List_1_1DBGrid1DrawColumnCell", e, true);
    }
}

void Tfor_ZavList::AddZavExecute() {
    UpdateActions();
    if (!AddZav->isEnabled()) return;
    TZavPresets presets;  // a sale, addressed, on account 0
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    // The new order takes its instrument from the current row; in an empty list the presets keep
    // their own session and share. The empty order number passed below asks for a new order, where
    // EditZavExecute passes an existing one.
    if (ds.Active() && !ds.IsEmpty()) {
        presets.session = torg_first_char(ListFieldText(ds, "session"));
        presets.share = ListFieldText(ds, "share");
    }
    ShowZavForm(std::string(), &presets);
}

void Tfor_ZavList::EditZavExecute() {
    UpdateActions();
    if (!EditZav->isEnabled()) return;
    ShowZavForm(ListFieldText(frame_List_1_1->clidsCL1, "zav"), nullptr);
}

void Tfor_ZavList::DelZavExecute() {
    UpdateActions();
    if (!DelZav->isEnabled()) return;
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    const std::string zav = ListFieldText(ds, "zav");
    // A row without a number or in state "n" is not sent for deletion; a low and then a high beep
    // are the only response.
    if (zav.empty() || ListFieldText(ds, "state") == "n") {
        Beep(300, 100);
        Beep(2000, 100);
        return;
    }
    std::string error;
    DeleteZavByNum(zav, ListFieldText(ds, "summ"), ListFieldText(ds, "kolich"), error, false, true);
}

void Tfor_ZavList::acZavDeleteAllExecute() {
    UpdateActions();
    if (acZavDeleteAll->isEnabled()) ZavDeleteShow(&frame_List_1_1->clidsCL1);
}

void Tfor_ZavList::acZavExportExecute() {
    const auto& write = OrderSlots().ZavExportToTable;
    if (!write) return;
    const std::string folder = ProgramDir() + "OwnDataExport/";
    // The error_code form reports a failure without throwing, so the dialog still opens if the
    // folder cannot be created.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const QString dbf = QStringLiteral("Файлы dBase (*.DBF)");
    const QString xls = QStringLiteral("Файлы Excel (*.XLSX)");
    QFileDialog dialog(this, QStringLiteral("Экспорт таблицы заявок"), QString::fromStdString(folder + "zav"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog's own overwrite question is off because the final name is known only after the
    // extension is settled below; the question is asked there, about the file that will really be
    // written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters({dbf, xls});
    dialog.setDefaultSuffix(QStringLiteral("DBF"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The chosen name filter decides the format, not the typed extension: "zav.dbf" with the Excel
    // filter becomes "zav.XLSX". Only the last suffix is replaced, so "zav.old.dbf" keeps
    // "zav.old".
    const bool excel = dialog.selectedNameFilter() == xls;
    QFileInfo info(dialog.selectedFiles().front());
    const QString file = info.path() + "/" + info.completeBaseName() + (excel ? ".XLSX" : ".DBF");
    if (QFileInfo::exists(file) &&
        MessageDlgQuiet("Файл \"" + file.toStdString() + "\" уже существует.\r\nВы действительно желаете его заменить?",
                        "Подтверждение", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return;
    WaitCursor wait;
    write(TTorgChar(), file.toStdString(), excel ? 1 : 0);
}

// Lets a caller that knows only a QWidget bind the list. The cast gives null for a null pointer or
// a window of another class, and the call then does nothing.
void ZavListPostCreateForm(QWidget* form, const std::string& instance) {
    if (auto* list = qobject_cast<Tfor_ZavList*>(form)) list->PostCreateForm(instance);
}
