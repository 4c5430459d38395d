#pragma once
// The change of one row of a stored table, as every trading-message handler makes it, and the
// publishing routines that post and delete rows.
//
// A handler first gets the table's description (TorgTableFor: the trading system's kept
// description, else the store's; a missing table, one without its dataset or one not active
// refuses the change), with every other thing it needs from the store or the trading system,
// and only then takes the table (TTorgTableEdit). So no handler ever asks the store while it
// holds a table's lock, and it holds one table at a time.
//
// Use:
//     const auto t = TorgTableFor(torg, "tor_tab_cotir");   // the description, before any lock
//     if (!t) { log; return; }
//     {
//         TTorgTableEdit edit(t);                          // lock, clones quiet, key index
//         edit.EditOrAppend({{"zav", Variant(zav)}});      // the row of the key, or a new one
//         edit.Set("kolich", Variant(kolich));
//         edit.Post("context");                             // post and publish
//     }                                                     // cancel, clones on, unlock: every path
//     torg_table_changed(servis, t->name);                  // windows learn of the change
//
// User-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_table1.h"

class TApserv_internal_data_item;

// ---- publishing (the export subsystem's hooks) ----

// The publication's part of one row change: made from the row while it is at hand (before the
// post, before the deletion), run only once the local change took and the table's lock is
// released (TPublishAfterUnlock). Empty: nothing to publish.
using TPublishStep = std::function<void()>;
// A reload's comparison: made from the table's rows before the reload empties them, it is
// given the rows at the reload's end and answers the step that publishes only what differs
// (the rows that vanished, the rows that are new or changed). Empty: nothing publishes the table.
using TPublishReload = std::function<TPublishStep(TClientDataSet& ds)>;

// What the export does with a changed row; each hook is empty until the publisher installs it.
struct TPublishHooks {
    // Before a post: the statement of the dataset's current row as it will be posted.
    std::function<TPublishStep(const std::string& table, TClientDataSet& ds)> buildPost;
    // Before a deletion: the statements of the current row (allRows false) or of every visible row.
    std::function<TPublishStep(const std::string& table, TClientDataSet& ds, bool allRows)> buildDelete;
    // Whether rows of the table reach a published copy now: the store's own changes (a server's
    // parts, aged-out rows, reloads) take the per-row path only then.
    std::function<bool(const std::string& table)> listens;
    // Before a reload empties a table in use: its comparison (see TPublishReload).
    std::function<TPublishReload(const std::string& table, TClientDataSet& ds)> buildReload;
};
void set_publish_hooks(TPublishHooks hooks);

// Whether a publisher takes the rows of the table now (the listens hook; none installed: no).
bool PublishListens(const std::string& table);
// The comparison of a reload of a table in use, begun from its rows before they go; empty when
// no publisher listens. The caller holds the table's lock. One whose publisher's hooks were
// replaced before it ends publishes nothing.
TPublishReload PublishReloadBegin(const std::string& table, TClientDataSet& ds);
// Ends a comparison with the rows the reload left: what differs is published once the table's
// lock goes. reload is empty afterwards.
void PublishReloadEnd(TPublishReload& reload, TClientDataSet& ds);

// The publication steps made while a table's lock is held wait in the scope and go to the
// publisher only once it ends, so that no publisher's lock is ever taken under a table's lock.
// Declared before the lock's guard (it ends after the guard releases); nested scopes leave
// theirs to the outermost. Outside any scope a step runs at once. User-interface thread only.
class TPublishAfterUnlock {
public:
    TPublishAfterUnlock();
    ~TPublishAfterUnlock();
    TPublishAfterUnlock(const TPublishAfterUnlock&) = delete;
    TPublishAfterUnlock& operator=(const TPublishAfterUnlock&) = delete;
};

// Posts the dataset's pending edit or insert, retrying up to 32 times; a failure logs
// name + ".PostData error" under "error", a post that took retries name + ".PostData=" and their
// number under "txt". The retries do not pump: the caller holds the table's lock.
bool PostData(TClientDataSet& ds, std::string_view name);
// The context text reaches a hook as a string only when the hook is installed: the handlers
// post for every message, mostly with publishing off.
// Builds the row's statement, posts the table's current row (PostData) and publishes it when
// posted; true when posted.
bool PublishPostTable(Td_table_description& t, std::string_view context);
// The same for a given dataset of the table named.
bool PublishPostData(const std::string& table, TClientDataSet& ds, std::string_view context);
// Builds the deletion's statements, deletes the table's current row or every visible row and
// publishes the deletion once the rows went; answers how many rows went.
int PublishDeleteTable(Td_table_description& t, bool allRows, std::string_view context);
int PublishDeleteData(const std::string& table, TClientDataSet& ds, bool allRows, std::string_view context);
// Cancels a pending edit or insert and merges the change log; true when nothing was pending or
// the cancel took.
bool CancelIfEditing(TClientDataSet& ds);

