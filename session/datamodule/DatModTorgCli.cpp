/*
 * Keeps the trading client's working datasets: clone cursors over the store's tables for the
 * current trading system, mirrors that sum up the broker's deals, and a list of base goods.
 * InitTables drives the binding: old clones are let go, new ones made, the mirrors recreated and
 * filled, and the base list built once the awaited tables are there. Instrument lookups move the
 * module's own cursor, and the reads that follow depend on where it stands. List edits and the
 * deal and order scans hold the stored table's lock meanwhile.
 */
#include "session/datamodule/DatModTorgCli.h"

#include <map>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/mxDataset.h"
#include "foundation/mxStrings.h"
#include "foundation/CurrencyText.h"
#include "platform/TextCodec.h"
#include "platform/dataset/FieldTable.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/Tclient_full_description.h"
#include "session/datamodule/TorgClientWindows.h"
#include "session/datamodule/msg_proc.h"
#include "session/trading/TorgExport.h"
#include "session/store/d_server.h"

// InitTables waits for these tables before it builds the base list; if the wait fails, the binding
// ends with false.
const std::vector<std::string> kVorTables = {"web_tab_news", "tor_tab_sdel_all", "tor_tab_cen_day", "tor_tab_index",
                                             "tor_tab_index_cgroup"};

namespace {

constexpr const char* kNotFoundName = "*** не найден ***";

// Adds one currency result to a mirror field; a value outside the field is an error.
Currency ToMirror(double value) {
    const std::optional<Currency> c = Currency::FromDouble(value);
    // Quantities and averages are computed as doubles and converted here, so this is where a
    // result too large for the column is caught.
    if (!c) throw std::runtime_error("TdatmodTorgClient.AddDealToMirrors: сумма вне пределов денежного поля");
    return *c;
}

using TMirrorKey = std::vector<std::pair<const char*, std::string>>;

// Drops the field names and keeps the values in order, so a key has to list its fields as the
// mirror's primary index does: client, session, share in one mirror and session, share in the
// other.
std::vector<Variant> MirrorKeyValues(const TMirrorKey& key) {
    std::vector<Variant> values;
    for (const auto& k : key) values.emplace_back(k.second);
    return values;
}

// A row of a mirror by its primary key, appended (key fields set) when missing, in edit.
void EditMirrorRow(TClientDataSet& mirror, const TMirrorKey& key) {
    if (mirror.FindKey(MirrorKeyValues(key))) {
        mirror.Edit();
        return;
    }
    // The new row stays in insert state with its key filled. The caller sets the values and must
    // then post or cancel it.
    mirror.Append();
    for (const auto& k : key) mirror.FieldByName(k.first).SetAsString(k.second);
}

}  // namespace

// Sets up the live sources as function objects, which the setters below can replace. The quote
// mirrors are defined once here, while the deal mirrors are defined anew by CreateMirrors at each
// binding.
TdatmodTorgClient::TdatmodTorgClient() {
    ResetShareCache();
    DefineQuoteMirrors();
    // The item is looked up at each call, so a change of the current trading system is noticed by
    // the next caller. No item gives nullopt, which callers treat as having no system.
    currentSystem_ = []() -> std::optional<TDataModuleSystem> {
        TApserv_internal_data_item* item = get_torg(cur_torg_system_get());
        if (!item) return std::nullopt;
        return TDataModuleSystem{item->wservis, item->brocer, item->trader};
    };
    link_ = {[] { return cl_link_connected(); }, [] { return cl_connection_lost(); }, [] { cl_set_disconnected(); }};
    exportDownload_ = [](char kind, const std::string& name, const std::string& folder, TDateTime date) {
        return GetTorgExportData(kind, name, folder, date);
    };
}

// The clones are released in the body because the member datasets are destroyed right after it,
// and the store must have let go of its pointers by then.
TdatmodTorgClient::~TdatmodTorgClient() {
    DestroyHandle();
    ReleaseClones();
}

void TdatmodTorgClient::SetCurrentSystemSource(std::function<std::optional<TDataModuleSystem>()> source) {
    currentSystem_ = std::move(source);
}
void TdatmodTorgClient::SetLink(TDataModuleLink link) { link_ = std::move(link); }
void TdatmodTorgClient::SetExportDownload(
    std::function<int(char, const std::string&, const std::string&, TDateTime)> download) {
    exportDownload_ = std::move(download);
}
void TdatmodTorgClient::SetTickLimits(std::size_t events, std::chrono::milliseconds budget) {
    eventsPerTick_ = events;
    tickBudget_ = budget;
}

std::optional<TDataModuleSystem> TdatmodTorgClient::CurrentSystem() const {
    // An empty function object counts as no system; calling it would throw std::bad_function_call.
    return currentSystem_ ? currentSystem_() : std::nullopt;
}

Ttuz_database_xran* TdatmodTorgClient::Store() const { return tuz_database_xran(); }

// Pairs the store's table names with member datasets. DatasetOf and ReleaseClones both work from
// this list, so a dataset missing here would be neither bound by InitTables nor released.
std::vector<TdatmodTorgClient::Binding> TdatmodTorgClient::Bindings() {
    return {{"tor_tab_sharev", &cdsOwnShareList},
            {"tor_tab_share", &cdsShares},
            {"tor_tab_zav", &cdsZavs},
            {"dep_tab_client_br", &cdsClientBr},
            {"tor_tab_sdel", &cdsSdels},
            {"tor_tab_prava_mm", &cdsPravaMM},
            {"tor_tab_brocer_list", &cdsBrocerList},
            {"tor_tab_obuz", &cdsObuz},
            {"tor_tab_mpoz_client", &cdsMpozClient},
            {"tor_tab_trader_br", &cdsTraderBr},
            {"tor_tab_trader_client", &cdsTraderClient}};
}

TClientDataSet* TdatmodTorgClient::DatasetOf(const std::string& table) {
    for (const Binding& b : Bindings())
        if (table == b.table) return b.dataset;
    // Null tells InitTables that the main window named a table this module does not bind, and the
    // name is passed over without an error.
    return nullptr;
}

// The store keeps a pointer to every clone cursor it made: each is let go before the module's
// datasets are bound again or destroyed.
void TdatmodTorgClient::ReleaseClones() {
    Ttuz_database_xran* store = Store();
    for (const Binding& b : Bindings()) {
        // The table is looked up under the service the clones were made for, which may no longer
        // be the current one. The dataset is closed below even when the table is not found.
        if (store && !boundWservis_.empty())
            if (auto t = store->find_table(b.table, boundWservis_)) t->clone_cursor_free(b.dataset);
        b.dataset->Close();
    }
}

// ---- the queue ----

bool TdatmodTorgClient::PutGetEvent(char op, std::string& kind, std::string& code, std::string& f3, std::string& f4,
                                    std::string& f5) {
    // 'P' puts the five strings into the queue, and 'G' takes an event out into the same
    // references. Another letter gives false and leaves them untouched.
    if (op == 'P') return queue_.Put(kind, code, f3, f4, f5);
    if (op != 'G') return false;
    return queue_.Get(kind, code, f3, f4, f5);
}

