#pragma once
// The local store of the server's tables, and the records that carry a one-row dataset to the
// application server.
//
// The store keeps one description (Td_table_description) per replicated server table or server
// procedure. Each table takes its parameters and indexes from the server's two description
// tables, desc_tab_table (one row per table) and desc_tab_table_index (one row per index), which
// the store itself keeps as stored tables of its system service group. It also keeps the
// server's service list, and two folders on disk: the master folder of one user and running
// copy, with the saved memory tables, and the work folder of the local tables that every copy
// shares. Each folder is claimed by an exclusive lock on its PROTECT.TXT.
//
// Threads: the user-interface thread does everything but the storage worker's requests. The
// worker reads the table array as a snapshot (Tables) and the service list as a snapshot
// (Services), taken under the store lock, respectively the service list's own, and walked after.
//
// Records: the dataset becomes a dataset packet, the packet the data of an addressed version-3
// record. The link's reconnect and goodbye records are built here, from the session's layouts.
//
// Requests: a call of a server procedure is a request record of the store, numbered by it, sent
// as "tabl"/"get2" and answered by "tabl"/"sen2" parts that carry its number (or "err1"). The
// caller either waits for the answer, pumping the message loop, or takes it later by number.
// The records live in the store, under its lock, on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "net/TLinkSession.h"
#include "net/TTCP_message.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TDepoList.h"
#include "session/store/d_table1.h"

// One index description while a table's indexes are rebuilt.
struct Tt_tmp_class {
    std::string kod;         // index name
    std::string param;       // key expression
    std::string name;        // caption
    std::string tip;         // "p" primary, "u" unique, anything else plain
    std::int32_t ivdat = 0;  // 1: the index ordered by change date
    bool base = false;       // make it the current index
};

// What the description tables say of one table: its parameters and its indexes. Read from the
// store under its lock, then applied to the table under the table's own lock, so that no table
// lock is ever held while the store's is taken.
struct TTableDescriptionPlan {
    std::string caption;
    std::string tip_work;
    std::string vdat_field;
    std::string vdat_tip;
    std::int32_t vdat_len = 0;
    bool id_active = false;
    bool id_system = false;
    bool id_auto = false;
    bool id_save = false;
    bool id_load = false;
    bool id_many = false;
    std::vector<Tt_tmp_class> indexes;  // the described indexes, in description order
};

// The state letter of the store's staged initialisation.
enum class TStoreState : char {
    Created = '0',            // created or reinitialised; waits for a service list
    ServiceList = '1',        // service list received; waits for the link's working state
    DescriptionsAsked = '2',  // the two description tables asked for
    Descriptions = '3',       // descriptions present; the third step runs
    TablesAsked = '4',        // tables opened and requested; waits for the awaited tables
    Ready = 'i',
    Aborted = 'e',  // an exception ended the initialisation
};

// One service of the server's list.
struct Td_servis_desc {
    std::string servis;   // its name
    std::string wservis;  // its service group
    std::string param;
    std::string tip;  // its kind; "replic" services own the replicated tables
};

// One service group of the server's list.
struct Td_wservis_desc {
    std::string wservis;  // its name
    std::string tip;      // the server that serves it
    std::string param;
};

// The last service list: services, service groups and the depository systems of the groups.
// Published whole by each list and never changed afterwards, so that a reader on any thread
// keeps a consistent copy for as long as it holds it.
struct TServiceList {
    std::vector<Td_servis_desc> servis;
    std::vector<Td_wservis_desc> wservis;
    TDepoList depo;
};

// A table's line in the viewers' lists.
struct Td_short_table_description {
    std::string name;
    std::string servis;
    std::string wservis;
    char state = '0';
    std::string tip_rep;
    std::int32_t t1 = 0;
    std::int32_t t2 = 0;
    std::int32_t t3 = 0;
    std::int32_t t4 = 0;
};

// One item of a viewer's list: service group + "/" + table name, and the table's line.
struct TTableListItem {
    std::string text;
    Td_short_table_description table;
};

// The work time of one trading system, in the server's time of day.
struct TWorkTimeWindow {
    TDateTime begin = 0;    // time of day
    TDateTime end = 0;      // time of day; 0: the window is skipped
    std::int32_t zone = 0;  // the server's time-zone bias in minutes (UTC minus its local time)
};

