/*
 * Answers the windows' questions about the trading system and its reference tables. Switches such
 * as GetTObjectFlag read the session's current system, while the admin rights and the table
 * look-ups go by the main window's; fetching that one through MainWindowTorg also makes it
 * current. Look-ups either read the store's own dataset through ReadyDataSet or filter a private
 * clone held by TTradeTableClone, which hands its cursor back when destroyed. When the main window
 * or an active table is lacking, they answer with a default such as -1, false or the not-found
 * text.
 */
#include "ui/controls/TradeTables.h"

#include <QString>
#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDataset.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FilterExpr.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TorgChar.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/PriceDigits.h"
#include "ui/controls/TextRoutines.h"

namespace {

const char* const kNotFound = "*** не найден ***";

// A static inside a function is built on first use, so a source can be installed from any unit's
// start-up code, whatever the order of initialization.
std::function<bool(TApserv_internal_data_item&)>& TraderAllAccountsSource() {
    static std::function<bool(TApserv_internal_data_item&)> source;
    return source;
}

// The windows' price digits read the rate through GetRubUsd from the moment this unit is in.
const bool kRubUsdInstalled = [] {
    // The constant exists for this initializer, which only hands over the function; the rate
    // itself is read later.
    SetRubUsdSource(TorgRubUsd);
    return true;
}();

// The trading system the session looked up last.
TApserv_internal_data_item* CurrentTorg() {
    const TApserv_internal_data* model = apserv_internal_data();
    return model ? model->Current() : nullptr;
}

// The main window's trading system, which the look-up also makes the current one.
TApserv_internal_data_item* MainWindowTorg() {
    if (!MainFormExists()) return nullptr;
    return get_torg(cur_torg_system_get());
}

// The stored dataset of the main window's trading system's table, when that is ready.
TClientDataSet* ReadyDataSet(std::string_view name) {
    // The shared pointer ends with this call and the returned raw pointer does not keep the table
    // alive, so callers use it at once and do not store it.
    const std::shared_ptr<Td_table_description> table = FindTradeTable(name, false);
    return TableReady(table.get()) ? table->get_dataset() : nullptr;
}

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A Latin or Cyrillic letter or a digit, given as one character.
bool IsAlphaNumericChar(std::string_view letter) {
    // The size test admits exactly one character: for "AB" the first character covers one byte of
    // two, so the answer is false.
    const TTorgChar c = torg_first_char(letter);
    return c.view().size() == letter.size() && c.IsAlphaNumeric();
}

std::string Q(std::string_view value) { return QuotedFilterText(value); }

// The account chosen through the client's depository row of the session, when that row is
// unique: the account when it is active (and of the kind the extra condition asks), else -1.
// Nothing when no unique row exists.
std::optional<std::int32_t> DepoAccount(TTradeTableClone& accounts, TTradeTableClone& depo,
                                        const std::string& depoFilter, const std::string& extra) {
    // The caller depends on the difference between the answers: nothing lets its search go on,
    // while an account or -1 ends it.
    std::int32_t account = 0;
    if (!depo.Account(depoFilter, account)) return std::nullopt;
    std::int32_t found = 0;
    const std::string filter = "account=" + std::to_string(account) + " and status='1' " + extra;
    return accounts.Account(filter, found) ? account : -1;
}

}  // namespace

// ---- table access ----

std::shared_ptr<Td_table_description> FindTradeTable(std::string_view name, bool cloneCapable) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store || !MainFormExists()) return nullptr;
    std::shared_ptr<Td_table_description> table = store->find_table(name, cur_torg_system_get());
    if (!table || table->state.load() != TTableState::Active) return nullptr;
    // A caller that needs a clone gets only a table whose tip_xran is 1; any other active table
    // then counts as missing.
    if (cloneCapable && table->tip_xran != 1) return nullptr;
    return table;
}

bool OpenTradeTableClone(std::string_view name, TClientDataSet* dataset) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store || !MainFormExists()) return false;
    return store->clone_cursor_get(name, cur_torg_system_get(), dataset);
}

