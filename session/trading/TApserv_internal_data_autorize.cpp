// The trading authorisation of the session's trading systems: the session on the server that
// hosts a system ("syst"/"con7" and the further server's handshake), then the trader within the
// system ("art_sp_torg_param"), whose answer fills the item and decides which tables the store
// keeps.

#include <chrono>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/T_system_control.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/TStoreHandle.h"
#include "session/store/d_server.h"
#include "session/wire/soob_struct.h"

namespace {

// A session still held on the server gets at most 15 requests; the pauses fall between them, so
// there are at most 14.
constexpr int kAttempts = 15;
// Waits shorter than five seconds end without a window ever being shown.
constexpr std::chrono::milliseconds kWaitWindowAfter{5000};
// Looked for as a substring of the server's error text: the retry depends on this exact wording,
// and an error worded otherwise ends the requests at once.
const char* const kStillWorking = "Трейдер уже работает";

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// A field's value read by the reader; a reader's failure raises naming the field.
template <class Reader>
auto ReadField(const TField& field, const char* name, Reader read) {
    try {
        return read(field);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("поле ") + name + " не прочитано: " + e.what());
    }
}

// Raises only when the column is missing; a null value passes on to the reader.
const TField& Required(TClientDataSet& answer, const char* name) {
    const TField* field = answer.FindField(name);
    if (!field) throw std::runtime_error(std::string("нет поля ") + name);
    return *field;
}

std::string Text(const TField& f) { return f.AsString(); }
std::string Trimmed(const TField& f) { return TrimEx(f.AsString()); }
std::int32_t Int(const TField& f) { return f.AsInteger(); }
double Float(const TField& f) { return f.AsFloat(); }
bool Bool(const TField& f) { return f.AsBoolean(); }

// An optional field: the default when it is missing (null: the reader's own empty value).
template <class T, class Reader>
T Optional(TClientDataSet& answer, const char* name, T def, Reader read) {
    const TField* field = answer.FindField(name);
    return field ? ReadField(*field, name, read) : def;
}
// An optional field whose null value also gives the default.
template <class T, class Reader>
T OptionalNotNull(TClientDataSet& answer, const char* name, T def, Reader read) {
    const TField* field = answer.FindField(name);
    return field && !field->IsNull() ? ReadField(*field, name, read) : def;
}

// A time of day sent as text: the default for a missing or blank one.
TDateTime TimeField(TClientDataSet& answer, const char* name, TDateTime def) {
    const std::string text = OptionalNotNull(answer, name, std::string(), Trimmed);
    return text.empty() ? def : ParseTimeDef(text, def);
}

// The tables the trader's rights exclude.
void RemoveExcludedTables(const TApserv_internal_data_item& item, Ttuz_database_xran* store) {
    // Without a store the rights are still filled in the item, and there is simply nothing to
    // drop.
    if (!store) return;
    // This table goes whatever the rights are; the tests below add to it. With admin_client "n",
    // admin_money "y", vb_sdel true and s_inform false, the list is tor_tab_clientp,
    // tor_tab_trader_br and tor_tab_trader_client. The "y" compare is exact, so "Y" or an empty
    // value excludes tables too.
    std::vector<const char*> gone{"tor_tab_clientp"};
    if (item.admin_client != "y") gone.insert(gone.end(), {"tor_tab_trader_br", "tor_tab_trader_client"});
    if (item.admin_money != "y") gone.push_back("tor_tab_mpoz_client");
    if (!item.vb_sdel) gone.insert(gone.end(), {"tor_tab_vb_sdel", "tor_tab_vb_report"});
    if (item.s_inform)
        gone.insert(gone.end(), {"tor_tab_obuz", "tor_tab_zav", "tor_tab_sdel", "tor_tab_spoz", "tor_tab_mpoz",
                                 "tor_tab_vidopl", "tor_tab_prava_mm", "dep_tab_client_br", "clr_tab_account",
                                 "clr_tab_account_depo", "clr_tab_account_trader"});
    for (const char* name : gone) store->delete_table(item.wservis, name);
}

}  // namespace

