/*
 * Routes store events and keeps the list of open table windows together with the viewers still
 * waiting for their tables. msg_proc_event is the entry: reload marks go to the data module or the
 * re-bind timer, other events pass through on_event, and those DataModuleWants picks also go to
 * the module. A window request goes through show_table_window, which focuses a registered window,
 * launches one for a ready table, or leaves a work item for the work timer. Entries are copied or
 * moved out under lock_ and acted on after it is released, because windows can pump messages and
 * come back here.
 */
#include "session/datamodule/msg_proc.h"

#include <utility>

#include "foundation/DebugLog.h"
#include "platform/AppMessages.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/TStoreHandle.h"

namespace {

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

// Set and read on the user-interface thread only.
TTableWindowLaunchers* gLaunchers = nullptr;
std::unique_ptr<Ttuz_msg_storage> gStorage;

// A missing store and an unknown table are both logged here, so callers only test the result. The
// shared pointer they hold keeps the description alive while a launcher works with it.
std::shared_ptr<Td_table_description> FindDescription(const std::string& table, const std::string& service) {
    Ttuz_database_xran* store = tuz_database_xran();
    std::shared_ptr<Td_table_description> t = store ? store->find_table(table, service) : nullptr;
    if (!t) LogError("Не найден сервис" + service + "." + table);
    return t;
}

// The first empty slot takes the reference; otherwise a new slot is appended.
template <class T>
void PutInSlot(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item) {
    // Reusing emptied slots stops the list from growing with each window opened and closed, and
    // leaves the other entries at their index. With slots A, empty, B a new item takes index 1;
    // with A, B it lands at index 2.
    for (std::unique_ptr<T>& slot : list)
        if (!slot) {
            slot = std::move(item);
            return;
        }
    list.push_back(std::move(item));
}

void Focus(QWidget* control) {
    // An entry without a grid, or whose window has gone, arrives here as null and is dropped by
    // this check.
    if (!CanFocusWindow(control)) return;
    if (control->isWindow()) {
        control->raise();
        control->activateWindow();
    } else {
        control->setFocus();
    }
}

// Store events of these trading-message letters go to the data module as well.
bool DataModuleWants(const TStoreEvent& e) {
    if (e.kind == "tabl") return true;
    if (e.kind != "mess" || e.code.empty()) return false;
    // Only the first character counts, and case matters: a code "B2" passes as B, while "b" does
    // not. The empty test above keeps code[0] valid.
    return std::string_view("34BIKQRSXZi").find(e.code[0]) != std::string_view::npos;
}

}  // namespace

// ---- launchers ----

void set_table_window_launchers(TTableWindowLaunchers* launchers) { gLaunchers = launchers; }
TTableWindowLaunchers* table_window_launchers() { return gLaunchers; }

// ---- work item ----

Tlist_work_item::Tlist_work_item(std::string kind, std::string subKind, std::string table, std::string service)
    : kind(std::move(kind).substr(0, 4)),
      subKind(std::move(subKind).substr(0, 4)),
      table(std::move(table)),
      service(std::move(service)) {}

bool Tlist_work_item::run() {
    if (kind == "wind" && subKind == "main") return true;
    if (!tuz_database_xran() || kind != "wind" || subKind != "cons") return false;
    std::shared_ptr<Td_table_description> t = FindDescription(table, service);
    if (!t) return false;
    // Without launchers the item still answers true. run_work_items has already taken it out of
    // the list, so it is not tried again.
    if (gLaunchers) gLaunchers->v_table1_start_new(t);
    return true;
}

// ---- event store ----

Ttuz_msg_storage::Ttuz_msg_storage() {
    try {
        CreateHandle();
    } catch (const std::exception& e) {
        LogError(std::string("Ttuz_msg_storage: нет цикла сообщений, отложенные окна не откроются: ") + e.what());
    }
}

// The handle goes while the object is still whole, so the timers end before the lists they work
// on. Members then die in reverse order of declaration: watcher_ comes first and cuts its
// connections before windows_ is destroyed.
Ttuz_msg_storage::~Ttuz_msg_storage() { DestroyHandle(); }

