#pragma once
// The trading systems of the session: one model with an item per trading system that the
// application server offers (identified by its service group), the trader's rights and the
// system's parameters that the trading authorisation returns, the trading messages held while
// the system's key tables load, the lookups every other part goes through (get_torg and the
// per-system flags), the trading time window, and two small program-wide services (the post to
// every window and the optional text-transform library of the remote-log server).
//
// Threads: user-interface thread only. Lock order: the store, then the model, then an item,
// then a table, then the link; no lock is held while a handler pumps or a record is sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/TTCP_message_obrab.h"

class Ttuz_database_xran;
class Td_table_description;
class TClientDataSet;

// UTC minus local time now, in minutes (the convention of the server's zone); -180 when the
// local zone is unknown. Read through the probe below when one is installed.
std::int32_t get_time_zone_bias();

// Answers in place of the system's zone (tests fix the bias with it); nullptr restores it.
using TTimeZoneBiasProbe = std::int32_t (*)();
void set_time_zone_bias_probe(TTimeZoneBiasProbe probe);

// The time of day on a server's clock when the local clock shows localNow: UTC is local plus
// the local bias, the server's time UTC minus its zone; wrapped into the day, seconds and
// milliseconds kept. Both zones in minutes, UTC minus local time.
TDateTime server_time_of_day(TDateTime localNow, std::int32_t serverZone, std::int32_t localBias);

// Every field of one trading system. The authorisation fills them; get_torg and the getters
// read them without the item's lock (user-interface thread).
class TApserv_internal_data_item_abstract {
public:
    static constexpr TDateTime kDefaultTorgBegin = 8.0 / 24 + 50.0 / 1440;  // 08:50
    static constexpr TDateTime kDefaultTorgEnd = 18.0 / 24 + 30.0 / 1440;   // 18:30
    static constexpr std::int32_t kDefaultServerZone = -180;

    explicit TApserv_internal_data_item_abstract(std::int32_t kind);
    // Tells the quote registry the system is gone; frees the held messages with their records.
    virtual ~TApserv_internal_data_item_abstract();
    TApserv_internal_data_item_abstract(const TApserv_internal_data_item_abstract&) = delete;
    TApserv_internal_data_item_abstract& operator=(const TApserv_internal_data_item_abstract&) = delete;

    const std::int32_t kind;
    std::string wservis;
    // Cached descriptions of the key tables of this service group, not owned: none until first
    // found, and found again once the store has let its description go.
    std::weak_ptr<Td_table_description> pshare, pcotir, pcotir_best, pcotir_addr, pzav;
    bool cotirall = false;
    bool cotirbest = false;
    bool m = false;
    bool b = false;
    TDateTime torg_begin = kDefaultTorgBegin;
    TDateTime torg_end = kDefaultTorgEnd;
    std::int32_t TIME_SERVER_ZONE = kDefaultServerZone;
    TDateTime zone_shift = 0;  // local minus server time, a signed fraction of a day
    std::string name;
    std::string admin_client;
    std::string admin_money;
    double cen = 0;
    std::int32_t cen_sdel = 0;
    std::int32_t cen_sbor = 0;
    double SHARE_NOM_V = 0;
    double SHARE_NOM_C = 0;
    double RUB_USD = 0;
    std::string BASE_VALUT;
    std::int32_t B_REFR_TIM = 0;
    std::int32_t B_SHMON_TIM = 0;
    std::int32_t T_HISTTIME = 0;
    bool s_inform = false;
    bool zav_addr = false;
    bool inform_mrecv = false;
    bool inform_msend = false;
    std::string inform_mrcp_brocer;
    std::int32_t inform_mrcp_trader = 0;
    // The system has finished loading: its messages are dispatched directly. Changed under the
    // item's lock; read without it.
    std::atomic<bool> init{false};
    bool authorised = false;  // the trading authorisation has run, whatever its outcome
    std::string body_key;     // from the system's 'Y' message
    std::string br_mode = "1";
    std::string br_code;
    std::string export_types;
    std::int32_t torg_file_size = 0;
    std::string torg_file_mode;
    bool vb_sdel = false;
    bool s_vb_sdel = false;
    bool t_object = false;
    bool s_t_object = false;
    bool TRADER_SQL_DUPL = false;
    std::int32_t CS_SYNC_PERIOD = 0;
    std::int32_t TR_BESTCOT_M = 0;
    bool AUC_VZ_SHABL = true;
    bool AUC_ZS_SHABL = false;
    bool AUC_SHABL_BLOCK = true;
    std::string AUC_COMODE;
    std::int32_t REQUEST_PAUSE = 0;
    std::string MESSAGE_QUOTES;
    char32_t opening_quote = 0;
    char32_t closing_quote = 0;
    bool quotes_valid = false;
    std::int32_t CLIENT_BUILD = 0;
    std::string CLIENT_BUILD_CRITICAL;
    std::string vyzel;