// The required columns come first, then the optional ones, then the values derived from them, and
// last the tables. A required column that is missing or unreadable raises before a table is
// touched; fields already read keep their new values, and torg_autorize turns the exception into a
// refusal.
void TApserv_internal_data_item::take_answer(TClientDataSet& a, Ttuz_database_xran* store) {
    a.First();
    brocer = ReadField(Required(a, "brocer"), "brocer", Text);
    trader = ReadField(Required(a, "trader"), "trader", Int);
    vyzel = ReadField(Required(a, "vyzel"), "vyzel", Text);
    name = ReadField(Required(a, "name"), "name", Text);
    admin_client = ReadField(Required(a, "admin_client"), "admin_client", Text);
    admin_money = ReadField(Required(a, "admin_money"), "admin_money", Text);
    mon_client = ReadField(Required(a, "mon_client"), "mon_client", Text);
    cen = ReadField(Required(a, "cen"), "cen", Float);
    cen_sdel = ReadField(Required(a, "cen_sdel"), "cen_sdel", Int);
    cen_sbor = ReadField(Required(a, "cen_sbor"), "cen_sbor", Int);
    SHARE_NOM_V = ReadField(Required(a, "SHARE_NOM_V"), "SHARE_NOM_V", Float);
    SHARE_NOM_C = ReadField(Required(a, "SHARE_NOM_C"), "SHARE_NOM_C", Float);
    B_REFR_TIM = ReadField(Required(a, "B_REFR_TIM"), "B_REFR_TIM", Int);
    B_SHMON_TIM = ReadField(Required(a, "B_SHMON_TIM"), "B_SHMON_TIM", Int);
    T_HISTTIME = ReadField(Required(a, "T_HISTTIME"), "T_HISTTIME", Int);
    RUB_USD = ReadField(Required(a, "RUB_USD"), "RUB_USD", Float);
    s_inform = ReadField(Required(a, "s_inform"), "s_inform", Bool);
    TR_BESTCOT_M = ReadField(Required(a, "TR_BESTCOT_M"), "TR_BESTCOT_M", Int);

    zav_addr = Optional(a, "zav_addr", false, Bool);
    inform_mrecv = Optional(a, "inform_mrecv", false, Bool);
    inform_msend = Optional(a, "inform_msend", true, Bool);
    inform_mrcp_brocer = Optional(a, "inform_mrcp_brocer", std::string(), Trimmed);
    inform_mrcp_trader = Optional(a, "inform_mrcp_trader", 0, Int);
    cotirall = Optional(a, "cotirall", false, Bool);
    cotirbest = Optional(a, "cotirbest", false, Bool);
    m = Optional(a, "m", false, Bool);
    b = Optional(a, "b", false, Bool);
    export_types = Optional(a, "export_types", std::string(), Trimmed);
    torg_file_size = Optional(a, "torg_file_size", 0, Int);
    torg_file_mode = Optional(a, "torg_file_mode", std::string(), Trimmed);
    vb_sdel = Optional(a, "vb_sdel", false, Bool);
    // The && means this column counts only together with vb_sdel, which therefore has to be read
    // first; s_t_object depends on t_object in the same way.
    s_vb_sdel = vb_sdel && Optional(a, "s_vb_sdel", false, Bool);
    t_object = Optional(a, "t_object", false, Bool);
    s_t_object = t_object && Optional(a, "s_t_object", false, Bool);
    TRADER_SQL_DUPL = Optional(a, "TRADER_SQL_DUPL", true, Bool);
    CS_SYNC_PERIOD = Optional(a, "CS_SYNC_PERIOD", 0, Int);
    BASE_VALUT = Optional(a, "BASE_VALUT", std::string(), Trimmed);
    // Tested after the read rather than passed as the default, so that a column sent blank gets
    // the same text as a missing one.
    if (BASE_VALUT.empty()) BASE_VALUT = "руб.";

    // From here a null means the default: a null AUC_VZ_SHABL gives true, where Optional would
    // hand the null to the reader.
    AUC_VZ_SHABL = OptionalNotNull(a, "AUC_VZ_SHABL", true, Bool);
    AUC_ZS_SHABL = OptionalNotNull(a, "AUC_ZS_SHABL", false, Bool);
    AUC_SHABL_BLOCK = OptionalNotNull(a, "AUC_SHABL_BLOCK", true, Bool);
    AUC_COMODE = OptionalNotNull(a, "AUC_COMODE", std::string(), Trimmed);
    REQUEST_PAUSE = OptionalNotNull(a, "REQUEST_PAUSE", 0, Int);
    // A value out of range is dropped, not clamped: 1000 stays 1000, while 1001 and -1 both become
    // 0.
    if (REQUEST_PAUSE < 0 || REQUEST_PAUSE > 1000) REQUEST_PAUSE = 0;
    MESSAGE_QUOTES = OptionalNotNull(a, "MESSAGE_QUOTES", std::string(), Trimmed);
    quotes_valid = IsQuotePair(MESSAGE_QUOTES);
    // Cleared before the test so that an item filled a second time does not keep the quotes of an
    // earlier answer when the new pair is not valid.
    opening_quote = 0;
    closing_quote = 0;
    if (quotes_valid) {
        opening_quote = FirstChar(MESSAGE_QUOTES);
        ClosingQuote(opening_quote, closing_quote);
    }
    CLIENT_BUILD = OptionalNotNull(a, "CLIENT_BUILD", 0, Int);
    CLIENT_BUILD_CRITICAL = OptionalNotNull(a, "CLIENT_BUILD_CRITICAL", std::string(), Trimmed);
    br_mode = Optional(a, "br_mode", std::string("1"), Text);
    // In other modes the code is emptied even if the server sent one; a missing br_mode reads as
    // "1" and so leaves it empty.
    br_code = (br_mode == "2" || br_mode == "3") ? Optional(a, "br_code", std::string(), Trimmed) : std::string();
    torg_begin = TimeField(a, "TIME_BEGIN", kDefaultTorgBegin);
    torg_end = TimeField(a, "TIME_END", kDefaultTorgEnd);
    TIME_SERVER_ZONE = OptionalNotNull(a, "TIME_SERVER_ZONE", kDefaultServerZone, Int);

    zone_shift = 0;
    const T_system_control* settings = SystemControl();
    // Both zones count in minutes and the shift is in days, hence 1440. With TIME_SERVER_ZONE -180
    // and a local bias of -240 the shift is 60 / 1440, about 0.0417, or one hour. It stays 0 when
    // the time_zone setting is off.
    if (settings && settings->time_zone) zone_shift = (TIME_SERVER_ZONE - get_time_zone_bias()) / 1440.0;
    // Has to come last: it reads admin_client, admin_money, vb_sdel and s_inform as set above, and
    // a failure before this point leaves the tables in place.
    RemoveExcludedTables(*this, store);
}

