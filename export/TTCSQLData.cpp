/*
 * Mirrors changes of in-memory tables into an SQL database over ODBC. Hooks set by the constructor
 * turn a posted, deleted or reloaded row into SQL text under the table's lock; the step they
 * answer later queues that text, and the queue's thread executes it, reconnecting when it may.
 * PublishTables copies whole tables instead: while it runs, row jobs are held back, and those its
 * copies already contain are then discarded. The connected_ atomic tells the calling side the
 * connection's state without waiting. Rows dropped for want of a connection or queue room set
 * behind_, which makes a regained connection ask for a full publication.
 */
#include "export/TTCSQLData.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "export/publish/TPublishQueue.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/mxDataset.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"

namespace {

constexpr const char* kParams = "Params";
constexpr const char* kTables = "Tables";

// The instance constructed last; the destructor resets it only when it still points to the object
// being destroyed.
TTCSQLData* gPublisher = nullptr;

}  // namespace

// The list LoadParams falls back on when the settings file exists but its Tables section holds no
// keys at all.
const std::vector<std::string>& DefaultPublishedTables() {
    static const std::vector<std::string> kDefaults{"sys_tab_spis30",  "dep_tab_share",      "tor_tab_share",
                                                    "tor_tab_cotir",   "tor_tab_cotir_best", "tor_tab_sdel_all",
                                                    "tor_tab_cen_day", "tor_tab_index",      "tor_tab_index_cgroup"};
    return kDefaults;
}

TTCSQLData::TTCSQLData() : TTCSQLData(GetSqlIniName()) {}

TTCSQLData::TTCSQLData(std::string iniFileName)
    : iniFileName_(std::move(iniFileName)),
      connData_(iniFileName_),
      schemes_(&connection_),
      queue_(std::make_unique<TPublishQueue>(kQueueLimit)) {
    // A scheme's reconnect goes through the same back-off and session checks as the thread's.
    schemes_.MayConnect = [this] {
        // Asking also claims the attempt: a true answer stamps the time, so a second question
        // within kConnectBackoffMs gets false. The very first attempt passes because attempted_ is
        // still false.
        const std::int64_t now = ClockMs();
        if (attempted_.load() && now - lastAttemptMs_.load() < kConnectBackoffMs) return false;
        attempted_.store(true);
        lastAttemptMs_.store(now);
        ++ConnectAttempts;
        return true;
    };
    schemes_.Opened = [this](T__ADOConnection& connection) {
        if (!CheckSession(connection)) return false;
        schemes_.LoadAll();
        return true;
    };
    // LoadParams and ApplyConnParams both run jobs on queue_, so it must exist by now. The hooks
    // come last, since they may be called as soon as they are set and use the schemes and
    // settings.
    LoadParams();
    ApplyConnParams();
    gPublisher = this;
    InstallHooks();
}

TTCSQLData::~TTCSQLData() {
    // A publisher created later has put its own hooks in place; destroying an older one must not
    // remove them.
    if (gPublisher == this) {
        gPublisher = nullptr;
        set_publish_hooks({});
    }
    // The count has to be read before the queue is gone. The queue in turn goes before the
    // connection is closed, because its jobs use connection_ and schemes_.
    const std::size_t pending = queue_->Pending();
    queue_.reset();
    if (pending > 0)
        WriteLog(1, 1,
                 "Публикация таблиц: при завершении не записано в базу изменений строк: " + std::to_string(pending),
                 "error");
    connection_.Close();
}

TTCSQLData* TCSQLData() { return gPublisher; }