// What the store and the trading-message handlers tell the client shell: five named texts, in
// one order for every sender, so that the event store and the data module read a table event's
// table from one place.
struct TStoreEvent {
    std::string kind;
    std::string code;
    std::string text;    // "1" or "2" for a table event, a message body, a notice
    std::string source;  // the service group
    std::string table;   // the table changed (the report table's adds its last row's lines); may be empty
};
using TStoreEventCallback = std::function<void(const TStoreEvent& event)>;
// A table's last part has been applied; the answer is not used.
using TTableLoadedCallback = std::function<bool(const std::string& wservis, const std::string& name)>;

// PROTECT.TXT of a store folder, held open for appending under an exclusive flock while the
// folder is in use: another copy of the program finds the lock taken and moves on. The kernel
// lets the lock go with the process, so a crashed copy leaves no stale claim.
class TFolderLock {
public:
    TFolderLock() = default;
    ~TFolderLock() { Release(); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    enum class Claim {
        Claimed,  // this copy holds the folder
        Held,     // another copy holds it, or its lock file cannot be had (logged)
        NotMade,  // the folder does not exist and cannot be made (logged)
    };
    // Makes the folder (with its parents) when missing and takes its lock file; a lock held
    // before is let go first.
    Claim Take(const std::string& folder, const std::string& logFolder);
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

class TWaitWindow;
class Td_server_thread;
class Ttuz_database_xran;

// What the store's initialisation needs of the trading systems, installed by them; an empty
// hook does nothing (no trading system is made, authorised or found).
struct TTradingSystemHooks {
    // Makes a trading system for the service group of every service "TO_PUBLI".
    std::function<void(Ttuz_database_xran& store)> create_model;
    // Authorises the trading systems; this deletes the descriptions of tables the user may not see.
    std::function<void(Ttuz_database_xran& store)> authorize_all;
    // The participant code and trader number of the trading system of a service group, which
    // also becomes the current one; false when the group has none.
    std::function<bool(const std::string& wservis, std::string& brocer, std::int32_t& trader)> get_torg;
    // One work-time window per trading system of the model: an authorised one's hours, an entry
    // whose end is 0 for any other.
    std::function<std::vector<TWorkTimeWindow>()> work_time_windows;
};

// A request's state letter.
enum class TZaprosState : char {
    Created = '0',   // taken, not yet sent
    Waiting = '1',   // waiting
    Sent = '2',      // sent, its answer pending
    Answered = 'y',  // the part marked last of its answer has come
    Failed = 'e',    // the server reported an error while a caller waits for it
    Done = 'd',      // finished: d_zapros_execute deletes it
};

// One request of the store. Its fields are read and written under the store's lock, on the
// user-interface thread.
class Td_zapros_description {
public:
    // The time of a request never sent: late enough that it never counts as old.
    static constexpr TDateTime kNotSent = 100000.0;

    Td_zapros_description(const std::shared_ptr<Td_table_description>& t, std::string param);
    // Frees the answer and the wait window.
    ~Td_zapros_description();
    Td_zapros_description(const Td_zapros_description&) = delete;
    Td_zapros_description& operator=(const Td_zapros_description&) = delete;

    std::int32_t nomer = -1;                          // its number; -1 until the store gives one
    std::weak_ptr<Td_table_description> description;  // the procedure called
    std::string tableName;                            // the procedure's name
    std::string wservis;                              // its service group
    std::string param;                                // the parameter text sent
    TZaprosState state = TZaprosState::Created;
    TDateTime sentAt = kNotSent;
    std::unique_ptr<TClientDataSet> answer;  // the answer's rows so far; none before the first part
    // Shown by d_zapros_execute while a caller has waited more than 5 s.
    std::unique_ptr<TWaitWindow> waitWindow;
    bool waited = false;       // a caller waits for it synchronously
    TDateTime answeredAt = 0;  // when the last answer part came
};

// The one-line description of a request: "nomer=" N " status=" state " " table " param=" param.
void zapros_text(const Td_zapros_description& z, std::string& text);

// What take_zapros_result answers.
enum TZaprosResult : int {
    kZaprosTaken = 0,    // answered: the answer went to the caller
    kZaprosUnknown = 1,  // no request of that number
    kZaprosPending = 2,  // still waiting for its answer
    kZaprosFailed = 3,   // failed, or finished before
};

class Ttuz_database_xran {
public:
    // Starts the storage worker.
    Ttuz_database_xran();
    // Ends the worker, clears the descriptions, saving the savable tables, and releases the folders.
    ~Ttuz_database_xran();
    Ttuz_database_xran(const Ttuz_database_xran&) = delete;
    Ttuz_database_xran& operator=(const Ttuz_database_xran&) = delete;

    // Fields written at the start of work on the user-interface thread, read afterwards.
    std::string serverName;  // empty in the client
    std::string masterDir;   // the master folder of the saved memory tables, no separator at its end; empty: none
    // The work folder of the kind-2/3 local tables, ending with a separator; empty: none.
    std::string workDir;
    // "DATA/" and the user's name made one safe folder name; empty when the name was refused.
    std::string userStem;
    bool workShared = false;  // the work folder is used without its lock (another copy holds it)
    std::int32_t userNumber = 0;
    // Guards the table array, its index and the service list. First in the program's lock
    // order: code that holds a table's lock releases it before it takes this one. Recursive:
    // the UI thread nests it.
    T_CRITICAL_SECTION lock{"store", LockRank::Store};
    // Service group of the store's own description tables: the source of the first service list.
    std::string systemWservis;
    // One per trading system, collected when the store becomes ready; user-interface thread.
    std::vector<TWorkTimeWindow> workTimeWindows;
    // Set when a part of desc_tab_table, respectively desc_tab_table_index, has been applied;
    // user-interface thread.
    bool descTablesReceived = false;
    bool descIndexesReceived = false;
    // The trading systems' part of the initialisation; set by them before the first service list.
    TTradingSystemHooks tradingSystems;

    // The callbacks are set once, by xran_create, before anything can call them.
    void set_callbacks(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded);
    TStoreState get_state() const { return state_.load(); }
    // The initialisation's steps move the state; so does a service list ('0' to '1').
    void set_state(TStoreState state) { state_.store(state); }

    // ---- the table array ----
    // Appends a description; its slot is never reused. Its name and service group stay as they
    // are from then on (the array's index follows them).
    void AddTable(std::shared_ptr<Td_table_description> t);
    // The first description in array order whose name and service group equal these exactly;
    // none when there is none.
    std::shared_ptr<Td_table_description> find_table(std::string_view name, std::string_view wservis);
    // A description table of the system service group by its letter: 't' desc_tab_table, 'i'
    // desc_tab_table_index, 'f' desc_tab_table_field, 's' desc_tab_soob, 'u' desc_tab_soob_field,
    // 'v' desc_tab_soob_wservis; none for another letter.
    std::shared_ptr<Td_table_description> find_system_table(char letter);
    // Empties the slot of the first description with that service group and name.
    void delete_table(std::string_view wservis, std::string_view name);
    // Empties the slot of every description of the service group, without a log line.
    void delete_wservis_tables(std::string_view wservis);
    // Every slot, nil ones included, in array order: a snapshot taken under the store lock, to
    // be walked after it is let go (and before any table's lock is taken).
    std::vector<std::shared_ptr<Td_table_description>> Tables();
    std::size_t TableSlots();
    // The dataset of a table for its storage kind and the kind; none and 0 when not found.
    TClientDataSet* get_table_dataset(std::string_view name, std::string_view wservis, std::int32_t& kind);
    // A new clone cursor on desc_tab_table_index ('i') or desc_tab_table_field ('f') showing the
    // rows of one table, on its first row; the caller owns it. None, logged, on failure.
    std::unique_ptr<TClientDataSet> get_table_component(char letter, const std::string& servis,
                                                        const std::string& ntable);
    // A table's readiness for a reader: active; or, when only described, asked for whole now.
    bool table_is_ready(std::string_view name, std::string_view wservis);
    // The work folder and file name of an active kind-2/3 table; an undescribed one is asked for.
    void get_table_dataset_as_path(std::string_view name, std::string_view wservis, std::string& error,
                                   std::string& folder, std::string& tableName);
    // A window's dataset as a clone cursor of an active memory table, and its release.
    bool clone_cursor_get(std::string_view name, std::string_view wservis, TClientDataSet* dataset);
    bool clone_cursor_free(std::string_view name, std::string_view wservis, TClientDataSet* dataset);
    // The index definitions (name, fields, options, descending fields) of an active table of any
    // storage kind into a window's own table over its data; nothing when the table is missing,
    // not active or of another trading system.
    void copy_table(TClientDataSet* component, std::string_view name, std::string_view wservis);
    // A field of the row of an active memory table that the key values locate, as a number.
    bool lookup_float(std::string_view name, std::string_view wservis, double& value, std::string_view field,
                      TLocateOptions options, const std::vector<Variant>& keyValues, std::string_view keyFields);
    // The viewers' list of tables (tip_table equal to kind): every one when all is set, else
    // only the tables outside the system's, and only once the store is ready.
    void fill_table_list(std::vector<TTableListItem>& list, bool all, std::uint8_t kind);
    // Whether now lies in any work-time window, on the server's clock when the workstation's
    // "time_zone" setting is on.
    bool in_work_time();

    // ---- service list ----
    // The last list; empty before the first. Any thread.
    std::shared_ptr<const TServiceList> Services();
    // The server of the first service group of that name; empty when none.
    void wservis_server(std::string_view wservis, std::string& server);
    // Replaces the service list by the rows of dataset (rows with an empty "servis" are service
    // groups) and rebuilds the depository list; the first list's source becomes the system
    // service group; state '0' moves to '1'; the event "syst"/"slis" goes out.
    void read_service_list(const TMessageRecord* record, TClientDataSet& dataset);

    // ---- events and log ----
    void send_event(const std::string& kind, const std::string& code, const std::string& text,
                    const std::string& source, const std::string& table);
    void table_loaded(const std::string& wservis, const std::string& name);
    // The store's log: "Ttuz_database_xran." + text under the category.
    void log(const std::string& text, const std::string& category = {}) const;
    // The state, the folders and one line per description.
    void state_text();

    // ---- folders and saved tables ----
    // The server's name and the user's folder stem "DATA/" + name; a name that cannot be one
    // folder name (empty, or dots only) is refused (logged) and leaves no stem.
    void set_catalog(const std::string& server, const std::string& userName);
    // Claims the master folder: the program folder's stem + ".DDD", or, when another copy holds
    // it, the first free of stem + "__1.DDD" to "__19.DDD". None when all are held.
    void set_master_dir();
    // Claims the work folder by the setting (empty: the program folder's "DATA/DATA.DAT/"; a
    // trailing "*": one folder per user and copy below it, stem + ".DAT", stem + "__N.DAT").
    // Without "*" a folder held by another copy is used in shared mode. folder: the work folder,
    // empty when none was had.
    void set_work_dir(const std::string& setting, std::string& folder);
    // Forgets both folders and lets their locks go.
    void release_folders();
    // Saves every active memory table in work that is to be saved, without its old rows,
    // into the master folder; only once the store is ready.
    void save_tables();
    // The table's saved data, by storage kind: the kind-1 loader from the master folder or the
    // kind-2/3 loader from the work folder.
    void load_table(Td_table_description* t, bool lockTable, std::string& error, bool& loaded, bool requestIfMissing);
    // Saves the savable tables, frees every description and the service list, and releases the
    // folders unless they are kept. The initialisation starts over: state '0', both received
    // flags cleared, every reload ended.
    void clear_descriptions(bool keepFolders);

    // ---- initialisation ----
    // One step of the staged initialisation (the heartbeat's tick while the link is connected and
    // the store not ready); an exception in a step makes the state 'e'. The worker is held while
    // a step runs, for the steps free descriptions. The trading systems' authorisation pumps: a
    // store freed meanwhile ends the step at once (logged).
    void timer_chag();
    // The third step's tables: the trading system's codes, the saved data of the tables to be
    // loaded, the requests for their changes, the automatic tables put in work; then '4'.
    void open_tables();
    // The last step: once every awaited table is active, the work-time windows and 'i'.
    void finish_init();
    // Soft and hard reinitialisation before a reconnect: each table by its ref_soft, respectively
    // ref_hard, then state '0'; reloads end and both received flags are cleared.
    void reset_tables();
    void reset_tables_hard();
    // Waits, pumping, until the store is ready and the named tables of the service group are
    // active (none named, or no group: ready is enough). seconds < 0 counts as 1, 0 is no limit.
    // False on program end, link loss, the limit, the wait window's stop button or the store's
    // end meanwhile (logged; nothing of it is touched then).
    bool WaitForTables(const std::string& wservis, const std::vector<std::string>& names, std::int32_t seconds);
    // The storage worker; none only while the store is being destroyed.
    Td_server_thread* worker() const { return worker_.get(); }

    // ---- requests ----
    // A new request of the procedure t with the parameter text in the first free slot (the array
    // grows by one when there is none), numbered 1 up to 2,000,000,001 and then 1 again; state
    // '0'. Under the store lock.
    std::shared_ptr<Td_zapros_description> new_zapros(const std::shared_ptr<Td_table_description>& t,
                                                      const std::string& param);
    // The first request of that number; none when there is none. lockStore: under the store
    // lock; without it the caller holds it.
    std::shared_ptr<Td_zapros_description> find_zapros(std::int32_t nomer, bool lockStore);
    // A request's answer by number (TZaprosResult). An answered one gives its answer to the
    // caller; every found request that is not pending is marked 'd'. Under the store lock.
    int take_zapros_result(std::int32_t nomer, std::unique_ptr<TClientDataSet>& answer);
    // Every slot of the request array, nil ones included, in order; under the store lock.
    std::vector<std::shared_ptr<Td_zapros_description>> Zaproses();
    // The last number given; the next request takes the one after it.
    std::int32_t zaprosCounter GUARDED_BY(lock) = 0;

    // ---- indexes and change date from the descriptions ----
    // Takes the table's parameters and indexes from the description tables again: indexes
    // that match stay, changed ones are built anew, missing ones are added, undescribed ones
    // are kept. False, with a line, when it stopped before the indexes.
    bool rebuild_table_indexes(Td_table_description& t);
    // The first half of it: what the description tables say of the table, read under the store
    // lock (taken by the caller, before any table's lock). False, with a line, when they say
    // nothing usable.
    bool describe_table(const Td_table_description& t, TTableDescriptionPlan& plan);
    // Every table from the current descriptions, under the store lock.
    void re_init_all_tables();
    // The table's vdat from its rows: the first row of a vdat index that leads with the vdat
    // field descending, otherwise the latest value of all rows. lockTable: under the table's
    // lock. False with error ("service group.name: reason") when it cannot be computed.
    bool compute_vdat(Td_table_description* t, bool lockTable, std::string& error);

private:
    // (name, service group) of a table: the array's index.
    struct TableKey {
        std::string name;
        std::string wservis;
    };
    struct TableKeyView {
        std::string_view name;
        std::string_view wservis;
    };
    struct TableKeyHash {
        using is_transparent = void;
        std::size_t operator()(const TableKey& k) const { return (*this)(TableKeyView{k.name, k.wservis}); }
        std::size_t operator()(const TableKeyView& k) const;
    };
    struct TableKeyEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.name == b.name && a.wservis == b.wservis;
        }
    };