// ---- binding ----

bool TdatmodTorgClient::InitTables(bool reinit) {
    Ttuz_database_xran* store = Store();
    const std::optional<TDataModuleSystem> sys = CurrentSystem();
    TTorgClientMainFace* main = torg_client_main();
    std::string errors;
    // The clones are freed by the service name in boundWservis_, so the new name is stored after
    // this call. In the other order the old tables would be sought under the new service.
    ReleaseClones();
    boundWservis_ = sys ? sys->wservis : std::string();
    for (const std::string& name : main ? main->BindingTables() : std::vector<std::string>{}) {
        TClientDataSet* ds = DatasetOf(name);
        if (!ds) continue;
        // A table that fails is noted and the loop goes on, so the others still get bound. The
        // names run together as ";tor_tab_share;tor_tab_zav" for one log line, and a non-empty
        // list makes the final result false.
        if (!store || !sys || !store->clone_cursor_get(name, sys->wservis, ds)) errors += ";" + name;
    }
    if (!errors.empty()) WriteLog(1, 1, errors, "error");
    // A failure to set an index is logged but does not count as a binding error. LocateShare can
    // work without one: it uses Locate when cdsShares has no index name.
    for (auto [ds, index] : {std::pair{&cdsShares, "tor_tab_share_PK"}, std::pair{&cdsZavs, "tor_tab_zav_PK"}}) {
        try {
            ds->SetIndexName(index);
        } catch (const std::exception& e) {
            WriteLog(1, 1, std::string("TdatmodTorgClient.InitTables: ") + e.what(), "error");
        }
    }
    // The mirrors must be open before the deals are counted, because MakeSdelsMirror returns at
    // once while either of them is closed.
    CreateMirrors();
    MakeSdelsMirror();
    // If the wait fails, the function leaves with the clones already bound and the mirrors made,
    // but without a new base list, the "init_done" event or the start of the timer.
    if (!store || !sys || !store->WaitForTables(sys->wservis, kVorTables, 0)) {
        const std::string text = "WaitForTables[Vor Tables] не выполнен";
        ShowWarningAndLog(text, " Сообщение о событии", true);
        WriteLog(1, 0, text, "error");
        return false;
    }
    BuildBaseShares();
    // The event goes out after the base list is built, and also when some tables were not bound;
    // that is told by the return value alone.
    store->send_event("torg_client_state", "init_done", "", "", "");
    if (!reinit) StartMainTimer();
    exportCountdown_ = 0;
    return errors.empty();
}

// Declares the structure of the two quote mirrors without creating the datasets. The first is
// unique by session, share and summ, so it has one row per price level; the second is unique by
// zav.
void TdatmodTorgClient::DefineQuoteMirrors() {
    static constexpr TFieldRow kItogFields[] = {
        {"session", ftString, 1},        {"share", ftString, 14},           {"summ", ftCurrency},
        {"BuyKolich", ftCurrency},       {"SellKolich", ftCurrency},        {"OwnBuyKolich", ftCurrency},
        {"OwnSellKolich", ftCurrency},   {"VisSumm", ftString, 20},         {"VisBuyKolich", ftString, 20},
        {"VisSellKolich", ftString, 20}, {"VisOwnBuyKolich", ftString, 20}, {"VisOwnSellKolich", ftString, 20},
        {"AddFlag", ftString, 1}};
    AddFields(cdsItogCotirsMirror.FieldDefs(), kItogFields);
    cdsItogCotirsMirror.IndexDefs().Add("SesSharSumm_PK", "session;share;summ", ixPrimary | ixUnique);

    static constexpr TFieldRow kBookFields[] = {
        {"VisFlags", ftString, 2},     {"VisSumm", ftString, 20}, {"VisKolich", ftString, 20},
        {"VisSumm_obr", ftString, 20}, {"zav", ftString, 16},     {"session", ftString, 1},
        {"share", ftString, 32},       {"tip_op", ftString, 1},   {"summ", ftCurrency},
        {"vdat", ftDateTime},          {"dat", ftDateTime},       {"kolich", ftCurrency},
        {"tip_dop", ftString, 1},      {"br_cot", ftString, 30},  {"summ_obr", ftCurrency}};
    AddFields(cdsCotirsMirror.FieldDefs(), kBookFields);
    TIndexDefs& bookIndexes = cdsCotirsMirror.IndexDefs();
    bookIndexes.Add("zav_PK", "zav", ixPrimary | ixUnique);
    bookIndexes.Add("IndexASC", "session;share;summ;tip_op;dat");
    // Both sorted indexes have the same five fields, but here summ runs backwards: within one
    // session and share, the values 10, 11, 12 come as 12, 11, 10.
    bookIndexes.Add("IndexDESC", "session;share;summ;tip_op;dat").descFields = "summ";
}

void TdatmodTorgClient::CreateMirrors() {
    CloseDealMirrors();
    // One mirror's recipe. The names in fields must be among the columns added below, so client
    // may appear there only when perClient is true.
    struct MirrorDef {
        TClientDataSet* ds;
        bool perClient;
        const char* index;
        const char* fields;
    };
    for (const MirrorDef& m : {MirrorDef{&cdsSdelsMirCli, true, "CliSesShar_PK", "client;session;share"},
                               MirrorDef{&cdsSdelsMirSh, false, "SesShar_PK", "session;share"}}) {
        TClientDataSet& ds = *m.ds;
        // The old definitions go first, since a repeated binding would otherwise add the same
        // columns and index a second time.
        ds.FieldDefs().Clear();
        ds.IndexDefs().Clear();
        if (m.perClient) ds.FieldDefs().Add("Client", ftString, 16);
        ds.FieldDefs().Add("Share", ftString, 32);
        ds.FieldDefs().Add("Session", ftString, 1);
        // The B columns take the buying side of a deal and the S columns the selling side, as
        // AddMirrorChanges chooses them.
        for (const char* f : {"BAvSumm", "SAvSumm", "BTotKolich", "STotKolich"}) ds.FieldDefs().Add(f, ftCurrency);
        ds.IndexDefs().Add(m.index, m.fields, ixPrimary | ixUnique);
        // Rows here are edited again and again as deals arrive. With the change log off, those
        // edits do not pile up as pending changes.
        ds.SetLogChanges(false);
        ds.CreateDataSet();
        // FindKey in the mirror helpers searches the active index, so the primary key has to be
        // selected before the first deal is counted.
        ds.SetIndexName(m.index);
    }
    // The deals counted go with the rows they were counted in.
    countedDeals_.clear();
    // Closing open mirrors at the top of this method raised the flag; new ones stand now, so it is
    // lowered again.
    rebindPending_ = false;
}

// The flag is raised when at least one mirror was open, which marks that mirrors were taken away
// and wait for a new binding. Closing mirrors that are already closed leaves it as it was.
void TdatmodTorgClient::CloseDealMirrors() {
    if (cdsSdelsMirCli.Active() || cdsSdelsMirSh.Active()) rebindPending_ = true;
    cdsSdelsMirCli.Close();
    cdsSdelsMirSh.Close();
}