// Asks for the trader's parameters, repeating while the server says the trader is still at work,
// and hands a usable answer to take_answer. Exceptions are logged here and come back as false, so
// the caller has one result to test.
bool TApserv_internal_data_item::torg_autorize(Ttuz_database_xran* store) {
    Log("torg_autorize(KVR) : ЗАПРОС НА ПРАВА", "debug");
    bool ok = false;
    // The requests and the pauses between them pump: a store freed meanwhile fails the
    // authorisation and is not touched.
    const TStoreHandle held(store);
    // A null store passed by the caller is never "gone": the authorisation then runs without
    // tables.
    const auto storeGone = [&] { return store && !held.get(); };
    try {
        std::unique_ptr<TClientDataSet> answer;
        for (int attempt = 1; attempt <= kAttempts && !prog_terminating.load(); ++attempt) {
            if (attempt > 1) Log("torg_autorize(KVR) : ЗАПРОС НА ПРАВА #" + std::to_string(attempt), "debug");
            std::unique_ptr<TClientDataSet> got;
            // A failed request or an empty result is not retried; the answer stays null and the
            // method returns false.
            if (d_server_zapros_get_by_name(0, wservis, "art_sp_torg_param", got, " -- v1") != kZaprosDone || !got)
                break;
            const TField* error = got->FindField("error");
            // Any other error leaves the loop as an answer too, and is told apart from success
            // below.
            if (!error || error->AsString().find(kStillWorking) == std::string::npos) {
                answer = std::move(got);
                break;
            }
            Log(error->AsString(), "error");
            // After the last attempt there is nothing to wait for; a trader still busy then leaves
            // the answer null, which counts as a refusal.
            if (attempt < kAttempts) {
                Clock& clock = ProcessClock();
                // The predicate cuts the pause short as soon as the store is freed.
                clock.PumpUntil(clock.Now() + retryPause, storeGone);
                if (storeGone()) break;
            }
        }
        // Whatever came, a store freed meanwhile fails the authorisation.
        if (store && !(store = held.after_wait("torg_autorize: " + wservis))) answer.reset();
        if (answer) {
            answer->First();
            // The presence of the column is the refusal, even when its text is empty.
            if (const TField* error = answer->FindField("error")) {
                Log("torg_autorize: торговый сервер отказал в обслуживании", "error");
                Log(error->AsString(), "error");
            } else {
                take_answer(*answer, store);
                // Reached only if take_answer did not raise, so true means that the whole answer
                // was read.
                ok = true;
            }
        }
    } catch (const std::exception& e) {
        Log("torg_autorize: " + wservis + ": " + e.what(), "error");
        ok = false;
    }
    // Set on every outcome, refusal and exception included, so it does not tell success; the
    // return value does.
    authorised = true;
    asc_complite();
    return ok;
}

