/*
 * Keeps one instrument's quotes in memory as six lists (standard, condition and addressed, each
 * for buying and selling) plus a price ladder summed from them or read from the best-quotes table.
 * LoadAll runs the steps in a fixed order: copy quotes, copy addressed quotes, mark own orders,
 * build the ladder, replay queued messages, set display texts. load_state tells how far it got: 0
 * not loaded, 1 filling, 2 replaying and formatting, 3 ready. Messages are processed between
 * steps, so the book can be cleared, reloaded or destroyed in the middle of a load; the shared
 * alive flag and load_state are rechecked after such points.
 */
#include "market/quotes/TCotirWindow_abstract.h"

#include <cmath>
#include <exception>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/L_GLOBAL.h"
#include "foundation/TracedCriticalSection.h"
#include "market/quotes/TCotirBookRows.h"
#include "platform/AppMessages.h"
#include "platform/Ticks.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldTable.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/money_format.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"

using namespace cotirbook;

namespace {

// A table of the book's trading system with its dataset; none otherwise. The store's lock is
// held only while it looks.
std::shared_ptr<Td_table_description> FindTable(const std::string& name, const std::string& code) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return nullptr;
    // The shared pointer keeps the description alive for the caller once the lookup is over.
    std::shared_ptr<Td_table_description> t = store->find_table(name, code);
    return t && t->has_dataset() ? t : nullptr;
}

// A description of the table, with or without its dataset.
bool TableDescribed(const std::string& name, const std::string& code) {
    // Lets a load step tell a trading system that has no such table, where there is nothing to do,
    // from one whose table has no dataset yet, which is a failure.
    Ttuz_database_xran* store = tuz_database_xran();
    return store && store->find_table(name, code) != nullptr;
}

// Drops the queued messages whose change the table a load step has just cloned already holds:
// the dispatcher changes the table, then routes the message, both on this thread, so what was
// queued before the clone is in it and, replayed, would count twice. What comes later stays.
template <class Reflected>
void DropReflected(std::vector<PQSoob_KVR>& queue, Reflected reflected) {
    // The messages that stay keep their order, which the replay relies on.
    std::vector<PQSoob_KVR> kept;
    kept.reserve(queue.size());
    for (PQSoob_KVR& soob : queue)
        if (!reflected(*soob)) kept.push_back(std::move(soob));
    queue.swap(kept);
}

// One load step's walk over a stored table: holds the table's lock from the start, gives the
// cursor a clone of the table and, at the end, closes it, releases the clone and lets the lock
// go, also when an exception passes. The store's lock is never taken under it.
class TTableWalk {
public:
    // The table must not be null, because its lock is taken while the members are initialised.
    TTableWalk(std::shared_ptr<Td_table_description> table, TClientDataSet& cursor)
        : table_(std::move(table)), hold_(table_->tableLock), cursor_(cursor) {}
    // The body runs before the members are destroyed, so the cursor is closed and the clone
    // returned while the table is still locked.
    ~TTableWalk() {
        cursor_.Close();
        if (cloned_) table_->clone_cursor_free(&cursor_);
    }
    // A copy would return the same clone twice.
    TTableWalk(const TTableWalk&) = delete;
    TTableWalk& operator=(const TTableWalk&) = delete;

    // activeOnly: the table must be active and held in memory, as the store's own clone asks.
    bool Clone(bool activeOnly) {
        if (activeOnly && (table_->state.load() != TTableState::Active || table_->tip_xran != 1)) return false;
        // The result is remembered because the destructor returns the clone only if one was given.
        cloned_ = table_->clone_cursor_get(&cursor_);
        return cloned_;
    }

private:
    // Declared before hold_ on purpose: members are destroyed in reverse order, so the lock is
    // released before the description that contains it can go.
    std::shared_ptr<Td_table_description> table_;
    // The table's rows and its clone list, against the storage worker and the trading handlers;
    // never held while the message loop is pumped.
    T_CS_Guard hold_;
    TClientDataSet& cursor_;
    bool cloned_ = false;
};

// Lets the user interface process messages at most every 400 ms of the process clock.
class TPumpPacer {
public:
    // The count starts at construction, so a short loop finishes without pumping at all.
    explicit TPumpPacer(bool on) : on_(on), last_(GetTickCount32()) {}
    // False when the book went while the messages were processed.
    bool Step(const std::shared_ptr<bool>& alive) {
        // With the last pump at tick 1000, a call at 1400 does nothing and one at 1401 pumps.
        if (!on_ || TicksSince(last_) <= 400) return true;
        ProcessMessagesTraced();
        // Read again after the messages, so the time they took does not count towards the next
        // interval.
        last_ = GetTickCount32();
        return *alive;
    }

private:
    bool on_;
    std::uint32_t last_;
};

// The trading system of the book for a step, or none with the step's error.
TApserv_internal_data_item* StepTorg(const char* step, const std::string& code) {
    // Each step asks again instead of trusting LoadAll's check, since messages are processed
    // between the steps.
    TApserv_internal_data_item* t = get_torg(code);
    if (!t) {
        Log(std::string(step) + ": не найдена торговая система: " + code, "error");
        return nullptr;
    }
    if (!t->init.load()) {
        Log(std::string(step) + ": не закончена инциализация торговой системы: " + code, "error");
        return nullptr;
    }
    return t;
}