void TTCSQLData::InstallHooks() {
    // Every hook runs under the table's lock: it only builds, and what it answers reaches the
    // thread's queue (or the failure counts) once the lock is released.
    TPublishHooks hooks;
    hooks.listens = [this](const std::string& table) { return FindScheme(false, table) != nullptr; };
    // An empty step means the table is not published. Otherwise the statement is built now, while
    // the row is current under the lock, and the returned step carries only finished text, so
    // later edits of the row cannot alter it.
    hooks.buildPost = [this](const std::string& table, TClientDataSet& ds) -> TPublishStep {
        TADOTableScheme* scheme = FindScheme(false, table);
        if (!scheme) return {};
        if (!connected_.load()) return DroppedStep(table);
        std::string sql;
        if (!scheme->BuildUpsertSQL(ds, sql)) return FailedStep(table, "строка не описывается схемой таблицы в базе");
        return RowStep(scheme, {std::move(sql)}, 0);
    };
    hooks.buildDelete = [this](const std::string& table, TClientDataSet& ds, bool allRows) -> TPublishStep {
        TADOTableScheme* scheme = FindScheme(false, table);
        if (!scheme) return {};
        if (!connected_.load()) return DroppedStep(table);
        if (!allRows) {
            std::string sql;
            if (!scheme->BuildDeleteSQL(ds, sql))
                return FailedStep(table, "строка не описывается схемой таблицы в базе");
            // The count of 1 marks the single statement as a deletion: RowStep uses it for the
            // counters and to choose ExecDeleteSQL over ExecUpsertSQL.
            return RowStep(scheme, {std::move(sql)}, 1);
        }
        std::vector<std::string> list;
        const bool built = scheme->BuildDeleteAllSQL(ds, list);
        // The dataset is put on its first row whether or not the statements could be built.
        ds.First();
        if (!built) return FailedStep(table, "строки не описываются схемой таблицы в базе");
        const std::size_t deletions = list.size();
        return RowStep(scheme, std::move(list), deletions);
    };
    // Works in two stages. This call records the rows' statements before the reload; the function
    // it returns is called with the reloaded dataset and queues only the difference. Both share
    // the record through a shared pointer, which keeps it alive until the returned function is
    // gone.
    hooks.buildReload = [this](const std::string& table, TClientDataSet& ds) -> TPublishReload {
        TADOTableScheme* scheme = FindScheme(false, table);
        if (!scheme) return {};
        // Without a connection the reload goes unpublished: one row lost, the catch-up follows.
        if (!connected_.load()) return [this, table](TClientDataSet&) -> TPublishStep { return DroppedStep(table); };
        auto rows = std::make_shared<TReloadRows>();
        std::vector<std::pair<std::string, std::string>> before;
        if (!scheme->BuildRowStatements(ds, before))
            return [this, table](TClientDataSet&) -> TPublishStep {
                return FailedStep(table, "строки не описываются схемой таблицы в базе");
            };
        // The map's key is the row's deletion statement, which doubles as the row's identity; the
        // value is its upsert. ReloadStep relies on this when it sends leftover keys as deletions.
        for (auto& [key, upsert] : before) rows->published[std::move(key)] = std::move(upsert);
        // Registers the record so that a full publication finishing between the two stages can
        // replace it with the rows it has written.
        Reloading(table, rows);
        return [this, scheme, table, rows](TClientDataSet& ds) -> TPublishStep {
            if (!connected_.load()) return DroppedStep(table);
            std::vector<std::pair<std::string, std::string>> after;
            if (!scheme->BuildRowStatements(ds, after))
                return FailedStep(table, "строки не описываются схемой таблицы в базе");
            return ReloadStep(scheme, *rows, after);
        };
    };
    set_publish_hooks(std::move(hooks));
}

// Counting and logging are deferred into a step, because the hook that asks for it still holds the
// table's lock.
TPublishStep TTCSQLData::DroppedStep(const std::string& table) {
    return [this, table] { Dropped(table); };
}

TPublishStep TTCSQLData::FailedStep(const std::string& table, const std::string& error) {
    return [this, table, error] { NoteFailure(table, error); };
}

// Only weak references are kept, so an abandoned reload frees its record by itself; its dead entry
// is swept out here at the next reload of whatever table. A new reload of the same table takes
// over the entry.
void TTCSQLData::Reloading(const std::string& table, const std::shared_ptr<TReloadRows>& rows) {
    for (auto it = reloads_.begin(); it != reloads_.end();)
        it = it->second.expired() ? reloads_.erase(it) : std::next(it);
    reloads_[table] = rows;
}

