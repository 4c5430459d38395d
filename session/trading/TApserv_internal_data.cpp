/*
 * Builds one item for each distinct "TO_PUBLI" service code in the store's list and answers
 * lookups by that code. Until an item's init is set, store_message queues its trading messages;
 * each table-loaded callback runs asc_complite, which replays the queue through the installed
 * dispatch hook once the key tables are active. torg_reinit clears init and asks for the tables
 * again, so the same cycle repeats. The model sits in gModel, and routines that may pump take
 * their own shared_ptr to it first. Server-time conversion, log dumps and a lazily loaded shared
 * library complete the code; the library has its own mutex.
 */
#include "session/trading/TApserv_internal_data.h"

#include <dlfcn.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDates.h"
#include "foundation/mxStrings.h"
#include "foundation/mxVariants.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/T_system_control.h"
#include "session/trading/TorgExport.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/wire/soob_struct.h"

namespace {

// The bias the server assumes when the local zone cannot be told.
constexpr std::int32_t kUnknownBias = -180;

std::atomic<TTimeZoneBiasProbe> biasProbe{nullptr};
std::atomic<TLocalNowSource> nowSource{nullptr};

// The test's source's local time when one is installed, else that of the calendar time wall.
TDateTime LocalAt(TLocalNowSource source, Clock::WallPoint wall) { return source ? source() : ClockDateTime(wall); }

TDateTime LocalNow() { return LocalAt(nowSource.load(), ProcessClock().WallNow()); }

// The date of LocalNow. A zone moves the date only at a whole second, so the local calendar is
// asked once a second at most instead of for every server time a message carries; the kept
// second is the calling thread's own, which needs no lock. A test's source is asked every time:
// its time moves by the test's hand, not with the clock.
TDateTime LocalToday() {
    // Loaded once, so the decision to recompute and the reading of the time use the same source
    // even if another one is installed in between.
    const TLocalNowSource source = nowSource.load();
    const Clock::WallPoint second = std::chrono::floor<std::chrono::seconds>(ProcessClock().WallNow());
    thread_local Clock::WallPoint keptSecond = Clock::WallPoint::min();
    thread_local TDateTime keptDate = 0;
    if (source || second != keptSecond) {
        keptDate = DateOf(LocalAt(source, second));
        // After a test's source was used the kept second goes back to the minimum, so the first
        // call after its removal computes the date again instead of returning the test's date.
        keptSecond = source ? Clock::WallPoint::min() : second;
    }
    return keptDate;
}

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// The process-wide model and the hooks; user-interface thread. Shared: a routine that pumps
// (an authorisation waiting for the server, a replay whose handler pumps) keeps the model and
// its items alive while the session's clearing frees it meanwhile.
std::shared_ptr<TApserv_internal_data> gModel;
std::function<std::string()> gCurTorgSource;
TTorgMessageDispatch gDispatch;
TTorgStateListener gStateListener;

// asc_complite and get_table both pair these names with the item's weak pointers. A name must stay
// with the same member in both places, or one would cache a table that the other takes for a
// different one.
const char* const kShare = "tor_tab_share";
const char* const kCotir = "tor_tab_cotir";
const char* const kCotirBest = "tor_tab_cotir_best";
const char* const kZavAddr = "tor_tab_zavaddr";
const char* const kZav = "tor_tab_zav";

// State 2 comes from the item's destructor and from torg_reinit, state 0 from the end of the
// replay in asc_complite. Without a listener the call does nothing.
void TellState(TApserv_internal_data_item_abstract& item, std::int32_t state) {
    if (gStateListener) gStateListener(item, state);
}

// False when no dispatch is installed, and the message is then not handled at all. Both callers
// here ignore the result, so the hook has to be in place before messages arrive or are replayed.
bool Dispatch(TTCP_message_obrab& decoder, TApserv_internal_data_item& item) {
    return gDispatch && gDispatch(decoder, item);
}

bool TimeZoneOn() {
    const T_system_control* settings = SystemControl();
    return settings && settings->time_zone;
}

// Accepts null, so the result of lock() on an expired weak pointer can be passed straight in and
// counts as not active.
bool IsActive(const std::shared_ptr<Td_table_description>& t) { return t && t->state.load() == TTableState::Active; }

}  // namespace

// An installed probe wins over the system zone. Qt gives the offset in seconds, positive east of
// Greenwich, hence the division and the sign change: UTC+3 is 10800 seconds and comes out as -180.
// The offset is taken for the current moment, so daylight time is included.
std::int32_t get_time_zone_bias() {
    if (const TTimeZoneBiasProbe probe = biasProbe.load()) return probe();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) return kUnknownBias;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ProcessClock().WallNow().time_since_epoch());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    return -zone.offsetFromUtc(now) / 60;
}