bool CloseTradeTableClone(std::string_view name, TClientDataSet* dataset) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store || !MainFormExists()) return false;
    return store->clone_cursor_free(name, cur_torg_system_get(), dataset);
}

// A refused open is only remembered in open_. Usable reports it, and the destructor then frees no
// cursor, since none was obtained. Ask Usable before filtering.
TTradeTableClone::TTradeTableClone(std::string_view name) : name_(name), dataset_(std::make_unique<TClientDataSet>()) {
    open_ = OpenTradeTableClone(name_, dataset_.get());
    // Codes compare whole: a code ending in '*' must not find every code it begins.
    dataset_->SetFilterOptions(foNoPartialCompare);
}

TTradeTableClone::~TTradeTableClone() {
    if (open_) CloseTradeTableClone(name_, dataset_.get());
}

bool TTradeTableClone::Usable() { return open_ && dataset_->RecordCount() > 0; }

// Succeeds only when exactly one row passes the filter. Two matching rows fail just as none does,
// and account then keeps its old value.
bool TTradeTableClone::Account(const std::string& filter, std::int32_t& account) {
    if (!SetDataSetFilter(dataset_.get(), filter)) return false;
    account = dataset_->FieldByName("account").AsInteger();
    return true;
}

bool TableReady(const Td_table_description* table) {
    if (!table || table->state.load() != TTableState::Active) return false;
    const TClientDataSet* dataset = table->get_dataset();
    return dataset && dataset->Active();
}

bool TableNotLoaded(const Td_table_description* table) { return !table || !table->has_dataset(); }

bool CheckTablesInitialized(const std::string& text) {
    if (TablesInitialized()) return true;
    MessageDlgQuiet("Не проинициализированы таблицы\r\n" + text, "", TMsgDlgType::mtError, mbOK, 0);
    return false;
}

bool CheckTradeTable(std::string_view name, bool cloneCapable) {
    if (FindTradeTable(name, cloneCapable)) return true;
    MessageDlgQuiet("Не найдена таблица " + std::string(name), "", TMsgDlgType::mtError, mbOK, 0);
    return false;
}

// ---- switches and rights ----

bool IsInformMode() {
    TApserv_internal_data_item* torg = nullptr;
    return GetInformMode(torg);
}

// Without a current trading system the answer is true, whereas GetVbSdelFlag and GetTObjectFlag
// answer false. torg is then nullptr, so a caller must test it before use.
bool GetInformMode(TApserv_internal_data_item*& torg) {
    torg = CurrentTorg();
    return torg ? torg->s_inform : true;
}

std::string GetCurTorgVyzel() {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg ? torg->vyzel : std::string();
}

bool GetVbSdelFlag() {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg && torg->vb_sdel;
}

// s_vb_sdel counts only while vb_sdel is on too; GetSTObjectFlag pairs its two flags in the same
// way.
bool GetSVbSdelFlag() {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg && torg->vb_sdel && torg->s_vb_sdel;
}

bool GetTObjectFlag() {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg && torg->t_object;
}

// Also true when there is no current trading system, because GetTObjectFlag is false then.
bool NoTObjectFlag() { return !GetTObjectFlag(); }

bool GetSTObjectFlag() {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg && torg->t_object && torg->s_t_object;
}

// defaultRate serves only when there is no current system. The rate of an existing one is returned
// as it stands, even when it is 0.
double TorgRubUsd(double defaultRate) {
    const TApserv_internal_data_item* torg = CurrentTorg();
    return torg ? torg->RUB_USD : defaultRate;
}

// The right is a text field compared exactly: "y" grants it, while "Y" or an empty text does not.
// IsAdminMoney works alike.
bool IsAdminClient() {
    const TApserv_internal_data_item* torg = MainWindowTorg();
    return torg && torg->admin_client == "y";
}

bool IsAdminMoney() {
    const TApserv_internal_data_item* torg = MainWindowTorg();
    return torg && torg->admin_money == "y";
}

// Refuses only when a system is known and both of its flags are off; with no main window or no
// system the answer is true.
bool CotirAllowed() {
    const TApserv_internal_data_item* torg = MainWindowTorg();
    return !torg || torg->cotirall || torg->cotirbest;
}