void Ttuz_msg_storage::on_event(const TStoreEvent& event) {
    if (event.kind == "syst" && event.code == "slis") {
        T_CS_Guard hold(lock_);
        listsChanged_ = true;
    } else if (event.kind == "tabl" && event.code == "sen1") {
        // The event's source carries the service name. This only marks the item; the viewer opens
        // on a later timer tick, outside the store's callback.
        set_work_ready(event.text, event.source, event.table);
    } else if (event.kind == "mess" && event.code == "I") {
        if (event.text == "$VC$") PostToMonitor(WM_APP_REFRESH_VIEWS, 0, "$VC$");
        if (event.text == "$TE$") PostToMonitor(WM_APP_TORG_EXPORT, '1', "$TE$");
        if (event.text == "$TE:2$") PostToMonitor(WM_APP_TORG_EXPORT, '2', "$TE:2$");
    }
}

void Ttuz_msg_storage::PostToMonitor(MessageId msg, WParam wParam, const std::string& what) {
    // Posted, not sent, so the store's callback does not wait for the monitor to handle it.
    if (!PostMessage(LogWindow(), msg, wParam, 0)) CountDropped("monitor", what);
}

QWidget* Ttuz_msg_storage::show_table_window(const std::string& table, const std::string& service,
                                             const std::string& windowKind) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (table.empty() || !store) return nullptr;
    const TStoreHandle held(store);  // the messages delivered may free the store
    ProcessMessagesTraced();
    store = held.after_wait("Ttuz_msg_storage.show_table_window: " + service + "." + table);
    if (!store) return nullptr;
    // The search must follow the message pump, since the delivered messages may have opened or
    // closed this very window. The grid is focused second so that the focus ends up inside the
    // activated window.
    if (std::optional<Tlist_window_show_item> entry = find_window(service, table, windowKind)) {
        Focus(entry->window);
        Focus(entry->grid);
        return entry->window;
    }
    if (store->table_is_ready(table, service)) {
        std::shared_ptr<Td_table_description> t = FindDescription(table, service);
        if (!t || !gLaunchers) return nullptr;
        return windowKind.empty() ? gLaunchers->v_table1_start_new(t) : gLaunchers->TradeTableStart(t, windowKind);
    }
    // One viewer per table however often it is asked for while the table loads.
    if (!find_work_item(service, table))
        add_work_item(std::make_unique<Tlist_work_item>("wind", "cons", table, service));
    // The work item does not carry windowKind: a "NORMAL" request made before the table is ready
    // gets none now and the plain viewer later.
    return nullptr;
}

void Ttuz_msg_storage::add_window(std::unique_ptr<Tlist_window_show_item> entry) {
    if (!entry || !entry->window) return;
    // The entry goes with its window (a window that forgets to forget it included).
    QObject::connect(entry->window, &QObject::destroyed, &watcher_, [this] { DropDeadEntries(); });
    T_CS_Guard hold(lock_);
    PutInSlot(windows_, std::move(entry));
}

// Qt clears its QPointers before it emits destroyed, so the dying window's entry already reads as
// null here and no address has to be compared.
void Ttuz_msg_storage::DropDeadEntries() {
    T_CS_Guard hold(lock_);
    if (closing_) return;
    for (std::unique_ptr<Tlist_window_show_item>& slot : windows_)
        if (slot && !slot->window) slot.reset();
}

std::optional<Tlist_window_show_item> Ttuz_msg_storage::find_window(const std::string& service,
                                                                    const std::string& table,
                                                                    const std::string& windowKind) {
    T_CS_Guard hold(lock_);
    for (const std::unique_ptr<Tlist_window_show_item>& slot : windows_)
        if (slot && slot->window && slot->table == table && slot->service == service && slot->windowKind == windowKind)
            return *slot;
    return std::nullopt;
}

void Ttuz_msg_storage::forget_window(const QWidget* window) {
    if (!window) return;
    T_CS_Guard hold(lock_);
    if (closing_) return;
    for (std::unique_ptr<Tlist_window_show_item>& slot : windows_)
        if (slot && (slot->window == window || !slot->window)) slot.reset();
}

void Ttuz_msg_storage::close_all_windows() {
    std::vector<std::unique_ptr<Tlist_window_show_item>> entries;
    {
        T_CS_Guard hold(lock_);
        closing_ = true;
        // Swapped out before any close, because a closing window may call forget_window, which
        // takes the lock and would otherwise empty slots during this walk. While closing_ is set
        // such calls return at once.
        entries.swap(windows_);
    }
    for (const std::unique_ptr<Tlist_window_show_item>& entry : entries)
        if (entry && entry->window) entry->window->close();
    T_CS_Guard hold(lock_);
    closing_ = false;
}

