/*
 * Builds a window of three tabbed grids over deal data and paints their cells itself. The
 * constructor lays out pages and columns, CloneCursors attaches the datasets, and DrawColumnCell
 * then asks CellText for the text of the row being painted. The three datasets go through one
 * record filter, that of the first page, so its selection narrows the totals pages as well.
 * CloneCursors also fills brocer_, which CellText compares with both sides of a deal; until then
 * no row counts as the participant's own sale or purchase.
 */
#include "orders/lists/SdelsList.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "platform/AppMessages.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

// The instrument whose both clients are always shown.
constexpr const char* kBothClientsShare = "DRS/000/000004";

// The deal's time beside its number: the list opens as wide as the price, and the time of a deal is
// read with it.
constexpr std::pair<const char*, const char*> kDealColumns[] = {
    {"VisSdel", "Номер"},      {"vdat", "Время"},        {"session", "С"},          {"VisShareMnem", "Мнемон."},
    {"cc_region_n", "Регион"}, {"cc_basis_n", "Базис"},  {"cc_zavod_n", "Завод"},   {"cc_upack_n", "Упак."},
    {"VisOper", "Оп."},        {"VisCSale", "Продавец"}, {"VisCBuy", "Покупатель"}, {"tip", "Тип"},
    {"kolich", "Колич."},      {"summ", "Цена"},         {"summp", "Сумма"},        {"VisSummNDS", "в том числе НДС"},
    {"VisWhom", "Адресат"},
};
// The per-client page has the client's column before the per-instrument page's.
constexpr std::pair<const char*, const char*> kClientColumn[] = {{"VisClient", "Клиент"}};
// Shared by the second and third pages. The Vis names are computed in CellText from differently
// named fields, so VisBTotKolich reads BTotKolich.
constexpr std::pair<const char*, const char*> kShareColumns[] = {
    {"session", "С"},
    {"VisShareMnem", "Мнемон."},
    {"VisBTotKolich", "Куплено"},
    {"VisBAvSumm", "Ср. цена покупки"},
    {"VisSTotKolich", "Продано"},
    {"VisSAvSumm", "Ср. цена продажи"},
};

// Gives null when there is no data module or it is of another type, so callers test the result
// before use.
TdatmodTorgClient* Module() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

}  // namespace

Tfor_SdelsList::Tfor_SdelsList() : TTradeListWindow("Tfor_SdelsList", "Сделки", "SdelsList.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    column->addWidget(PageControl1);
    // Calls to addPage fix two orders at once: the tab index that ActiveFrame switches on, and the
    // place in the base's frame list, whose first frame supplies the sort orders.
    const auto addPage = [this](const char* name, const char* caption, const char* frameName) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromUtf8(name));
        auto* box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        Tframe_List_1* frame = AddFrame(box, frameName);
        PageControl1->addTab(page, QString::fromUtf8(caption));
        // The handler captures its own frame, because DrawColumnCell must read the dataset of the
        // page being painted, which need not be the one ActiveFrame returns.
        frame->DBGrid1->OnDrawColumnCell = [this, frame](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                         TGridDrawState state) {
            DrawColumnCell(frame, grid, rect, dataCol, col, state);
        };
        return frame;
    };
    frame_List_11 = addPage("tsSdels", "По сделкам", "frame_List_11");
    frame_List_12 = addPage("tsClients", "По клиентам", "frame_List_12");
    frame_List_13 = addPage("tsShares", "По товарам", "frame_List_13");
    SetListColumns(frame_List_11, kDealColumns);
    // SetListColumns appends, so this call has to come before the loop below for the client to
    // stand first.
    SetListColumns(frame_List_12, kClientColumn);
    for (Tframe_List_1* f : {frame_List_12, frame_List_13}) SetListColumns(f, kShareColumns);
    SetColumnChars(frame_List_11, {"summ", "summp", "VisSummNDS"}, 22);
    for (Tframe_List_1* f : {frame_List_12, frame_List_13}) SetColumnChars(f, {"VisBAvSumm", "VisSAvSumm"}, 22);
    // A deal number whole: the participant's prefix and eight digits.
    SetColumnChars(frame_List_11, {"VisSdel"}, 16);
    // Copies the columns as they are now, so any column or width set after this call would be lost
    // when the defaults are restored.
    BackupColumns();
    // The number, time, side, quantity and price of a deal in view as the list opens.
    OpenWideThrough(frame_List_11, "summ");
    // Any page's options are the first page's.
    for (Tframe_List_1* f : {frame_List_12, frame_List_13}) {
        // The frame's own handler is removed first; otherwise one click would run the options of
        // this page and of the first page too.
        disconnect(f->ListOptions, &QAction::triggered, f, nullptr);
        connect(f->ListOptions, &QAction::triggered, frame_List_11, &Tframe_List_1::ListOptionsExecute);
    }
    auto* miOptions = new QAction(QStringLiteral("Отбор"), this);
    miOptions->setObjectName(QStringLiteral("miListOptions"));
    miOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miOptions->setToolTip(QStringLiteral("Организация списка"));
    connect(miOptions, &QAction::triggered, frame_List_11, &Tframe_List_1::ListOptionsExecute);
    AddShareMenus(pmList, true);
    pmList->addAction(miOptions);
    resize(820, 420);
}

