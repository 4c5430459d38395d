#pragma once
// The table publisher: it mirrors chosen tables of the local store into an external SQL database
// (Microsoft SQL Server, PostgreSQL, MySQL), in full on the system monitor's command and row by
// row as the trading-message handlers change the published tables. Its settings (publishing on,
// the busy cursor, the clearing before the first publication, the tables in section [Tables] of
// the publishing settings file, the connection profiles) are edited by the settings dialog.
// Made once by the main block before the trading data module.
//
// Threads: the connection belongs to the publisher's thread (export/publish/TPublishQueue.h),
// which runs every statement in the order asked. A row's statement is built on the user-interface
// thread from the row, inside the handler's table edit, and queued once the edit has released the
// table's lock: no handler waits for the database, and the queue's lock is never taken under a
// table's. A reload of a published table in use sends only the rows it changed, compared with the
// rows it emptied. A full publication builds each table's batches from a clone of the table under its
// lock, lets go of the lock, and waits for the thread while pumping; a row change made meanwhile
// is queued after the publication. With the database unreachable a connection is tried at most
// once every 30 s; rows changed meanwhile are not written (counted, one log line a minute), the
// publication is marked behind, and once connected again the thread posts WM_APP_PUBLISH_TABLES
// (0, 0) to the system monitor so that a full publication catches up. Everything else here is
// called on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/T__ADOConnection.h"
#include "export/T__DBConnData.h"
#include "export/publish/TADOTableScheme.h"
#include "platform/MessageLoop.h"
#include "session/trading/TorgRowChange.h"

class TPublishQueue;

// The nine tables published when [Tables] has no keys, in order.
const std::vector<std::string>& DefaultPublishedTables();

class TTCSQLData {
public:
    // On GetSqlIniName (or iniFileName): the settings loaded, the connection given the
    // parameters; registers as the program's publisher and installs the session's publish
    // hooks until it goes.
    TTCSQLData();
    explicit TTCSQLData(std::string iniFileName);
    ~TTCSQLData();
    TTCSQLData(const TTCSQLData&) = delete;
    TTCSQLData& operator=(const TTCSQLData&) = delete;

    // Least time between two connection attempts of the row publication.
    static constexpr std::int64_t kConnectBackoffMs = 30000;
    // Most row statements waiting for the thread.
    static constexpr std::size_t kQueueLimit = 100000;
    // Row failures of a table are logged at most once in this time, with their count.
    static constexpr std::int64_t kFailureLogMs = 60000;

    void LoadParams();
    bool SaveParams();
    bool SaveTables();
    void ApplyConnParams();
    // force or Active; when neither, an open connection is closed.
    bool IsActive(bool force);
    bool IsConnected() const { return connected_.load(); }
    // Opens the connection when it is closed and publishing is on or forced, and loads the
    // schemes (a failure raises std::runtime_error); closes an open one when publishing is off
    // and not forced. Pumps while the thread connects.
    void Connect(bool force);
    void Disconnect();
    // The scheme of a published table, or none when publishing is off and not forced or the
    // table is not published. It does not connect: the row publication asks the thread to.
    TADOTableScheme* FindScheme(bool force, const std::string& table);
    // The full publication of every scheme (the monitor's step); close afterwards disconnects
    // at the end, also after an exception, which reaches the caller.
    void PublishTables(bool force, bool clear, bool closeAfterwards);

    // ---- row publication (the session's routines of these names come here) ----
    bool PostData(TClientDataSet& ds, const std::string& name);
    bool PublishPostData(const std::string& table, TClientDataSet& ds, const std::string& name);
    bool PublishPostTable(Td_table_description& t, const std::string& name);
    bool PublishDeleteData(const std::string& table, TClientDataSet& ds, bool all);
    bool PublishDeleteTable(Td_table_description& t, bool all);
    static bool CancelIfEditing(TClientDataSet& ds);

    // Where the catch-up message goes (the system monitor); 0 none.
    void SetCatchUpTarget(WindowHandle target) { catchUpTarget_.store(target); }
    // Returns once every statement queued so far has run (tests, the end).
    void WaitIdle();
    // Row statements not written: asked while the connection was down, or beyond the queue.
    std::int64_t DroppedStatements() const { return dropped_.load(); }
    // Row statements the database refused.
    std::int64_t FailedStatements() const { return failed_.load(); }
    // Row statements handed on for the thread so far: deletions, and inserts or updates.
    std::int64_t QueuedDeletions() const { return queuedDeletions_.load(); }
    std::int64_t QueuedUpserts() const { return queuedUpserts_.load(); }