// Sends the handshake for a server the cache does not know yet, then pumps until the cache shows a
// result or a stop condition comes. Returns true only for an entry seen ready.
bool torg_server_autorize(const std::string& server) {
    Tautorize_work_cesh* cache = autorize_work_cesh();
    Tclient_full_description* session = ClientSession();
    if (!cache || !session || !session->user()) {
        Log("torg_server_autorize: нет сессии для сервера " + server, "error");
        return false;
    }
    // A known server is not asked again: its present state is the result, even when it is not
    // ready.
    if (const std::int32_t slot = cache->find_server(server); slot >= 0) return cache->item_ready(slot);
    bool sent = false;
    try {
        std::unique_ptr<TClientDataSet> con7 = soob_struct_con7();
        con7->Append();
        con7->FieldByName("server").SetAsString(server);
        con7->FieldByName("my_server").SetAsString(cache->own_name());
        con7->FieldByName("login").SetAsString(session->user()->user_name);
        con7->FieldByName("tip").SetAsString("c");
        con7->Post();
        sent = cl_send_create_crmessage_from_ClientDataSet3(con7.get(), "syst", "con7", true, cache->current_index(),
                                                            cache->service_name());
    } catch (const std::exception& e) {
        Log("torg_server_autorize: " + std::string(e.what()), "error");
    }
    // An exception while the row is built leaves sent false as well, so no wait begins for a
    // request that never went out.
    if (!sent) return false;

    // The wait is bounded by the connect limit: in service mode no window can stop it.
    Clock& clock = ProcessClock();
    const Clock::TimePoint started = clock.Now();
    std::unique_ptr<TWaitWindow> window;
    bool authorised = false;
    // Returning true ends the wait but does not mean success: a lost connection, program exit, the
    // user's stop and a refusal end it too. The authorised flag, set in one branch, tells them
    // apart.
    const auto done = [&] {
        if (!cl_is_connected() || prog_terminating.load()) return true;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started);
        if (waited >= kWaitWindowAfter) {
            // While no window could be opened, later calls ask for it again, and the wait goes on
            // without one.
            if (!window) window = OpenWaitWindow("Ожидаем авторизации\r\nсервером " + server);
            if (window) window->SetTicker(FormatDateTime("n \"мин.\" ss \"сек.\"", waited.count() / 86400000.0));
        }
        if (window && window->Stopped()) return true;
        // Looked up afresh on each call, since the entry can appear while messages are pumped;
        // until then the wait continues.
        const std::int32_t slot = cache->find_server(server);
        if (slot < 0) return false;
        if (cache->item_ready(slot)) {
            authorised = true;
            return true;
        }
        // Status 'n' stops the wait at once with authorised still false, instead of running to the
        // time limit.
        const TAutorizeItem item = cache->get_item(slot);
        return item && item->status.load() == 'n';
    };
    // Reaching the connect limit also leaves authorised false.
    clock.PumpUntil(started + std::chrono::milliseconds(cache->max_connect_ms()), done);
    window.reset();
    return authorised;
}

// Authorises the systems in turn, the server first and the trader second. One refusal does not
// stop the rest: if the second of three is refused, the result is false, yet the first and third
// keep their rights and tables.
bool TApserv_internal_data::torg_authorize(Ttuz_database_xran* store) {
    // After each wait: a store freed meanwhile is logged, and nothing more is done for it.
    const TStoreHandle held(store);
    // The test also assigns: store becomes the pointer after_wait returned, and that one is used
    // from then on. With no store it gives false.
    const auto storeGone = [&] { return store && !(store = held.after_wait("TApserv_internal_data.torg_authorize")); };
    bool all = true;
    for (std::size_t i = 0; i < Count(); ++i) {
        // The waits pump: a session cleared meanwhile has let this model go, and nothing more
        // is asked for it.
        if (apserv_internal_data() != this) return false;
        TApserv_internal_data_item& item = *Item(i);
        std::string server;
        servis_get_server_from_wservis(item.wservis, server);
        Tautorize_work_cesh* cache = autorize_work_cesh();
        // Without a cache the slot is -1, which leads to torg_server_autorize; that logs the
        // missing session and returns false.
        const std::int32_t slot = cache ? cache->find_server(server) : -1;
        // Systems on the same server share its cache entry, so a later one takes the state found
        // there instead of repeating the handshake.
        bool ok = slot >= 0 ? cache->item_ready(slot) : torg_server_autorize(server);
        if (storeGone()) return false;
        if (ok) ok = item.torg_autorize(store);
        // Must precede the use of item below and the Count() of the next pass, both of which
        // belong to this model.
        if (apserv_internal_data() != this) return false;
        if (storeGone()) return false;
        if (!ok) {
            // A refused system loses its tables as a whole, unlike the selective removal by rights
            // in take_answer.
            if (store) store->delete_wservis_tables(item.wservis);
            all = false;
        }
    }
    // With no systems in the list the result is true.
    return all;
}