// Works in two passes: the first gathers one entry per goods code in a map, the second writes them
// to a new dataset in the order of the codes. The first instrument met with a code supplies the
// name and groups, and later ones are skipped. With cdsShares closed the dataset is still created,
// but empty.
void TdatmodTorgClient::BuildBaseShares() {
    adoBaseShares.Close();
    TTorgClientMainFace* main = torg_client_main();
    const std::string vyzel = main ? main->GetCurTorgVyzel() : std::string();
    std::map<std::string, T_BaseShareData> bases;
    if (cdsShares.Active()) {
        // This walk uses the module's own cursor and leaves it at the end of the list, so a row
        // located earlier must be located again.
        for (cdsShares.First(); !cdsShares.Eof(); cdsShares.Next()) {
            std::string share;
            FieldAsStr(&cdsShares, "share", true, share);
            // The goods are characters 9 to 14 of the code, which may be Cyrillic.
            if (Utf8Length(share) <= 13) continue;
            // Of ABCDEFGHIJKLMNOP this keeps IJKLMN: eight characters are skipped and six taken.
            // Counting characters and not bytes keeps two-byte Cyrillic letters whole.
            const std::string base = Utf8Left(std::string_view(share).substr(Utf8Offset(share, 8)), 6);
            if (bases.count(base)) continue;
            std::string section, group, unit, name, descr;
            FieldAsStr(&cdsShares, "c_section", true, section);
            FieldAsStr(&cdsShares, "c_group", true, group);
            FieldAsStr(&cdsShares, "c_unit", true, unit);
            FieldAsStr(&cdsShares, "name", true, name);
            FieldAsStr(&cdsShares, "c_descr", true, descr);
            bases.emplace(base, T_BaseShareData(section, group, unit, vyzel + base, name, descr));
        }
    }
    // Takes the width of the source column so that the copied text fits. When the source is
    // closed, lacks the field or has another type for it, 255 is used.
    const auto sizeOf = [&](const char* field) {
        TField* f = cdsShares.Active() ? cdsShares.FindField(field) : nullptr;
        return f && f->DataType() == ftString ? f->Size() : 255;
    };
    adoBaseShares.FieldDefs().Clear();
    adoBaseShares.IndexDefs().Clear();
    adoBaseShares.FieldDefs().Add("c_section", ftString, 4);
    adoBaseShares.FieldDefs().Add("c_group", ftString, 4);
    adoBaseShares.FieldDefs().Add("c_unit", ftString, 4);
    // Six of the 14 places are for the goods code, which leaves eight for the vyzel text put in
    // front of it.
    adoBaseShares.FieldDefs().Add("share", ftString, 14);
    adoBaseShares.FieldDefs().Add("name", ftString, sizeOf("name"));
    adoBaseShares.FieldDefs().Add("c_descr", ftString, sizeOf("c_descr"));
    adoBaseShares.SetLogChanges(false);
    adoBaseShares.CreateDataSet();
    for (const auto& [base, d] : bases) {
        adoBaseShares.Append();
        adoBaseShares.FieldByName("c_section").SetAsString(d.CSection);
        adoBaseShares.FieldByName("c_group").SetAsString(d.CGroup);
        adoBaseShares.FieldByName("c_unit").SetAsString(d.CUnit);
        adoBaseShares.FieldByName("share").SetAsString(d.BaseShareCode);
        adoBaseShares.FieldByName("name").SetAsString(d.ShareName);
        adoBaseShares.FieldByName("c_descr").SetAsString(d.CDescr);
        adoBaseShares.Post();
    }
}

// ---- deal mirrors ----

bool TdatmodTorgClient::MakeSdelsMirror() {
    // Adds the deals not yet counted, so it can be called again as new ones arrive. False means
    // that the count could not be made; finding nothing new still gives true.
    TTorgClientMainFace* main = torg_client_main();
    if (main && main->IsInformMode()) return false;
    std::string brocer;
    std::int32_t trader = 0;
    GetMainTorgSystem(brocer, trader);
    Ttuz_database_xran* store = Store();
    const std::optional<TDataModuleSystem> sys = CurrentSystem();
    const std::shared_ptr<Td_table_description> t =
        store && sys ? store->find_table("tor_tab_sdel", sys->wservis) : nullptr;
    if (!t) {
        WriteLog(1, 1, "TdatmodTorgClient.MakeSdelsMirror: Не найдена таблица tor_tab_sdel");
        return false;
    }
    // With a mirror closed the deals have to stay unmarked, or they would be skipped later without
    // having reached a row.
    if (!cdsSdelsMirCli.Active() || !cdsSdelsMirSh.Active()) return false;
    {
        // The rows are read under the table's lock, through a cursor of our own, so that no
        // window's position or controls move.
        T_CS_Guard hold(t->tableLock);
        TClientDataSet* rows = t->get_dataset();
        if (rows && rows->Active()) {
            try {
                TClientDataSet scan;
                scan.CloneCursor(*rows, true);
                // The fields are looked up once, before the loop. They follow the cursor, so
                // reading them inside the loop gives the values of the current row.
                TField& sdel = scan.FieldByName("sdel");
                TField& bsale = scan.FieldByName("bsale");
                TField& bbuy = scan.FieldByName("bbuy");
                TField& csale = scan.FieldByName("csale");
                TField& cbuy = scan.FieldByName("cbuy");
                TField& session = scan.FieldByName("session");
                TField& share = scan.FieldByName("share");
                TField& kolich = scan.FieldByName("kolich");
                TField& summp = scan.FieldByName("summp");
                for (scan.First(); !scan.Eof(); scan.Next()) {
                    std::string number = sdel.AsString();
                    if (countedDeals_.count(number)) continue;
                    // When both parties belong to this broker, both flags are set and the deal is
                    // counted once as a sale and once as a purchase.
                    const bool sale = bsale.AsString() == brocer;
                    const bool buy = bbuy.AsString() == brocer;
                    try {
                        if (sale || buy)
                            AddDealToMirrors(sale, buy, csale.AsString(), cbuy.AsString(), session.AsString(),
                                             share.AsString(), kolich.AsFloat(), summp.AsFloat());
                    } catch (const std::exception& e) {
                        WriteLog(1, 1, "TdatmodTorgClient.MakeSdelsMirror: сделка " + number + ": " + e.what(),
                                 "error");
                    }
                    // The number is kept for deals of other brokers and for deals that failed too,
                    // so a later call does not examine them or log the same error again.
                    countedDeals_.insert(std::move(number));
                }
            } catch (const std::exception& e) {
                // A failure of the scan itself ends the call without a refresh. Deals handled
                // before it keep their marks, so a later call goes on from there.
                WriteLog(1, 1, std::string("TdatmodTorgClient.MakeSdelsMirror: ") + e.what(), "error");
                return false;
            }
        }
    }
    // Called after the block has closed, so the table's lock is no longer held by this method.
    PostSdelRefresh();
    return true;
}