void set_time_zone_bias_probe(TTimeZoneBiasProbe probe) { biasProbe.store(probe); }

TDateTime server_time_of_day(TDateTime localNow, std::int32_t serverZone, std::int32_t localBias) {
    int hour = 0, min = 0, sec = 0, msec = 0;
    DecodeTime(localNow, hour, min, sec, msec);
    // Example: local 01:30 with bias -300 and server zone -180 gives 90 - 300 + 180 = -30 minutes.
    // The remainder of a negative number stays negative in C++, so 1440 is added, and 1410 minutes
    // is 23:30 on the server's clock.
    std::int32_t dayMinutes = (hour * 60 + min + localBias - serverZone) % 1440;
    if (dayMinutes < 0) dayMinutes += 1440;
    return EncodeTime(dayMinutes / 60, dayMinutes % 60, sec, msec);
}

// ---- items ----

TApserv_internal_data_item_abstract::TApserv_internal_data_item_abstract(std::int32_t kind) : kind(kind) {}

// When this runs the derived part of the item is already destroyed. A state listener called from
// here may therefore use only the fields of the abstract base and must not cast to the derived
// item or call its virtual methods.
TApserv_internal_data_item_abstract::~TApserv_internal_data_item_abstract() {
    TellState(*this, 2);
    // Declared outside the locked block, so the messages are swapped out under the lock but
    // destroyed after it has been released.
    std::vector<TTCP_message_obrab> gone;
    {
        T_CS_Guard hold(lock);
        gone.swap(held_);
    }
}

std::size_t TApserv_internal_data_item_abstract::HeldCount() {
    T_CS_Guard hold(lock);
    return held_.size();
}

TApserv_internal_data_item::TApserv_internal_data_item() : TApserv_internal_data_item_abstract(1) {}

// init is tested under the same lock under which asc_complite finds the queue empty and sets it. A
// message is thus either queued in time for the replay or dispatched directly; it cannot land in a
// queue that nobody will read again. The lock is gone before the direct dispatch, because a
// handler may pump.
void TApserv_internal_data_item::store_message(TTCP_message_obrab& decoder) {
    {
        T_CS_Guard hold(lock);
        if (!init.load()) {
            held_.push_back(std::move(decoder));
            // Set on the held object after the move, so the replay starts with -1 in both,
            // whatever the message arrived with.
            held_.back().tip_soob = -1;
            held_.back().tip_servis = -1;
            return;
        }
    }
    Log("TApserv_internal_data_item.store_message: попытка запомнить сообщение на инициализированной системе " +
            wservis,
        "error");
    Dispatch(decoder, *this);
}

// Can be called as often as wanted: it returns false until the tables are ready and true at once
// when init is already set. The first call that finds the tables active does the replay itself and
// returns only after the queue has been drained.
bool TApserv_internal_data_item::asc_complite() {
    if (init.load()) return true;
    // A replay that a handler's pump re-enters finishes by itself; a second one would dispatch
    // later messages before the earlier ones.
    if (replaying_) return false;
    Ttuz_database_xran* store = tuz_database_xran();
    if (store) {
        // Only expired pointers are looked up, so a description that is still alive is kept, and
        // one the store has replaced is picked up on the next call.
        for (auto [cached, table] :
             {std::pair{&pshare, kShare}, std::pair{&pcotir, kCotir}, std::pair{&pcotir_best, kCotirBest},
              std::pair{&pcotir_addr, kZavAddr}, std::pair{&pzav, kZav}})
            if (cached->expired()) *cached = store->find_table(table, wservis);
    }
    // These three tables must exist; a missing one is logged and ends the attempt. The address
    // table and pzav may be absent without stopping the start.
    for (auto [cached, what] :
         {std::pair{&pshare, "pshare "}, std::pair{&pcotir, "pcotir "}, std::pair{&pcotir_best, "pcotir_best "}})
        if (cached->expired()) {
            Log(std::string("TApserv_internal_data_item.asc_complite: не определен ") + what + wservis, "error");
            return false;
        }
    // The address table holds the start back only when it exists and is not active yet. The state
    // of pzav is not tested.
    if (!IsActive(pshare.lock()) || !IsActive(pcotir.lock()) || !IsActive(pcotir_best.lock()) ||
        (!pcotir_addr.expired() && !IsActive(pcotir_addr.lock())))
        return false;
    Log("Клиентская торговая система " + wservis + " начинаем исполнять очередь", "debugr");
    replaying_ = true;
    // Repeats until a pass finds nothing held. Example: three messages are swapped out, and while
    // the second is handled a new one arrives; init is still false, so it is queued and dispatched
    // by the next pass, after the third. Arrival order is kept this way.
    for (;;) {
        std::vector<TTCP_message_obrab> batch;
        {
            T_CS_Guard hold(lock);
            if (held_.empty()) {
                // Must stay in the same locked section as the empty test. If the lock were
                // released between them, a message could be queued after the test and would be
                // left behind once init is true.
                init.store(true);
                break;
            }
            batch.swap(held_);
        }
        // Dispatched without the lock: a handler may pump, and what it lets in is held after
        // this batch.
        for (TTCP_message_obrab& decoder : batch)
            if (kind == 1) Dispatch(decoder, *this);
    }
    replaying_ = false;
    // Listener and windows are told only after init is set and the replay is over, so code
    // reacting to them finds the system ready and the held messages already dispatched.
    TellState(*this, 0);
    Log("Клиентская торговая система " + wservis + " закончена инициализация", "debugr");
    post_to_all_forms(WM_APP_TORG_SYSTEMS_READY, 0, 0);
    return true;
}

