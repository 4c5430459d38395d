/*
 * Changes rows of stored tables under the table's lock and passes each change to an optional
 * publisher. A publication step is built from the row before it is posted or deleted, and handed
 * on only after the local change succeeded. While a TPublishAfterUnlock scope is open, steps
 * collect in a shared list, and the outermost scope runs them as it ends. TTorgTableEdit holds
 * such a scope together with the lock, so its steps run after the unlock. Hooks, scope depth and
 * list are plain globals without a lock, which ties all of this to one thread.
 */
#include "session/trading/TorgRowChange.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/store/d_server.h"

namespace {

// Installed by the publisher while it lives; user-interface thread.
TPublishHooks gPublish;
// Counts the installations, so that a reload's comparison knows whether its publisher still lives.
std::uint64_t gHooksInstalled = 0;

// The open TPublishAfterUnlock scopes and the steps they hold; user-interface thread.
int gDeferDepth = 0;
// Steps run in the order in which their changes were made.
std::vector<TPublishStep> gDeferred;

// Steps also run from a destructor, where an escaping exception would end the program. Catching
// per step also lets the ones after a failed step still run.
void RunStep(const TPublishStep& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // The local change stands; only its publication is lost.
        WriteLog(1, 1, std::string("Публикация строки не передана: ") + e.what(), "error");
    }
}

// Runs the step now, or once the outermost scope ends.
void Hand(TPublishStep step) {
    // An empty step is what a missing hook gives, and calling it would throw.
    if (!step) return;
    if (gDeferDepth > 0) {
        gDeferred.push_back(std::move(step));
        return;
    }
    RunStep(step);
}

// PostData's retries after a failed post.
constexpr int kPostRetries = 32;

// Null when the table lacks the field; callers decide whether that is an error.
TField* KeyField(TClientDataSet& ds, const TTorgKeyField& k) {
    return k.named ? ds.FindField(*k.named) : ds.FindField(k.field);
}

// The key must match the index's first fields in the same order. With an index on zav, dat the key
// {zav} qualifies, while {dat} or {dat, zav} does not and is searched by name.
bool KeyLeadsIndex(TClientDataSet& ds, const TTorgKey& key) {
    const std::vector<TField*>& index = ds.IndexFields();
    if (ds.IndexName().empty() || key.size() > index.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (KeyField(ds, key[i]) != index[i]) return false;
    return true;
}

}  // namespace

void set_publish_hooks(TPublishHooks hooks) {
    gPublish = std::move(hooks);
    // Counts removals too: a comparison begun at count 3 finds 4 after any new call, even one with
    // empty hooks, and publishes nothing.
    ++gHooksInstalled;
}

TPublishAfterUnlock::TPublishAfterUnlock() { ++gDeferDepth; }

TPublishAfterUnlock::~TPublishAfterUnlock() {
    // An inner scope only lowers the depth and leaves its steps in the list. The depth is already
    // 0 when the steps run below, so one handed over outside a new scope runs at once.
    if (--gDeferDepth > 0) return;
    // A step may change rows itself (under a scope of its own): take the list first.
    std::vector<TPublishStep> steps = std::move(gDeferred);
    // A moved-from vector has no guaranteed contents, and a step may start filling this one again.
    gDeferred.clear();
    for (const TPublishStep& step : steps) RunStep(step);
}

bool PublishListens(const std::string& table) { return gPublish.listens && gPublish.listens(table); }

TPublishReload PublishReloadBegin(const std::string& table, TClientDataSet& ds) {
    if (!gPublish.buildReload || !PublishListens(table)) return {};
    TPublishReload reload = gPublish.buildReload(table, ds);
    if (!reload) return {};
    // A table keeps its comparison until its reload ends, which may be after the publisher that
    // made it went: then it ends with nothing.
    return [installed = gHooksInstalled, reload = std::move(reload)](TClientDataSet& rows) -> TPublishStep {
        return installed == gHooksInstalled ? reload(rows) : TPublishStep{};
    };
}

void PublishReloadEnd(TPublishReload& reload, TClientDataSet& ds) {
    if (!reload) return;
    // Emptied before the comparison runs, so that the caller's reload is spent even if the
    // comparison throws.
    const TPublishReload taken = std::move(reload);
    reload = nullptr;
    Hand(taken(ds));
}