namespace {

// One side's average and total in one mirror row, as a deal leaves them.
struct TMirrorChange {
    // Points to one of the two member mirrors and does not own it. CurrentMirrorValues compares
    // the address to tell them apart.
    TClientDataSet* mirror;
    TMirrorKey key;
    const char* avName;
    const char* totName;
    Currency av;
    Currency tot;
};

// A side's average and total in a row: as an earlier change of this deal leaves them, else as
// stored, else zero for a row still to be appended.
struct TMirrorValues {
    // Holds the average as a Currency so that it can be carried over unchanged; a is the same
    // value as a double, for the arithmetic.
    Currency av;
    double a = 0;
    double q = 0;
};

TMirrorValues CurrentMirrorValues(const std::vector<TMirrorChange>& changes, TClientDataSet& mirror,
                                  const TMirrorKey& key, const char* avName, const char* totName) {
    // Searches from the newest pending change back, since these values are not in the mirror yet.
    // The column name is part of the match because a sale and a purchase change different columns
    // of the same row.
    for (auto c = changes.rbegin(); c != changes.rend(); ++c)
        if (c->mirror == &mirror && std::string_view(c->avName) == avName &&
            MirrorKeyValues(c->key) == MirrorKeyValues(key))
            return {c->av, c->av.ToDouble(), c->tot.ToDouble()};
    // A missing row gives zeros and is not appended here, so gathering the changes adds nothing to
    // the mirrors.
    if (!mirror.FindKey(MirrorKeyValues(key))) return {};
    const TField& av = mirror.FieldByName(avName);
    return {av.AsCurrency(), av.AsFloat(), mirror.FieldByName(totName).AsFloat()};
}

// The three rows one side of a deal changes: the client's totals (session and share "*"), and
// the quantity-weighted average price per client and instrument and per instrument.
void AddMirrorChanges(std::vector<TMirrorChange>& changes, TClientDataSet& byClient, TClientDataSet& byShare, bool buy,
                      const std::string& client, const std::string& session, const std::string& share, double kolich,
                      double summp) {
    const char* avName = buy ? "BAvSumm" : "SAvSumm";
    const char* totName = buy ? "BTotKolich" : "STotKolich";
    const TMirrorKey totals{{"client", client}, {"session", "*"}, {"share", "*"}};
    // In the totals row the average column holds a running sum: deals with summp 100 and 50 leave
    // 150 there, and their quantities 4 and 1 leave 5 in the total column.
    const TMirrorValues sums = CurrentMirrorValues(changes, byClient, totals, avName, totName);
    changes.push_back({&byClient, totals, avName, totName, ToMirror(sums.a + summp), ToMirror(sums.q + kolich)});
    const auto weigh = [&](TClientDataSet& mirror, TMirrorKey key) {
        const TMirrorValues old = CurrentMirrorValues(changes, mirror, key, avName, totName);
        // The old average is turned back into a sum before the deal is added. With an average of
        // 10 over 4 units, a deal of 2 units for 26 gives (26 + 10 * 4) / 6 = 11, and the total
        // becomes 6.
        const double total = old.q + kolich;
        // A zero total keeps the average it had: there is nothing to divide by.
        const Currency av = total == 0 ? old.av : ToMirror((summp + old.a * old.q) / total);
        changes.push_back({&mirror, std::move(key), avName, totName, av, ToMirror(total)});
    };
    weigh(byClient, {{"client", client}, {"session", session}, {"share", share}});
    weigh(byShare, {{"session", session}, {"share", share}});
}

}  // namespace

// Works in two phases: up to six row changes are computed first, three for each side, and written
// afterwards. A result outside the money column's range therefore throws while the mirrors still
// hold their old values.
void TdatmodTorgClient::AddDealToMirrors(bool sale, bool buy, const std::string& csale, const std::string& cbuy,
                                         const std::string& session, const std::string& share, double kolich,
                                         double summp) {
    std::vector<TMirrorChange> changes;
    // A sale is booked under csale and a purchase under cbuy. When both flags are set, the
    // instrument's row in cdsSdelsMirSh gets its S columns first and its B columns later.
    if (sale) AddMirrorChanges(changes, cdsSdelsMirCli, cdsSdelsMirSh, false, csale, session, share, kolich, summp);
    if (buy) AddMirrorChanges(changes, cdsSdelsMirCli, cdsSdelsMirSh, true, cbuy, session, share, kolich, summp);
    for (const TMirrorChange& c : changes) {
        EditMirrorRow(*c.mirror, c.key);
        // The row is in edit or insert state here, so a failure cancels it before the exception
        // goes on. Otherwise it would still be open when the next deal is counted. Rows posted
        // earlier in the loop stay as written.
        try {
            c.mirror->FieldByName(c.avName).SetAsCurrency(c.av);
            c.mirror->FieldByName(c.totName).SetAsCurrency(c.tot);
            c.mirror->Post();
        } catch (...) {
            c.mirror->Cancel();
            throw;
        }
    }
}

// ---- own list, trader clients, own orders ----

bool TdatmodTorgClient::IsOwnListShare(TTorgChar session, const std::string& share) {
    if (!cdsOwnShareList.Active()) return false;
    // A hit leaves the cursor on the row found, and the 'D' branch of EditOwnShareList relies on
    // this for its Delete.
    return cdsOwnShareList.Locate("session;share", {Variant(session.str()), Variant(share)});
}

bool TdatmodTorgClient::IsOwnListShareStr(const std::string& session, const std::string& share) {
    return IsOwnListShare(torg_first_char(session), share);
}

namespace {
// Holds the stored table's lock while the module changes its rows; none when the store has no
// such table.
class TStoredTableHold {
public:
    // The lock is taken only if the table was found. Static lock analysis cannot follow such a
    // condition, which is why both constructor and destructor are exempt from it.
    TStoredTableHold(const char* table, const std::string& wservis) NO_THREAD_SAFETY_ANALYSIS {
        Ttuz_database_xran* store = tuz_database_xran();
        if (store && !wservis.empty()) t_ = store->find_table(table, wservis);
        if (t_) t_->tableLock.Enter();
    }
    ~TStoredTableHold() NO_THREAD_SAFETY_ANALYSIS {
        if (t_) t_->tableLock.Leave();
    }
    // A copy would leave the lock a second time for a single Enter.
    TStoredTableHold(const TStoredTableHold&) = delete;
    TStoredTableHold& operator=(const TStoredTableHold&) = delete;

private:
    // Shared ownership keeps the table description, and the lock inside it, alive until the
    // destructor has left the lock, even if the store drops the table in between.
    std::shared_ptr<Td_table_description> t_;
};
}  // namespace

