/*
 * Adapts the generic quote book to an instrument named by a session and a share within a trading
 * system. Loading and message handling are wrapped so that standard exceptions end in the log. The
 * other overrides answer what the base asks during a load: lot and rate from the client data
 * module, price limits from the share table, and filter texts for the cloned tables. Order matters
 * for the limits, since LoadShareLimits fills the fields that MarkLimitRows then turns into
 * flagged ladder rows.
 */
#include "market/quotes/TCotirWindow_KVR.h"

#include <exception>
#include <utility>

#include "foundation/TracedCriticalSection.h"
#include "foundation/mxDataset.h"
#include "market/quotes/TCotirBookRows.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FilterExpr.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ExceptionLog.h"

using namespace cotirbook;

namespace {

// Null when there is no module or it is of another type, so callers test the result.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// A missing or null field reads as a default Currency instead of raising.
Currency CurrencyOf(TClientDataSet& ds, const char* name) {
    TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsCurrency() : Currency();
}

}  // namespace

// Clearing calls the windows' BookCleared hooks. In this destructor's body the overrides of this
// class still answer them; from the base destructor they would not.
TCotirWindow_KVR::~TCotirWindow_KVR() { TCotirWindow_abstract::Clear(); }

void TCotirWindow_KVR::LoadAll(bool createTables) {
    // The copy of the flag outlives the book: a load pumps messages, and the book may be destroyed
    // before control returns here.
    const std::shared_ptr<bool> alive = alive_;
    try {
        TCotirWindow_abstract::LoadAll(createTables);
    } catch (const std::exception& e) {
        LogException("TCotirWindow_KVR.LoadAll", e, true);
        // A load step that raised has already gone through LoadFailed and left state 0, so it is
        // not failed twice. A book that is gone is not touched.
        if (*alive && (load_state == 1 || load_state == 2)) LoadFailed();
    }
}

bool TCotirWindow_KVR::ApplySoob(PQSoob_KVR soob) {
    try {
        return TCotirWindow_abstract::ApplySoob(std::move(soob));
    } catch (const std::exception& e) {
        LogException("TCotirWindow_KVR.ApplySoob", e, true);
        // Swallowing the exception lets ReplayQueue go on with the message after the one that
        // raised.
        return false;
    }
}

void TCotirWindow_KVR::Clear() { TCotirWindow_abstract::Clear(); }

bool TCotirWindow_KVR::LoadLotParams() {
    // Defaults come first, so without a module the display texts are still computed from defined
    // values.
    lot = Currency::FromInt(1);
    flot = false;
    curs = 0;
    TdatmodTorgClient* module = DataModule();
    return module && module->GetShareLotRate(session, share, lot, flot, curs);
}

void TCotirWindow_KVR::LoadShareLimits() {
    Ttuz_database_xran* store = tuz_database_xran();
    std::shared_ptr<Td_table_description> t = store ? store->find_table("tor_tab_share", torg_code) : nullptr;
    TClientDataSet* ds = t ? t->get_dataset() : nullptr;
    if (!ds) return;
    // The table's cursor is every reader's: the limits are read from this book's own instrument,
    // wherever the cursor was left. The lock keeps the row under the cursor while it is read.
    T_CS_Guard hold(t->tableLock);
    if (!ds->Active() || !ds->Locate("session;share", {Variant(session.str()), Variant(share)})) return;
    s_curs = CurrencyOf(*ds, "s_curs");
    min_cotir = CurrencyOf(*ds, "min_cotir");
    max_cotir = CurrencyOf(*ds, "max_cotir");
    min_sum = CurrencyOf(*ds, "min_sum");
    max_sum = CurrencyOf(*ds, "max_sum");
}