    // Empties slot i and points the index at the next description of that key, if any. The
    // description comes back, to be freed once the store lock is let go.
    std::shared_ptr<Td_table_description> ForgetSlot(std::size_t i) REQUIRES(lock);
    // A described table ('0') asked for by a reader: '1', and the whole table requested.
    void RequestWhole(Td_table_description& t);

    // The second step's wait: the description tables' last parts since the first step.
    bool DescriptionsComplete();
    // Each table by its mode letter, then state '0'; hard: rows deleted for '2' as for '3'.
    void ResetTables(bool hard);
    // Back to the start of the initialisation: '0' and both received flags cleared.
    void StartOver();
    // Frees every description whose described flag is clear; how many went.
    std::size_t FreeUndescribed();
    friend void init_chag2(Ttuz_database_xran& store);
    // The last part of each description table has come since the first step; user-interface thread.
    bool descTablesComplete_ = false;
    bool descIndexesComplete_ = false;

    std::atomic<TStoreState> state_{TStoreState::Created};
    TStoreEventCallback onEvent_;
    TTableLoadedCallback onTableLoaded_;
    std::vector<std::shared_ptr<Td_table_description>> tables_ GUARDED_BY(lock);
    // The first slot of every (name, service group): answers what a scan of the array would.
    std::unordered_map<TableKey, std::size_t, TableKeyHash, TableKeyEqual> index_ GUARDED_BY(lock);
    // The service list has a lock of its own, last in the order, so that a table request made
    // under a table's lock (a loader's) can read the servers.
    mutable Mutex servicesLock_;
    std::shared_ptr<const TServiceList> services_ GUARDED_BY(servicesLock_);
    TFolderLock masterLock_;  // user-interface thread
    TFolderLock workLock_;    // user-interface thread
    // The requests; a deleted one leaves a nil slot that the next request takes.
    std::vector<std::shared_ptr<Td_zapros_description>> zaproses_ GUARDED_BY(lock);
    std::unique_ptr<Td_server_thread> worker_;  // made last, ended first
    // Lives as long as the store, let go first thing in its destructor: the handles of the
    // routines that keep the store across a pumping wait watch it.
    std::shared_ptr<const void> life_ = std::make_shared<char>(0);