// A cached description that is still alive is returned without asking the store. Otherwise the
// store is searched by name and service group, which also serves tables outside the five cached
// ones. The returned shared_ptr keeps the description alive for the caller, while the cache itself
// holds only weak pointers.
std::shared_ptr<Td_table_description> TApserv_internal_data_item::get_table(std::string_view tableName,
                                                                            const std::string& category) {
    for (auto [cached, table] :
         {std::pair{&pshare, kShare}, std::pair{&pcotir, kCotir}, std::pair{&pcotir_best, kCotirBest},
          std::pair{&pcotir_addr, kZavAddr}, std::pair{&pzav, kZav}}) {
        if (tableName != table) continue;
        if (std::shared_ptr<Td_table_description> t = cached->lock()) return t;
    }
    Ttuz_database_xran* store = tuz_database_xran();
    std::shared_ptr<Td_table_description> t = store ? store->find_table(tableName, wservis) : nullptr;
    if (!t) {
        Log("TApserv_internal_data_item.get_table: не найдена таблица " + wservis + "." + std::string(tableName),
            category);
        return nullptr;
    }
    // tor_tab_cotir_best is looked up anew each time.
    for (auto [cached, table] : {std::pair{&pshare, kShare}, std::pair{&pcotir, kCotir},
                                 std::pair{&pcotir_addr, kZavAddr}, std::pair{&pzav, kZav}})
        if (tableName == table) *cached = t;
    return t;
}

void TApserv_internal_data_item::get_brocer_name(std::string& text) {
    // The code is put in first, so each early return below, as well as a blank lookup result,
    // leaves a usable text.
    text = brocer;
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table("tor_tab_brocer_list", wservis) : nullptr;
    if (!IsActive(t)) return;
    TClientDataSet* ds = t->get_dataset();
    if (!ds || !ds->Active()) return;
    // Held across the lookup so that the dataset is not changed under it by code that takes the
    // same table lock.
    T_CS_Guard hold(t->tableLock);
    const Variant found = ds->Lookup("brocer", {Variant(brocer)}, "name");
    if (VarNotBlank(found)) text = found.ToString();
}

// ---- the model ----

TApserv_internal_data::~TApserv_internal_data() = default;

void TApserv_internal_data::torg_create(Ttuz_database_xran* store) {
    // A model that already has items is left as it is, so item pointers handed out earlier stay
    // valid. An empty model may be filled by a later call.
    if (!items_.empty()) {
        Log("Повторный вызов TApserv_internal_data.torg_create", "error");
        return;
    }
    T_CS_Guard hold(lock);
    if (!store) return;
    const std::shared_ptr<const TServiceList> services = store->Services();
    if (services->servis.empty()) {
        Log("TApserv_internal_data.torg_create: Не определен servis_desc", "error");
        return;
    }
    for (const Td_servis_desc& s : services->servis) {
        // Two list entries with the same code give one item: the second finds the first through
        // get_torg and is skipped. get_torg takes no lock, so it can be called while the model's
        // lock is held here.
        if (s.servis != "TO_PUBLI" || get_torg(s.wservis)) continue;
        auto item = std::make_unique<TApserv_internal_data_item>();
        item->wservis = s.wservis;
        items_.push_back(std::move(item));
    }
    if (items_.empty())
        Log("Клиентские торговые системы не создавались", "debug");
    else
        Log("Клиентские торговые системы, создано: " + std::to_string(items_.size()), "debug");
}