// ---- one row ----

// The table of a trading system by name, with its dataset and active; none otherwise
// (the trading system's get_table logs a missing table under category, nothing else is logged).
std::shared_ptr<Td_table_description> TorgTableFor(TApserv_internal_data_item& torg, std::string_view name,
                                                   const std::string& category = "error");

// One key field of a row: its name and value, given in the order of the table's key. A field
// named by a TFieldName is found by its number, which the handlers of every order use; a text
// name is found by its text.
struct TTorgKeyField {
    TTorgKeyField() = default;
    TTorgKeyField(const TFieldName& name, Variant v) : named(&name), field(name.Name()), value(std::move(v)) {}
    TTorgKeyField(std::string_view name, Variant v) : field(name), value(std::move(v)) {}
    const TFieldName* named = nullptr;
    std::string_view field;
    Variant value;
};

// The key fields of a row, held in place: a handler makes a key for every message, and no
// table's key has more than kMaxFields fields.
class TTorgKey {
public:
    static constexpr std::size_t kMaxFields = 4;
    // Raises for more than kMaxFields fields.
    TTorgKey(std::initializer_list<TTorgKeyField> fields);
    std::size_t size() const { return size_; }
    const TTorgKeyField& operator[](std::size_t i) const { return fields_[i]; }
    const TTorgKeyField* begin() const { return fields_.data(); }
    const TTorgKeyField* end() const { return fields_.data() + size_; }

private:
    std::array<TTorgKeyField, kMaxFields> fields_;
    std::size_t size_ = 0;
};

// One change of one table. Made: the table's lock taken, its clone control off, its key
// index current. Destroyed (also by an exception): a pending edit or insert cancelled, clone
// control on again, the lock released, and then the publication steps of the edit handed on.
class TTorgTableEdit {
public:
    explicit TTorgTableEdit(std::shared_ptr<Td_table_description> t) NO_THREAD_SAFETY_ANALYSIS;
    ~TTorgTableEdit() NO_THREAD_SAFETY_ANALYSIS;
    TTorgTableEdit(const TTorgTableEdit&) = delete;
    TTorgTableEdit& operator=(const TTorgTableEdit&) = delete;

    Td_table_description& Table() const { return *t_; }
    TClientDataSet& DataSet() const { return *ds_; }

    // Goes to the row of the key. Through the key index when the key's fields lead it
    // (only as many as given take part: one field searches by the first key field), otherwise
    // by Locate on the fields by name.
    bool Locate(const TTorgKey& key);
    // The row of the key edited when found (true), otherwise a row appended with the key
    // fields set (false). A row is appended only where no row has the key.
    bool EditOrAppend(const TTorgKey& key);
    // The same after a Locate of the key that answered found.
    bool EditOrAppend(const TTorgKey& key, bool found);
    // Sets a field of the row being edited; raises for a field the table lacks.
    void Set(std::string_view field, const Variant& value);
    void Set(const TFieldName& field, const Variant& value);
    // The same for a value of a known kind: a field of that kind takes it as it is, without a
    // Variant between; a field of another kind converts it as Set does.
    void SetText(const TFieldName& field, std::string_view value);
    void SetCurrency(const TFieldName& field, Currency value);
    void SetInteger(const TFieldName& field, std::int32_t value);
    void SetBoolean(const TFieldName& field, bool value);
    void SetDateTime(const TFieldName& field, TDateTime value);
    // The same, skipping a field the table lacks; false then.
    bool SetIfPresent(std::string_view field, const Variant& value);
    TField& Field(std::string_view field) { return ds_->FieldByName(field); }
    bool HasField(std::string_view field) { return ds_->FindField(field) != nullptr; }
    // Posts and publishes the row (PublishPostTable); answers the dataset's state before
    // the post (dsEdit or dsInsert).
    TDataSetState Post(std::string_view context);
    // Deletes the current row and publishes the deletion.
    void Delete(std::string_view context);

private:
    TPublishAfterUnlock publishAfter_;  // first: the steps of this edit go after the unlock
    std::shared_ptr<Td_table_description> t_;
    TClientDataSet* ds_;
};

// Raises ("tabl", "sen1", "1", service, table) through the store.
void torg_table_changed(const std::string& service, const std::string& table);
// Raises ("mess", letter, text, service, table) through the store.
void torg_mess_event(const std::string& letter, const std::string& text, const std::string& service,
                     const std::string& table = {});