    // The pause between two authorisation attempts that the server answers "Трейдер уже
    // работает".
    std::chrono::milliseconds retryPause{4000};

    // Guards the held messages and the change of init. Never held while a message is dispatched.
    T_CRITICAL_SECTION lock{"trading system", LockRank::TradingItem};

    // The trading authorisation of this system against the store's tables. It waits, pumping:
    // a store freed meanwhile fails it (logged) and is not touched.
    virtual bool torg_autorize(Ttuz_database_xran* store) = 0;
    virtual void get_brocer_name(std::string& text) = 0;
    virtual void get_brocer(std::string& text) = 0;

    // Messages held now; user-interface thread.
    std::size_t HeldCount();

protected:
    std::vector<TTCP_message_obrab> held_ GUARDED_BY(lock);  // in arrival order
    bool replaying_ = false;                                 // asc_complite replays; user-interface thread
};

class TApserv_internal_data_item : public TApserv_internal_data_item_abstract {
public:
    TApserv_internal_data_item();

    std::string brocer;       // participant code
    std::int32_t trader = 0;  // trader number
    std::string mon_client;

    bool torg_autorize(Ttuz_database_xran* store) override;
    // The participant's name from tor_tab_brocer_list when it is loaded, else its code.
    void get_brocer_name(std::string& text) override;
    void get_brocer(std::string& text) override { text = brocer; }

    // A trading message that came before the system finished loading: held (record and all,
    // the decoder left empty), or, when it has finished meanwhile, dispatched at once.
    void store_message(TTCP_message_obrab& decoder);
    // True when the system is (now) initialised: once the key tables are active the held
    // messages are replayed in arrival order and WM_APP_TORG_SYSTEMS_READY goes to every window.
    bool asc_complite();
    // A table of this system by name; logged in category when the store has none.
    std::shared_ptr<Td_table_description> get_table(std::string_view tableName, const std::string& category = "error");

    // Fills the fields from the answer of "art_sp_torg_param" and removes the tables the rights
    // exclude. Raises, naming the field, when a required field is missing or unreadable.
    void take_answer(TClientDataSet& answer, Ttuz_database_xran* store);
};

// The model: one process-wide instance while the session has its trading systems.
class TApserv_internal_data {
public:
    TApserv_internal_data() = default;
    ~TApserv_internal_data();
    TApserv_internal_data(const TApserv_internal_data&) = delete;
    TApserv_internal_data& operator=(const TApserv_internal_data&) = delete;

    // An item per "TO_PUBLI" service of the store's service list.
    void torg_create(Ttuz_database_xran* store);
    // Authorises every trading system; a failed one loses its tables and keeps its item.
    // False when one failed, or when the session let the model go or the store was freed
    // (logged) while it waited.
    bool torg_authorize(Ttuz_database_xran* store);
    // The item of a code ("*": the only one); found, it becomes the current one. No lock.
    TApserv_internal_data_item* get_torg(std::string_view code);
    void dump();
    void time_zone_report();

    const std::string& CurrentCode() const { return currentCode_; }
    // The item get_torg found last; none before the first find.
    TApserv_internal_data_item* Current() const { return current_; }
    std::size_t Count() const { return items_.size(); }
    TApserv_internal_data_item* Item(std::size_t i) const { return items_[i].get(); }

    // Guards the creation of items and the walks that list them. Items are only added on the
    // user-interface thread, which reads them without it.
    T_CRITICAL_SECTION lock{"trading systems", LockRank::TradingModel};

private:
    std::string currentCode_;
    TApserv_internal_data_item* current_ = nullptr;
    std::vector<std::unique_ptr<TApserv_internal_data_item>> items_;
};