// Builds one empty quote list. condition adds the two summ_obr fields that SetVisual fills in mode
// 'Y'; threeFieldKey puts summ_cup into the sort order between price and time; ascending picks the
// index the list starts with.
std::unique_ptr<TClientDataSet> NewQuoteList(bool condition, bool threeFieldKey, bool ascending) {
    std::unique_ptr<TClientDataSet> ds = NewClientDataSet();
    TFieldDefs& d = ds->FieldDefs();
    static constexpr TFieldRow kFields[] = {
        {"zav", ftString, 16},     {"tip_dop", ftString, 1},    {"br_cot", ftString, 30},  {"summ", ftCurrency},
        {"kolich", ftFloat},       {"vdat", ftDateTime},        {"dat", ftDateTime},       {"VisFlags", ftString, 2},
        {"VisSumm", ftString, 32}, {"VisKolich", ftString, 20}, {"summ_cup", ftCurrency},  {"brocer", ftString, 16},
        {"brocer2", ftString, 16}, {"c_reg", ftString, 4},      {"c_st_pos", ftString, 4}, {"c_st_opl", ftString, 4},
        {"c_sr_pos", ftInteger},   {"c_sr_opl", ftInteger},     {"c_dop", ftString, 1024}, {"nodrob_zav", ftBoolean},
        {"shlot_num", ftInteger},  {"VisSDEL", ftString, 1},
    };
    AddFields(d, kFields);
    if (condition) {
        d.Add("summ_obr", ftCurrency);
        d.Add("VisSumm_obr", ftString, 32);
    }
    CreateDataSetNoLog(*ds);
    // One row per zav: add_clientdataset_standart looks the key up first and edits the row it
    // finds, since a second append would break the unique index.
    ds->AddIndex(kZavPK, "zav", ixPrimary | ixUnique);
    if (threeFieldKey) {
        // The last argument names the descending fields. Rows with summ/summ_cup of 100/3, 100/5
        // and 101/0 come out as 100/5, 100/3, 101/0 in the ascending index and as 101/0, 100/3,
        // 100/5 in the descending one.
        ds->AddIndex(kIndexASC, "summ;summ_cup;dat", 0, "summ_cup");
        ds->AddIndex(kIndexDESC, "summ;summ_cup;dat", 0, "summ");
    } else {
        ds->AddIndex(kIndexASC, "summ;dat");
        ds->AddIndex(kIndexDESC, "summ;dat", 0, "summ");
    }
    // Selling lists start ascending and buying lists descending, so the best price stands first in
    // both.
    ds->SetIndexName(ascending ? kIndexASC : kIndexDESC);
    return ds;
}

std::unique_ptr<TClientDataSet> NewItog() {
    std::unique_ptr<TClientDataSet> ds = NewClientDataSet();
    static constexpr TFieldRow kFields[] = {
        {"summ", ftCurrency},
        {"BuyKolich", ftFloat},
        {"SaleKolich", ftFloat},
        {"OwnBuyKolich", ftFloat},
        {"OwnSaleKolich", ftFloat},
        {"VisFlags", ftString, 1},
        {"VisSumm", ftString, 32},
        {"VisBuyKolich", ftString, 20},
        {"VisSaleKolich", ftString, 20},
        {"VisOwnBuyKolich", ftString, 20},
        {"VisOwnSaleKolich", ftString, 20},
        {"summ_cup", ftCurrency},
        {"flag", ftInteger},
    };
    AddFields(ds->FieldDefs(), kFields);
    CreateDataSetNoLog(*ds);
    // The price and summ_cup pair is unique, so code that adds to the ladder must call FindItog
    // before it appends. Prices run from the highest down.
    ds->AddIndex(kSummPK, "summ;summ_cup", ixPrimary | ixUnique, "summ");
    ds->SetIndexName(kSummPK);
    return ds;
}

// Source fields a table may lack are copied when it has them and left empty otherwise.
void CopyText(TClientDataSet& target, TClientDataSet& source, const TFieldName& name) {
    // The target may be an existing row being edited, so a missing or null source value has to
    // clear the field; otherwise the old value would remain.
    TField* f = source.FindField(name);
    if (f && !f->IsNull())
        target.FieldByName(name).SetAsString(f->AsString());
    else
        target.FieldByName(name).Clear();
}
void CopyCurrency(TClientDataSet& target, TClientDataSet& source, const TFieldName& name) {
    TField* f = source.FindField(name);
    if (f && !f->IsNull())
        target.FieldByName(name).SetAsCurrency(f->AsCurrency());
    else
        target.FieldByName(name).Clear();
}
void CopyDateTime(TClientDataSet& target, TClientDataSet& source, const TFieldName& name) {
    TField* f = source.FindField(name);
    if (f && !f->IsNull())
        target.FieldByName(name).SetAsDateTime(f->AsDateTime());
    else
        target.FieldByName(name).Clear();
}
// An empty number is 0.
void CopyInteger(TClientDataSet& target, TClientDataSet& source, const TFieldName& name) {
    TField* f = source.FindField(name);
    target.FieldByName(name).SetAsInteger(f && !f->IsNull() ? f->AsInteger() : 0);
}

std::string TextOf(TClientDataSet& source, const TFieldName& name) {
    TField* f = source.FindField(name);
    return f ? f->AsString() : std::string();
}

std::string Trimmed(const std::string& text) {
    // Strips spaces only, not tabs. In "  AB " the first other character is at 2 and the last at
    // 3, so 3 - 2 + 1 = 2 characters are taken. Text made only of spaces gives an empty string.
    const std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

// The six quote lists with one order type's pair by side.
bool IsStandard(const std::string& tipDop) { return tipDop == "1" || tipDop == "a"; }
bool IsCondition(const std::string& tipDop) { return tipDop == "c" || tipDop == "d"; }

}  // namespace