    friend void d_zapros_execute();
    friend class TStoreHandle;
};

// The first step: the two description tables described (or found again), their saved data
// loaded, and their changes asked for. Raises what stops the initialisation.
void init_chag1(Ttuz_database_xran& store);
// The second step: the table list from desc_tab_table's rows under the "replic" services, the
// undescribed tables freed, every table's parameters copied from its row.
void init_chag2(Ttuz_database_xran& store);

// The process's store: made by xran_create, freed by xran_free; none outside. Set and cleared on
// the user-interface thread; read by the storage worker while it lives.
Ttuz_database_xran* tuz_database_xran();
// Makes the store (freeing one made before) with the shell's two callbacks; clears
// requests_abort and zapros_busy.
void xran_create(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded);
// clear_descriptions of the store, when there is one.
void xran_clear(bool keepFolders);
// Saves the savable tables, releases the folders and frees the store.
void xran_free();

// Waiting server requests end at once while this is set (the program ends or the session is
// cleared): the link's set_session_stopping sets and clears it. Any thread.
extern std::atomic<bool> requests_abort;
// A server request waits for its answer; any thread.
extern std::atomic<bool> zapros_busy;

// What d_server_zapros_get answers besides a request number.
enum TZaprosCode : std::int32_t {
    kZaprosDone = 0,          // the answer came and went to the caller
    kZaprosNotSent = -1,      // refused, not sent, the link down, or no usable answer
    kZaprosAborted = -10,     // ended by requests_abort, or by the store's end while it waited
    kZaprosTimedOut = -100,   // no answer within the time-out
    kZaprosCancelled = -200,  // the user stopped the wait window
};