bool PostData(TClientDataSet& ds, std::string_view name) {
    int tries = 0;
    if (!PostWithRetry(&ds, kPostRetries, tries, 0)) {
        WriteLog(1, 1, std::string(name) + ".PostData error", "error");
        return false;
    }
    // A post that succeeds at the first attempt leaves no log line.
    if (tries > 0) WriteLog(1, 1, std::string(name) + ".PostData=" + std::to_string(tries), "txt");
    return true;
}

bool PublishPostTable(Td_table_description& t, std::string_view context) {
    TClientDataSet* ds = t.get_dataset();
    return ds && PublishPostData(t.name, *ds, context);
}

bool PublishPostData(const std::string& table, TClientDataSet& ds, std::string_view context) {
    // Built first because the hook reads the row while its edit is still pending. If the post
    // fails, the step is dropped and nothing is published; if the hook throws, the row is not
    // posted.
    const TPublishStep publish = gPublish.buildPost ? gPublish.buildPost(table, ds) : TPublishStep{};
    if (!PostData(ds, context)) return false;
    Hand(publish);
    return true;
}

int PublishDeleteTable(Td_table_description& t, bool allRows, std::string_view context) {
    TClientDataSet* ds = t.get_dataset();
    return ds ? PublishDeleteData(t.name, *ds, allRows, context) : 0;
}

int PublishDeleteData(const std::string& table, TClientDataSet& ds, bool allRows, std::string_view context) {
    // Leaves before the hook is asked, so an empty table publishes nothing and Delete always has a
    // row.
    if (ds.IsEmpty()) return 0;
    const TPublishStep publish = gPublish.buildDelete ? gPublish.buildDelete(table, ds, allRows) : TPublishStep{};
    int count = 0;
    if (!allRows) {
        ds.Delete();
        count = 1;
    } else {
        // There is no Next here: after a Delete the cursor already stands on a remaining row, and
        // stepping on would skip it. The loop ends when no visible row is left.
        for (ds.First(); !ds.IsEmpty();) {
            ds.Delete();
            ++count;
        }
    }
    // Not reached when a Delete throws, so a deletion that broke off is not published.
    Hand(publish);
    return count;
}

bool CancelIfEditing(TClientDataSet& ds) {
    if (ds.State() != dsEdit && ds.State() != dsInsert) return true;
    return SafeCancel(&ds);
}

std::shared_ptr<Td_table_description> TorgTableFor(TApserv_internal_data_item& torg, std::string_view name,
                                                   const std::string& category) {
    std::shared_ptr<Td_table_description> t = torg.get_table(name, category);
    // TTorgTableEdit uses the dataset without checking it, so a table without one has to be
    // refused here.
    if (!t || !t->has_dataset() || t->state.load() != TTableState::Active) return nullptr;
    return t;
}

TTorgKey::TTorgKey(std::initializer_list<TTorgKeyField> fields) {
    // Checked before the copy, which would otherwise run past the end of the fixed array.
    if (fields.size() > kMaxFields)
        throw std::runtime_error("TTorgKey: в ключе " + std::to_string(fields.size()) + " полей, не больше " +
                                 std::to_string(kMaxFields));
    std::copy(fields.begin(), fields.end(), fields_.begin());
    size_ = fields.size();
}

// t must be non-null and have a dataset, as TorgTableFor ensures.
TTorgTableEdit::TTorgTableEdit(std::shared_ptr<Td_table_description> t) NO_THREAD_SAFETY_ANALYSIS
    : t_(std::move(t)),
      ds_(t_->get_dataset()) {
    t_->tableLock.Enter();
    // The destructor does not run for an object whose constructor threw, so the clone control and
    // the lock are given back here.
    try {
        set_enable_clone_control(*t_, false);
        if (!t_->primaryIndex.empty() && ds_->IndexName() != t_->primaryIndex) ds_->SetIndexName(t_->primaryIndex);
    } catch (...) {
        set_enable_clone_control(*t_, true);
        t_->tableLock.Leave();
        throw;
    }
}