// Takes the record apart to find the difference. With rows A, B and C published, and A unchanged,
// B changed and D new afterwards, A and B are erased from the record, leaving C: the list becomes
// the deletion of C, then the upserts of B and D, with deletions = 1. No difference gives an empty
// step.
TPublishStep TTCSQLData::ReloadStep(TADOTableScheme* scheme, TReloadRows& rows,
                                    std::vector<std::pair<std::string, std::string>>& after) {
    // A row whose statement is the one the copy got stays untouched; the rest are written, the
    // vanished rows' deletions first (a unique index beside the key may hold a value a new row
    // takes over).
    std::vector<std::string> upserts;
    for (auto& [key, upsert] : after) {
        const auto old = rows.published.find(key);
        if (old != rows.published.end()) {
            const bool same = old->second == upsert;
            // What is still in the record after the loop are the vanished rows, so a matched row
            // must leave it even when its upsert is to be sent.
            rows.published.erase(old);
            if (same) continue;
        }
        upserts.push_back(std::move(upsert));
    }
    std::vector<std::string> list;
    list.reserve(rows.published.size() + upserts.size());
    for (auto& entry : rows.published) list.push_back(entry.first);
    const std::size_t deletions = list.size();
    rows.published.clear();
    for (std::string& upsert : upserts) list.push_back(std::move(upsert));
    if (list.empty()) return {};
    return RowStep(scheme, std::move(list), deletions);
}

// ---- settings ----

void TTCSQLData::LoadParams() {
    // The schemes are used by jobs on the queue's thread, so they are cleared there. Run returns
    // after the job has finished; the other calls here depend on that, as their jobs capture
    // locals by reference.
    queue_->Run([this] { schemes_.Clear(); });
    connData_.Load();
    std::error_code error;
    if (!std::filesystem::exists(iniFileName_, error)) return;
    bool defaults = false;
    std::vector<std::pair<std::string, std::string>> tables;
    {
        TSDS_MemIniFile ini(iniFileName_);
        Active = ini.ReadBool(kParams, "Active", false);
        Cursor = ini.ReadBool(kParams, "Cursor", true);
        ClearOnFirstPublish = ini.ReadBool(kParams, "ClearOnFirstPublish", false);
        TStrArray keys;
        ini.ReadSection(kTables, keys);
        for (const std::string& key : keys) {
            // A disabled key is skipped but still counts as a key below: a section whose entries
            // are all switched off publishes nothing instead of falling back on the defaults.
            if (!ini.ReadBool(kTables, key, false)) continue;
            // A key reads "table:index", split at the first colon: "tor_tab_share:idx" gives the
            // table "tor_tab_share" and the key "idx". Without a colon the whole key is the table
            // name and the index name stays empty.
            const std::size_t colon = key.find(':');
            tables.emplace_back(key.substr(0, colon), colon == std::string::npos ? "" : key.substr(colon + 1));
        }
        defaults = keys.empty();
    }
    if (defaults)
        for (const std::string& table : DefaultPublishedTables()) tables.emplace_back(table, "");
    // The schemes are the thread's: a new list loads at once when connected.
    queue_->Run([&] {
        for (const auto& [table, key] : tables) schemes_.Add(table, key);
        if (connection_.Connected()) schemes_.LoadAll();
    });
    SaveParams();
    if (defaults) SaveTables();
}

bool TTCSQLData::SaveParams() {
    TSDS_MemIniFile ini(iniFileName_);
    ini.WriteBool(kParams, "Active", Active);
    ini.WriteBool(kParams, "Cursor", Cursor);
    ini.WriteBool(kParams, "ClearOnFirstPublish", ClearOnFirstPublish);
    return ini.UpdateFile();
}

// Writes each scheme as an enabled "table:index" key, the form LoadParams splits. An empty index
// name leaves a trailing colon, which reads back as empty.
bool TTCSQLData::SaveTables() {
    TSDS_MemIniFile ini(iniFileName_);
    for (int i = 0; i < schemes_.Count(); ++i) {
        const TADOTableScheme* scheme = schemes_.Item(i);
        ini.WriteString(kTables, scheme->TableName() + ":" + scheme->KeyIndexName(), "1");
    }
    return ini.UpdateFile();
}

void TTCSQLData::ApplyConnParams() {
    // The settings are copied on the calling side, so the job on the queue's thread does not touch
    // connData_.
    const T__DBConnData data = connData_;
    queue_->Run([&] { connection_.SetConnParams(data); });
}

