#pragma once
// The store's event callback and the back-end event store behind it. msg_proc_event routes every
// store event to the main window, to the event store and to the central data module's queue.
// The event store keeps the registry of open table windows (asking for a table's window brings
// the open one forward) and the deferred work that opens a table's viewer once the table has
// arrived, and it turns three server notices into messages for the system monitor.
//
// User-interface thread only. The registry's lock guards its two lists; nothing is called while
// it is held (windows are opened, closed and re-bound after the lists were read under it), so a
// window that pumps messages meanwhile cannot re-enter a walk of the lists.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "foundation/TracedCriticalSection.h"
#include "platform/MessageLoop.h"
#include "session/store/d_server.h"

// One open table window, registered by the window's launcher.
class Tlist_window_show_item {
public:
    QPointer<QWidget> window;  // none once the window is gone
    QPointer<QWidget> grid;    // focused after the window, when there is one
    std::string service;
    std::string table;
    std::string windowKind;  // the launcher's kind ("NORMAL", ...); empty for the plain viewer
};

// Deferred work: the only pair made is "wind"/"cons", which opens a table's plain viewer.
class Tlist_work_item {
public:
    Tlist_work_item(std::string kind, std::string subKind, std::string table, std::string service);

    bool ready = false;
    std::string kind;     // at most 4 characters
    std::string subKind;  // at most 4 characters
    std::string table;
    std::string service;

    // "wind"/"cons": opens the viewer (false when the store has no such table); "wind"/"main":
    // nothing, true; anything else false.
    bool run();
};

// The table windows' launchers above the session: the list windows of a launcher's kind and the
// plain table viewer. Each answers the opened window (which it registers), or none.
class TTableWindowLaunchers {
public:
    virtual ~TTableWindowLaunchers() = default;
    virtual QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>& t, const std::string& windowKind) = 0;
    virtual QWidget* v_table1_start_new(const std::shared_ptr<Td_table_description>& t) = 0;
};
// Registration; pass nullptr before the launchers go. Without them no window is opened.
void set_table_window_launchers(TTableWindowLaunchers* launchers);
TTableWindowLaunchers* table_window_launchers();

class Ttuz_msg_storage : public MessageTarget {
public:
    // Its handle (for its timers) only where a message loop runs; without one, work items wait.
    Ttuz_msg_storage();
    // Frees every work item and entry; the windows are not touched.
    ~Ttuz_msg_storage() override;

    void on_event(const TStoreEvent& event);
    // The registered window of the table, brought forward; otherwise, for a ready table, the
    // window its launcher opens; otherwise none, and the plain viewer opens once the table arrives.
    // None, logged, when the store was freed by the messages delivered first.
    QWidget* show_table_window(const std::string& table, const std::string& service, const std::string& windowKind);

    // ---- window registry ----
    void add_window(std::unique_ptr<Tlist_window_show_item> entry);
    // A copy of the first entry of a live window with exactly these texts.
    std::optional<Tlist_window_show_item> find_window(const std::string& service, const std::string& table,
                                                      const std::string& windowKind);
    // Drops every entry of the window; nothing while close_all_windows runs.
    void forget_window(const QWidget* window);
    // Closes every registered window and empties the registry.
    void close_all_windows();
    // Calls routine with a copy of every entry of a live window and its slot, after the walk.
    void for_each_window(const std::function<void(const Tlist_window_show_item& entry, std::size_t index)>& routine);
    std::size_t WindowCount();

    // ---- work items ----
    void add_work_item(std::unique_ptr<Tlist_work_item> item);
    // Whether an item waits for exactly this table of this service.
    bool find_work_item(const std::string& service, const std::string& table);
    void set_work_ready(const std::string& text, const std::string& service, const std::string& table);
    // Runs the ready items, each once, after taking them out of the list.
    void run_work_items();
    std::size_t WorkItemCount();

    // Set by a new service list, read and cleared by the storage viewer.
    bool TakeListsChanged();
    // Sets it without a new list: a viewer that let its list go has it rebuilt.
    void MarkListsChanged();

    // The store finished a reload: the main window's wait for the link and the re-binding of the
    // data module and the windows run from a later tick, never inside the store's callback.
    void ScheduleRebind();

    // Events that had nowhere to go, by kind (logged the first time each).
    std::int64_t Dropped(const std::string& kind);
    void CountDropped(const std::string& kind, const std::string& what);

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    void Rebind();
    void PostToMonitor(MessageId msg, WParam wParam, const std::string& what);
    void DropDeadEntries();

    static constexpr WParam kWorkTimer = 1;    // 500 ms while a work item waits
    static constexpr WParam kRebindTimer = 2;  // one tick after a reload's end

    // Guards both lists and the flags. A leaf: nothing is called and no other lock is taken
    // while it is held.
    T_CRITICAL_SECTION lock_{"event store", LockRank::Unranked};
    std::vector<std::unique_ptr<Tlist_work_item>> work_ GUARDED_BY(lock_);            // nil: a free slot
    std::vector<std::unique_ptr<Tlist_window_show_item>> windows_ GUARDED_BY(lock_);  // nil: a free slot
    bool listsChanged_ GUARDED_BY(lock_) = false;
    bool closing_ GUARDED_BY(lock_) = false;
    std::map<std::string, std::int64_t> dropped_ GUARDED_BY(lock_);
    // Owns the connections to the windows' destruction, so that none outlives the registry.
    QObject watcher_;
};

// The one event store; none until made.
Ttuz_msg_storage* tuz_msg_storage();
// Makes it when missing; answers it.
Ttuz_msg_storage& tuz_msg_storage_create();
void tuz_msg_storage_free();

// The store's event callback.
void msg_proc_event(const TStoreEvent& event);

// The window of a table of the current trading system, brought forward or opened (see
// show_table_window); none without the event store.
QWidget* FindTableWindow(const std::string& table, const std::string& windowKind);
// A visible, enabled control that can take the focus (a window, or a control that accepts it).
bool CanFocusWindow(const QWidget* control);