// 'A' adds the pair, 'D' removes it and 'C' empties the list. Adding a pair already listed,
// deleting one that is missing and an unknown letter all return true; false means a closed list or
// an exception.
bool TdatmodTorgClient::EditOwnShareList(char op, TTorgChar session, const std::string& share) {
    if (!cdsOwnShareList.Active()) {
        WriteLog(1, 1, "TdatmodTorgClient.EditOwnShareList: список своих инструментов не открыт", "error");
        return false;
    }
    // The trading system is looked up before the table's lock is taken: its lock comes earlier.
    const std::optional<TDataModuleSystem> sys = CurrentSystem();
    try {
        TStoredTableHold hold("tor_tab_sharev", boundWservis_);
        const std::string s = session.str();
        switch (op) {
            case 'A':
                if (!IsOwnListShare(session, share)) {
                    cdsOwnShareList.Append();
                    cdsOwnShareList.FieldByName("Session").SetAsString(s);
                    cdsOwnShareList.FieldByName("Share").SetAsString(share);
                    cdsOwnShareList.FieldByName("brocer").SetAsString(sys ? sys->brocer : std::string());
                    cdsOwnShareList.FieldByName("trader").SetAsInteger(sys ? sys->trader : 0);
                    cdsOwnShareList.Post();
                }
                break;
            case 'D':
                if (IsOwnListShare(session, share)) cdsOwnShareList.Delete();
                // Folds the deletion into the data, so the removed row does not remain in the
                // change log as a pending change.
                cdsOwnShareList.MergeChangeLog();
                break;
            case 'C':
                // There is no Next here: Delete brings the cursor to a neighbouring row, and the
                // loop ends when the list is empty.
                for (cdsOwnShareList.First(); !cdsOwnShareList.IsEmpty();) cdsOwnShareList.Delete();
                cdsOwnShareList.MergeChangeLog();
                break;
            default: break;
        }
    } catch (const std::exception& e) {
        // An exception between Append and Post leaves the dataset in insert state. Cancelling
        // drops the unfinished row, so the next call starts from browsing.
        if (cdsOwnShareList.State() == dsInsert || cdsOwnShareList.State() == dsEdit) cdsOwnShareList.Cancel();
        WriteLog(1, 1, std::string("TdatmodTorgClient.EditOwnShareList: ") + e.what(), "error");
        return false;
    }
    return true;
}

// The client text has two special values: "@" switches the trader's client_all flag, and "*"
// together with 'd' deletes the trader's rows. For the rest 'a' adds a row and 'd' deletes, while
// another letter returns true and changes nothing.
bool TdatmodTorgClient::EditTraderClients(char op, const std::string& brocer, std::int32_t trader,
                                          const std::string& client) {
    if (!cdsTraderBr.Active()) return false;
    if (client == "@") {
        TStoredTableHold hold("tor_tab_trader_br", boundWservis_);
        if (!cdsTraderBr.Locate("trader", Variant(trader))) return false;
        cdsTraderBr.Edit();
        // For "@" the letter 'd' writes "n" and another letter writes "y". The row is found by the
        // trader number, without regard to brocer.
        cdsTraderBr.FieldByName("client_all").SetAsString(op == 'd' ? "n" : "y");
        cdsTraderBr.Post();
        return true;
    }
    if (!cdsTraderClient.Active()) return false;
    TStoredTableHold hold("tor_tab_trader_client", boundWservis_);
    const std::vector<Variant> key = {Variant(brocer), Variant(trader), Variant(client)};
    if (op == 'd') {
        // Only the exact-key branch changes this, so the two sweeping deletions report true even
        // when no row matched.
        bool found = true;
        const auto deleteWhere = [&](const char* field, const Variant& value) {
            while (cdsTraderClient.Locate(field, value)) cdsTraderClient.Delete();
        };
        // Three scopes: "*" removes the rows of this trader number, a trader other than 0 removes
        // the one row with the exact key, and trader 0 removes the client's rows under whichever
        // trader they stand.
        if (client == "*")
            deleteWhere("trader", Variant(trader));
        else if (trader != 0) {
            found = cdsTraderClient.Locate("brocer;trader;client", key);
            if (found) cdsTraderClient.Delete();
        } else
            deleteWhere("client", Variant(client));
        cdsTraderClient.MergeChangeLog();
        return found;
    }
    if (op == 'a') {
        // A triple that is already present is refused with false, which keeps one row per broker,
        // trader and client.
        if (cdsTraderClient.Locate("brocer;trader;client", key)) return false;
        cdsTraderClient.Append();
        cdsTraderClient.FieldByName("brocer").SetAsString(brocer);
        cdsTraderClient.FieldByName("trader").SetAsInteger(trader);
        cdsTraderClient.FieldByName("client").SetAsString(client);
        cdsTraderClient.Post();
    }
    return true;
}

namespace {
// Runs look with the store's own order table of the current trading system; shows and logs
// the missing table under caption.
template <class F>
void WithOwnZavs(const std::optional<TDataModuleSystem>& sys, const char* caption, F&& look) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t =
        store && sys ? store->find_table("tor_tab_zav", sys->wservis) : nullptr;
    if (!t) {
        ShowWarningAndLog("Не найдена таблица: tor_tab_zav", caption, true);
        return;
    }
    T_CS_Guard hold(t->tableLock);
    TClientDataSet* rows = t->get_dataset();
    // look is not called when the table has no open dataset, and no message is shown, so callers
    // set their default result beforehand.
    if (!rows || !rows->Active()) return;
    TClientDataSet scan;
    // A cursor of its own lets look search without moving the stored dataset. Declared after hold,
    // the clone is destroyed before the lock is released.
    scan.CloneCursor(*rows, false);
    look(scan);
}
}  // namespace

// True for an order that is in the store and whose state is not "n", the code ZavStateText shows
// as cancelled. With an index in use the number goes to FindKey, so that index has to begin with
// zav; with none, Locate searches by field name.
bool TdatmodTorgClient::IsOwnZavByNum(const std::string& zav) {
    bool own = false;
    WithOwnZavs(CurrentSystem(), "IsOwnZavByNum", [&](TClientDataSet& zavs) {
        const bool found = zavs.IndexName().empty() && zavs.IndexFieldNames().empty() ? zavs.Locate("zav", Variant(zav))
                                                                                      : zavs.FindKey({Variant(zav)});
        std::string state;
        if (found) FieldAsStr(&zavs, "state", false, state);
        own = found && state != "n";
    });
    return own;
}

void TdatmodTorgClient::FindOwnZavByParams(char op, std::string& zav, Currency summ, Currency kolich) {
    zav.clear();
    WithOwnZavs(CurrentSystem(), "FindOwnZavByParams", [&](TClientDataSet& zavs) {
        // The five values must match together, with summ and kolich exactly equal. Of several such
        // orders the first one found is taken, and with none zav stays empty.
        if (zavs.Locate("state;tip_dop;tip_op;summ;kolich",
                        {Variant("1"), Variant("1"), Variant(std::string(1, op)), Variant(summ), Variant(kolich)}))
            zav = zavs.FieldByName("zav").AsString();
    });
}

void TdatmodTorgClient::GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const {
    // The outputs are reset first, so without a main window the caller gets an empty broker and
    // trader 0.
    brocer.clear();
    trader = 0;
    if (TTorgClientMainFace* main = torg_client_main()) main->GetMainTorgSystem(brocer, trader);
}

