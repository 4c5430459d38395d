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

// What the export does with a changed row; each hook is empty until the export installs it.
struct TPublishHooks {
    // After the table's current row was posted.
    std::function<void(Td_table_description& t, const std::string& context)> postTable;
    // After a dataset's current row was posted.
    std::function<void(const std::string& table, TClientDataSet& ds, const std::string& context)> postData;
    // Before the current row (allRows false) or every visible row goes.
    std::function<void(Td_table_description& t, bool allRows, const std::string& context)> deleteTable;
};
void set_publish_hooks(TPublishHooks hooks);

// The context text reaches a hook as a string only when the hook is installed: the handlers
// post for every message, mostly with publishing off.
// Posts the table's current row, then publishes it. Raises what the post raises.
void PublishPostTable(Td_table_description& t, std::string_view context);
// The same for a given dataset of the table named.
void PublishPostData(const std::string& table, TClientDataSet& ds, std::string_view context);
// Deletes the table's current row, or every visible row, publishing the deletion; answers how
// many rows went.
int PublishDeleteTable(Td_table_description& t, bool allRows, std::string_view context);
// Cancels a pending edit or insert; true when nothing was pending.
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
// control on again, the lock released.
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
    std::shared_ptr<Td_table_description> t_;
    TClientDataSet* ds_;
};

// Raises ("tabl", "sen1", "1", service, table) through the store.
void torg_table_changed(const std::string& service, const std::string& table);
// Raises ("mess", letter, text, service, table) through the store.
void torg_mess_event(const std::string& letter, const std::string& text, const std::string& service,
                     const std::string& table = {});