// The pending edit is cancelled while the lock is still held. Members are then destroyed in
// reverse order, so publishAfter_, declared first, goes last and runs the steps after the unlock
// below. Moving that member would break this.
TTorgTableEdit::~TTorgTableEdit() NO_THREAD_SAFETY_ANALYSIS {
    try {
        CancelIfEditing(*ds_);
    } catch (...) {
        // The edit is dropped with the cursor's state; the clones and the lock still go back.
    }
    try {
        // Whatever happens here is swallowed, because the lock must still be released.
        set_enable_clone_control(*t_, true);
    } catch (...) {}
    t_->tableLock.Leave();
}

bool TTorgTableEdit::Locate(const TTorgKey& key) {
    if (KeyLeadsIndex(*ds_, key))
        // The values go straight into the key fields: no list of them is built per message.
        return ds_->FindKey(key.size(), [&](std::size_t k, TField& field) { field.SetValue(key[k].value); });
    std::string fields;
    std::vector<Variant> values;
    // The slower way, for a key the current index does not start with: the names are joined as
    // "zav;dat", with the values in the same order.
    for (const TTorgKeyField& k : key) {
        if (!fields.empty()) fields += ';';
        fields += k.field;
        values.push_back(k.value);
    }
    return ds_->Locate(fields, values);
}

bool TTorgTableEdit::EditOrAppend(const TTorgKey& key) { return EditOrAppend(key, Locate(key)); }

// found must come from a Locate of this same key with the cursor not moved since; otherwise
// another row is edited, or a second row with the key is appended.
bool TTorgTableEdit::EditOrAppend(const TTorgKey& key, bool found) {
    if (found) {
        ds_->Edit();
        return true;
    }
    ds_->Append();
    for (const TTorgKeyField& k : key) {
        TField* f = KeyField(*ds_, k);
        // FieldByName raises for a missing key field, where the null from KeyField would be
        // dereferenced.
        if (!f) f = &ds_->FieldByName(k.field);
        f->SetValue(k.value);
    }
    return false;
}

void TTorgTableEdit::Set(std::string_view field, const Variant& value) { ds_->FieldByName(field).SetValue(value); }

void TTorgTableEdit::Set(const TFieldName& field, const Variant& value) { ds_->FieldByName(field).SetValue(value); }

void TTorgTableEdit::SetText(const TFieldName& field, std::string_view value) {
    ds_->FieldByName(field).SetValueText(value);
}

void TTorgTableEdit::SetCurrency(const TFieldName& field, Currency value) {
    ds_->FieldByName(field).SetValueCurrency(value);
}

void TTorgTableEdit::SetInteger(const TFieldName& field, std::int32_t value) {
    ds_->FieldByName(field).SetValueInteger(value);
}

void TTorgTableEdit::SetBoolean(const TFieldName& field, bool value) { ds_->FieldByName(field).SetValueBoolean(value); }

void TTorgTableEdit::SetDateTime(const TFieldName& field, TDateTime value) {
    ds_->FieldByName(field).SetValueDateTime(value);
}

bool TTorgTableEdit::SetIfPresent(std::string_view field, const Variant& value) {
    TField* f = ds_->FindField(field);
    if (!f) return false;
    f->SetValue(value);
    return true;
}

// The state is read first because a successful post ends the edit or insert. The answer does not
// tell whether the post succeeded: a failure is in the log, and an edit left pending is cancelled
// by the destructor.
TDataSetState TTorgTableEdit::Post(std::string_view context) {
    const TDataSetState before = ds_->State();
    PublishPostTable(*t_, context);
    return before;
}

void TTorgTableEdit::Delete(std::string_view context) { PublishDeleteTable(*t_, false, context); }

// Without a store there is nobody to raise the event, and the call does nothing.
void torg_table_changed(const std::string& service, const std::string& table) {
    if (Ttuz_database_xran* store = tuz_database_xran()) store->send_event("tabl", "sen1", "1", service, table);
}

void torg_mess_event(const std::string& letter, const std::string& text, const std::string& service,
                     const std::string& table) {
    if (Ttuz_database_xran* store = tuz_database_xran()) store->send_event("mess", letter, text, service, table);
}