// ---- instruments ----

bool TdatmodTorgClient::LocateShare(TTorgChar session, const std::string& share) {
    // Puts cdsShares on the instrument's row. The readers below take their fields from that row,
    // so they must call this first and read before another search moves the cursor.
    if (SafeRecordCount(&cdsShares) <= 0) return false;
    try {
        // With no session given, the first row with this code is taken, whatever its session.
        if (session.empty()) return cdsShares.Locate("share", Variant(share));
        const std::vector<Variant> key = {Variant(session.str()), Variant(share)};
        // FindKey matches the values against the active index, which must therefore begin with
        // session and share. Without an index the fields are named to Locate.
        if (cdsShares.IndexName().empty()) return cdsShares.Locate("session;share", key);
        return cdsShares.FindKey(key);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("TdatmodTorgClient: поиск инструмента: ") + e.what(), "error");
        return false;
    }
}

// An empty session is refused, although LocateShare would search without it, so the data belong to
// a definite session. The caller owns the result and must expect an exception from FillShareData
// when the row has a blank session or sha_klas.
std::unique_ptr<TShareData> TdatmodTorgClient::GetShareData(const std::string& share, TTorgChar session) {
    if (session.empty() || !LocateShare(session, share)) return nullptr;
    auto data = std::make_unique<TShareData>();
    FillShareData(data.get());
    return data;
}

namespace {

// A column of tor_tab_share that may be missing or blank, read into its member with a default:
// zero, false, an empty text (a text is trimmed), a zero letter (a letter is the first of the
// trimmed text).
struct TShareColumn {
    const char* name;
    // The type of the member pointer decides how the column is read, so an entry needs nothing
    // beyond the name and the member.
    std::variant<Currency TShareData::*, bool TShareData::*, std::string TShareData::*, char TShareData::*,
                 std::int32_t TShareData::*, double TShareData::*>
        member;
};

// A column added here is read by FillShareData without further code. Columns that need another
// default or a conversion, such as NDS or sp_sbor_tip, are read there separately.
const TShareColumn kShareColumns[] = {
    {"c_chag", &TShareData::c_chag},
    {"valut_curs", &TShareData::valut_curs},
    {"min_sum", &TShareData::min_sum},
    {"max_sum", &TShareData::max_sum},
    {"min_cotir", &TShareData::min_cotir},
    {"max_cotir", &TShareData::max_cotir},
    {"lot", &TShareData::lot},
    {"summt", &TShareData::summt},
    {"summt1", &TShareData::summt1},
    {"sdel_min", &TShareData::sdel_min},
    {"sdel_max", &TShareData::sdel_max},
    {"sdel_kol", &TShareData::sdel_kol},
    {"sdel_mon", &TShareData::sdel_mon},
    {"s_curs", &TShareData::s_curs},
    {"nmar_stav", &TShareData::nmar_stav},
    {"nmar_stav1", &TShareData::nmar_stav1},
    {"all_cont", &TShareData::all_cont},
    {"mm_spred", &TShareData::mm_spred},
    {"sp_sbor_kof", &TShareData::sp_sbor_kof},
    {"auc_vz_max_share_lots", &TShareData::auc_vz_max_share_lots},
    {"auc_vz_fix_share_lots", &TShareData::auc_vz_fix_share_lots},
    {"auc_vz_max_share", &TShareData::auc_vz_max_share},
    {"auc_vz_fix_share", &TShareData::auc_vz_fix_share},
    {"br_emit", &TShareData::br_emit},
    {"summ_scale", &TShareData::summ_scale},
    {"kolich_scale", &TShareData::kolich_scale},
    {"razdel_torg", &TShareData::razdel_torg},
    {"aucs_mode", &TShareData::aucs_mode},
    {"auc_z_status", &TShareData::auc_z_status},
    {"auc_mode", &TShareData::auc_mode},
    {"nodrob", &TShareData::nodrob},
    {"summ_scaled", &TShareData::summ_scaled},
    {"kolich_scaled", &TShareData::kolich_scaled},
    {"flot", &TShareData::flot},
    {"slot", &TShareData::slot},
    {"shlot", &TShareData::shlot},
    {"no_broc_zav", &TShareData::no_broc_zav},
    {"nodrob_sale", &TShareData::nodrob_sale},
    {"nodrob_buy", &TShareData::nodrob_buy},
    {"nodrob_edit", &TShareData::nodrob_edit},
    {"auc_z_locked", &TShareData::auc_z_locked},
    {"auc_vz_no_edit", &TShareData::auc_vz_no_edit},
    {"auc_vz_no_delete", &TShareData::auc_vz_no_delete},
    {"auc_vz_nodrob", &TShareData::auc_vz_nodrob},
    {"c_unit", &TShareData::c_unit},
    {"c_upack", &TShareData::c_upack},
    {"c_section", &TShareData::c_section},
    {"c_group", &TShareData::c_group},
    {"c_descr", &TShareData::c_descr},
    {"reg_nom", &TShareData::reg_nom},
    {"lots", &TShareData::lots},
    {"aucs_code", &TShareData::aucs_code},
    {"auc_conv_mode", &TShareData::auc_conv_mode},
};

// One overload for each member type in TShareColumn. A new type in its variant needs a matching
// overload here, or the visit in FillShareData will not compile.
void ReadShareColumn(TClientDataSet* ds, const char* name, Currency& to) { to = FieldAsInt64Def(ds, name, Currency{}); }
void ReadShareColumn(TClientDataSet* ds, const char* name, bool& to) { to = FieldAsBoolDef(ds, name, false); }
void ReadShareColumn(TClientDataSet* ds, const char* name, std::int32_t& to) { to = FieldAsIntDef(ds, name, 0); }
void ReadShareColumn(TClientDataSet* ds, const char* name, double& to) { to = FieldAsFloatDef(ds, name, 0); }

void ReadShareColumn(TClientDataSet* ds, const char* name, std::string& to) {
    std::string text;
    FieldAsStr(ds, name, true, text);
    to = std::move(text);
}

void ReadShareColumn(TClientDataSet* ds, const char* name, char& to) {
    std::string text;
    FieldAsStr(ds, name, true, text);
    to = text.empty() ? 0 : text[0];
}

}  // namespace