// A successful lookup changes the current item, even when it comes from a getter or a hook; a
// failed one leaves it alone. Repeated lookups of the same code are answered from current_ without
// a walk. The pointer stays good when items_ grows, since the vector holds unique_ptrs and the
// items themselves do not move.
TApserv_internal_data_item* TApserv_internal_data::get_torg(std::string_view code) {
    if (items_.empty()) return nullptr;
    if (current_ && code == currentCode_) return current_;
    // "*" finds an item only when there is exactly one. The item's real code is stored as current,
    // not the asterisk, so a following lookup by that code takes the short way.
    if (code == "*" && items_.size() == 1) {
        current_ = items_.front().get();
        currentCode_ = current_->wservis;
        return current_;
    }
    for (const auto& item : items_)
        if (item->wservis == code) {
            current_ = item.get();
            currentCode_ = item->wservis;
            return current_;
        }
    return nullptr;
}

TApserv_internal_data* apserv_internal_data() { return gModel.get(); }

bool torg_create_model(Ttuz_database_xran* store) {
    if (!gModel) {
        gModel = std::make_shared<TApserv_internal_data>();
        // The three hooks look the item up at each call instead of capturing a pointer, so they
        // follow the current model and answer "none" when the code is unknown. They are installed
        // together with a new model and removed in apserv_internal_data_free.
        set_request_pause_lookup([](const std::string& wservis) -> std::optional<std::int32_t> {
            const TApserv_internal_data_item* item = get_torg(wservis);
            if (!item) return std::nullopt;
            return item->REQUEST_PAUSE;
        });
        set_torg_body_key_setter([](const std::string& wservis, const std::string& key) {
            TApserv_internal_data_item* item = get_torg(wservis);
            if (item) item->body_key = key;
            return item != nullptr;
        });
        set_torg_export_system_lookup([]() -> std::optional<TTorgExportSystem> {
            const TApserv_internal_data_item* item = get_torg(cur_torg_system_get());
            if (!item) return std::nullopt;
            return TTorgExportSystem{item->wservis, item->export_types};
        });
    }
    gModel->torg_create(store);
    // Judges the service list, not the items: a list without "TO_PUBLI" services still gives true,
    // with an empty model.
    return store && !store->Services()->servis.empty();
}

bool torg_authorize_all(Ttuz_database_xran* store) {
    // The local shared_ptr keeps the model and its items alive if the session is cleared while the
    // authorisation waits and pumps.
    const std::shared_ptr<TApserv_internal_data> model = gModel;
    return model && model->torg_authorize(store);
}

// The hooks are removed first, so outside callers stop reaching the items. reset() then drops only
// this reference: if an authorisation or a replay still holds the model, the items are destroyed
// when that routine returns, while get_torg already answers none.
void apserv_internal_data_free() {
    if (!gModel) return;
    set_request_pause_lookup(nullptr);
    set_torg_body_key_setter(nullptr);
    set_torg_export_system_lookup(nullptr);
    gModel.reset();
}

void torg_install_store_hooks(Ttuz_database_xran& store) {
    store.tradingSystems.create_model = [](Ttuz_database_xran& s) { torg_create_model(&s); };
    store.tradingSystems.authorize_all = [](Ttuz_database_xran& s) { torg_authorize_all(&s); };
    // Returns false without touching the two output parameters when the group has no system.
    store.tradingSystems.get_torg = [](const std::string& wservis, std::string& brocer, std::int32_t& trader) {
        const TApserv_internal_data_item* item = get_torg(wservis);
        if (!item) return false;
        brocer = item->brocer;
        trader = item->trader;
        return true;
    };
    store.tradingSystems.work_time_windows = [] {
        std::vector<TWorkTimeWindow> windows;
        const std::shared_ptr<TApserv_internal_data> model = gModel;
        if (!model) return windows;
        for (std::size_t i = 0; i < model->Count(); ++i) {
            const TApserv_internal_data_item* item = model->Item(i);
            // A system that was never authorised gives a window the work-time test skips.
            windows.push_back(item->authorised
                                  ? TWorkTimeWindow{item->torg_begin, item->torg_end, item->TIME_SERVER_ZONE}
                                  : TWorkTimeWindow{});
        }
        return windows;
    };
}

TApserv_internal_data_item* get_torg(std::string_view serviceGroup) {
    return gModel ? gModel->get_torg(serviceGroup) : nullptr;
}