void Tfor_SdelsList::PostCreateForm(const std::string& instance) {
    // Bind calls back into CloneCursors below, and the text names the place in the log if that
    // throws.
    Bind(instance, "SdelsList.Tfor_SdelsList.PostCreateForm");
}

// May run many times: on binding, when the tables reach state 1, and on a deal change in a nearly
// empty list. Each dataset's position is therefore bookmarked before it is rebound and restored
// afterwards if the bookmark still holds.
void Tfor_SdelsList::CloneCursors() {
    const std::shared_ptr<Td_table_description> table = FindTradeTable("tor_tab_sdel", true);
    // Without the deal table none of the three pages is rebound; the clones they already have stay
    // as they are.
    if (TableNotLoaded(table.get())) {
        WriteLog(1, 1, "Tfor_SdelsList.CloneCursors: Не найдена таблица tor_tab_sdel", "");
        return;
    }
    if (torg_client_main()) {
        std::int32_t trader = 0;
        torg_client_main()->GetMainTorgSystem(brocer_, trader);
    }
    const auto filter = [this](TClientDataSet& ds) { return frame_List_11->clidsCL1FilterRecord(ds); };
    {
        TClientDataSet& ds = frame_List_11->clidsCL1;
        const TBookmark position = ds.Active() ? ds.GetBookmark() : TBookmark{};
        frame_List_11->PostCreateForm(InstanceName(), "tor_tab_sdel", cur_torg_system_get());
        ds.SetOnFilterRecord(filter);
        // Switched off and on again so that the records are filtered anew with the handler just
        // set, even when filtering was on before.
        ds.SetFiltered(false);
        ds.SetFiltered(true);
        if (!position.IsNull() && ds.Active() && ds.BookmarkValid(position)) ds.GotoBookmark(position);
    }
    TdatmodTorgClient* module = Module();
    // The first page is already bound here; it does not depend on the data module.
    if (!module) return;
    for (auto [frame, source] :
         {std::pair{frame_List_12, &module->cdsSdelsMirCli}, std::pair{frame_List_13, &module->cdsSdelsMirSh}}) {
        TClientDataSet& ds = frame->clidsCL1;
        const TBookmark position = ds.Active() ? ds.GetBookmark() : TBookmark{};
        // Closed before the source is checked, so a page whose source is inactive becomes empty
        // instead of keeping an old clone.
        ds.Close();
        if (!source->Active()) continue;
        ds.CloneCursor(*source, true);
        ds.SetFiltered(false);
        ds.SetOnFilterRecord(filter);
        ds.SetFiltered(true);
        ds.First();
        if (!position.IsNull() && ds.BookmarkValid(position)) ds.GotoBookmark(position);
    }
}

Tframe_List_1* Tfor_SdelsList::ActiveFrame() const {
    // The numbers follow the order of the addPage calls. The default also covers -1, Qt's index
    // for no current tab.
    switch (PageControl1->currentIndex()) {
        case 1: return frame_List_12;
        case 2: return frame_List_13;
        default: return frame_List_11;
    }
}

LResult Tfor_SdelsList::ListMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_APP_SDEL_CHANGED) {
        // The clone is renewed while the count is 0, 1 or 2; from 3 on, this message changes
        // nothing here.
        if (CloneSourceRecordCount(&frame_List_11->clidsCL1) <= 2) CloneCursors();
    } else if (msg == WM_APP_SDEL_REFRESH) {
        // The base ignores the request until the window is bound and the connection's start has
        // finished.
        acTableRefreshExecute();
    }
    return 0;
}

bool Tfor_SdelsList::IsTotalsRow(TClientDataSet& ds) {
    // A dataset lacking either field reads as empty text and so never has a totals row.
    return ListFieldText(ds, "session") == "*" && ListFieldText(ds, "share") == "*";
}