// Reads the row on which cdsShares stands, so the instrument has to be located first; with an
// empty list d is left as it was. Columns read by FieldByName are expected in the table, while
// those read through the default helpers may be missing.
void TdatmodTorgClient::FillShareData(TShareData* d) {
    if (!d || SafeRecordCount(&cdsShares) <= 0) return;
    TClientDataSet* ds = &cdsShares;
    const auto text = [&](const char* f) { return ds->FieldByName(f).AsString(); };
    // Used where the first character is taken straight away. A blank value throws, and since d has
    // been reset by then, a caller that catches this must not use d.
    const auto nonEmpty = [&](const char* f) {
        std::string s = ds->FieldByName(f).AsString();
        if (s.empty()) throw std::runtime_error(std::string("TdatmodTorgClient.FillShareData: пустое поле ") + f);
        return s;
    };
    // Everything else starts anew; the market-maker items come from the rights dataset and stay
    // as they were while it is closed.
    TShareData fresh;
    fresh.status = d->status;
    fresh.pr_mm = d->pr_mm;
    fresh.pr_zaem_s = d->pr_zaem_s;
    fresh.pr_zaem_m = d->pr_zaem_m;
    fresh.pr_addr_yes = d->pr_addr_yes;
    *d = std::move(fresh);
    d->share = text("share");
    d->name = text("name");
    d->mnem = text("mnem");
    d->valut = text("valut");
    d->sha_tip = text("sha_tip");
    d->session = torg_first_char(nonEmpty("session"));
    d->SetKlas(nonEmpty("sha_klas")[0]);
    d->nominal = ds->FieldByName("nominal").AsFloat();
    d->dat_end = ds->FieldByName("dat_end").AsDateTime();
    d->dat = ds->FieldByName("dat").AsDateTime();
    d->datt = ds->FieldByName("datt").AsDateTime();
    d->mm_work = ds->FieldByName("mm_work").AsBoolean();
    d->mm_zaem_s = ds->FieldByName("mm_zaem_s").AsBoolean();
    d->mm_zaem_m = ds->FieldByName("mm_zaem_m").AsBoolean();
    d->mm_adr = ds->FieldByName("mm_adr").AsBoolean();
    d->mm_spred_tip = ds->FieldByName("mm_spred_tip").AsBoolean();
    // The visit passes the member pointer in its own type, and that picks the ReadShareColumn
    // overload.
    for (const TShareColumn& column : kShareColumns)
        std::visit([&](auto member) { ReadShareColumn(ds, column.name, d->*member); }, column.member);
    // The column holds a percentage and the member a fraction: 20 becomes 0.2.
    d->NDS = FieldAsFloatDef(ds, "NDS", 0) / 100;
    // These two default to true, unlike the flags in the column table, so a missing or blank
    // column counts as yes.
    d->addr_zav = FieldAsBoolDef(ds, "addr_zav", true);
    d->NDS_zinc = FieldAsBoolDef(ds, "NDS_zinc", true);
    TField* regDat = ds->FindField("reg_dat");
    d->reg_dat = regDat && !regDat->IsNull() ? regDat->AsDateTime() : 0;
    {
        std::string fee;
        FieldAsStr(ds, "sp_sbor_tip", false, fee);
        // A blank fee type becomes a space and not the zero letter that the column table would
        // give.
        d->sp_sbor_tip = fee.empty() ? ' ' : fee[0];
    }
    TTorgClientWindows* windows = torg_client_windows();
    // Has to follow the column loop, which fills aucs_code and aucs_mode.
    d->aucs_form = windows ? windows->aucs_form_find(d->aucs_code, d->aucs_mode) : nullptr;
    // While this dataset is open the old values are replaced: an instrument without a row gets
    // status 'y' and none of the four rights, and a row with a blank status also counts as 'y'.
    if (cdsPravaMM.Active()) {
        if (cdsPravaMM.Locate("session;share", {Variant(d->session.str()), Variant(d->share)})) {
            std::string status;
            FieldAsStr(&cdsPravaMM, "status", false, status);
            d->status = status.empty() ? 'y' : status[0];
            // The rights come as Boolean columns or as the server's letters ('y' / 'n').
            const auto right = [this](const char* name) {
                const TField& f = cdsPravaMM.FieldByName(name);
                // Null means no right. Text is judged by its first character, so "yes", "Y" and
                // "1" grant the right, while "n" and an empty text do not.
                if (f.IsNull()) return false;
                if (f.DataType() == ftBoolean) return f.AsBoolean();
                const std::string text = f.AsString();
                return !text.empty() && (text[0] == 'y' || text[0] == 'Y' || text[0] == '1');
            };
            d->pr_mm = right("pr_mm");
            d->pr_zaem_s = right("pr_zaem_s");
            d->pr_zaem_m = right("pr_zaem_m");
            d->pr_addr_yes = right("pr_addr_yes");
        } else {
            d->status = 'y';
            d->pr_mm = d->pr_zaem_s = d->pr_zaem_m = d->pr_addr_yes = false;
        }
    }
}

// The empty session makes the next LookupShareLot miss. The cached rate was computed from the
// window's currency rate at lookup time, so a change of that rate or of the instrument list shows
// for the cached instrument only after this reset.
void TdatmodTorgClient::ResetShareCache() {
    cacheSession_ = TTorgChar();
    cacheShare_.clear();
    cacheLot_ = Currency::FromInt(1);
    cacheFlot_ = false;
    cacheRate_ = 0;
}

// The text depends on kind. For mnem ABC, sha_tip T, an ordinary class and no lot, "F" gives
// "ABC,товар,T", "F1" adds ",сессия:" and the session, "S0" gives "ABC,товар", "S1" gives "ABC,T",
// and "S2" gives "ABC". A positive lot is appended for the kinds that begin with F.
void TdatmodTorgClient::GetShareDescription(const std::string& kind, TTorgChar session, const std::string& share,
                                            std::string& text) {
    text.clear();
    // An empty list gives an empty text, whereas an instrument not found or an unknown kind gives
    // a text that starts with "*error*".
    if (SafeRecordCount(&cdsShares) <= 0) return;
    const std::string sessionText = session.str();
    const std::string error = "*error* " + (session.empty() ? share : sessionText + "-" + share);
    if (!LocateShare(session, share)) {
        text = error;
        return;
    }
    std::string mnem, tip, klas;
    FieldAsStr(&cdsShares, "mnem", false, mnem);
    FieldAsStr(&cdsShares, "sha_tip", false, tip);
    FieldAsStr(&cdsShares, "sha_klas", false, klas);
    const char k = klas.empty() ? 0 : klas[0];
    const Currency lot = FieldAsInt64Def(&cdsShares, "lot", Currency());
    const std::string lotText = lot.raw > 0 ? ",лот:" + CurrToStrNoSymbol(lot) : std::string();
    std::string kindWord = k == 'o' ? "объект," : "товар,";
    if (k == 'f') {
        TField* end = cdsShares.FindField("dat_end");
        kindWord = "фьючерс (" + FormatDateTime("dd.mm.yyyy", end && !end->IsNull() ? end->AsDateTime() : 0.0) + "),";
    }
    const std::string plainWord = k == 'f' ? "фьючерс" : k == 'o' ? "объект" : "товар";
    if (kind == "F" || kind == "F1") {
        text = mnem + "," + kindWord + tip + lotText;
        if (kind == "F1") text += ",сессия:" + sessionText;
    } else if (kind == "FU") {
        text = mnem + lotText;
        if (k == 'f') {
            TTorgClientMainFace* main = torg_client_main();
            const double multiplier = main ? main->PriceMultiplier() : 1;
            const double curs = FieldAsInt64Def(&cdsShares, "s_curs", Currency()).ToDouble();
            // With s_curs 500 and a multiplier of 10 the text shows 50. A zero multiplier, or a
            // result that Currency cannot hold, shows as zero.
            const std::optional<Currency> c = Currency::FromDouble(multiplier != 0 ? curs / multiplier : 0);
            text += " @ " + CurrToStrNoSymbol(c.value_or(Currency()));
        }
    } else if (kind == "S0")
        text = mnem + "," + plainWord;
    else if (kind == "S1")
        text = mnem + "," + tip;
    else if (kind == "S2" || kind == "SU")
        text = mnem;
    else
        text = "*error* " + sessionText + "-" + share;
}