// Takes the book's own posts: the reload that a failed load scheduled.
class TCotirBookReloadTarget final : public MessageTarget {
public:
    // The book owns this target, so the reference is valid as long as the target exists.
    explicit TCotirBookReloadTarget(TCotirWindow_abstract& book) : book_(book) { CreateHandle(); }
    ~TCotirBookReloadTarget() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        // A state other than 0 means a load has started or finished since the post, and the retry
        // is no longer needed.
        if (msg != WM_APP_COTIR_RELOAD || book_.load_state != 0) return 0;
        // Not ready yet: the registry reloads the books of a trading system once it is.
        TApserv_internal_data_item* t = get_torg(book_.torg_code);
        if (!t || !t->init.load()) return 0;
        // While this is set, LoadFailed does not post again, so a retry that fails does not
        // schedule another one.
        book_.retrying_ = true;
        // The load may pump messages and the book may be destroyed there, and this target with it.
        // After the call, the local copy of the flag is what may be read before anything else.
        const std::shared_ptr<bool> alive = book_.alive_;
        book_.LoadAll(false);
        if (*alive) book_.retrying_ = false;
        return 0;
    }

private:
    TCotirWindow_abstract& book_;
};

// ---- the book's frame ----

bool TCotirWindow_abstract::Pump() {
    // False means that the book was destroyed while messages were processed: the caller must
    // return at once without touching a member. With pumping switched off the answer is true.
    if (!pump_) return true;
    const std::shared_ptr<bool> alive = alive_;
    ProcessMessagesTraced();
    return *alive;
}

void TCotirWindow_abstract::LoadFailed() {
    // Queued messages would only grow while nothing loads: the next full load reads them
    // from the tables anyway.
    queue.clear();
    // Set before the post, because the reload target ignores the message in any other state.
    load_state = 0;
    if (retrying_) return;
    if (!reload_target_) reload_target_ = std::make_unique<TCotirBookReloadTarget>(*this);
    // Posted rather than called, so the new load starts from the message loop and not from inside
    // the one that just failed.
    PostCoalesced(reload_target_->Handle(), WM_APP_COTIR_RELOAD, 0, 0);
}

void TCotirWindow_abstract::ReplayQueue() {
    // The queue is swapped into a local batch, so a message queued while the batch is applied
    // cannot disturb the iteration. If m3 arrives while m1 and m2 are being applied, it forms the
    // next batch and the order holds.
    while (!queue.empty()) {
        std::vector<PQSoob_KVR> batch;
        batch.swap(queue);
        const std::shared_ptr<bool> alive = alive_;
        for (PQSoob_KVR& soob : batch) {
            ApplySoob(std::move(soob));
            // The batch is local, but the queue belongs to the book, so the loop must not test it
            // again once the book is gone.
            if (!*alive) return;
        }
    }
}

void TCotirWindow_abstract::RefreshViews() {
    // Of the bound windows, the one registered as cotirs_window is told; AfterChangeCotirs does
    // the same for itog_window.
    if (!cotirs_window) return;
    for (const TBoundHooks& b : bound_)
        if (b.window == cotirs_window && b.hooks) b.hooks->RefreshViews();
}

void TCotirWindow_abstract::AfterChangeCotirs() {
    if (!itog_window) return;
    for (const TBoundHooks& b : bound_)
        if (b.window == itog_window && b.hooks) b.hooks->AfterChangeCotirs();
}

void TCotirWindow_abstract::BindWindow(TCotirWindowRef window, TCotirBookWindow* hooks, WindowHandle handle) {
    // The window bound last becomes the owner. Binding the same window again replaces its hooks
    // instead of adding a second entry, so it is not notified twice.
    owner_window = window;
    owner_handle = handle;
    for (TBoundHooks& b : bound_)
        if (b.window == window) {
            b.hooks = hooks;
            return;
        }
    bound_.push_back({window, hooks});
}

void TCotirWindow_abstract::UnbindWindow(TCotirWindowRef window) {
    std::erase_if(bound_, [&](const TBoundHooks& b) { return b.window == window; });
    // When the owner leaves, the other bound windows do not take its place; the next BindWindow
    // sets a new owner.
    if (owner_window == window) {
        owner_window = nullptr;
        owner_handle = 0;
    }
}

void TCotirWindow_abstract::FreeDataSets() {
    // CreateTables makes all the datasets together, so sale_std stands for the whole set. On the
    // very first creation there was nothing to lose and the windows are not told.
    const bool had = sale_std != nullptr;
    // The windows' clones share the rows, which outlive these cursors: they stay readable
    // until the windows rebind.
    for (auto* ds : {&sale_std, &buy_std, &sale_cond, &buy_cond, &sale_addr, &buy_addr, &itog, &load_cursor})
        ds->reset();
    if (!had) return;
    // Iterates over a copy, since a hook may bind or unbind a window and change bound_ under the
    // loop.
    const std::vector<TBoundHooks> bound = bound_;
    for (const TBoundHooks& b : bound)
        if (b.hooks) b.hooks->BookCleared();
}

void TCotirWindow_abstract::Clear() {
    FreeDataSets();
    // A load that is waiting in a pump finds state 0 when it resumes and stops. The bindings in
    // bound_ are kept, so the windows can still be notified later.
    load_state = 0;
    cotirs_window = nullptr;
    itog_window = nullptr;
    torg_window = false;
    queue.clear();
}

// Passing false keeps the existing datasets, so the windows' clones stay bound while the rows are
// replaced in place.
void TCotirWindow_abstract::Reload() { LoadAll(false); }

// ---- datasets ----

bool TCotirWindow_abstract::CreateTables() {
    // The old set goes first, which also tells the windows to let go of it. Standard lists use the
    // three-field order, and condition lists carry the extra summ_obr fields.
    FreeDataSets();
    sale_std = NewQuoteList(false, true, true);
    buy_std = NewQuoteList(false, true, false);
    sale_cond = NewQuoteList(true, false, true);
    buy_cond = NewQuoteList(true, false, false);
    sale_addr = NewQuoteList(false, false, true);
    buy_addr = NewQuoteList(false, false, false);
    itog = NewItog();
    load_cursor = NewClientDataSet();
    return true;
}