std::optional<std::string> torg_body_key(const std::string& serviceGroup) {
    const TApserv_internal_data_item* item = get_torg(serviceGroup);
    if (!item) return std::nullopt;
    return item->body_key;
}

void FillTorgSystemList(std::vector<std::string>& list) {
    list.clear();
    if (!gModel) return;
    T_CS_Guard hold(gModel->lock);
    for (std::size_t i = 0; i < gModel->Count(); ++i) list.push_back(gModel->Item(i)->wservis);
}

// The entries carry plain pointers that own nothing; they must not be used after the model has
// been freed.
void fill_torg_list(std::vector<TTorgListEntry>& list) {
    list.clear();
    if (!gModel) return;
    T_CS_Guard hold(gModel->lock);
    for (std::size_t i = 0; i < gModel->Count(); ++i) list.push_back({gModel->Item(i)->wservis, gModel->Item(i)});
}

std::string cur_torg_system_get() { return gCurTorgSource ? gCurTorgSource() : std::string("?"); }

void set_cur_torg_system_source(std::function<std::string()> source) { gCurTorgSource = std::move(source); }

// The table's name is ignored: whichever table has loaded, asc_complite checks all the needed
// ones, and the call that follows the last of them starts the replay. The local shared_ptr
// protects the item if a handler pumps and the session is cleared meanwhile.
bool torg_load_complete(const std::string& wservis, const std::string&) {
    const std::shared_ptr<TApserv_internal_data> model = gModel;
    TApserv_internal_data_item* item = model ? model->get_torg(wservis) : nullptr;
    return item && item->asc_complite();
}

void set_torg_message_dispatch(TTorgMessageDispatch dispatch) { gDispatch = std::move(dispatch); }

void set_torg_state_listener(TTorgStateListener listener) { gStateListener = std::move(listener); }

// ---- flags ----

bool torg_auc_vz_shabl(std::string_view code) {
    // The fallback equals the field's own initial value, so an unknown code behaves like a system
    // whose authorisation has not changed the setting. The getters that follow keep to this; a
    // changed default has to be changed in both places.
    const TApserv_internal_data_item* item = get_torg(code);
    return item ? item->AUC_VZ_SHABL : true;
}

bool torg_auc_zs_shabl(std::string_view code) {
    const TApserv_internal_data_item* item = get_torg(code);
    return item ? item->AUC_ZS_SHABL : false;
}

bool torg_auc_shabl_block(std::string_view code) {
    const TApserv_internal_data_item* item = get_torg(code);
    return item ? item->AUC_SHABL_BLOCK : true;
}

std::string torg_auc_comode(std::string_view code) {
    const TApserv_internal_data_item* item = get_torg(code);
    return item ? item->AUC_COMODE : std::string();
}

std::int32_t torg_cs_sync_period(std::string_view code) {
    const TApserv_internal_data_item* item = get_torg(code);
    return item ? item->CS_SYNC_PERIOD : 0;
}

bool torg_message_quotes(std::string_view code, char32_t& opening, char32_t& closing) {
    opening = 0;
    closing = 0;
    const TApserv_internal_data_item* item = get_torg(code);
    if (!item || !item->quotes_valid) return false;
    opening = item->opening_quote;
    closing = item->closing_quote;
    return opening != 0 && closing != 0;
}

// ---- time ----

void set_local_now_source(TLocalNowSource source) { nowSource.store(source); }

bool in_torg_time(const TApserv_internal_data_item_abstract* item) {
    if (!item) return false;
    TDateTime time = TimeOf(LocalNow());
    if (TimeZoneOn()) time = server_time_of_day(time, item->TIME_SERVER_ZONE, get_time_zone_bias());
    // Both ends belong to the window: with the defaults, 08:50:00.000 and 18:30:00.000 count as
    // open and 18:30:00.001 does not. The test does not wrap past midnight, so a window whose
    // begin is later than its end contains no time.
    return item->torg_begin <= time && time <= item->torg_end;
}