// Repeated questions about one instrument are answered from the cache without a search, so after
// true the cursor of cdsShares need not stand on that instrument. A failed search leaves the
// earlier cache entry in place.
bool TdatmodTorgClient::LookupShareLot(TTorgChar session, const std::string& share) {
    if (session == cacheSession_ && share == cacheShare_ && !session.empty()) return true;
    if (!LocateShare(session, share)) return false;
    cacheSession_ = session;
    cacheShare_ = share;
    cacheLot_ = FieldAsInt64Def(&cdsShares, "lot", Currency::FromInt(1));
    cacheFlot_ = FieldAsBoolDef(&cdsShares, "flot", false);
    const double curs = FieldAsFloatDef(&cdsShares, "valut_curs", 0);
    TTorgClientMainFace* main = torg_client_main();
    // A display rate of 90, a valut_curs of 3 and a multiplier of 2 give 90 / 3 * 2 = 60. Without
    // a main window, or with valut_curs at zero or below, the rate is 0 and nothing is divided.
    cacheRate_ = curs > 0 && main ? main->DisplayCurrencyRate() / curs * main->PriceMultiplier() : 0;
    return true;
}

Currency TdatmodTorgClient::GetShareLot(TTorgChar session, const std::string& share, bool& flot) {
    Currency lot;
    double rate = 0;
    GetShareLotRate(session, share, lot, flot, rate);
    return lot;
}

bool TdatmodTorgClient::GetShareLotRate(TTorgChar session, const std::string& share, Currency& lot, bool& flot,
                                        double& rate) {
    // The defaults go in first, so on false the caller holds lot 1, flot false and rate 0.
    // GetShareLot ignores the result and passes this lot on.
    lot = Currency::FromInt(1);
    flot = false;
    rate = 0;
    if (session.empty() || !LookupShareLot(session, share)) return false;
    lot = cacheLot_;
    flot = cacheFlot_;
    rate = cacheRate_;
    return true;
}

int TdatmodTorgClient::GetShareMinMaxSum(TTorgChar session, const std::string& share, Currency& min_sum,
                                         Currency& max_sum) {
    if (!LocateShare(session, share)) {
        // Limits of -1 with the result 1 mark an instrument that was not found. One that is found
        // but has blank limits gives zeros and the result 0.
        min_sum = max_sum = Currency::FromInt(-1);
        return 1;
    }
    min_sum = FieldAsInt64Def(&cdsShares, "min_sum", Currency());
    max_sum = FieldAsInt64Def(&cdsShares, "max_sum", Currency());
    return 0;
}

Currency TdatmodTorgClient::GetShareSdelTotals(TTorgChar session, const std::string& share) {
    if (!LocateShare(session, share)) return Currency();
    const double kol = FieldAsInt64Def(&cdsShares, "sdel_kol", Currency()).ToDouble();
    // The result is the average price, sdel_mon over sdel_kol: 500 over 20 gives 25. Without a
    // positive quantity it is zero, the same as for an unknown instrument.
    if (kol <= 0) return Currency();
    const double mon = FieldAsInt64Def(&cdsShares, "sdel_mon", Currency()).ToDouble();
    return Currency::FromDouble(mon / kol).value_or(Currency());
}

bool TdatmodTorgClient::GetShareCotirTotals(TTorgChar session, const std::string& share, double& c_chag,
                                            Currency& cot_s_sum, Currency& cot_b_sum, Currency& max_sum,
                                            Currency& min_sum) {
    c_chag = 0;
    // Cleared before the search, so false comes with zeros and not with the values of an
    // instrument asked for earlier.
    cot_s_sum = cot_b_sum = max_sum = min_sum = Currency();
    if (!LocateShare(session, share)) return false;
    c_chag = FieldAsFloatDef(&cdsShares, "c_chag", 0);
    cot_s_sum = FieldAsInt64Def(&cdsShares, "cot_s_sum", Currency());
    cot_b_sum = FieldAsInt64Def(&cdsShares, "cot_b_sum", Currency());
    max_sum = FieldAsInt64Def(&cdsShares, "max_sum", Currency());
    min_sum = FieldAsInt64Def(&cdsShares, "min_sum", Currency());
    return true;
}

char TdatmodTorgClient::GetShareTip(TTorgChar session, const std::string& share) {
    // 'c' stands both for an instrument not found and for a blank tip, so the caller cannot tell
    // the two apart.
    if (!LocateShare(session, share)) return 'c';
    std::string tip;
    FieldAsStr(&cdsShares, "tip", false, tip);
    return tip.empty() ? 'c' : tip[0];
}

void TdatmodTorgClient::FillOwnListClients(std::string& client) {
    client.clear();
    if (!cdsClientBr.Active()) return;
    // Takes the first client marked "+"; if none is marked, the text stays empty.
    if (cdsClientBr.Locate("own_list", Variant("+"))) client = cdsClientBr.FieldByName("client").AsString();
}

void TdatmodTorgClient::GetClientName(const std::string& client, std::string& name) {
    // Set before the search, so a closed table and an unknown client both show this text.
    name = kNotFoundName;
    if (!cdsClientBr.Active()) return;
    if (cdsClientBr.Locate("client", Variant(client))) name = cdsClientBr.FieldByName("name").AsString();
}

void TdatmodTorgClient::ZavStateText(const std::string& state, std::string& text) {
    static const std::map<char, const char*> kWords = {
        {'1', "н.обр"}, {'2', "отлож"}, {'c', "часть"}, {'n', "отмен"}, {'y', "обраб"}};
    // The first character decides: "c" gives "часть". An empty or unknown state comes back
    // unchanged, so "z" stays "z".
    const auto it = state.empty() ? kWords.end() : kWords.find(state[0]);
    text = it == kWords.end() ? state : it->second;
}

// Runs the list's set-up again on a window that is already open. The table name and the window's
// class must both fit, so an entry for another table, or one whose window is gone, is passed over.
void TdatmodTorgClient::RebindTableWindow(const Tlist_window_show_item& entry) {
    TTorgClientWindows* windows = torg_client_windows();
    QWidget* window = entry.window.data();
    if (!windows || !window) return;
    // The window kind the launcher opened the list with is the list's parameter text.
    if (entry.table == "tor_tab_share" && window->inherits("Tfor_ShareList"))
        windows->ShareListPostCreateForm(window, entry.windowKind);
    else if (entry.table == "tor_tab_zav" && window->inherits("Tfor_ZavList"))
        windows->ZavListPostCreateForm(window, entry.windowKind);
}