// ---- the connection ----

bool TTCSQLData::IsActive(bool force) {
    // Answering no has a side effect: a connection still open after Active was switched off is
    // closed here.
    if (force || Active) return true;
    if (IsConnected()) Disconnect();
    return false;
}

// The statements carry values as text literals whose escaping is fixed per dialect. A session that
// reads backslashes otherwise would store changed texts, so it is refused; an unanswered or empty
// query counts as refusal too. Other dialects pass unchecked.
bool TTCSQLData::CheckSession(T__ADOConnection& connection) {
    switch (connection.Dialect()) {
        case kDialectPostgreSQL: {
            // Without it a backslash in a text literal is an escape, and the texts would change.
            const auto rows = connection.Query("SHOW standard_conforming_strings");
            if (rows && !rows->rows.empty() && SameText(rows->Value(0, rows->columns.front()), "on")) return true;
            WriteLog(1, 1,
                     "Публикация в базу " + connection.GetServerName() +
                         " невозможна: параметр standard_conforming_strings выключен",
                     "error");
            return false;
        }
        case kDialectMySQL: {
            // The literals double a backslash: the session must read it as an escape.
            connection.Execute("SET SESSION sql_mode=REPLACE(@@SESSION.sql_mode,'NO_BACKSLASH_ESCAPES','')");
            const auto rows = connection.Query("SELECT @@SESSION.sql_mode AS M");
            if (rows && !rows->rows.empty() &&
                AnsiUpperCase(rows->Value(0, "M")).find("NO_BACKSLASH_ESCAPES") == std::string::npos)
                return true;
            WriteLog(1, 1,
                     "Публикация в базу " + connection.GetServerName() +
                         " невозможна: режим NO_BACKSLASH_ESCAPES не снимается",
                     "error");
            return false;
        }
        default: return true;
    }
}

// Must run on the queue's thread. It records the attempt itself, so its callers only test the
// back-off. Failure leaves connected_ false and a text in error; no std::exception from the
// opening escapes.
bool TTCSQLData::OpenOnThread(const T__DBConnData& data, std::string& error) {
    attempted_.store(true);
    lastAttemptMs_.store(ClockMs());
    connection_.SetConnParams(data);
    try {
        connection_.OpenWithODBC(data.UserPass);
    } catch (const std::exception& e) {
        error = e.what();
        connected_.store(false);
        return false;
    }
    if (!CheckSession(connection_)) {
        connection_.Close();
        error = "T__ADOConnection.Open: параметры сеанса не позволяют публикацию";
        connected_.store(false);
        return false;
    }
    // The schemes are loaded before connected_ turns true, because the hooks take that flag as
    // leave to build statements from them.
    schemes_.LoadAll();
    connected_.store(true);
    return true;
}

bool TTCSQLData::EnsureConnectedOnThread() {
    if (connection_.Connected()) {
        connected_.store(true);
        return true;
    }
    connected_.store(false);
    // MayConnect is asked last, since it uses up the attempt: an empty connection string must not
    // start a back-off period.
    if (connection_.ConnectionString().empty() || !schemes_.MayConnect()) return false;
    WriteLog(1, 1, "Восстанавливаем соединение с базой " + connection_.GetDatabaseName(), "txt");
    if (connection_.OpenClean() && CheckSession(connection_)) {
        schemes_.LoadAll();
        connected_.store(true);
        WriteLog(1, 1, "Соединение с базой " + connection_.GetServerName() + " восстановлено", "txt");
        // Rows went unwritten meanwhile: a full publication catches up.
        if (behind_.exchange(false))
            if (const WindowHandle target = catchUpTarget_.load()) PostMessage(target, WM_APP_PUBLISH_TABLES, 0, 0);
        return true;
    }
    connection_.Close();
    // The first letter is the Latin C, as the operators' log filters expect it.
    WriteLog(1, 1, "Cоединение с базой " + connection_.GetServerName() + " не восстановлено", "error");
    return false;
}

