#pragma once
// One stored table of the local store: a replicated server table, or a server procedure that
// is called through requests. It carries the parameters that the server's desc_tab_table gives
// it, the dataset of its rows, its lock, its reader count, the clone cursors of the windows and
// the bookkeeping of its loading and of its periodic requests.
//
// Rows live in a memory table (storage kind 1; windows read it through clone cursors) or in a
// local table, a ".CDS" file of the work folder shared by every copy of the program (kinds 2
// and 3, treated alike).
//
// Threads: everything runs on the user-interface thread except what the storage worker reads
// and counts on its own thread (the fields marked "worker" below, atomic). A caller that pumps
// the message loop holds the description through a std::shared_ptr, so that it stays whole
// when the store drops it meanwhile; the last holder frees it, its datasets with it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "platform/DateTime.h"
#include "platform/dataset/FieldDefs.h"

class TCDSTable;
class TClientDataSet;
class TField;

// The vdat index as the change-date computation last read it, and whether its first row holds
// the latest date: parsing the index's field lists on every call cost more than reading that
// row. It stands while the index's definition and the vdat field are the same.
struct TVdatIndexShape {
    TIndexDef index;
    std::string field;
    bool latestFirst = false;
};

// A table's state letter.
enum class TTableState : char {
    Described = '0',  // described, nothing asked
    Asked = '1',      // the whole table was asked for by a reader
    Loading = '3',    // dataset ready and data requested
    Active = 'a',     // the part marked last has been applied
    Refused = 'e',    // the incoming structure could not be adopted
};

// Holds a lock for a scope when the caller asks for it: the routines that take their table's
// or the store's lock "when asked" leave it to a caller that holds it already.
class TLockWhenAsked {
public:
    TLockWhenAsked(T_CRITICAL_SECTION& lock, bool take) NO_THREAD_SAFETY_ANALYSIS : lock_(take ? &lock : nullptr) {
        if (lock_) lock_->Enter();
    }
    ~TLockWhenAsked() NO_THREAD_SAFETY_ANALYSIS {
        if (lock_) lock_->Leave();
    }
    TLockWhenAsked(const TLockWhenAsked&) = delete;
    TLockWhenAsked& operator=(const TLockWhenAsked&) = delete;

private:
    T_CRITICAL_SECTION* lock_;
};

class Td_table_description {
public:
    Td_table_description() = default;
    Td_table_description(std::string name, std::string servis, std::string wservis);
    // Frees the local and the memory table and forgets the clone cursors (the windows own them).
    ~Td_table_description();
    Td_table_description(const Td_table_description&) = delete;
    Td_table_description& operator=(const Td_table_description&) = delete;