void TCotirWindow_KVR::MarkLimitRows() {
    TClientDataSet& ds = *itog;
    TDataSetSavedState kept;
    BeginDataSetUpdate(&ds, kept);
    try {
        // Old flags go first, otherwise a limit that moved would leave its former row marked. The
        // flag is not part of the ladder's key, so posting does not move the row under the loop.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            if (ds.FieldByName(kFlag).AsInteger() == 0) continue;
            ds.Edit();
            ds.FieldByName(kFlag).SetAsInteger(0);
            ds.Post();
        }
        // When two limits share a price, the later one here marks the row: the rate wins.
        for (const auto& [code, price] : {std::pair{2, min_cotir}, std::pair{3, max_cotir}, std::pair{1, s_curs}}) {
            if (price.raw <= 0) continue;
            // With min_cotir 95, max_cotir 105 and s_curs 95, the row at 95 gets 2 and then 1, and
            // the row at 105 gets 3.
            if (FindItog(ds, price, Currency())) {
                ds.Edit();
            } else {
                ds.Append();
                ds.FieldByName(kSumm).SetAsCurrency(price);
                ds.FieldByName(kSummCup).SetAsCurrency(Currency());
            }
            ds.FieldByName(kFlag).SetAsInteger(code);
            ds.Post();
        }
    } catch (...) {
        // The half-written row is dropped before the update frame is closed.
        ds.Cancel();
        EndDataSetUpdate(&ds, kept, true);
        throw;
    }
    EndDataSetUpdate(&ds, kept, true);
}

std::string TCotirWindow_KVR::GetAvgDealPriceText() {
    TdatmodTorgClient* module = DataModule();
    const Currency price = module ? module->GetShareSdelTotals(session, share) : Currency();
    // No module or no positive average gives an empty text, not a formatted zero.
    return price.raw > 0 ? money_lot_to_str(price.raw, lot.raw, curs) : std::string();
}

bool TCotirWindow_KVR::CheckShare(bool log) {
    if (torg_locate_share(get_torg(torg_code), session.str(), share) == 0) return true;
    if (log) Log("LoadCotirAll: не найден товар: " + torg_code + "/" + session.str() + "/" + share, "error");
    return false;
}

std::string TCotirWindow_KVR::GetTitle() { return torg_code + "  " + session.str() + "/" + share; }

std::string TCotirWindow_KVR::GetShareFilter() {
    // The trailing space lets GetShareStateFilter append its condition directly.
    return "share=" + QuotedFilterText(share) + " and session=" + QuotedFilterText(session.str()) + " ";
}

std::string TCotirWindow_KVR::GetShareStateFilter() { return GetShareFilter() + "and state='1' "; }

bool TCotirWindow_KVR::IsEmpty() { return share.empty() || session.empty(); }

void TCotirWindow_KVR::SetShareFilter(TClientDataSet& dataSet) {
    try {
        // The filter is off while its text changes, so the new text takes effect when it is
        // switched back on.
        dataSet.SetFiltered(false);
        dataSet.SetFilter(GetShareFilter());
        dataSet.SetFiltered(true);
    } catch (const std::exception& e) {
        Log(std::string("set_share_filter.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

void TCotirWindow_KVR::SetShareStateFilter(TClientDataSet& dataSet) {
    try {
        dataSet.SetFiltered(false);
        // The state condition is added when the table has that field, so one method serves tables
        // with and without it.
        dataSet.SetFilter(GetShareFilter() + (dataSet.FindField("state") ? " and state='1' " : ""));
        dataSet.SetFiltered(true);
    } catch (const std::exception& e) {
        Log(std::string("set_share_state_filter.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

TClientDataSet* TCotirWindow_KVR::QuoteDataSet(TQuoteView view) {
    switch (view) {
        // The book keeps ownership: the pointer is null before CreateTables and dangles after
        // FreeDataSets.
        case TQuoteView::BuyAll: return buy_std.get();
        case TQuoteView::SellAll: return sale_std.get();
        case TQuoteView::BuyCond: return buy_cond.get();
        case TQuoteView::SellCond: return sale_cond.get();
        case TQuoteView::BuyAddr: return buy_addr.get();
        case TQuoteView::SellAddr: return sale_addr.get();
        case TQuoteView::Itog: return itog.get();
    }
    return nullptr;
}

TCotirWindowFactory cotir_book_maker() {
    return [] { return std::make_unique<TCotirWindow_KVR>(); };
}