    const std::string& IniFileName() const { return iniFileName_; }
    T__DBConnData& ConnData() { return connData_; }
    const T__DBConnBaseData& ConnectedParams() const { return connectedParams_; }
    // The connection, for its names; its state and errors only while the thread is idle.
    T__ADOConnection& Connection() { return connection_; }
    TADOTableSchemes& Schemes() { return schemes_; }

    bool Active = false;
    bool Cursor = true;
    bool ClearOnFirstPublish = false;
    bool SettingsChanged = false;
    std::atomic<std::int32_t> ConnectAttempts{0};  // the thread's reconnects count too
    std::int32_t PublicationsDone = 0;

private:
    // The rows of a table whose reload is being compared, as the published copy has them: each
    // row's deletion (which names the row by its key) to its upsert. User-interface thread.
    struct TReloadRows {
        std::unordered_map<std::string, std::string> published;
    };
    // The row publication's step: its statements queued (one in its own transaction, several in
    // one), or held back during a full publication. The first deletions of the list delete rows.
    TPublishStep RowStep(TADOTableScheme* scheme, std::vector<std::string> list, std::size_t deletions);
    // The steps of a row not written for want of a connection, and of one the scheme cannot describe.
    TPublishStep DroppedStep(const std::string& table);
    TPublishStep FailedStep(const std::string& table, const std::string& error);
    // A reload's comparison under way, which a full publication brings up to the copy it writes.
    void Reloading(const std::string& table, const std::shared_ptr<TReloadRows>& rows);
    // The statements of a reload's end: the vanished rows' deletions and the new or changed rows'
    // upserts, compared with rows; none when nothing differs.
    TPublishStep ReloadStep(TADOTableScheme* scheme, TReloadRows& rows,
                            std::vector<std::pair<std::string, std::string>>& after);
    // A row job of table (empty: none) to the thread, or held back during a full publication.
    void Queue(std::function<void()> job, const std::string& table = {});
    // A row not written: counted, and the publication marked behind.
    void Dropped(const std::string& table);
    // A row failure of a table, logged at most once per kFailureLogMs with the count. Any thread.
    void NoteFailure(const std::string& table, const std::string& error);
    // On the thread: opens with data, checks the session, loads the schemes.
    bool OpenOnThread(const T__DBConnData& data, std::string& error);
    // On the thread: connected, or one attempt when the back-off allows it.
    bool EnsureConnectedOnThread();
    // The session settings the literals rely on; false, logged, when they cannot hold.
    bool CheckSession(T__ADOConnection& connection);
    void InstallHooks();

    std::string iniFileName_;
    T__DBConnData connData_;
    T__DBConnBaseData connectedParams_;
    T__ADOConnection connection_;  // the thread's once the queue runs
    TADOTableSchemes schemes_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> behind_{false};  // rows were lost: the next connect posts a catch-up
    std::atomic<std::int64_t> lastAttemptMs_{0};
    std::atomic<bool> attempted_{false};      // an attempt was made: the back-off applies
    std::atomic<bool> connectQueued_{false};  // a row's connect job waits in the queue
    std::atomic<WindowHandle> catchUpTarget_{0};
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<std::int64_t> failed_{0};
    std::atomic<std::int64_t> queuedDeletions_{0};
    std::atomic<std::int64_t> queuedUpserts_{0};
    std::map<std::string, std::weak_ptr<TReloadRows>>
        reloads_;               // comparisons under way, by table (user-interface thread)
    bool fullRunning_ = false;  // user-interface thread
    // A row job of a full publication's time, with its table and the count of row jobs made
    // before it, which tells whether the table's copy was taken after its change.
    struct THeldJob {
        std::string table;
        std::uint64_t stamp = 0;
        std::function<void()> job;
    };
    std::vector<THeldJob> heldBack_;
    std::uint64_t rowJobs_ = 0;                    // row jobs made so far (user-interface thread)
    std::map<std::string, std::uint64_t> copied_;  // per table copied in this publication: rowJobs_ at its clone
    bool again_ = false;       // a full publication was asked for while one ran (user-interface thread)
    bool againForce_ = false;  // and forced
    bool againClear_ = false;  // and with clearing
    std::mutex failuresLock_;  // guards failures_ between the thread and the user-interface thread
    struct FailureCount {
        std::int64_t count = 0;
        std::int64_t loggedMs = 0;
        bool logged = false;
    };
    std::map<std::string, FailureCount> failures_;
    std::unique_ptr<TPublishQueue> queue_;  // last: it goes first, before what its jobs use
};

// The program's publisher; nullptr while none exists.
TTCSQLData* TCSQLData();