    std::string name;                                        // table or procedure name ("ntable")
    std::string servis;                                      // the service that owns it
    std::string wservis;                                     // its service group
    std::atomic<TTableState> state{TTableState::Described};  // worker
    bool id_active = false;
    bool id_system = false;  // the store's own tables
    bool id_auto = false;    // put in work at the start when it has no memory table
    bool id_save = false;    // saved to disk
    bool id_load = false;    // loaded from disk at the start
    bool id_many = false;
    std::string prim;
    bool idcl_wait = false;  // the store is not ready before this table is active
    bool prava_gen = false;
    bool prava_check = false;
    std::string tip_rep;                            // replication kind ("r0", "s0", "b0", ...): where its requests go
    std::atomic<std::int32_t> t1{0};                // worker: period of changes reads in worker ticks; 0 none
    std::atomic<std::int32_t> t2{0};                // worker: period of full reads; 0 none
    std::int32_t t3 = 0;                            // least ticks between full reads a user asks for; 0 forbidden
    std::int32_t t4 = 0;                            // least ticks between changes reads a user asks for; 0 forbidden
    char ref_soft = 0;                              // mode of a soft reinitialisation; 0 is taken as '0'
    char ref_hard = 0;                              // mode of a hard reinitialisation
    std::atomic<std::int32_t> vt1{0};               // worker: ticks since the last changes request
    std::atomic<std::int32_t> vt2{0};               // worker: ticks since the last full request
    std::atomic<TDateTime> fullRequestedAt{0};      // worker
    std::atomic<TDateTime> changesRequestedAt{0};   // worker
    std::atomic<std::int32_t> fullRequested{0};     // worker: a full request has been sent
    std::atomic<std::int32_t> changesRequested{0};  // worker: a changes request has been sent
    std::atomic<TDateTime> vdat{0};  // worker: newest change date of the rows; changes requests ask from it
    bool structure_checked = false;  // an incoming structure has been compared with the table's
    std::int32_t clear_time = 0;     // rows kept: > 0 the last hours, < 0 the last days, 0 all
    bool vdat_clserver = false;
    std::string caption;     // desc_tab_table's "name"
    std::string tip_work;    // containing "u": incoming rows update by the primary key
    std::string vdat_field;  // the field of a row's change date
    std::string vdat_tip;
    std::int32_t vdat_len = 0;
    std::string primaryIndex;   // the index of kind "p"
    std::string vdatIndex;      // the index marked ivdat = 1
    TVdatIndexShape vdatShape;  // compute_vdat's, under the table lock like vdat's computation

private:
    std::int32_t s_read GUARDED_BY(tableLock) = 0;  // windows reading the table now (Readers)

public:
    std::atomic<bool> in_work{false};  // worker: takes part in periodic reloads and in saving
    std::uint8_t tip_table = 0;        // 0 table, 1 server procedure
    bool zapros_exec = false;
    std::int32_t tip_xran = 0;                    // storage kind 1, 2 or 3
    std::unique_ptr<TCDSTable> localTable;        // kinds 2 and 3
    std::unique_ptr<TClientDataSet> memoryTable;  // kind 1
    // Guards the reader count, the application of a table message, the deletion of old rows
    // and, when asked, loading and the change-date computation. Recursive: the UI thread nests it.
    T_CRITICAL_SECTION tableLock{"table", LockRank::Table};

private:
    bool loading = false;  // "temp": see Loading; user-interface thread

public:
    bool described = false;  // used while the store rebuilds its table list
    // Datasets of windows that are clones of the memory table; a released one leaves a nil slot.
    std::vector<TClientDataSet*> cloneCursors;
    std::string brocer;       // the user's participant code in the trading system of the service group
    std::int32_t trader = 0;  // the user's trader number there
    // Caption of each described index (its kod to its name), for the viewers: the engine's
    // index definitions carry none.
    std::map<std::string, std::string> indexCaptions;

    // The published copy's comparison of a reload of this table in use (TPublishReload of
    // session/trading/TorgRowChange.h): begun from the rows before a reload or a reset empties
    // them, finished with the rows the reload's last part leaves; empty when nothing publishes
    // the table. Under tableLock.
    std::function<std::function<void()>(TClientDataSet&)> publishReload;

    // A full reload that began with "new" is being applied: readers wait.
    bool Loading() const { return loading; }
    void BeginReload() { loading = true; }
    // The one routine that ends a reload: the last part, a refused structure, a reset or a
    // clearing of the store or the session all end it here, so that no reader waits on.
    void EndReload() { loading = false; }
    // Ends a reload cut before its last part (a drop, a reset, a cleared session or an aborted
    // store). The table holds only the parts that came, in the server's order rather than by
    // change date, so its latest change date would make the next changes request skip the rows
    // still to come: the next request asks for the whole table.
    void CutReload() {
        if (loading) vdat = 0;
        EndReload();
    }
    // Windows reading the table now.
    std::int32_t Readers();

    // ---- periodic and user reloads ----
    // Records a request just sent, under the table lock: the changes counter restarts; a full
    // request also restarts the full counter and stamps the full request, a changes request
    // stamps the changes request.
    void note_request(bool full);
    // May a user read the table again now (kind 0 whole, 1 changes)? Under the table lock. An
    // allowed read sends nothing itself: it makes the table due, so the next tick wakes the
    // storage worker; error says why a read is refused, empty when allowed.
    bool read_allowed(std::int32_t kind, std::string& error);