void TTCSQLData::Connect(bool force) {
    // Opening failures are thrown on the caller's side, after the thread has handed back the error
    // text. The parameters of the open connection are recorded only on success. When already
    // connected, the call does nothing unless publishing is inactive and not forced, in which case
    // it disconnects.
    if (!IsConnected()) {
        ++ConnectAttempts;
        if (!Active && !force) return;
        const T__DBConnData data = connData_;
        bool opened = false;
        std::string error;
        queue_->Run([&] { opened = OpenOnThread(data, error); });
        if (!opened) throw std::runtime_error(error);
        connectedParams_.Assign(&connData_);
        connectedParams_.ShortName = connection_.GetServerName();
        connectedParams_.LongName = connection_.GetDatabaseName();
        return;
    }
    if (!Active && !force) Disconnect();
}

void TTCSQLData::Disconnect() {
    queue_->Run([this] {
        connection_.Close();
        connected_.store(false);
    });
}

TADOTableScheme* TTCSQLData::FindScheme(bool force, const std::string& table) {
    // While publishing is inactive each unforced lookup gives null, so the hooks treat every table
    // as unpublished and build nothing.
    if (!force && !Active) return nullptr;
    return schemes_.FindByName(table);
}

void TTCSQLData::WaitIdle() { queue_->Drain(); }

// ---- row publication ----

void TTCSQLData::Queue(std::function<void()> job, const std::string& table) {
    // Numbers the row changes in order of arrival, so that PublishTables can tell which of them
    // precede its copy of a table. Connection jobs come without a table name and take no number of
    // their own.
    if (!table.empty()) ++rowJobs_;
    if (fullRunning_) {
        heldBack_.push_back({table, rowJobs_, std::move(job)});
        return;
    }
    if (!queue_->Post(std::move(job))) {
        ++dropped_;
        // The change is lost, not retried: the flag leaves it to a later full publication.
        behind_.store(true);
        NoteFailure("*", "очередь публикации переполнена");
    }
}

// The deletions must be the first entries of list, the upserts following: with 3 statements and
// deletions = 1, the counters rise by 1 and 2. The step moves the list into its job, so it can be
// run only once.
TPublishStep TTCSQLData::RowStep(TADOTableScheme* scheme, std::vector<std::string> list, std::size_t deletions) {
    return [this, scheme, deletions, list = std::move(list)]() mutable {
        const std::string table = scheme->TableName();
        queuedDeletions_ += std::int64_t(deletions);
        queuedUpserts_ += std::int64_t(list.size() - deletions);
        Queue(
            [this, scheme, deletions, list = std::move(list)] {
                // The connection may have broken after the statement was built, so it is checked,
                // and if allowed restored, just before execution.
                if (!EnsureConnectedOnThread()) {
                    ++dropped_;
                    behind_.store(true);
                    NoteFailure(scheme->TableName(), "нет соединения с базой");
                    return;
                }
                std::string error;
                const bool ok = list.size() > 1 ? scheme->ExecSQLList(list, error)
                                : deletions > 0 ? scheme->ExecDeleteSQL(list.front(), error)
                                                : scheme->ExecUpsertSQL(list.front(), error);
                if (!ok) {
                    ++failed_;
                    NoteFailure(scheme->TableName(), error);
                }
            },
            table);
    };
}

void TTCSQLData::Dropped(const std::string& table) {
    ++dropped_;
    behind_.store(true);
    NoteFailure(table, "нет соединения с базой");
    // The thread tries to connect (once per back-off); the rows meanwhile are caught up later.
    if (!Active || connected_.load() || connectQueued_.exchange(true)) return;
    const T__DBConnData data = connData_;
    Queue([this, data] {
        connectQueued_.store(false);
        if (connection_.Connected()) return;
        // EnsureConnectedOnThread gives up on an empty connection string, so that case is opened
        // here from the copied settings. The back-off is only tested, because OpenOnThread stamps
        // the attempt.
        if (connection_.ConnectionString().empty()) {
            const std::int64_t now = ClockMs();
            if (attempted_.load() && now - lastAttemptMs_.load() < kConnectBackoffMs) return;
            ++ConnectAttempts;
            std::string error;
            if (!OpenOnThread(data, error)) {
                WriteLog(1, 1, "Cоединение с базой " + connection_.GetServerName() + " не установлено", "error");
                return;
            }
            if (behind_.exchange(false))
                if (const WindowHandle target = catchUpTarget_.load()) PostMessage(target, WM_APP_PUBLISH_TABLES, 0, 0);
            return;
        }
        EnsureConnectedOnThread();
    });
}