// Calls the server procedure t with the parameter text ("tabl"/"get2") and waits for its
// answer, pumping the message loop, up to timeout seconds (0: 600 s): the answer's rows go to
// the caller. A negative time-out sends without waiting and answers the request's number, whose
// answer take_zapros_result gives later. A wait ends at once when the link is not ready, the
// program ends, requests_abort is set, the store is freed (logged) or the user stops the wait
// window that d_zapros_execute shows after 5 s. A request that was answered or sent without
// wait is followed by the trading system's request pause (pumping). User-interface thread.
std::int32_t d_server_zapros_get(std::int32_t timeout, const std::shared_ptr<Td_table_description>& t,
                                 const std::string& param, std::unique_ptr<TClientDataSet>& answer);
// The same for the procedure of that name in the service group; -1 when the store has none.
std::int32_t d_server_zapros_get_by_name(std::int32_t timeout, const std::string& wservis, const std::string& name,
                                         std::unique_ptr<TClientDataSet>& answer, const std::string& param);
// The timer step over the store's requests (the system monitor's 200 ms tick): deletes the
// finished ones, closing their wait windows, marks the answered ones older than 5 minutes and
// the sent ones older than an hour finished (never one that a caller waits for), and shows a
// wait window with the time since sending for a waited request sent more than 5 s ago.
void d_zapros_execute();