void TCotirWindow_abstract::clear_clientdataset(TClientDataSet& dataSet) {
    try {
        // Emptied in place: the windows' clones share these rows and keep seeing them.
        dataSet.EmptyDataSet();
    } catch (const std::exception& e) {
        Log(std::string("clear_clientdataset.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

// ---- the load ----

void TCotirWindow_abstract::LoadAll(bool createTables) {
    // Taken before the first pump: later checks must not go through a member of a book that may be
    // gone.
    const std::shared_ptr<bool> alive = alive_;
    add_count = 0;
    edit_count = 0;
    Log("TCotirWindow: начинаем инициализацию окна " + GetTitle(), "");
    if (!Pump()) return;
    TApserv_internal_data_item* t = get_torg(torg_code);
    if (!t) {
        Log("TCotirWindow_abstract.LoadAll: не найдена торговая система: " + torg_code, "error");
        LoadFailed();
        return;
    }
    if (!t->init.load()) {
        Log("TCotirWindow_abstract.LoadAll: не закончена инциализация торговой системы: " + torg_code, "error");
        LoadFailed();
        return;
    }
    torg = t;
    if (IsEmpty()) {
        Log("TCotirWindow_abstract.LoadAll: не определены параметры товара для окна котировок", "error");
        LoadFailed();
        return;
    }
    Log("TCotirWindow_abstract.LoadAll: создаем структуру", "debug");
    if (!Pump()) return;
    // A book whose first load stopped early has no datasets yet, whatever the caller asks.
    if ((createTables || !sale_std) && !CreateTables()) {
        Log("TCotirWindow_abstract.LoadAll: не созданы пустые таблицы: " + torg_code, "error");
        LoadFailed();
        return;
    }
    // 'C' computes the ladder from the standard lists with ItogCalc; 'I' reads it from the
    // best-quotes table with ItogLoad.
    mode = t->cotirall ? 'C' : 'I';
    load_state = 1;
    // Between steps the user interface processes messages: another load, a detach or the end
    // of the book may come in meanwhile, and then this load stops.
    const auto stillLoading = [&](std::int32_t state) { return *alive && load_state == state; };
    struct TStep {
        const char* text;
        bool (TCotirWindow_abstract::*run)();
    };
    // The order is binding. The first step empties all seven datasets and reads the lot and
    // limits, the second adds the addressed quotes, and the third marks rows that the first two
    // must already have put in place.
    for (const TStep& step :
         {TStep{"TCotirWindow_abstract.LoadAll: LoadCotirAll", &TCotirWindow_abstract::LoadCotirAllREV},
          TStep{"TCotirWindow_abstract.LoadAll: LoadCotirAddr", &TCotirWindow_abstract::LoadCotirAddrREV},
          TStep{"TCotirWindow_abstract.LoadAll: LoadCotirFromZav", &TCotirWindow_abstract::LoadCotirFromZav}}) {
        Log(step.text, "debug");
        // Messages are processed here, between the steps, because inside a step the table's lock
        // is held.
        if (!Pump() || !stillLoading(1)) return;
        bool ok = false;
        try {
            ok = (this->*step.run)();
        } catch (...) {
            // The failure is recorded before the exception leaves, so the state is already 0 when
            // a caller handles it.
            LoadFailed();
            throw;
        }
        if (!ok) {
            LoadFailed();
            return;
        }
    }
    Log(mode == 'C' ? "TCotirWindow_abstract.LoadAll: ItogCalc" : "TCotirWindow_abstract.LoadAll: ItogLoad", "debug");
    if (!Pump() || !stillLoading(1)) return;
    // Comes after the own-order step because ItogCalc recognises own quantities by the marks that
    // step set.
    if (mode == 'C')
        ItogCalc();
    else
        ItogLoad();
    if (!stillLoading(1)) return;
    // The stored rows are in place now; what remains is the changes that arrived meanwhile and the
    // display texts.
    load_state = 2;
    Log("TCotirWindow: в очереди " + std::to_string(queue.size()) + " сообщений " + GetTitle(), "debug");
    if (!Pump() || !stillLoading(2)) return;
    ReplayQueue();
    if (!stillLoading(2)) return;
    Log("TCotirWindow: проставляем визуальное представление", "debug");
    // Runs after the replay so that the texts cover the rows the replay added or changed.
    SetVisualAll();
    if (!stillLoading(2)) return;
    AfterChangeCotirs();
    RefreshViews();
    if (!stillLoading(2)) return;
    // What came while the texts were set or the windows refreshed, before the book is ready,
    // so that each message is applied once and in order.
    ReplayQueue();
    if (!stillLoading(2)) return;
    Log("TCotirWindow: ADD/EDIT " + std::to_string(add_count) + "/" + std::to_string(edit_count), "");
    // No messages are processed between the last replay and this line.
    load_state = 3;
    Log("TCotirWindow: закончена инициализация окна " + GetTitle(), "");
}

bool TCotirWindow_abstract::LoadCotirAllREV() {
    try {
        if (!StepTorg("LoadCotirAllREV", torg_code)) return false;
        if (!CheckShare(true)) return false;
        // Lot and limits are read before the walk begins, so the share table's lock has been
        // released by the time the quote table's is taken.
        LoadLotParams();
        LoadShareLimits();
        std::shared_ptr<Td_table_description> table = FindTable("tor_tab_cotir", torg_code);
        if (!table) {
            Log("LoadCotirAllREV: не найдена таблица котировок " + torg_code + "/tor_tab_cotir", "error");
            return false;
        }
        // From here to the end of the step the table cannot change, so the clone, the dropped
        // messages and the copied rows all describe the same moment.
        TTableWalk walk(table, *load_cursor);
        for (TClientDataSet* ds : {sale_std.get(), buy_std.get(), sale_cond.get(), buy_cond.get(), sale_addr.get(),
                                   buy_addr.get(), itog.get()})
            clear_clientdataset(*ds);
        if (!walk.Clone(false)) {
            Log("LoadCotirAllREV: ошибка при клонировании tor_tab_cotir " + torg_code, "error");
            return false;
        }
        // Quote changes and group deletions; the own-order marks go with the own-order table.
        DropReflected(queue, [](const TQSoob_KVR& m) { return m.tip_soob == 'C' || m.tip_soob == 'D'; });
        TClientDataSet& c = *load_cursor;
        SetShareStateFilter(c);
        // The ladder was emptied above, so the limit rows go in first; the ladder step later finds
        // them by price and adds its quantities to them.
        MarkLimitRows();
        // One frame spans the whole copy. add_clientdataset_standart sees the controls disabled
        // and does not open a frame for each row.
        TUpdateFrame frame({sale_std.get(), buy_std.get(), sale_cond.get(), buy_cond.get()});
        TField& tipDop = c.FieldByName(kTipDop);
        TField& tipOp = c.FieldByName(kTipOp);
        // Goes from the last row to the first. Should two rows carry the same zav, the one nearer
        // the start is written last and its values remain. Rows of other order types are passed
        // over.
        for (c.Last(); !c.Bof(); c.Prior()) {
            const std::string dop = tipDop.AsString();
            const bool sale = tipOp.AsString() == "s";
            if (IsStandard(dop))
                add_clientdataset_standart(c, sale ? *sale_std : *buy_std, ' ');
            else if (IsCondition(dop))
                add_clientdataset_standart(c, sale ? *sale_cond : *buy_cond, 'C');
        }
        return true;
    } catch (const std::exception& e) {
        Log(std::string("LoadCotirAllREV.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

bool TCotirWindow_abstract::LoadCotirAddrREV() {
    try {
        if (!StepTorg("LoadCotirAddrREV", torg_code)) return false;
        std::shared_ptr<Td_table_description> table = FindTable("tor_tab_zavaddr", torg_code);
        if (!table) {
            Log("LoadCotirAddrREV: недоступны адресные котировки " + torg_code, "debug");
            // A trading system without addressed quotes is a normal case: both lists stay empty
            // and the load goes on.
            return true;
        }
        TTableWalk walk(table, *load_cursor);
        if (!walk.Clone(false)) {
            Log("LoadCotirAddrREV: ошибка при клонировании tor_tab_cotir_addr " + torg_code, "error");
            return false;
        }
        // Only messages about addressed quotes are dropped; the others belong to tables handled by
        // other steps.
        DropReflected(queue, [](const TQSoob_KVR& m) { return m.tip_soob == 'A'; });
        TClientDataSet& c = *load_cursor;
        SetShareStateFilter(c);
        TUpdateFrame frame({sale_addr.get(), buy_addr.get()});
        TField& tipOp = c.FieldByName(kTipOp);
        for (c.Last(); !c.Bof(); c.Prior())
            add_clientdataset_standart(c, tipOp.AsString() == "s" ? *sale_addr : *buy_addr, 'A');
        return true;
    } catch (const std::exception& e) {
        Log(std::string("LoadCotirAddrREV.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

bool TCotirWindow_abstract::LoadCotirFromZav() {
    if (!StepTorg("LoadCotirFromZav", torg_code)) return false;
    // No description at all means that the system has no own orders to mark. A description without
    // a dataset is treated below as a failure.
    if (!TableDescribed("tor_tab_zav", torg_code)) {
        Log("LoadCotirFromZav: отсутствуют свои заявки " + torg_code, "debug");
        return true;
    }
    std::shared_ptr<Td_table_description> table = FindTable("tor_tab_zav", torg_code);
    load_cursor->Close();
    if (!table) {
        Log("LoadCotirFromZav: ошибка при клонировании tor_tab_zav " + torg_code, "error");
        return false;
    }
    TTableWalk walk(table, *load_cursor);
    if (!walk.Clone(true)) {
        Log("LoadCotirFromZav: ошибка при клонировании tor_tab_zav " + torg_code, "error");
        return false;
    }
    // An own-order mark whose quote change is still queued marks a row that this walk cannot
    // find yet: it stays for the replay, after its quote.
    std::set<std::string> quoteQueued;
    // With C for order 7, e for order 7 and e for order 9 queued, the mark for 9 is dropped
    // because this walk sets it, while the mark for 7 waits until its quote has been replayed.
    for (const PQSoob_KVR& m : queue)
        if (m->tip_soob == 'C') quoteQueued.insert(m->zav);
    DropReflected(queue, [&](const TQSoob_KVR& m) { return m.tip_soob == 'e' && !quoteQueued.count(m.zav); });
    TClientDataSet& c = *load_cursor;
    SetShareStateFilter(c);
    // The lists are switched to the zav key because each own order is looked up by it.
    for (TClientDataSet* ds :
         {sale_std.get(), buy_std.get(), sale_cond.get(), buy_cond.get(), sale_addr.get(), buy_addr.get()})
        UseIndex(*ds, kZavPK);
    TField& zav = c.FieldByName(kZav);
    TField& tipDop = c.FieldByName(kTipDop);
    TField& tipOp = c.FieldByName(kTipOp);
    for (c.First(); !c.Eof(); c.Next()) {
        const std::string dop = tipDop.AsString();
        const bool sale = tipOp.AsString() == "s";
        // Stays null for an order type that has no list here, and such an order is skipped.
        TClientDataSet* target = nullptr;
        if (IsStandard(dop))
            target = sale ? sale_std.get() : buy_std.get();
        else if (dop == "6")
            target = sale ? sale_addr.get() : buy_addr.get();
        else if (IsCondition(dop))
            target = sale ? sale_cond.get() : buy_cond.get();
        if (target) MarkOwnZav(*target, zav.AsString(), torg_first_char(dop));
    }
    return true;
}

void TCotirWindow_abstract::MarkOwnZav(TClientDataSet& dataSet, const std::string& zav, TTorgChar tip_dop) {
    // An own order without a quote in the list is no error; there is simply nothing to mark.
    if (!FindZav(dataSet, zav)) return;
    dataSet.Edit();
    // The '+' is what later code depends on: ItogCalc searches for it to sum own quantities, and
    // SetVisual leaves flags that begin with it alone.
    dataSet.FieldByName(kVisFlags).SetAsString(tip_dop.is('a') ? "+M" : "+ ");
    dataSet.Post();
}

// Copies the source's current row into target, replacing the row with the same zav or appending
// one. copyMode decides the last fields: ' ' standard, 'C' condition, 'A' addressed. VisFlags is
// not written, so an edited row keeps its own-order mark.
void TCotirWindow_abstract::add_clientdataset_standart(TClientDataSet& source, TClientDataSet& target, char copyMode) {
    // A step that copies many rows keeps the frame of its lists itself.
    std::optional<TRowFrame> frame;
    if (!target.ControlsDisabled()) frame.emplace(target);
    try {
        const std::string zav = source.FieldByName(kZav).AsString();
        if (FindZav(target, zav)) {
            ++edit_count;
            target.Edit();
        } else {
            ++add_count;
            target.Append();
        }
        target.FieldByName(kZav).SetAsString(zav);
        CopyText(target, source, kTipDop);
        CopyCurrency(target, source, kSumm);
        TField* kolich = source.FindField(kKolich);
        target.FieldByName(kKolich).SetAsFloat(kolich ? kolich->AsFloat() : 0);
        CopyCurrency(target, source, kSummCup);
        CopyDateTime(target, source, kVdat);
        CopyText(target, source, kCReg);
        CopyText(target, source, kCStPos);
        CopyText(target, source, kCStOpl);
        CopyInteger(target, source, kCSrPos);
        CopyInteger(target, source, kCSrOpl);
        CopyText(target, source, kCDop);
        TField* nodrob = source.FindField(kNodrob);
        target.FieldByName(kNodrob).SetAsBoolean(nodrob && !nodrob->IsNull() && nodrob->AsBoolean());
        CopyInteger(target, source, kShlot);
        CopyText(target, source, kBrocer);
        // Blanked first so that an edited row does not keep a former text; the mode branches below
        // fill it again.
        target.FieldByName(kBrCot).SetAsString("");
        // A source without dat lends its vdat instead, so the time part of the sort order has a
        // value. vdat must therefore be copied before this point.
        if (source.FindField(kDat))
            CopyDateTime(target, source, kDat);
        else
            target.FieldByName(kDat).SetValue(target.FieldByName(kVdat).Value());
        if (copyMode == ' ') {
            CopyText(target, source, kBrCot);
        } else if (copyMode == 'C') {
            // A condition quote shows its firm as a standard one does, and as its message sets it.
            CopyText(target, source, kBrCot);
            CopyCurrency(target, source, kSummObr);
        } else if (copyMode == 'A') {
            const std::string recipient = Trimmed(TextOf(source, kBrocer2));
            target.FieldByName(kBrocer2).SetAsString(recipient);
            const std::string brocer = TextOf(source, kBrocer);
            std::string own;
            // If the trading system is not found, the own firm stays empty and the text is built
            // without it.
            if (TApserv_internal_data_item* t = get_torg(torg_code)) t->get_brocer(own);
            target.FieldByName(kBrCot).SetAsString(AddressedText(brocer, recipient, own));
        }
        target.Post();
    } catch (const std::exception& e) {
        // Drops the half-filled row, so the list is not left in edit state when the exception goes
        // on.
        target.Cancel();
        Log(std::string("add_clientdataset_standart_TRY.EXCEPTION ") + e.what(), "error");
        throw;
    }
}

// Merges the two standard lists by ascending price and adds each quote to the ladder row of its
// price and summ_cup. Returns false only when the book was destroyed during a pump; the caller
// must then touch nothing.
bool TCotirWindow_abstract::ItogCalc() {
    TClientDataSet& s = *sale_std;
    TClientDataSet& b = *buy_std;
    // The merge depends on both lists being ascending, while the buying list is created
    // descending.
    UseIndex(s, kIndexASC);
    UseIndex(b, kIndexASC);
    s.First();
    b.First();
    TField& sSumm = s.FieldByName(kSumm);
    TField& bSumm = b.FieldByName(kSumm);
    TPumpPacer pacer(pump_);
    const std::shared_ptr<bool> alive = alive_;
    // A quote without a price has no ladder row, and it stands at the head of its ascending list.
    // Taken as the end of the list, it would leave every priced quote of that side out of the
    // ladder, and the messages that later change those quotes would find no row or a row short
    // of them: it is passed over, and the rows behind it are summed. The first one met is logged
    // as the error it is.
    bool unpriced = false;
    for (;;) {
        for (auto [list, price] : {std::pair{&s, &sSumm}, std::pair{&b, &bSumm}})
            while (!list->Eof() && price->AsCurrency().raw == 0) {
                if (!unpriced) Log("TCotirWindow_abstract.ItogCalc: x=0 & y=0", "error");
                unpriced = true;
                list->Next();
            }
        if (s.Eof() && b.Eof()) return true;
        // Zero can stand for the end of a list because rows priced zero were passed over just
        // above.
        const std::int64_t x = s.Eof() ? 0 : sSumm.AsCurrency().raw;
        const std::int64_t y = b.Eof() ? 0 : bSumm.AsCurrency().raw;
        TClientDataSet* taken = nullptr;
        bool sale = false;
        // The lower price goes first and a tie goes to the selling side. With sales at 101 and 102
        // and purchases at 99 and 101, the order is buy 99, sell 101, buy 101, sell 102, and the
        // row at 101 gets both quantities if the summ_cup values match.
        if ((x > 0 && x <= y) || y == 0) {
            taken = &s;
            sale = true;
        } else if ((y > 0 && y < x) || x == 0) {
            taken = &b;
        }
        // Reached when both sides still have a quote and at least one price is negative, such as
        // -1 against 5. The calculation ends there with the rows summed so far.
        if (!taken) {
            Log("TCotirWindow_abstract.ItogCalc: (s=' ') or (z=0)", "error");
            return true;
        }
        const Currency summ = taken->FieldByName(kSumm).AsCurrency();
        const Currency cup = taken->FieldByName(kSummCup).AsCurrency();
        if (FindItog(*itog, summ, cup))
            itog->Edit();
        else
            AppendItog(*itog, summ, cup);
        const double kolich = taken->FieldByName(kKolich).AsFloat();
        AddQuantity(*itog, sale ? kSaleKolich : kBuyKolich, kolich);
        // An own quantity is counted twice by design: a marked sale of 10 adds 10 to SaleKolich
        // and 10 to OwnSaleKolich.
        if (taken->FieldByName(kVisFlags).AsString().find('+') != std::string::npos)
            AddQuantity(*itog, sale ? kOwnSaleKolich : kOwnBuyKolich, kolich);
        itog->Post();
        taken->Next();
        // Pumping comes after Post, so no ladder row is left in edit while messages run.
        if (!pacer.Step(alive)) return false;
    }
}

bool TCotirWindow_abstract::ItogLoad() {
    if (!StepTorg("ItogLoad", torg_code)) return false;
    std::shared_ptr<Td_table_description> best = FindTable("tor_tab_cotir_best", torg_code);
    if (!best) {
        Log("ItogLoad: не найдена таблица лучших котировок  " + torg_code + "/tor_tab_cotir_best", "error");
        return false;
    }
    load_cursor->Close();
    {
        // The braces end this walk before the next begins: both use load_cursor, and the first
        // table's lock and clone have to be released by then.
        TTableWalk walk(best, *load_cursor);
        if (!walk.Clone(true)) {
            Log("ItogLoad: ошибка при клонировании tor_tab_cotir_best " + torg_code, "error");
            return false;
        }
        DropReflected(queue, [](const TQSoob_KVR& m) { return m.tip_soob == 'Z'; });
        TClientDataSet& c = *load_cursor;
        SetShareStateFilter(c);
        TField* cupField = c.FindField(kSummCup);
        for (c.First(); !c.Eof(); c.Next()) {
            const Currency summ = c.FieldByName(kSumm).AsCurrency();
            // Without the server's summ_cup the row's stays empty.
            const std::optional<Currency> cup =
                cupField && !cupField->IsNull() ? std::optional<Currency>(cupField->AsCurrency()) : std::nullopt;
            // The row may already exist as a limit mark or from the other side at the same price,
            // hence the lookup before appending.
            if (FindItog(*itog, summ, cup))
                itog->Edit();
            else
                AppendItog(*itog, summ, cup);
            AddQuantity(*itog, c.FieldByName(kTipOp).AsString() == "s" ? kSaleKolich : kBuyKolich,
                        c.FieldByName(kKolich).AsFloat());
            itog->Post();
        }
    }
    // Without an own-order table the ladder is complete, with no own quantities to add.
    if (!TableDescribed("tor_tab_zav", torg_code)) return true;
    std::shared_ptr<Td_table_description> zav = FindTable("tor_tab_zav", torg_code);
    if (!zav) {
        Log("ItogLoad: ошибка при клонировании tor_tab_zav " + torg_code, "error");
        return false;
    }
    TTableWalk walk(zav, *load_cursor);
    if (!walk.Clone(true)) {
        Log("ItogLoad: ошибка при клонировании tor_tab_zav " + torg_code, "error");
        return false;
    }
    TClientDataSet& c = *load_cursor;
    SetShareStateFilter(c);
    for (c.First(); !c.Eof(); c.Next()) {
        // Matches ItogCalc, which sums the standard lists alone: condition and addressed orders
        // stay out of the ladder.
        if (!IsStandard(c.FieldByName(kTipDop).AsString())) continue;
        const Currency summ = c.FieldByName(kSumm).AsCurrency();
        const Currency cup = c.FieldByName(kSummCup).AsCurrency();
        if (FindItog(*itog, summ, cup))
            itog->Edit();
        else
            AppendItog(*itog, summ, cup);
        // Only the own columns grow here; the overall quantities came from the best-quotes table
        // in the first walk.
        AddQuantity(*itog, c.FieldByName(kTipOp).AsString() == "s" ? kOwnSaleKolich : kOwnBuyKolich,
                    c.FieldByName(kKolich).AsFloat());
        itog->Post();
    }
    return true;
}

// ---- display texts and marks ----

void TCotirWindow_abstract::SetVisual(char visualMode, TClientDataSet& dataSet) {
    // A caller may already have the row in edit. It is then left open for that caller to post;
    // otherwise the row is opened and posted here.
    const bool editing = dataSet.State() == dsEdit || dataSet.State() == dsInsert;
    if (!editing) dataSet.Edit();
    const auto price = [&](const TFieldName& name) {
        return money_lot_to_str(dataSet.FieldByName(name).AsCurrency().raw, lot.raw, curs);
    };
    const auto quantity = [&](const TFieldName& name, bool enclose) {
        const double v = dataSet.FieldByName(name).AsFloat();
        // Rounding matters in the conversion to scaled integers: with a scale of 100, 0.29 becomes
        // 28.999999999999996 and truncation would give 28 instead of 29.
        std::string text = summ_with_unit_to_str(flot, TorgClientParams.shareshowkol, TorgClientParams.shareshowlot,
                                                 std::llround(v * Currency::kScale), lot.raw);
        // A quantity of 5 on a row with nodrob_zav set shows as ‹5›. The ladder passes false
        // because it has no such field.
        if (enclose && dataSet.FieldByName(kNodrob).AsBoolean()) text = "‹" + text + "›";
        return text;
    };
    // 'I' formats a ladder row, 'Y' a condition quote with its second price, and 'Z' a standard or
    // addressed quote.
    if (visualMode == 'I') {
        const bool own =
            dataSet.FieldByName(kOwnBuyKolich).AsFloat() > 0 || dataSet.FieldByName(kOwnSaleKolich).AsFloat() > 0;
        dataSet.FieldByName(kVisFlags).SetAsString(own ? "+" : " ");
        dataSet.FieldByName(kVisSumm).SetAsString(price(kSumm));
        dataSet.FieldByName(kVisBuyKolich).SetAsString(quantity(kBuyKolich, false));
        dataSet.FieldByName(kVisSaleKolich).SetAsString(quantity(kSaleKolich, false));
        dataSet.FieldByName(kVisOwnBuyKolich).SetAsString(quantity(kOwnBuyKolich, false));
        dataSet.FieldByName(kVisOwnSaleKolich).SetAsString(quantity(kOwnSaleKolich, false));
    } else if (visualMode == 'Y') {
        dataSet.FieldByName(kVisKolich).SetAsString(quantity(kKolich, true));
        dataSet.FieldByName(kVisSumm).SetAsString(price(kSumm));
        dataSet.FieldByName(kVisSummObr).SetAsString(price(kSummObr));
    } else if (visualMode == 'Z') {
        dataSet.FieldByName(kVisSumm).SetAsString(price(kSumm));
        dataSet.FieldByName(kVisKolich).SetAsString(quantity(kKolich, true));
        const std::string flags = dataSet.FieldByName(kVisFlags).AsString();
        // Empty flags count as a blank. With tip_dop 'a' they become " M"; flags of "+ " are left
        // as they are.
        const char f = flags.empty() ? ' ' : flags[0];
        // Rows marked as own keep their mark.
        if (f != '+')
            dataSet.FieldByName(kVisFlags).SetAsString(std::string(1, f) +
                                                       (dataSet.FieldByName(kTipDop).AsString() == "a" ? "M" : " "));
    }
    if (!editing) dataSet.Post();
}

void TCotirWindow_abstract::SetVisualAll() {
    const std::shared_ptr<bool> alive = alive_;
    TPumpPacer pacer(pump_);
    const std::pair<TClientDataSet*, char> lists[] = {
        {itog.get(), 'I'},     {sale_std.get(), 'Z'},  {buy_std.get(), 'Z'}, {sale_cond.get(), 'Y'},
        {buy_cond.get(), 'Y'}, {sale_addr.get(), 'Z'}, {buy_addr.get(), 'Z'}};
    for (const auto& [ds, visual] : lists) {
        TRowFrame frame(*ds);
        // Posting inside the loop does not reorder the list, because the fields SetVisual writes
        // belong to none of the indexes.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            SetVisual(visual, *ds);
            // Messages that come meanwhile wait in the queue (load state 2).
            if (!pacer.Step(alive)) return;
        }
    }
}

void TCotirWindow_abstract::CheckOwnZav(TClientDataSet& dataSet) {
    if (!StepTorg("CheckOwnZav", torg_code)) return;
    // Here a row counts as own when its brocer field is filled, whereas MarkOwnZav relies on the
    // own-order table.
    const bool withBrocer = !dataSet.FieldByName(kBrocer).AsString().empty();
    const std::string mark =
        withBrocer ? (dataSet.FieldByName(kTipDop).AsString() == "a" ? "+M" : "+ ") : std::string("  ");
    // An unchanged mark returns early, which avoids a needless edit and post.
    if (dataSet.FieldByName(kVisFlags).AsString() == mark) return;
    const bool editing = dataSet.State() == dsEdit || dataSet.State() == dsInsert;
    if (!editing) dataSet.Edit();
    dataSet.FieldByName(kVisFlags).SetAsString(mark);
    if (!editing) dataSet.Post();
}

void TCotirWindow_abstract::ClearItogRow() {
    TClientDataSet& ds = *itog;
    // An unfinished edit is abandoned, so its pending values are not posted together with the
    // zeros.
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Cancel();
    ds.Edit();
    // The row itself stays: price, summ_cup, price text and limit flag are not touched, so a limit
    // mark survives while the quantities and their texts are emptied.
    for (const TFieldName* name : {&kBuyKolich, &kSaleKolich, &kOwnBuyKolich, &kOwnSaleKolich})
        ds.FieldByName(*name).SetAsFloat(0);
    for (const TFieldName* name : {&kVisFlags, &kVisBuyKolich, &kVisSaleKolich, &kVisOwnBuyKolich, &kVisOwnSaleKolich})
        ds.FieldByName(*name).SetAsString("");
    ds.Post();
}