// Limits the log to one line per table in kFailureLogMs and adds up what was silent. The first
// failure is logged as 1; five more within the interval are only counted; the next one after it
// logs 6.
void TTCSQLData::NoteFailure(const std::string& table, const std::string& error) {
    const std::int64_t now = ClockMs();
    std::int64_t count = 0;
    {
        // The lock covers the counts alone and is released before the log is written, as failures
        // are noted from the queue's thread as well as the calling side.
        std::lock_guard guard(failuresLock_);
        FailureCount& entry = failures_[table];
        ++entry.count;
        if (entry.logged && now - entry.loggedMs < kFailureLogMs) return;
        count = entry.count;
        entry.count = 0;
        entry.logged = true;
        entry.loggedMs = now;
    }
    // Only the first line of the error is logged; without a line break the position is npos and
    // the whole text is taken.
    const std::size_t line = error.find_first_of("\r\n");
    WriteLog(
        1, 1,
        "Публикация строк таблицы " + table + ": не записано " + std::to_string(count) + ": " + error.substr(0, line),
        "error");
}

// The leading :: here and in the wrappers below picks the global function; without it the member
// would call itself without end.
bool TTCSQLData::PostData(TClientDataSet& ds, const std::string& name) { return ::PostData(ds, name); }

bool TTCSQLData::PublishPostData(const std::string& table, TClientDataSet& ds, const std::string& name) {
    return ::PublishPostData(table, ds, name);
}

bool TTCSQLData::PublishPostTable(Td_table_description& t, const std::string& name) {
    return ::PublishPostTable(t, name);
}

bool TTCSQLData::PublishDeleteData(const std::string& table, TClientDataSet& ds, bool all) {
    return ::PublishDeleteData(table, ds, all, table) > 0;
}

bool TTCSQLData::PublishDeleteTable(Td_table_description& t, bool all) {
    return ::PublishDeleteTable(t, all, t.name) > 0;
}

bool TTCSQLData::CancelIfEditing(TClientDataSet& ds) { return ::CancelIfEditing(ds); }

// ---- full publication ----