void Ttuz_msg_storage::for_each_window(
    const std::function<void(const Tlist_window_show_item& entry, std::size_t index)>& routine) {
    std::vector<std::pair<Tlist_window_show_item, std::size_t>> entries;
    {
        T_CS_Guard hold(lock_);
        // The index is the slot's place in the registry, not a running count: slots A, empty, B
        // are reported as 0 and 2.
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (windows_[i] && windows_[i]->window) entries.emplace_back(*windows_[i], i);
    }
    // The copied entry holds a QPointer, so a window destroyed by an earlier call of routine reads
    // as null here and is skipped.
    for (const auto& [entry, index] : entries)
        if (entry.window) routine(entry, index);
}

std::size_t Ttuz_msg_storage::WindowCount() {
    T_CS_Guard hold(lock_);
    std::size_t n = 0;
    for (const std::unique_ptr<Tlist_window_show_item>& slot : windows_) n += slot && slot->window ? 1 : 0;
    return n;
}

void Ttuz_msg_storage::add_work_item(std::unique_ptr<Tlist_work_item> item) {
    if (!item) return;
    {
        T_CS_Guard hold(lock_);
        PutInSlot(work_, std::move(item));
    }
    // One timer id serves all items; setting it again restarts the 500 ms interval. It has to be
    // armed on each add, since run_work_items kills it once nothing waits.
    if (Handle()) SetTimer(Handle(), kWorkTimer, 500);
}

bool Ttuz_msg_storage::find_work_item(const std::string& service, const std::string& table) {
    T_CS_Guard hold(lock_);
    for (const std::unique_ptr<Tlist_work_item>& slot : work_)
        if (slot && slot->table == table && slot->service == service) return true;
    return false;
}

void Ttuz_msg_storage::set_work_ready(const std::string&, const std::string& service, const std::string& table) {
    T_CS_Guard hold(lock_);
    // Stopping at the first match is enough for items queued by show_table_window, which adds no
    // second one for the same table and service.
    for (std::unique_ptr<Tlist_work_item>& slot : work_)
        if (slot && slot->table == table && slot->service == service) {
            slot->ready = true;
            return;
        }
}

void Ttuz_msg_storage::run_work_items() {
    std::vector<std::unique_ptr<Tlist_work_item>> ready;
    bool waiting = false;
    {
        T_CS_Guard hold(lock_);
        for (std::unique_ptr<Tlist_work_item>& slot : work_) {
            if (slot && slot->ready) ready.push_back(std::move(slot));
            // A slot just moved from is null by now, so only items that are not ready count as
            // waiting. Of two items with one ready, one runs and the timer stays.
            waiting = waiting || slot;
        }
    }
    // The timer is stopped before the items run. An item may open a window that queues new work
    // and arms the timer again; killing it afterwards would strand that work.
    if (!waiting && Handle()) KillTimer(Handle(), kWorkTimer);
    for (const std::unique_ptr<Tlist_work_item>& item : ready) item->run();
}

std::size_t Ttuz_msg_storage::WorkItemCount() {
    T_CS_Guard hold(lock_);
    std::size_t n = 0;
    for (const std::unique_ptr<Tlist_work_item>& slot : work_) n += slot ? 1 : 0;
    return n;
}

bool Ttuz_msg_storage::TakeListsChanged() {
    T_CS_Guard hold(lock_);
    return std::exchange(listsChanged_, false);
}

void Ttuz_msg_storage::MarkListsChanged() {
    T_CS_Guard hold(lock_);
    listsChanged_ = true;
}

void Ttuz_msg_storage::ScheduleRebind() {
    // Reload ends that arrive before the tick share one timer: ends at 0 and 6 ms lead to one
    // re-binding.
    if (Handle()) SetTimer(Handle(), kRebindTimer, 10);
}