    // ---- dataset access ----
    // The memory table for kind 1, the local table for kinds 2 and 3, none otherwise.
    TClientDataSet* get_dataset() const;
    bool has_dataset() const { return get_dataset() != nullptr; }
    TClientDataSet* dataset_and_kind(std::int32_t& kind) const;
    bool use_allowed() const { return true; }
    // The storage viewer's exclusive and shared buttons; nothing to do.
    bool lock_exclusive() const { return true; }
    bool lock_share() const { return true; }
    // Kind 1: opens the memory table and clones every registered cursor again; kinds 2 and 3:
    // opens the local table. Raises for any other kind or a dataset that does not open.
    void Open();
    // Deletes every row. Raises for a kind other than 1, 2 and 3.
    void EmptyDataSet();
    // The primary index becomes the dataset's current index.
    bool use_primary_index();
    // Appends a row with every field from the source's field at the same position (kind 1).
    // False, with the table and the reason logged, when the row cannot be made; the row is
    // then cancelled. publish: the row goes to the published copy as well (PublishPostData),
    // its statement built before the post and queued once it is posted.
    bool append_row(TClientDataSet& source, bool publish = false);
    // The same for kinds 2 and 3: field i takes the source field at position map[i], none
    // where the entry is negative.
    bool append_row_mapped(TClientDataSet& source, const std::vector<int>& map, bool publish = false);
    // Gives a window's dataset a clone cursor on the memory table and registers it.
    bool clone_cursor_get(TClientDataSet* cursor);
    // Forgets a registered clone cursor (it is neither closed nor freed).
    bool clone_cursor_free(TClientDataSet* cursor);
    // Deletes the rows older than clear_time allows, by the vdat field; from a table in use
    // (active) whose rows a publisher takes each deletion is published (PublishDeleteData).
    void delete_old_records();

private:
    friend bool sinxronize_read(const std::shared_ptr<Td_table_description>& t, std::string_view operation);
};

// Gives a table its dataset on its first data: kind 1 a memory table with the source's fields
// (smallint, word and auto-increment made integer), created without change log; kinds 2 and 3
// their local table from workDir, or, when there is none to open, a memory table (kind 1).
// False for any other kind.
bool create_empty_table(Td_table_description& t, TClientDataSet& source, const std::string& workDir);

// Kind 1 with clone cursors only: off disables the controls of every clone; on enables them.
// The filtered clones have seen the changed rows through their filters meanwhile (the dataset
// filters each row as it changes) and keep their records; nothing rescans the table.
void set_enable_clone_control(Td_table_description& t, bool enable);

// The handshake of readers and writers of a table, by operation:
//  "begin"               a reader starts. While a reload is applied it waits, pumping, for
//                        its end; it gives up (false, no read) when the program ends, the link
//                        drops or 600 s pass. Otherwise it counts the reader (true).
//  "end_vib", "end_soob" a reader ends.
//  "write"               a writer waits, pumping, while readers read; it never goes ahead under
//                        one, and gives up (false) only when the program ends.
// False for any other operation, and for none.
bool sinxronize_read(const std::shared_ptr<Td_table_description>& t, std::string_view operation);

// Pairs a reader's "begin" with its end on every path.
class TableReadGuard {
public:
    // endOperation: "end_vib" or "end_soob".
    explicit TableReadGuard(std::shared_ptr<Td_table_description> t, std::string endOperation = "end_vib");
    ~TableReadGuard();
    TableReadGuard(const TableReadGuard&) = delete;
    TableReadGuard& operator=(const TableReadGuard&) = delete;

    // "begin" answered true: the table may be read.
    bool Reading() const { return reading_; }

private:
    std::shared_ptr<Td_table_description> t_;
    std::string endOperation_;
    bool reading_;
};

// Whether the link to the application server is up; a reader's wait for a reload ends when it
// is not. The session's cl_is_connected unless another probe is installed (nullptr restores it).
using TLinkUpProbe = bool (*)();
void set_reload_link_probe(TLinkUpProbe probe);