void TTCSQLData::PublishTables(bool force, bool clear, bool closeAfterwards) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!IsActive(force) || !store) return;
    if (fullRunning_) {
        // Asked again while one runs (its waits pump): one more follows it, since rows may have
        // gone unwritten after it copied their table. Nested, it would copy the tables between
        // two of the running one's and let its held-back rows go before it ends.
        againForce_ = againForce_ || force;
        againClear_ = againClear_ || clear;
        again_ = true;
        return;
    }
    WriteLog(1, 1, "Публикация таблиц в базу данных " + connection_.GetServerName());
    const std::int64_t started = ClockMs();
    // Row changes made while this runs are queued after it.
    fullRunning_ = true;
    const auto release = [this] {
        // The flag must fall before the loop: Queue would otherwise put each job straight back
        // into heldBack_.
        fullRunning_ = false;
        std::vector<THeldJob> held = std::move(heldBack_);
        heldBack_.clear();
        // A row changed before its table was copied is in the copy: its statement, run after the
        // copy, would put back the row as it was then, over what changed it since without a
        // statement of its own (the store's merges of the server's rows).
        for (THeldJob& h : held) {
            // If the copy was made at count 7, held jobs of that table numbered up to 7 are
            // discarded and number 8 is queued. A table with no successful copy has no entry here,
            // so all its held jobs go out.
            const auto copied = copied_.find(h.table);
            if (copied == copied_.end() || h.stamp > copied->second) Queue(std::move(h.job), h.table);
        }
        copied_.clear();
        // The flags are reset as they are read, so the merged request is posted once and leaves
        // nothing behind for a later run.
        const bool forced = std::exchange(againForce_, false), cleared = std::exchange(againClear_, false);
        if (!std::exchange(again_, false)) return;
        if (const WindowHandle target = catchUpTarget_.load())
            PostMessage(target, WM_APP_PUBLISH_TABLES, forced ? 1 : 0, cleared ? 1 : 0);
    };
    try {
        Connect(force);
        // Cleared before the tables are copied: a row lost during the run sets it again and is not
        // forgotten.
        behind_.store(false);
        const std::string code = cur_torg_system_get();
        const TApserv_internal_data_item* torg = get_torg(code);
        const std::string wservis = torg ? torg->wservis : code;
        int published = 0;
        for (int i = 0; i < schemes_.Count(); ++i) {
            TADOTableScheme* scheme = schemes_.Item(i);
            if (!scheme->Ready()) continue;
            const std::shared_ptr<Td_table_description> t = store->find_table(scheme->TableName(), wservis);
            if (!t) continue;
            std::string line = "Публикация таблицы " + scheme->TableName() + " (PK:" + scheme->KeyName() + ")";
            // An exception from one table is logged here and the loop goes on with the next.
            try {
                std::vector<std::string> batches;
                int rows = 0;
                bool built = false;
                std::int32_t kind = 0;
                // A reload of the table under way compares its end with what the copy then
                // holds: the rows written here.
                const auto reload = reloads_.find(scheme->TableName());
                // Locking the weak reference keeps the record alive until this table is done; null
                // means no reload is under way.
                const std::shared_ptr<TReloadRows> reloading =
                    reload == reloads_.end() ? nullptr : reload->second.lock();
                std::vector<std::pair<std::string, std::string>> copy;
                bool compared = false;
                {
                    // Held only while the statements are built from a cursor of the clone's own;
                    // the database work below runs with the table free for others.
                    T_CS_Guard guard(t->tableLock);
                    TClientDataSet* ds = t->dataset_and_kind(kind);
                    if (!ds) continue;
                    TClientDataSet clone;
                    clone.CloneCursor(*ds, true, false);
                    built = scheme->BuildBatches(&clone, batches, rows);
                    compared = built && reloading && scheme->BuildRowStatements(clone, copy);
                }
                // Row changes numbered up to this count are taken as contained in the copy.
                const std::uint64_t cloneStamp = rowJobs_;
                bool clearIt = false;
                // Rows are deleted first on request, throughout the first publication if so set,
                // and for kind 1 in any case. The log tells the cases apart: "++" is a requested
                // clearing of kind 1, "+-" of another kind, and a single "+" is kind 1 without a
                // request.
                if (clear || (ClearOnFirstPublish && PublicationsDone == 0)) {
                    clearIt = true;
                    line += kind == 1 ? " (++DELETE)" : " (+-DELETE)";
                } else if (kind == 1) {
                    clearIt = true;
                    line += " (+DELETE)";
                }
                bool ok = built;
                if (built) queue_->Run([&] { ok = scheme->PublishBatches(batches, clearIt); });
                // Recorded on success only: after a failed copy the held row changes are still
                // needed.
                if (ok) copied_[scheme->TableName()] = cloneStamp;
                if (ok && compared) {
                    // The reload's record now mirrors what the copy has just written, so its final
                    // comparison deletes and updates against the database's new content and not
                    // the state before the reload.
                    reloading->published.clear();
                    for (auto& [key, upsert] : copy) reloading->published[std::move(key)] = std::move(upsert);
                }
                line += ok ? " +" : " –";
                line += "/" + std::to_string(rows);
                WriteLog(1, 1, line, ok ? "" : "error");
                ++published;
            } catch (const std::exception& e) {
                WriteLog(1, 1, line + " ERROR " + e.what(), "error");
            }
        }
        if (published > 0) ++PublicationsDone;
    } catch (...) {
        // Without this a failed connection would leave fullRunning_ set and row changes held back
        // for good.
        release();
        if (closeAfterwards) Disconnect();
        throw;
    }
    // The held jobs are queued before any disconnection is asked for.
    release();
    if (closeAfterwards) Disconnect();
    char text[96];
    std::snprintf(text, sizeof text, "Время публикации таблиц =%.2f секунд", double(ClockMs() - started) / 1000.0);
    WriteLog(1, 1, text);
}