// The request pause of a service group's trading system in milliseconds, which the trading
// systems answer; none unknown. Installed by the trading systems; an empty lookup removes it.
using TRequestPauseLookup = std::function<std::optional<std::int32_t>(const std::string& wservis)>;
void set_request_pause_lookup(TRequestPauseLookup lookup);

// The server that serves a service group: the part after the first "/" of the text, unless a
// service group of the whole text is known, whose server is the answer (each miss logged).
void servis_get_server_from_wservis(std::string_view wservis, std::string& server);

// The handler of "syst"/"slis": reads the record's dataset and applies it as the service list
// under the store lock. A record of another kind, or one without a readable dataset, is logged
// and changes nothing.
void d_server_input_soob(Ttuz_database_xran* store, TMessageRecord* record);

// The program's folder, with a separator at its end.
void GetProgramDir(std::string& folder);
// Claims the store's work folder by the workstation's "path_database" setting (set_work_dir).
void d_server_set_work_dir(Ttuz_database_xran* store, std::string& folder);

// Asks the server for a whole table (changes false) or for the rows changed since its vdat
// ("tabl"/"get1" to the service group's server); reserved is always false. Any thread: the
// storage worker calls it. False, logged, for a server procedure or a group without server;
// the periodic counters restart even then.
bool get_table_from_server_BDE(Ttuz_database_xran* store, Td_table_description* t, bool changes, bool reserved);
// Sends in its place once installed (tests record the requests); an empty requester restores
// the link. Any thread.
using TTableRequester = std::function<bool(Ttuz_database_xran& store, Td_table_description& t, bool changes)>;
void set_table_requester(TTableRequester requester);