TDateTime server_time_to_datetime(const TApserv_internal_data_item_abstract* item, std::string_view text) {
    const std::string trimmed = TrimEx(text);
    if (!item || trimmed.size() < 12) return 0;
    // Accepts digits only, so signs and blanks inside a number are refused. The size check above
    // guarantees the last position read, index 11.
    const auto number = [&](std::size_t at, std::size_t length, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (trimmed[i] < '0' || trimmed[i] > '9') return false;
            out = out * 10 + (trimmed[i] - '0');
        }
        return true;
    };
    int hour = 0, min = 0, sec = 0, msec = 0;
    TDateTime t = 0;
    // The fields sit at fixed places, as in "09:15:30.250": digits at 0, 3, 6 and 9. The
    // characters between them are not checked, and anything after the twelfth is ignored.
    // TryEncodeTime refuses values outside the ranges of a clock.
    if (!number(0, 2, hour) || !number(3, 2, min) || !number(6, 2, sec) || !number(9, 3, msec) ||
        !TryEncodeTime(hour, min, sec, msec, t))
        return 0;
    const TDateTime today = LocalToday();
    // The shift only chooses the date; the time of day returned is the one in the text. With a
    // shift of +2 hours, 23:30 is 25:30 locally, past midnight, so the server's date is yesterday.
    // With -2 hours, 01:00 becomes -01:00 locally, so the server's date is tomorrow.
    const TDateTime local = t + item->zone_shift;
    if (local >= 1) return today - 1 + t;
    if (local < 0) return today + 1 + t;
    return today + t;
}

// A default-constructed value prints as "0000-00-00 00:00:00.000", which is how the zone report
// shows a change that was not found.
std::string SystemTimeText(const TSystemTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, time.milliseconds);
    return text;
}

// ---- program-wide ----

void post_to_all_forms(MessageId msg, WParam wParam, LParam lParam) { PostToAllWindows(msg, wParam, lParam); }

// ---- reinitialisation and look-ups ----

void torg_reinit(TApserv_internal_data_item* item, std::int32_t n) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!item || !store) return;
    Log("Начинаем " + std::to_string(n) + " реинициализацию торговой системы: " + item->wservis, {});
    std::unique_ptr<TClientDataSet> request = soob_struct_get1();
    bool any = false;
    {
        // The program's order: the store, the trading system, each table. The request goes out
        // after all three are let go.
        T_CS_Guard holdStore(store->lock);
        T_CS_Guard holdItem(item->lock);
        for (const std::shared_ptr<Td_table_description>& t : store->Tables()) {
            if (!t || t->wservis != item->wservis) continue;
            T_CS_Guard holdTable(t->tableLock);
            // Only 1 selects the soft mode; other numbers read the hard one. A table with '2' in
            // ref_soft and '0' in ref_hard is requested again for n = 1 and left untouched for n =
            // 2.
            const char mode = n == 1 ? t->ref_soft : t->ref_hard;
            if (mode != '1' && mode != '2' && mode != '3') continue;
            // Marking the table as loading makes asc_complite wait for it again, provided it is
            // one of the key tables.
            t->state.store(TTableState::Loading);
            request->Append();
            request->FieldByName("table").SetAsString(t->name);
            request->FieldByName("wservis").SetAsString(t->wservis);
            // A table without a date field sends 0 in place of its kept date.
            request->FieldByName("vdat").SetAsDateTime(t->vdat_field.empty() ? 0 : t->vdat.load());
            request->Post();
            any = true;
        }
        // From here on store_message queues new messages again, until asc_complite has replayed
        // them.
        item->init.store(false);
    }
    if (any) {
        std::string server;
        servis_get_server_from_wservis(item->wservis, server);
        cl_send_create_message_from_ClientDataSet3(request.get(), "tabl", "get1", item->wservis, server);
    }
    TellState(*item, 2);
    Log("Закончили " + std::to_string(n) + " реинициализацию торговой системы: " + item->wservis +
            "   (ждем прихода данных)",
        {});
}

std::int32_t torg_locate_share(TApserv_internal_data_item* item, std::string_view session, std::string_view share) {
    if (!item) return -1;
    const std::shared_ptr<Td_table_description> t = item->get_table(kShare, "error");
    TClientDataSet* ds = t ? t->get_dataset() : nullptr;
    if (!ds || !ds->Active()) return -1;
    T_CS_Guard hold(t->tableLock);
    std::string rowSession;
    std::string rowShare;
    FieldAsStr(ds, "session", false, rowSession);
    FieldAsStr(ds, "share", false, rowShare);
    // When the cursor already stands on the wanted row, neither the row nor the index is changed.
    // The emptiness test is needed because an empty dataset has no current row to compare.
    if (!ds->IsEmpty() && rowSession == session && rowShare == share) return 0;
    // FindKey matches its values against the fields of the active index, so the primary index is
    // selected first. It is not switched back afterwards, which other users of this dataset will
    // see.
    if (!t->primaryIndex.empty() && ds->IndexName() != t->primaryIndex) ds->SetIndexName(t->primaryIndex);
    return ds->FindKey({Variant(std::string(session)), Variant(std::string(share))}) ? 0 : 1;
}