bool TraderAccountAll() {
    TApserv_internal_data_item* torg = MainWindowTorg();
    return torg && TraderAllAccounts(*torg);
}

// An empty function tests false, so until a source is installed the answer is false. Calling an
// empty one would throw.
bool TraderAllAccounts(TApserv_internal_data_item& torg) {
    const auto& source = TraderAllAccountsSource();
    return source && source(torg);
}

void SetTraderAllAccountsSource(std::function<bool(TApserv_internal_data_item&)> source) {
    TraderAllAccountsSource() = std::move(source);
}

// ---- reference look-ups ----

std::int32_t CountClientBr() { return SafeRecordCount(ReadyDataSet("dep_tab_client_br")); }

std::string GetVidoplName(std::string_view letter) {
    // Anything but a single letter or digit, such as "*", is turned away before the table is
    // looked up.
    if (!IsAlphaNumericChar(letter)) return kNotFound;
    TClientDataSet* dataset = ReadyDataSet("tor_tab_vidopl");
    if (!dataset) return kNotFound;
    const Variant name = dataset->Lookup("vidopl", {Variant(std::string(letter))}, "name");
    return name.IsNull() ? kNotFound : name.ToString();
}

// If the table is not ready, list keeps its old contents; otherwise it is rebuilt without the rows
// whose code is blank. The walk moves the cursor of the store's own dataset, not of a clone. The
// "code|name" lines are in the form that GetValutCurs takes apart again.
bool FillValutList(std::vector<std::string>& list) {
    TClientDataSet* dataset = ReadyDataSet("spr_tab_valut");
    if (!dataset) return false;
    list.clear();
    for (dataset->First(); !dataset->Eof(); dataset->Next()) {
        const std::string code = Trimmed(dataset->FieldByName("valut").AsString());
        if (!code.empty()) list.push_back(code + "|" + Trimmed(dataset->FieldByName("name").AsString()));
    }
    return !list.empty();
}

// Takes a whole list line or a bare code: "USD|name" and "usd" both look for the same row, and
// code comes back in the table's spelling. On failure code is empty and rate is defaultRate. The
// line is split before code is cleared, so line may be a view of code itself.
bool GetValutCurs(std::string_view line, double defaultRate, std::string& code, double& rate) {
    std::string wanted, rest;
    SplitPipe(line, wanted, rest);
    code.clear();
    rate = defaultRate;
    TClientDataSet* dataset = ReadyDataSet("spr_tab_valut");
    if (!dataset || !dataset->Locate("valut", Variant(wanted), loCaseInsensitive)) return false;
    code = Trimmed(dataset->FieldByName("valut").AsString());
    const TField& curs = dataset->FieldByName("curs");
    // A row with an empty rate gives 0, not defaultRate, which stands for a currency that was not
    // found.
    rate = curs.IsNull() ? 0 : curs.AsFloat();
    return true;
}

bool GetValutCursEx(std::string_view code, double defaultRate, double& rate) {
    std::string found;
    return GetValutCurs(code, defaultRate, found, rate);
}

// Filtering is off while the text changes, so the new filter takes effect in one go. It stays on
// after the call, until the next one replaces it. The answer is true only for exactly one
// remaining row.
bool SetDataSetFilter(TClientDataSet* dataset, std::string_view filter) {
    dataset->SetFiltered(false);
    dataset->SetFilter(filter);
    dataset->SetFiltered(true);
    return dataset->RecordCount() == 1;
}