// The link as the store sees it: connected (cl_is_connected) for the worker and the waits, and
// working (connected and its session authorised, state '4') for the initialisation's first step.
// A probe installed by a test answers both (nullptr restores the session's link).
bool store_link_connected();
bool store_link_working();
void set_store_link_probe(TLinkUpProbe probe);

// The key expression of an index description: pieces separated by "," or ";"; a piece's first
// word is a field, a piece of a field, one blank and exactly "DESC" a descending field. fields
// and descFields: the names joined by ";". False for an expression without a field.
bool parse_index_expression(std::string_view expression, std::string& fields, std::string& descFields);

// rebuild_table_indexes for a table with its dataset, a local table then reopened so that it
// follows its new indexes. lockStore: under the store lock; the caller then holds no table lock
// (the store comes first in the lock order).
void re_init_one_table_description(Ttuz_database_xran& store, Td_table_description& t, bool lockStore);
// The second half of rebuild_table_indexes, without the store: the plan's parameters and
// indexes given to the table's dataset, a local table then reopened. The caller holds the
// table's lock when other threads may read the table. False, with a line, when the table has
// no dataset or it failed.
bool apply_table_description(Td_table_description& t, const TTableDescriptionPlan& plan);

// The dataset (its rows, in packet mode 2) as the data of a new version-3 record addressed to
// server for the service wservis: `cl` -1, -1, `sour` empty, `sour_n` = `sour_a` = -3 for the
// service "?", else -2. Nothing, with the reason logged under "error", when the packet or the
// record cannot be made.
PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server);

// Builds the record as above and sends it on the process-wide session's link; false (logged)
// when it cannot be built or sent. User-interface thread.
bool cl_send_create_message_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                std::string_view wservis, std::string_view server);
// The same addressed to the server of a crypto slot's context, sent with cl_send_crmessage.
bool cl_send_create_crmessage_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                  bool encipherBody, std::int32_t slot, std::string_view wservis);
// Addresses a version-3 or version-6 record to the server of the slot's context for wservis,
// enciphers its data under that context when asked, and sends it; takes the record.
bool cl_send_crmessage(PMessageRecord record, std::string_view wservis, std::int32_t slot, bool client,
                       bool encipherBody);

// "syst"/"reco": the session's thread numbers, the last number received, the user and the
// application server, sent to resume a dropped session.
PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields);
// "syst"/"end0": the user's name, said to the application server before a disconnect.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server);