// ---- the dumps ----

void TApserv_internal_data::dump() {
    const auto line = [](const std::string& text) { Log(text, {}); };
    const auto yes = [](bool v) { return std::string(v ? "True" : "False"); };
    line("Client Torg System");
    // The model's lock is taken before HeldCount takes an item's, which follows the lock order set
    // for the session.
    T_CS_Guard hold(lock);
    for (const auto& item : items_) {
        const std::size_t held = item->HeldCount();
        line("Торговая система: wservis=" + item->wservis + " init=" + yes(item->init.load()) +
             (held ? " сообщений=" + std::to_string(held) : std::string(" нет сообщений")));
        line("авторизация=" + yes(item->authorised));
        for (auto [cached, what] :
             {std::pair{&item->pshare, " pshare"}, std::pair{&item->pcotir, " pcotir"},
              std::pair{&item->pcotir_best, " pcotir_best"}, std::pair{&item->pcotir_addr, " pcotir_addr"}}) {
            // An expired pointer and a table never found look the same here: both are written as
            // NIL.
            const std::shared_ptr<Td_table_description> t = cached->lock();
            line(t ? std::string(what) + ".status=" + static_cast<char>(t->state.load()) : std::string(what) + "=NIL");
        }
        const std::string cenLine = "cen " + vartext::FormatDouble(item->cen) +
                                    " cen_sdel=" + std::to_string(item->cen_sdel) +
                                    " cen_sbor=" + std::to_string(item->cen_sbor);
        if (item->kind == 1) {
            line("Brocer=" + item->brocer + "_" + std::to_string(item->trader) + " yzel=" + item->vyzel + "  " +
                 item->name);
            line(std::string(item->s_inform ? "ИНФОРМАЦИОННЫЙ " : "ТОРГОВЫЙ ") + (item->vb_sdel ? "ВБС " : "") +
                 (item->t_object ? "ОБЪЕКТНЫЙ " : "") + "admin_client=" + item->admin_client +
                 " admin_money=" + item->admin_money + " mon_client=" + item->mon_client);
            line(cenLine);
        }
        line(cenLine);
        line(item->cotirall ? "Доступны текущие котировки" : "НЕ доступны текущие котировки");
        line(item->cotirbest ? "Доступны лучшие итоговые котировки" : "НЕ доступны лучшие итоговые котировки");
        line("time_zone:=" + std::to_string(get_time_zone_bias()));
        line("torg_begin=" + TimeToText(false, item->torg_begin) + "  torg_end=" + TimeToText(false, item->torg_end) +
             " torg:" + (in_torg_time(item.get()) ? "TRUE" : "FALSE"));
    }
}

void TApserv_internal_data::time_zone_report() {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ProcessClock().WallNow().time_since_epoch());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    // The answer as the zone stands now: -1 unknown zone, 0 no daylight time, 1 standard, 2 daylight.
    const int answer = !zone.isValid() ? -1 : !zone.hasDaylightTime() ? 0 : zone.isDaylightTime(now) ? 2 : 1;
    char text[256];
    std::snprintf(text, sizeof text, "GetTimeZoneInformation: %d", answer);
    Log(text, "txt");
    // With an unknown zone the report ends after its first line, since the names and offsets below
    // need a valid zone.
    if (answer == -1) return;
    const auto when = [&](const QTimeZone::OffsetData& d) {
        TSystemTime t;
        if (!d.atUtc.isValid()) return t;
        const QDateTime local = d.atUtc.toTimeZone(zone);
        t.year = local.date().year();
        t.month = local.date().month();
        // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the
        // other days as they are.
        t.dayOfWeek = local.date().dayOfWeek() % 7;
        t.day = local.date().day();
        t.hour = local.time().hour();
        t.minute = local.time().minute();
        t.second = local.time().second();
        t.milliseconds = local.time().msec();
        return t;
    };
    QTimeZone::OffsetData toStandard;
    QTimeZone::OffsetData toDaylight;
    if (zone.hasTransitions()) {
        // Walks forward from now, one transition at a time, until a change to standard time and
        // one to daylight time are both found. It gives up when there are no more transitions or
        // the next lies over a year ahead; a side not found stays invalid and is printed as zeros.
        for (QDateTime at = now; (!toStandard.atUtc.isValid() || !toDaylight.atUtc.isValid());) {
            const QTimeZone::OffsetData next = zone.nextTransition(at);
            if (!next.atUtc.isValid() || next.atUtc > now.addYears(1)) break;
            (next.daylightTimeOffset != 0 ? toDaylight : toStandard) = next;
            at = next.atUtc;
        }
    }
    // Same sign rule as get_time_zone_bias, but without the daylight part: a standard offset of
    // 3600 seconds gives -60 in summer as well.
    const int bias = -zone.standardTimeOffset(now) / 60;
    const auto name = [&](QTimeZone::TimeType type) {
        return zone.displayName(type, QTimeZone::LongName, QLocale::c()).toStdString();
    };
    std::snprintf(text, sizeof text, "Bias: %d", bias);
    Log(text, "txt");
    Log("Standard Name: " + name(QTimeZone::StandardTime), "txt");
    Log("Standard Date: " + SystemTimeText(when(toStandard)), "txt");
    Log("Standard Bias: 0", "txt");
    Log("Daylight Name: " + name(QTimeZone::DaylightTime), "txt");
    Log("Daylight Date: " + SystemTimeText(when(toDaylight)), "txt");
    std::snprintf(text, sizeof text, "Daylight Bias: %d",
                  zone.hasDaylightTime() ? -zone.daylightTimeOffset(now.addMonths(6)) / 60 : 0);
    Log(text, "txt");
}