// Goes from the narrowest rule to the widest: the client's depository rows for the session, then
// for "*", then the default accounts. Each rule counts only when it matches a single row, so an
// ambiguous one is passed over like an empty one.
std::int32_t FindClearingAccount(std::string_view broker, std::string_view client, std::string_view session) {
    if (broker.empty() || client.empty() || session.empty() || !tuz_database_xran() || !MainFormExists()) return -1;
    TTradeTableClone accounts("clr_tab_account");
    if (!accounts.Usable()) return -1;
    TTradeTableClone depo("clr_tab_account_depo");
    if (!depo.Usable()) return -1;
    // When the broker is its own client, the depository rows must also name it in brocer, and only
    // accounts with tip 1 are accepted. Otherwise the client and the session alone pick the row.
    const bool own = broker == client;
    for (const std::string& sessionValue : {std::string(session), std::string("*")}) {
        const std::string depoFilter =
            own ? "status='1' and brocer=" + Q(broker) + " and client=" + Q(broker) +
                      " and session=" + Q(sessionValue) + " "
                : "status='1' and client=" + Q(client) + " and session=" + Q(sessionValue) + " ";
        // An answer of -1 ends the search as well: the depository row was found but its account
        // does not qualify, and no default account is put in its place.
        if (const auto account = DepoAccount(accounts, depo, depoFilter, own ? "and tip=1 " : "")) return *account;
    }
    // The broker's default accounts of the kind: for the session, among several sessions, for
    // every session. A client's order falls back on the broker's own accounts (kind 1).
    std::int32_t account = 0;
    for (const char* tip : {"2", "1"}) {
        if (own && tip[0] == '2') continue;
        const std::string byBroker =
            "status='1' and brocer=" + Q(broker) + " and tip=" + tip + " and tip_def=1 and session";
        // For session "S1" the three filters ask for a session equal to S1, then one containing
        // S1, then "*". All three are tried for tip 2 before tip 1 gets its turn.
        for (const std::string& filter :
             {byBroker + "=" + Q(session) + " ", byBroker + " like " + Q("%" + std::string(session) + "%") + " ",
              byBroker + "='*' "})
            if (accounts.Account(filter, account)) return account;
    }
    WriteLog(1, 1,
             "FindClearingAccount: не найден счёт: brocer=" + std::string(broker) + " client=" + std::string(client) +
                 " session=" + std::string(session),
             "error");
    // None, never a made-up number such as 1: 1 is an account number like any other, and the
    // order form would offer it as the order's default account and book the order on an account
    // that no rule found.
    return -1;
}

// Fills mask with one entry per dataset field, in field order, true where the name is in the
// table's list. For tor_tab_spoz with the fields account, ob_prix and ob_ras that gives false,
// true, true. A missing or closed dataset leaves mask empty and answers false.
bool GetMoneyFieldMask(std::string_view tableName, TClientDataSet* dataset, std::vector<bool>& mask) {
    mask.clear();
    if (!dataset || !dataset->Active()) return false;
    static const std::vector<std::string_view> kShare = {
        "nominal",   "min_sum",   "max_sum",   "c_chag",    "spred",      "sdel_min",  "sdel_max",
        "sdel_mon",  "summt",     "summt1",    "s_curs",    "s_curs1",    "nmar_stav", "nmar_stav1",
        "min_cotir", "max_cotir", "cot_s_sum", "cot_b_sum", "mcot_s_sum", "mcot_b_sum"};
    static const std::vector<std::string_view> kCenDay = {"m_open", "m_close", "cur_min", "cur_max", "ob_sum"};
    static const std::vector<std::string_view> kMpoz = {"summ",    "summ_beg", "summ_bl", "summ_mm",
                                                        "birsbor", "depsbor",  "ob_prix", "ob_ras"};
    static const std::vector<std::string_view> kSpoz = {"ob_prix", "ob_ras"};
    static const std::vector<std::string_view> kOther = {"summ",     "summp",   "summ_sl", "summ_obr",
                                                         "summ_cup", "birsbor", "depsbor"};
    // A table name that matches none of the four is not refused but gets the kOther list.
    const std::vector<std::string_view>& fields = SameText(tableName, "tor_tab_share")     ? kShare
                                                  : SameText(tableName, "tor_tab_cen_day") ? kCenDay
                                                  : SameText(tableName, "tor_tab_mpoz")    ? kMpoz
                                                  : SameText(tableName, "tor_tab_spoz")    ? kSpoz
                                                                                           : kOther;
    mask.resize(static_cast<std::size_t>(dataset->FieldCount()));
    for (int i = 0; i < dataset->FieldCount(); ++i) {
        const std::string& name = dataset->Fields(i).FieldName();
        mask[i] = std::any_of(fields.begin(), fields.end(), [&](std::string_view f) { return SameText(name, f); });
    }
    return true;
}