void Ttuz_msg_storage::Rebind() {
    TTorgDataModule* module = torg_data_module();
    if (!module) return;
    TTorgClientMainFace* mainWindow = torg_client_main();
    if (!mainWindow) return;
    mainWindow->WaitForConnect();
    // The wait pumped: the main window or the module may have gone meanwhile.
    mainWindow = torg_client_main();
    module = torg_data_module();
    if (!mainWindow || !module || mainWindow->AppState() != "Working_Conn") return;
    module->InitTables(true);
    for_each_window([&](const Tlist_window_show_item& entry, std::size_t) {
        // The module is looked up for each window anew, because re-binding an earlier one may have
        // let it go.
        if (TTorgDataModule* m = torg_data_module()) m->RebindTableWindow(entry);
    });
}

LResult Ttuz_msg_storage::HandleMessage(MessageId msg, WParam wParam, LParam) {
    if (msg != WM_TIMER) return 0;
    if (wParam == kWorkTimer) run_work_items();
    if (wParam == kRebindTimer) {
        // The timer repeats until killed, and Rebind pumps messages while it waits for the link.
        // Left running, it could start a second Rebind inside the first.
        KillTimer(Handle(), kRebindTimer);
        Rebind();
    }
    return 0;
}

std::int64_t Ttuz_msg_storage::Dropped(const std::string& kind) {
    T_CS_Guard hold(lock_);
    auto it = dropped_.find(kind);
    return it == dropped_.end() ? 0 : it->second;
}

void Ttuz_msg_storage::CountDropped(const std::string& kind, const std::string& what) {
    std::int64_t n;
    {
        T_CS_Guard hold(lock_);
        // A kind not seen before starts at 0, so its first drop gives 1 and is the one logged
        // below, after the lock is released.
        n = ++dropped_[kind];
    }
    if (n == 1)
        WriteLog(1, 1,
                 kind == "monitor"
                     ? "msg_proc_event: нет окна монитора для " + what + ", такие события считаются"
                     : "msg_proc_event: нет очереди событий модуля данных для " + what + ", такие события считаются");
}

Ttuz_msg_storage* tuz_msg_storage() { return gStorage.get(); }

Ttuz_msg_storage& tuz_msg_storage_create() {
    if (!gStorage) gStorage = std::make_unique<Ttuz_msg_storage>();
    return *gStorage;
}

// tuz_msg_storage() answers none from here on, but the next event that reaches
// tuz_msg_storage_create makes a new store, so events must have stopped if it is to stay gone.
void tuz_msg_storage_free() { gStorage.reset(); }

// ---- the callback ----

void msg_proc_event(const TStoreEvent& event) {
    if (event.kind == "tuzproc") {
        TTorgDataModule* module = torg_data_module();
        if (!module) return;
        // Mirrors are closed at once, within the callback, while the end of the reload only arms a
        // timer. Neither mark reaches on_event or the module's queue.
        if (event.code == "begin") module->CloseDealMirrors();
        if (event.code == "end") tuz_msg_storage_create().ScheduleRebind();
        return;
    }
    if (event.kind == "main_form" && event.code == "close")
        if (TTorgClientMainFace* mainWindow = torg_client_main()) mainWindow->ReleaseSysMonitorButton();
    if (event.kind == "torg_client_state" && event.code == "init_done")
        if (TTorgClientMainFace* mainWindow = torg_client_main()) mainWindow->SetAppState("Working_Init_Done");
    Ttuz_msg_storage& storage = tuz_msg_storage_create();
    storage.on_event(event);
    if (!DataModuleWants(event)) return;
    TTorgDataModule* module = torg_data_module();
    if (!module) {
        storage.CountDropped(event.kind, event.kind + "/" + event.code);
        return;
    }
    std::string kind = event.kind, code = event.code, text = event.text, source = event.source, table = event.table;
    module->PutGetEvent('P', kind, code, text, source, table);
}

QWidget* FindTableWindow(const std::string& table, const std::string& windowKind) {
    Ttuz_msg_storage* storage = tuz_msg_storage();
    return storage ? storage->show_table_window(table, cur_torg_system_get(), windowKind) : nullptr;
}

bool CanFocusWindow(const QWidget* control) {
    // A top-level window passes whatever its focus policy, as it is activated, not focused; an
    // inner control needs a policy other than NoFocus.
    return control && control->isVisible() && control->isEnabled() &&
           (control->isWindow() || control->focusPolicy() != Qt::NoFocus);
}