void apserv_dump_state() {
    if (gModel) gModel->dump();
}

void apserv_time_zone_report() {
    if (gModel) gModel->time_zone_report();
}

// ---- the optional text-transform library ----

namespace {

using TXpC32Function = std::uint8_t (*)(int, int, void*, void*);
constexpr const char* kXpC32Library = "libxpC32.so";

struct XpC32Library {
    bool tried = false;  // a load was tried since the last free
    void* handle = nullptr;
    TXpC32Function encode = nullptr;
    TXpC32Function decode = nullptr;
};
// The remote-log server may call from its own threads: the library, against a load or free.
std::mutex gXpC32Lock;
XpC32Library gXpC32;

// The caller must hold gXpC32Lock, which is not recursive, so it cannot be taken again here. tried
// is set even when loading fails, so RunXpC32 does not search the disk on each call; load_xpC32
// comes here directly and does try again while there is no handle.
void LoadLocked() {
    gXpC32.tried = true;
    if (gXpC32.handle) return;
    // Beside the program first, as the library was always looked for, then where the system keeps them.
    std::string folder;
    GetProgramDir(folder);
    gXpC32.handle = ::dlopen((folder + kXpC32Library).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!gXpC32.handle) gXpC32.handle = ::dlopen(kXpC32Library, RTLD_NOW | RTLD_LOCAL);
    if (!gXpC32.handle) return;
    // A function the library does not export leaves its pointer null, and RunXpC32 then answers 0
    // for that direction while the other still works.
    gXpC32.encode = reinterpret_cast<TXpC32Function>(::dlsym(gXpC32.handle, "xpC32E"));
    gXpC32.decode = reinterpret_cast<TXpC32Function>(::dlsym(gXpC32.handle, "xpC32D"));
}

// Needs gXpC32Lock held. The function pointers are cleared together with the handle because they
// point into the unloaded library. tried is cleared too, so the next RunXpC32 call loads the
// library again.
void FreeLocked() {
    if (gXpC32.handle) ::dlclose(gXpC32.handle);
    gXpC32 = {};
}

// The library is loaded on first use and unloaded when the program ends.
struct XpC32Unit {
    ~XpC32Unit() {
        std::lock_guard<std::mutex> hold(gXpC32Lock);
        FreeLocked();
    }
};
// Defined after the mutex and the library record, so it is destroyed before them and its
// destructor can still use both.
const XpC32Unit gXpC32Unit;

std::uint8_t RunXpC32(bool encode, void* data, void* buffer) {
    // Held during the call into the library as well, so free_xpC32 on another thread cannot unload
    // the code while it runs. The calls therefore run one at a time.
    std::lock_guard<std::mutex> hold(gXpC32Lock);
    if (!gXpC32.tried) LoadLocked();
    const TXpC32Function f = encode ? gXpC32.encode : gXpC32.decode;
    return f ? f(0, 0, data, buffer) : 0;
}

}  // namespace

void load_xpC32() {
    std::lock_guard<std::mutex> hold(gXpC32Lock);
    LoadLocked();
}

void free_xpC32() {
    std::lock_guard<std::mutex> hold(gXpC32Lock);
    FreeLocked();
}

std::uint8_t RunXpC32E(void* data, void* buffer) { return RunXpC32(true, data, buffer); }

std::uint8_t RunXpC32D(void* data, void* buffer) { return RunXpC32(false, data, buffer); }