// Works on the dataset's current record, so the caller must have it on the row wanted. Columns
// without a rule of their own fall through to the plain field text at the end.
std::string Tfor_SdelsList::CellText(TClientDataSet& ds, const std::string& column) {
    const std::string session = ListFieldText(ds, "session");
    const std::string share = ListFieldText(ds, "share");
    const TTorgChar letter = torg_first_char(session);
    const bool totals = IsTotalsRow(ds);
    const std::string bsale = ListFieldText(ds, "bsale");
    const std::string bbuy = ListFieldText(ds, "bbuy");
    // The empty test matters: without it a deal with an empty side would match an unset brocer_
    // and pass for the participant's own.
    const bool seller = !brocer_.empty() && bsale == brocer_;
    const bool buyer = !brocer_.empty() && bbuy == brocer_;
    Currency lot = Currency::FromInt(1);
    bool flot = false;
    double rate = 0;
    // The totals row has "*" in place of an instrument, so it is not looked up and keeps lot 1,
    // flot false and rate 0.
    if (TdatmodTorgClient* m = Module(); m && !totals) m->GetShareLotRate(letter, share, lot, flot, rate);
    std::string text;
    if (column == "cc_region_n") return SpisRegionName(share);
    if (column == "cc_basis_n") return SpisBasisName(share);
    if (column == "cc_zavod_n") return SpisZavodName(share);
    if (column == "cc_upack_n") return SpisUpackName(share);
    if (column == "VisShareMnem") {
        if (totals) return "<итог>";
        if (TdatmodTorgClient* m = Module()) m->GetShareDescription("S2", letter, share, text);
        return text;
    }
    // Both sides are tested first, since the seller test alone would also hold for a deal the
    // participant made with itself.
    if (column == "VisOper") return seller && buyer ? "пк/пр" : seller ? "прод" : "покуп";
    // A client code appears just on the side the participant holds: where it only bought, the
    // seller's cell is blank. The instrument kBothClientsShare is exempt.
    if (column == "VisCSale")
        return seller || share == kBothClientsShare ? ListCodeText(ListFieldText(ds, "csale")) : "";
    if (column == "VisCBuy") return buyer || share == kBothClientsShare ? ListCodeText(ListFieldText(ds, "cbuy")) : "";
    if (column == "tip") {
        const std::string tip = ListFieldText(ds, "tip");
        // Other values are shown as stored, so "2" stays "2".
        return tip == "1" ? "Н" : tip == "6" ? "А" : tip;
    }
    if (column == "VisSdel") return ListCodeText(ListFieldText(ds, "sdel"));
    if (column == "VisClient") return ListCodeText(ListFieldText(ds, "client"));
    if (column == "VisWhom") {
        if (ListFieldText(ds, "tip") != "6") return "";
        // Names the opposite side: the seller's code when the participant bought, otherwise the
        // buyer's.
        return "А:" + ListCodeText(buyer ? bsale : bbuy);
    }
    if (column == "summ" || column == "summp" || column == "VisBAvSumm" || column == "VisSAvSumm") {
        // The average price columns read BAvSumm and SAvSumm; summ and summp are fields under
        // their own names.
        const char* field = column == "VisBAvSumm" ? "BAvSumm" : column == "VisSAvSumm" ? "SAvSumm" : column.c_str();
        FormatMoneyStr(text, ListFieldCurrency(ds, field).raw, rate);
        return text;
    }
    if (column == "VisSummNDS") {
        const double n = GetShareNDS(letter, share);
        // Takes out the tax already contained in the sum: with n = 0.2 a sum of 120 gives 120 *
        // 0.2 / 1.2 = 20. The cast drops any fraction of the raw unit, and n = 0 gives 0.
        FormatMoneyStr(text, static_cast<std::int64_t>(ListFieldCurrency(ds, "summp").raw * n / (n + 1)), rate);
        return text;
    }
    if (column == "VisBTotKolich" || column == "VisSTotKolich" || column == "kolich") {
        const char* field = column == "VisBTotKolich"   ? "BTotKolich"
                            : column == "VisSTotKolich" ? "STotKolich"
                                                        : "kolich";
        return summ_with_unit_to_str(flot, true, false, ListFieldCurrency(ds, field).raw, lot.raw);
    }
    return ListFieldText(ds, column.c_str());
}

void Tfor_SdelsList::DrawColumnCell(Tframe_List_1* frame, QObject* grid, const QRect& rect, int dataCol,
                                    TColumn* column, std::uint8_t state) {
    // Runs inside painting, where an exception must not travel on into Qt, so it is caught and
    // logged here.
    try {
        TClientDataSet& ds = frame->clidsCL1;
        bool counted = false;
        const bool totals = ds.Active() && !ds.IsEmpty() && IsTotalsRow(ds);
        if (ds.Active() && !ds.IsEmpty() && column) {
            const std::string session = ListFieldText(ds, "session");
            const std::string share = ListFieldText(ds, "share");
            Currency lot;
            bool flot = false;
            double rate = 0;
            TdatmodTorgClient* m = Module();
            // A row counts if it is the totals row or its instrument's lot and rate are found. The
            // module is tested before the call, so a null one just makes the row uncounted.
            counted = totals || (!session.empty() && !share.empty() && m &&
                                 m->GetShareLotRate(torg_first_char(session), share, lot, flot, rate));
        }
        // Uncounted rows and the selection mark are left to the frame's own drawing. counted is
        // true only with a column present, so the second test never meets a null column.
        if (!counted || column->FieldName() == "ShareSelected") {
            frame->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        // The red of the totals row gives way to the highlight colours on selected cells, as
        // DrawListCell decides.
        DrawListCell(grid, rect, dataCol, column, state, CellText(ds, column->FieldName()),
                     frame->DBGrid1->palette().color(QPalette::Base),
                     totals ? QColor(Qt::red) : frame->DBGrid1->palette().color(QPalette::Text));
    } catch (const std::exception& e) {
        LogException("SdelsList.Tfor_SdelsList.frame_List_11DBGrid1DrawColumnCell", e, true);
    }
}