// The process-wide model; none outside a session.
TApserv_internal_data* apserv_internal_data();
// Makes the model when there is none, then torg_create. Called by the store's initialisation.
// False when the store has no service list to make it from (logged); a list without trading
// systems makes an empty model.
bool torg_create_model(Ttuz_database_xran* store);
// torg_authorize on the model when there is one; false without a model or when a system failed
// (its tables then are gone; nothing raises, and the initialisation goes on).
bool torg_authorize_all(Ttuz_database_xran* store);
// Authorises the session on an application server ("syst"/"con7", then the further server's
// handshake), waiting, pumping, within the cache's connect limit. True only when the server's
// context is authorised: a refusal, the wait window's stop, a lost link, program end, the limit
// or a failed send give false.
bool torg_server_autorize(const std::string& server);
// Frees the model (nothing left behind).
void apserv_internal_data_free();
// Installs the trading systems into the store's initialisation: the model's creation and
// authorisation, the participant of a service group's system and the work-time windows.
void torg_install_store_hooks(Ttuz_database_xran& store);
// The model's get_torg; none without a model.
TApserv_internal_data_item* get_torg(std::string_view serviceGroup);
// The body key of a service group's trading system (which becomes the current one): the
// decoder's lookup; none when no system serves the group.
std::optional<std::string> torg_body_key(const std::string& serviceGroup);

// The codes of the trading systems, in creation order.
void FillTorgSystemList(std::vector<std::string>& list);
// A list entry: the code and its item.
struct TTorgListEntry {
    std::string text;
    TApserv_internal_data_item* item = nullptr;
};
void fill_torg_list(std::vector<TTorgListEntry>& list);

// The trading system chosen in the main window: "?" until the main window installs its source.
std::string cur_torg_system_get();
void set_cur_torg_system_source(std::function<std::string()> source);

// The store's table-loaded callback: asc_complite of the service group's system; false without
// a model or such a system.
bool torg_load_complete(const std::string& wservis, const std::string& tableName);

// The two log dumps of the system monitor.
void apserv_dump_state();
void apserv_time_zone_report();

// Re-requests the system's tables by their reinitialisation mode (1 soft, 2 hard) in one
// "tabl"/"get1" and sends the system back to loading.
void torg_reinit(TApserv_internal_data_item* item, std::int32_t n);
// Positions the system's tor_tab_share on (session, share): 0 found or already there, 1 not
// found, -1 no table or dataset.
std::int32_t torg_locate_share(TApserv_internal_data_item* item, std::string_view session, std::string_view share);

// Per-system flags by code; each lookup makes the system current. Without such a system: the
// defaults named.
bool torg_auc_vz_shabl(std::string_view code);     // true
bool torg_auc_zs_shabl(std::string_view code);     // false
bool torg_auc_shabl_block(std::string_view code);  // true
std::string torg_auc_comode(std::string_view code);
std::int32_t torg_cs_sync_period(std::string_view code);
// Both characters cleared first; true only with a valid pair of non-zero characters.
bool torg_message_quotes(std::string_view code, char32_t& opening, char32_t& closing);

// The local clock that the time window and the server times read (tests fix it); nullptr
// restores the process clock.
using TLocalNowSource = TDateTime (*)();
void set_local_now_source(TLocalNowSource source);

// Whether the server's trading session is open now: the local time of day moved to the
// server's clock when the workstation's "time_zone" setting is on, compared with the window.
bool in_torg_time(const TApserv_internal_data_item_abstract* item);
// A server time of day "hh:nn:ss.zzz" as a local date-time (today's date, moved a day where
// the zone shift crosses midnight); 0 for a text shorter than 12 characters or one unreadable.
TDateTime server_time_to_datetime(const TApserv_internal_data_item_abstract* item, std::string_view text);

// A calendar date and time as the time-zone report writes it.
struct TSystemTime {
    int year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};
// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d".
std::string SystemTimeText(const TSystemTime& time);

// Posts the message to every window.
void post_to_all_forms(MessageId msg, WParam wParam, LParam lParam);

// Hooks of the trading-message handlers; empty, nothing happens.
// Dispatches a trading message of the system by its type letter.
using TTorgMessageDispatch = std::function<bool(TTCP_message_obrab& decoder, TApserv_internal_data_item& item)>;
void set_torg_message_dispatch(TTorgMessageDispatch dispatch);
// Tells the quote registry a system's state: 0 ready, 2 reset or removed.
using TTorgStateListener = std::function<void(TApserv_internal_data_item_abstract& item, std::int32_t state)>;
void set_torg_state_listener(TTorgStateListener listener);

// The optional text-transform library of the remote-log server ("libxpC32.so", beside the
// program or where the system keeps libraries): loaded on first use or by load_xpC32, unloaded
// by free_xpC32 and at the program's end. Without it, or without the function, the answer is 0.
// Any thread.
void load_xpC32();
void free_xpC32();
std::uint8_t RunXpC32E(void* data, void* buffer);
std::uint8_t RunXpC32D(void* data, void* buffer);
