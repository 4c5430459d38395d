/*
 * A cursor over a shared DataStore: the rows live in the store, while the current row, order,
 * filter view, key range and edit buffer belong to the cursor. Fields read through Source, which
 * picks the row under evaluation, the key buffer, the edit buffer or the stored row, and they
 * write through TargetCell. Store changes come back through Observer, which updates the view and
 * the cursor and queues notices; Flush delivers these once the cursor stands right. Opening runs
 * OpenOn and then ApplySettings, and navigation first calls CheckBrowseMode, which posts or drops
 * a pending edit.
 */
#include "platform/dataset/ClientDataSet.h"

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/DataStore.h"
#include "platform/dataset/FieldValue.h"
#include "platform/dataset/FilterExpr.h"
#include "platform/dataset/KeyOrder.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

[[noreturn]] void Fail(const char* place, const std::string& what) {
    throw std::runtime_error(std::string("TClientDataSet.") + place + ": " + what);
}

// The values a new dataset starts with in the settings tied.
template <class... Setting>
std::tuple<Setting...> NewSettings(const std::tuple<Setting&...>&) {
    // The argument only supplies the types: a tuple of plain values is built from the tuple of
    // references, each value initialised to its default. CloneCursor assigns it back through the
    // references to reset the settings.
    return {};
}

bool IsBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

// ---- TBookmark ----

std::string TBookmark::ToText() const {
    // Two 32-bit numbers of eight hex digits each and the closing zero fill the 17 bytes. Row 26
    // of generation 3 gives "0000001A00000003".
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08X%08X", row, gen);
    return buf;
}

// Takes only the 16 hex digits that ToText writes, in either case; another length or a foreign
// character gives the default bookmark instead of an error. Digits shift in from the right, so the
// first eight end in the upper half of v, which is the row.
TBookmark TBookmark::FromText(std::string_view text) {
    if (text.size() != 16) return {};
    std::uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return {};
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    TBookmark bm;
    bm.row = static_cast<std::uint32_t>(v >> 32);
    bm.gen = static_cast<std::uint32_t>(v);
    return bm;
}

// ---- the cursor's view of store changes ----

class TClientDataSet::Observer : public StoreObserver {
public:
    // Only forwards the store's calls to the dataset. It holds a reference to it, so it may not
    // stay registered with the store longer than the dataset is open.
    explicit Observer(TClientDataSet& ds) : ds_(ds) {}
    void RowChanging(std::uint32_t row, RowChange kind) override { ds_.OnRowChanging(row, static_cast<int>(kind)); }
    void RowChanged(std::uint32_t row, RowChange kind) override { ds_.OnRowChanged(row, static_cast<int>(kind)); }
    void StoreReset() override { ds_.OnStoreReset(); }
    void SeqRenumbered() override { ds_.OnSeqRenumbered(); }
    void IndexRemoving(const StoreIndex* index) override { ds_.OnIndexRemoving(index); }
    void Deliver() override {
        // During the dataset's own change the notices stay queued: the method that made the change
        // still has to place the cursor and calls Flush itself afterwards.
        if (!ds_.ownChange_) ds_.Flush();
    }

private:
    TClientDataSet& ds_;
};

// ---- TField ----

TField::TField(TClientDataSet& dataSet, int index, const TFieldDef& def)
    : ds_(&dataSet), index_(index), def_(&def), readOnly_(def.readOnly) {}

// Source answers with a cell, with a row, or with neither. A cell is copied as it is, a row is
// read from the column, and with neither the default cell is returned.
Cell TField::Current() const {
    const Cell* cell = nullptr;
    std::uint32_t row = kNoRow;
    ds_->Source(index_, cell, row);
    if (cell) return *cell;
    Cell out;
    if (row != kNoRow) ds_->store_->Col(index_).Read(row, out);
    return out;
}

// Makes the same choice as Current but asks the column only for its null mark, without copying a
// value. With no row to read, the field counts as null.
bool TField::IsNull() const {
    const Cell* cell = nullptr;
    std::uint32_t row = kNoRow;
    ds_->Source(index_, cell, row);
    if (cell) return cell->null;
    return row == kNoRow || ds_->store_->Col(index_).IsNull(row);
}

namespace {

template <class F>
auto Converting(const char* place, const TFieldDef& def, F&& f) -> decltype(f()) {
    // Only a runtime_error is given the getter's name and the field's name; other exceptions pass
    // through as they are.
    try {
        return f();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("TField.") + place + ": поле '" + def.name + "': " + e.what());
    }
}

bool PlainInteger(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}

}  // namespace

// Text comes straight from the buffer or the column, which saves the Cell that Current would fill.
// Every other storage class goes through ToText.
std::string TField::AsString() const {
    if (StorageOf(def_->dataType) == StorageClass::Text) {
        const Cell* cell = nullptr;
        std::uint32_t row = kNoRow;
        ds_->Source(index_, cell, row);
        if (cell) return cell->s;
        if (row == kNoRow) return {};
        return std::string(ds_->store_->Col(index_).Text(row));
    }
    return fieldvalue::ToText(*def_, Current());
}

// A null reads as 0. Plain integer types hold their value in c.i and need no Variant; the other
// types convert and may throw with the field's name in the message.
std::int64_t TField::AsLargeInt() const {
    const Cell c = Current();
    if (c.null) return 0;
    if (PlainInteger(def_->dataType)) return c.i;
    return Converting("AsLargeInt", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToInt64(); });
}

// Unlike AsLargeInt this takes no shortcut for integer fields: the cell holds 64 bits, and the
// narrowing is left to ToInt.
std::int32_t TField::AsInteger() const {
    const Cell c = Current();
    if (c.null) return 0;
    return Converting("AsInteger", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToInt(); });
}

// The shortcut goes by storage class, not by field type, so each field stored as a double gives
// c.d unconverted.
double TField::AsFloat() const {
    const Cell c = Current();
    if (c.null) return 0;
    if (StorageOf(def_->dataType) == StorageClass::Float) return c.d;
    return Converting("AsFloat", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToDouble(); });
}

// ftCurrency and ftBCD cells hold Currency's raw number in c.i, so money fields are read without a
// detour through a double.
Currency TField::AsCurrency() const {
    const Cell c = Current();
    if (c.null) return Currency{};
    if (def_->dataType == ftCurrency || def_->dataType == ftBCD) return Currency::FromRaw(c.i);
    return Converting("AsCurrency", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToCurrency(); });
}

bool TField::AsBoolean() const {
    const Cell c = Current();
    if (c.null) return false;
    if (def_->dataType == ftBoolean) return c.i != 0;
    return Converting("AsBoolean", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToBool(); });
}

TDateTime TField::AsDateTime() const {
    const Cell c = Current();
    if (c.null) return 0;
    return Converting("AsDateTime", *def_, [&] { return fieldvalue::ToVariant(*def_, c).ToDateTime(); });
}

Variant TField::Value() const { return fieldvalue::ToVariant(*def_, Current()); }

std::string TField::DisplayText() const {
    // The program speaks Russian to the trader; AsString keeps the engine's "True"/"False",
    // which files, filters and the wire read back.
    std::string text = def_->dataType != ftBoolean ? AsString()
                       : IsNull()                  ? std::string()
                       : AsBoolean()               ? std::string("Да")
                                                   : std::string("Нет");
    // The handler receives the finished text and may replace it. It takes a non-const field, hence
    // the cast in this const method.
    if (OnGetText) OnGetText(const_cast<TField&>(*this), text, true);
    return text;
}

namespace {

constexpr const char* kSetValue = "TField.SetValue";

}  // namespace

void TField::Store(Cell&& c) { ds_->WriteField(index_, std::move(c), kSetValue); }

// The direct way lets TargetCell check the mode and mark the field, then put writes the value in
// place. The other way runs convert before WriteField touches the buffer, so a value that does not
// convert leaves the field as it was.
template <class Put, class Convert>
void TField::Assign(const char* place, bool direct, Put&& put, Convert&& convert) {
    if (direct) {
        Cell& c = ds_->TargetCell(index_, place);
        c.null = false;
        put(c);
        return;
    }
    ds_->WriteField(index_, convert(place), place);
}

template <class Convert>
void TField::PutText(std::string_view v, const char* place, Convert&& convert) {
    // The length is counted in bytes against the field's size, and memo and blob fields have no
    // limit here. With size 10, ten bytes go straight in, while eleven go to convert, which
    // decides what becomes of them.
    const TFieldType t = def_->dataType;
    const bool fits = t == ftMemo || t == ftBlob || v.size() <= static_cast<std::size_t>(def_->size);
    // The buffer's text keeps its room from record to record.
    Assign(
        place, StorageOf(t) == StorageClass::Text && fits, [&](Cell& c) { c.s.assign(v); }, convert);
}

// Goes direct only where no narrowing is needed. 3,000,000,000 is above INT32_MAX, so for an
// ftInteger field it goes through convert; ftSmallint and ftWord fields go there with every value.
template <class Convert>
void TField::PutInteger(std::int64_t v, const char* place, Convert&& convert) {
    const TFieldType t = def_->dataType;
    const bool direct = t == ftLargeint || ((t == ftInteger || t == ftAutoInc) && v >= INT32_MIN && v <= INT32_MAX);
    Assign(
        place, direct, [&](Cell& c) { c.i = v; }, convert);
}

// Both money types keep Currency's raw number, so it is stored without rounding; other fields
// convert.
template <class Convert>
void TField::PutCurrency(Currency v, const char* place, Convert&& convert) {
    Assign(
        place, def_->dataType == ftCurrency || def_->dataType == ftBCD, [&](Cell& c) { c.i = v.raw; }, convert);
}

template <class Convert>
void TField::PutBoolean(bool v, const char* place, Convert&& convert) {
    Assign(
        place, def_->dataType == ftBoolean, [&](Cell& c) { c.i = v ? 1 : 0; }, convert);
}

// A NaN or an infinity is not a date, so it is kept off the direct way and left to convert.
template <class Convert>
void TField::PutDateTime(TDateTime v, const char* place, Convert&& convert) {
    Assign(
        place, def_->dataType == ftDateTime && std::isfinite(v), [&](Cell& c) { c.d = v; }, convert);
}

// The setters write a value of the field's own kind straight into the buffer; every
// other combination goes through the conversions of FieldValue.

void TField::SetAsString(std::string_view v) {
    PutText(v, "TField.SetAsString", [&](const char* place) { return fieldvalue::FromText(*def_, v, place); });
}

void TField::SetAsLargeInt(std::int64_t v) {
    PutInteger(v, "TField.SetAsInteger", [&](const char* place) { return fieldvalue::FromInt64(*def_, v, place); });
}

// An ftFloat field takes any double as it is; there is no finiteness test here, unlike for dates.
void TField::SetAsFloat(double v) {
    Assign(
        "TField.SetAsFloat", def_->dataType == ftFloat, [&](Cell& c) { c.d = v; },
        [&](const char* place) { return fieldvalue::FromDouble(*def_, v, place); });
}

void TField::SetAsCurrency(Currency v) {
    PutCurrency(v, "TField.SetAsCurrency",
                [&](const char* place) { return fieldvalue::FromCurrency(*def_, v, place); });
}

void TField::SetAsBoolean(bool v) {
    PutBoolean(v, "TField.SetAsBoolean", [&](const char* place) { return fieldvalue::FromBool(*def_, v, place); });
}

void TField::SetAsDateTime(TDateTime v) {
    PutDateTime(v, "TField.SetAsDateTime",
                [&](const char* place) { return fieldvalue::FromDateTime(*def_, v, place); });
}

void TField::SetValue(const Variant& v) {
    // A value of the field's own kind goes straight into the buffer, as the typed setters
    // write theirs (a handler sets a score of fields per message); the others convert.
    const auto convert = [&](const char* place) { return fieldvalue::FromVariant(*def_, v, place); };
    // Each kind goes to the helper whose direct way fits it, and the helper falls back on convert
    // when the field is of another type. Kinds without a case here are converted by FromVariant
    // and written whole by Store.
    switch (v.Kind()) {
        case VarKind::String:
        case VarKind::WideString:
        case VarKind::Bytes: PutText(v.ToString(), kSetValue, convert); return;
        case VarKind::Currency: PutCurrency(v.ToCurrency(), kSetValue, convert); return;
        case VarKind::DateTime: PutDateTime(v.ToDateTime(), kSetValue, convert); return;
        case VarKind::Boolean: PutBoolean(v.ToBool(), kSetValue, convert); return;
        case VarKind::Integer: PutInteger(v.ToInt64(), kSetValue, convert); return;
        default: break;
    }
    Store(convert(kSetValue));
}

// The Variant is made only for a field of another kind, which converts it.

void TField::SetValueText(std::string_view v) {
    PutText(v, kSetValue, [&](const char* place) { return fieldvalue::FromVariant(*def_, Variant(v), place); });
}

void TField::SetValueInteger(std::int32_t v) {
    PutInteger(v, kSetValue, [&](const char* place) { return fieldvalue::FromVariant(*def_, Variant(v), place); });
}

void TField::SetValueCurrency(Currency v) {
    PutCurrency(v, kSetValue, [&](const char* place) { return fieldvalue::FromVariant(*def_, Variant(v), place); });
}

void TField::SetValueBoolean(bool v) {
    PutBoolean(v, kSetValue, [&](const char* place) { return fieldvalue::FromVariant(*def_, Variant(v), place); });
}

void TField::SetValueDateTime(TDateTime v) {
    PutDateTime(v, kSetValue,
                [&](const char* place) { return fieldvalue::FromVariant(*def_, Variant::FromDateTime(v), place); });
}

// Passes through WriteField, so it needs an edit, insert or key mode and marks the field changed
// like any other write.
void TField::Clear() { ds_->WriteField(index_, Cell{}, "TField.Clear"); }

// ---- TClientDataSet: structure and state ----

TClientDataSet::TClientDataSet() = default;

// Both lists are emptied before the first call, so a listener that removes itself while being told
// of the end does not disturb the list being walked. Clones are detached last.
TClientDataSet::~TClientDataSet() {
    // Those that asked hear of the end and let go. The others are not called: they may be
    // gone already, and the closing below tells nobody.
    const std::vector<TDataSetListener*> going = std::move(endListeners_);
    endListeners_.clear();
    listeners_.clear();
    for (TDataSetListener* l : going) l->DataSetDestroying(*this);
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; closing drops the cursor whatever happens.
    }
    DetachClones();
}

// Cuts the links both ways, so that neither side keeps a pointer to a dead dataset. The clones
// stay open: each holds the store by a shared_ptr of its own.
void TClientDataSet::DetachClones() {
    for (TClientDataSet* c : clones_) c->cloneSource_ = nullptr;
    clones_.clear();
    LeaveCloneSource();
}

// Takes this dataset off its source's list. Without that the source's destructor would write
// through a pointer to a dataset that may be gone.
void TClientDataSet::LeaveCloneSource() {
    if (!cloneSource_) return;
    auto& list = cloneSource_->clones_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    cloneSource_ = nullptr;
}

void TClientDataSet::CheckActive(const char* place) const {
    if (!store_) Fail(place, "набор данных закрыт");
}

// Asks for an open dataset first, so a closed one is reported as closed even when it is also
// read-only.
void TClientDataSet::CheckEditable(const char* place) const {
    CheckActive(place);
    if (readOnly_) Fail(place, "набор данных только для чтения");
}

bool TClientDataSet::Active() const { return store_ != nullptr; }

void TClientDataSet::SetActive(bool on) {
    if (on)
        Open();
    else
        Close();
}

TFieldDefs& TClientDataSet::FieldDefs() { return fieldDefs_; }

// While open, the store's list is the true one, since another cursor on the same store may have
// added or deleted an index. The copy is refreshed at each call, unlocked just for that.
TIndexDefs& TClientDataSet::IndexDefs() {
    if (store_) {
        indexDefs_.SetLocked(false);
        indexDefs_.Assign(store_->IndexDefs());
        indexDefs_.SetLocked(true);
    }
    return indexDefs_;
}

// Expects a closed dataset. It sets up definitions, fields and the observer and stands on no
// record; order, filter and view are left to ApplySettings. Each TField keeps a pointer into the
// store's field list, so fields_ must not outlive store_.
void TClientDataSet::OpenOn(std::shared_ptr<DataStore> store) {
    store_ = std::move(store);
    fieldDefs_.SetLocked(false);
    fieldDefs_.Assign(store_->Fields());
    fieldDefs_.SetLocked(true);
    indexDefs_.SetLocked(false);
    indexDefs_.Assign(store_->IndexDefs());
    indexDefs_.SetLocked(true);
    fields_.clear();
    namedFields_.clear();
    // These hold field numbers learned from earlier posts, which mean nothing for a new set of
    // fields.
    editedFields_.clear();
    editedMask_.clear();
    for (int i = 0; i < store_->FieldCount(); ++i)
        fields_.push_back(std::make_unique<TField>(*this, i, store_->Fields()[i]));
    observer_ = std::make_unique<Observer>(*this);
    store_->AddObserver(observer_.get());
    cur_ = kNoRow;
    bof_ = eof_ = true;
    InvalidateCaches();
    state_ = dsBrowse;
}

// The order comes first because the view is sorted by it, and the filter must be compiled before
// the view is chosen by it. If a step throws, the dataset is closed and the error passed on, so
// nobody meets half-applied settings.
void TClientDataSet::ApplySettings(const char* place) {
    try {
        ApplyOrder(place);
        CompileFilter(place);
        RebuildView(false);
    } catch (...) {
        Close();
        throw;
    }
    Reposition();
    // Set after Reposition, which clears it when there is a record: a freshly opened dataset
    // reports its beginning.
    bof_ = true;
    Notify(TDataChange::StateChanged, 0);
    Notify(TDataChange::Reset, 0);
    Flush();
}

// Works on a dataset that was open too: Close leaves fieldDefs_ filled and copies the store's
// indexes back into indexDefs_, so the new, empty store gets the same structure.
void TClientDataSet::CreateDataSet() {
    if (store_) Close();
    if (fieldDefs_.Count() == 0) Fail("CreateDataSet", "не описано ни одного поля");
    auto store = std::make_shared<DataStore>(fieldDefs_.Items());
    for (const TIndexDef& def : indexDefs_.Items()) store->AddIndex(def);
    store->SetLogChanges(logChangesWanted_);
    OpenOn(std::move(store));
    ApplySettings("CreateDataSet");
}

// Does nothing when already open. A closed dataset has let its rows go, so without a file name
// there is nothing to open.
void TClientDataSet::Open() {
    if (store_) return;
    if (fileName_.empty()) Fail("Open", "нет данных: набор не создан и не задан файл");
    LoadFromFile(fileName_);
}

// An edit not yet posted is dropped here, not posted. Callers that want it kept call
// CheckBrowseMode before.
void TClientDataSet::Close() {
    if (!store_) return;
    buffer_.clear();
    keyBuffer_.clear();
    modified_ = false;
    ReleaseOrder();
    view_.reset();
    member_.clear();
    filterExpr_.reset();
    // The store holds a bare pointer to the observer, so it is taken off the store before it is
    // destroyed.
    store_->RemoveObserver(observer_.get());
    observer_.reset();
    fields_.clear();
    namedFields_.clear();
    fieldDefs_.SetLocked(false);
    indexDefs_.SetLocked(false);
    // The indexes and the log switch are brought back into the dataset's own settings, so that a
    // later CreateDataSet or load starts with them.
    indexDefs_.Assign(store_->IndexDefs());
    logChangesWanted_ = store_->LogChanges();
    // Another cursor on the same store keeps it alive; otherwise the rows are freed here. The
    // fields had to go before, as they point into it.
    store_.reset();
    ranged_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    cur_ = kNoRow;
    bof_ = eof_ = true;
    InvalidateCaches();
    LeaveCloneSource();
    // Comes last, so a listener told of the closing finds a dataset that is closed in every
    // respect.
    SetState(dsInactive);
}

// ---- fields ----

TField& TClientDataSet::Fields(int i) {
    if (i < 0 || i >= FieldCount()) Fail("Fields", "нет поля с номером " + std::to_string(i));
    return *fields_[i];
}

namespace {

// The even slot of the pair of field hints a name may sit in (the pair: it and the next one).
std::size_t HintSlot(std::string_view name, std::size_t count) {
    // A polynomial hash over the bytes, with the low bit cleared to land on an even slot. With 64
    // slots a hash of 77 gives 13, then slot 12, paired with 13. The count has to be even, or the
    // second slot of the last pair would lie outside.
    std::size_t h = 0;
    for (const char c : name) h = h * 131 + static_cast<unsigned char>(c);
    return (h % count) & ~std::size_t(1);
}

// A cell as an empty buffer holds it: null, and nothing left of an earlier value.
void ClearCell(Cell& c) {
    c.null = true;
    c.i = 0;
    c.d = 0;
    c.s.clear();
}

}  // namespace

// A hint is only a guess, checked against the field's name before use. A colliding hint, or one
// left from an earlier structure, therefore costs a look-up in the store but cannot give a wrong
// field, and hints need no clearing on opening.
TField* TClientDataSet::FindField(std::string_view name) {
    if (!store_) return nullptr;
    const std::size_t slot = HintSlot(name, fieldHints_.size());
    for (std::size_t k = slot; k < slot + 2; ++k) {
        const std::uint16_t hint = fieldHints_[k];
        if (hint < fields_.size() && fields_[hint]->FieldName() == name) return fields_[hint].get();
    }
    const int f = store_->FieldIndex(name);
    if (f < 0) return nullptr;
    // The newer name takes the first place of the pair, the older one the second.
    fieldHints_[slot + 1] = fieldHints_[slot];
    fieldHints_[slot] = static_cast<std::uint16_t>(f);
    return fields_[f].get();
}

TField& TClientDataSet::FieldByName(std::string_view name) {
    TField* f = FindField(name);
    if (!f) Fail("FieldByName", "поле '" + std::string(name) + "' не найдено");
    return *f;
}

namespace {

std::atomic<std::size_t>& NextFieldNameNumber() {
    // Function-local, so that the counter is ready even when a TFieldName is itself a static
    // object built before this file's statics. The numbers are unique in the process and start at
    // 0.
    static std::atomic<std::size_t> next{0};
    return next;
}

}  // namespace

TFieldName::TFieldName(std::string_view name) : name_(name), number_(NextFieldNameNumber().fetch_add(1)) {}

// The name's number is the index into namedFields_, which grows to the highest number found:
// number 40 makes 41 entries, the unused ones null. The pointers die with fields_, so both have to
// be cleared together, as Close and OpenOn do.
TField* TClientDataSet::FindNamedField(const TFieldName& name) {
    const std::size_t n = name.Number();
    TField* f = FindField(name.Name());
    // A name the dataset lacks is asked by its text again: it is rare, and stays cheap.
    if (!f) return nullptr;
    if (n >= namedFields_.size()) namedFields_.resize(n + 1, nullptr);
    namedFields_[n] = f;
    return f;
}

TField& TClientDataSet::FieldByName(const TFieldName& name) {
    TField* f = FindField(name);
    if (!f) Fail("FieldByName", "поле '" + std::string(name.Name()) + "' не найдено");
    return *f;
}

// Decides where a field's value is read from. A row under evaluation comes first, so that a filter
// callback or a RecordScope sees its row even during an edit; then the key buffer, then the edit
// buffer, then the current row. At most one of cell and row is set.
void TClientDataSet::Source(int field, const Cell*& cell, std::uint32_t& row) const {
    cell = nullptr;
    row = kNoRow;
    if (!store_) return;
    if (evalRow_ != kNoRow) {
        // A scope without a record gives neither cell nor row, so the fields read as empty instead
        // of falling through to the current record.
        row = evalRow_ == kScopeWithoutRecord ? kNoRow : evalRow_;
        return;
    }
    if (state_ == dsSetKey) {
        cell = &keyBuffer_[field];
        return;
    }
    // Fields not held yet are read from the row itself, which lets Edit start without copying the
    // whole row.
    if ((state_ == dsEdit || state_ == dsInsert) && held_[field]) {
        cell = &buffer_[field];
        return;
    }
    row = cur_;
}

// Every write to a buffer passes here. Key mode takes any field, read-only ones too, since a key
// does not change a record. For an edit the field is marked changed before the caller has written
// anything, so the caller must fill the cell it gets.
Cell& TClientDataSet::TargetCell(int field, const char* place) {
    if (!store_) throw std::runtime_error(std::string(place) + ": набор данных закрыт");
    if (state_ == dsSetKey) return keyBuffer_[field];
    if (state_ != dsEdit && state_ != dsInsert)
        throw std::runtime_error(std::string(place) + ": набор данных не в режиме редактирования");
    if (fields_[field]->ReadOnly())
        throw std::runtime_error(std::string(place) + ": поле '" + fields_[field]->FieldName() + "' только для чтения");
    changed_[field] = true;
    modified_ = true;
    Cell& cell = buffer_[field];
    // The first write to this field in the edit. The buffer is reused between records, so a value
    // of an earlier one may still lie in the cell.
    if (!held_[field]) {
        held_[field] = true;
        ClearCell(cell);
    }
    return cell;
}

void TClientDataSet::WriteField(int field, Cell&& value, const char* place) {
    Cell& target = TargetCell(field, place);
    target.null = value.null;
    target.i = value.i;
    target.d = value.d;
    target.s.assign(value.s);
}

// Runs just before another cursor changes the row being edited. The fields not yet held are
// copied, so the editor goes on seeing the values the edit started from. changed_ is left alone: a
// copied value does not count as written.
void TClientDataSet::HoldEditedRow() {
    for (std::size_t f = 0; f < buffer_.size(); ++f)
        if (!held_[f]) {
            store_->Col(static_cast<int>(f)).Read(cur_, buffer_[f]);
            held_[f] = true;
        }
}

// Clears cell by cell instead of building new ones, so the strings keep their capacity for the
// next record.
void TClientDataSet::ResetBuffer(std::vector<Cell>& buffer) {
    buffer.resize(fields_.size());
    for (Cell& c : buffer) ClearCell(c);
}

// ---- order, filter, view ----

const OrderTree& TClientDataSet::BaseTree() const { return index_ ? *index_->tree : store_->Natural(); }

// The tree the cursor walks: the filtered view when there is one, otherwise the whole order. Ranks
// are positions in this tree and must not be carried over to another one.
const OrderTree& TClientDataSet::Tree() const { return view_ ? *view_ : BaseTree(); }

// A tree entry is found by prefix and row together, so the prefix must be the one the current
// order uses: the key's with an index, the insertion number without.
std::uint64_t TClientDataSet::PrefixOf(std::uint32_t row) const {
    return index_ ? index_->order->Prefix(row) : store_->Seq(row);
}

// Clearing the tree pointers is enough, because each cache is used only if its pointer equals the
// tree's address. It must happen whenever a tree is replaced: a new tree may come to lie at the
// old address with the same version.
void TClientDataSet::InvalidateCaches() {
    boundsTree_ = nullptr;
    iterTree_ = nullptr;
    peekTree_ = nullptr;
}

// A temporary index is given back to the store, while a named one stays there. This has to run
// while index_ still points to the old index and store_ is set.
void TClientDataSet::ReleaseOrder() {
    if (index_ && index_->temporary && store_) store_->ReleaseIndex(index_);
    UseIndex(nullptr);
}

// Keeps indexFields_ in step with index_. The list holds pointers to this dataset's own fields, in
// the order of the key, so it is rebuilt for each index.
void TClientDataSet::UseIndex(StoreIndex* next) {
    index_ = next;
    indexFields_.clear();
    if (next)
        for (const KeyField& k : next->order->Fields()) indexFields_.push_back(fields_[k.field].get());
}

// Turns the saved settings into an index, the cursor's own first, then the field list, then the
// name; with none of them the insertion order holds. The new index is found before the old one is
// released, so a failure leaves the present order in place.
void TClientDataSet::ApplyOrder(const char* place) {
    StoreIndex* next = nullptr;
    if (!cursorIndex_.name.empty()) {
        next = &store_->AcquireTemporaryIndex(cursorIndex_);
    } else if (!indexFieldNames_.empty()) {
        next = &store_->AcquireFieldsIndex(indexFieldNames_);
    } else if (!indexName_.empty()) {
        next = store_->FindIndex(indexName_);
        if (!next) Fail(place, "индекс '" + indexName_ + "' не найден");
    }
    ReleaseOrder();
    UseIndex(next);
    InvalidateCaches();
}

// Takes the store as a parameter so that LoadFrom can try the filter on new data while the old
// data is still open. Partial comparison is on unless foNoPartialCompare is set.
std::unique_ptr<FilterExpr> TClientDataSet::FilterFor(const DataStore& store) const {
    return FilterExpr::Compile(filterText_, store, (filterOptions_ & foCaseInsensitive) != 0,
                               (filterOptions_ & foNoPartialCompare) == 0);
}

// A blank text means no text filter. The old expression goes first, so after an error none is in
// force until a caller compiles another.
void TClientDataSet::CompileFilter(const char* place) {
    filterExpr_.reset();
    if (IsBlank(filterText_)) return;
    try {
        filterExpr_ = FilterFor(*store_);
    } catch (const std::runtime_error& e) {
        Fail(place, "ошибка в фильтре '" + filterText_ + "': " + e.what());
    }
}

namespace {

void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t row) {
    // Sixty-four rows a word: row 70 is bit 6 of word 1. The set grows only when a row beyond its
    // end is added.
    const std::size_t w = row >> 6;
    if (w >= bits.size()) bits.resize(w + 1, 0);
    bits[w] |= std::uint64_t(1) << (row & 63);
}

void ClearBit(std::vector<std::uint64_t>& bits, std::uint32_t row) {
    const std::size_t w = row >> 6;
    // A row beyond the end already counts as absent, so nothing has to grow here.
    if (w < bits.size()) bits[w] &= ~(std::uint64_t(1) << (row & 63));
}

bool HasBit(const std::vector<std::uint64_t>& bits, std::uint32_t row) {
    const std::size_t w = row >> 6;
    return w < bits.size() && ((bits[w] >> (row & 63)) & 1);
}

}  // namespace

// Without a view every row belongs; member_ is then empty and must not be asked.
bool TClientDataSet::IsMember(std::uint32_t row) const { return !view_ || HasBit(member_, row); }

void TClientDataSet::SetMember(std::uint32_t row, bool on) {
    if (on)
        SetBit(member_, row);
    else
        ClearBit(member_, row);
}

// The text filter is tried first, so the callback runs only for rows that pass it, here as in
// RebuildView.
bool TClientDataSet::Accept(std::uint32_t row, bool swallowCallbackErrors) {
    if (filterExpr_ && !filterExpr_->Matches(row)) return false;
    return CallbackAccepts(row, swallowCallbackErrors);
}

// evalRow_ points the fields at the row tested while the cursor stays where it is. The earlier
// value is put back on every way out, so this may run inside a RecordScope or another evaluation.
// Without a callback every row is accepted.
bool TClientDataSet::CallbackAccepts(std::uint32_t row, bool swallowCallbackErrors) {
    if (!onFilterRecord_) return true;
    const std::uint32_t saved = evalRow_;
    evalRow_ = row;
    bool ok = false;
    try {
        ok = onFilterRecord_(*this);
    } catch (...) {
        evalRow_ = saved;
        if (!swallowCallbackErrors) throw;
        return false;  // a callback that fails while other cursors change rows refuses the row
    }
    evalRow_ = saved;
    return ok;
}

// Without a text filter every row of the cursor's order is in the view.
void TClientDataSet::SelectInOrder(std::vector<TreeEntry>& entries, std::vector<std::uint64_t>& bits) const {
    // Every row of the order is taken: room for all at once spares the copies of growing.
    entries.reserve(BaseTree().Size());
    // One bit a slot, rounded up to whole words: 65 slots need two.
    bits.reserve((store_->SlotCount() + 63) / 64);
    for (OrderTree::Iter it = BaseTree().IterAt(0); it.Valid(); OrderTree::Next(it)) {
        entries.push_back(OrderTree::Get(it));
        SetBit(bits, entries.back().row);
    }
}

// The text filter runs over the slots, where the columns lie in row order: walking an
// index instead would read the columns at random and wait on memory for most rows. In
// insertion order rows mostly sit in their slots in that order, so the rows found are the
// view as they come, or the few of them are sorted; otherwise the cursor's order is walked
// for the rows found.
void TClientDataSet::SelectInSlots(std::vector<TreeEntry>& entries, std::vector<std::uint64_t>& bits) const {
    // Select fills picks with indices into rows, not with row numbers: with rows {10, 12, 13} and
    // picks {0, 2}, rows 10 and 13 pass. The bits are collected in any order, the entries only
    // when the cursor follows the insertion order.
    constexpr std::size_t kBlock = FilterExpr::kBlock;
    std::vector<std::uint32_t> rows(kBlock), picks(kBlock);
    const std::uint32_t slotTotal = store_->SlotCount();
    bool ordered = !index_;
    std::size_t found = 0;
    bits.reserve((slotTotal + 63) / 64);
    for (std::uint32_t next = 0; next < slotTotal;) {
        std::size_t count = 0;
        // Only live slots enter a block, so one block may span more slots than it holds; next
        // carries on where the last block stopped.
        for (; count < kBlock && next < slotTotal; ++next)
            if (store_->IsLive(next)) rows[count++] = next;
        const std::size_t kept = filterExpr_->Select(rows.data(), count, picks.data());
        found += kept;
        for (std::size_t k = 0; k < kept; ++k) {
            const std::uint32_t row = rows[picks[k]];
            SetBit(bits, row);
            if (index_) continue;
            const TreeEntry e{store_->Seq(row), row};
            // Stays true only while each row found has a higher insertion number than the one
            // before. A single row out of place makes it false for good.
            ordered = ordered && (entries.empty() || entries.back().prefix < e.prefix);
            entries.push_back(e);
        }
    }
    if (ordered) return;
    // With 16,000 rows, up to 1,000 found are sorted here. Above that, or with an index, the
    // entries are collected anew by walking the cursor's order and keeping the rows whose bit is
    // set.
    if (!index_ && entries.size() <= store_->RowCount() / 16) {
        std::sort(entries.begin(), entries.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.prefix < b.prefix; });
        return;
    }
    entries.clear();
    // Room for the rows found at once spares the copies of growing.
    entries.reserve(found);
    for (OrderTree::Iter it = BaseTree().IterAt(0); it.Valid(); OrderTree::Next(it)) {
        const TreeEntry e = OrderTree::Get(it);
        if (HasBit(bits, e.row)) entries.push_back(e);
    }
}

// Builds the view anew, or drops it when filtering is off or there is nothing to filter by. The
// new tree and bits replace the old only at the end, so a callback that throws leaves the old view
// standing. With swallowCallbackErrors such a row is merely refused.
void TClientDataSet::RebuildView(bool swallowCallbackErrors) {
    InvalidateCaches();
    if (!store_ || !filtered_ || (!filterExpr_ && !onFilterRecord_)) {
        view_.reset();
        member_.clear();
        return;
    }
    const RowOrder* order = index_ ? static_cast<const RowOrder*>(index_->order.get()) : &store_->NaturalOrder();
    std::vector<TreeEntry> entries;
    std::vector<std::uint64_t> bits;
    if (filterExpr_)
        SelectInSlots(entries, bits);
    else
        SelectInOrder(entries, bits);
    // The callback sees the rows the text filter kept, in the cursor's order.
    if (onFilterRecord_) {
        // Accepted entries move down over refused ones, and a refused row loses its bit, so that
        // tree and bits name the same rows. The two must agree, since IsMember looks only at the
        // bits.
        std::size_t kept = 0;
        for (const TreeEntry& e : entries) {
            if (CallbackAccepts(e.row, swallowCallbackErrors))
                entries[kept++] = e;
            else
                ClearBit(bits, e.row);
        }
        entries.resize(kept);
    }
    auto fresh = std::make_unique<OrderTree>(order);
    fresh->Build(entries);
    view_ = std::move(fresh);
    member_ = std::move(bits);
}

// Gives the visible ranks as lo up to but not including hi: the whole tree without a range,
// otherwise from the first row not below the start key to the last not above the end key. The
// search is repeated only when the tree or its version has changed.
void TClientDataSet::Bounds(std::uint32_t& lo, std::uint32_t& hi) const {
    const OrderTree& t = Tree();
    if (!ranged_ || !index_) {
        lo = 0;
        hi = t.Size();
        return;
    }
    if (boundsTree_ != &t || boundsVersion_ != t.Version()) {
        const CellProbe start(*index_->order, rangeStart_, rangeStart_.size(), false, false);
        const CellProbe end(*index_->order, rangeEnd_, rangeEnd_.size(), false, false);
        boundsLo_ = t.LowerBound(start);
        // Keeps an upside-down range empty instead of negative. If the start key lies at rank 8
        // and the end key at rank 5, hi becomes 8 and the count 0.
        boundsHi_ = std::max(boundsLo_, t.UpperBound(end));
        boundsTree_ = &t;
        boundsVersion_ = t.Version();
    }
    lo = boundsLo_;
    hi = boundsHi_;
}

// A row is visible when it is live, passes the filter and lies in the range. kNoRow and a deleted
// row give false, so callers need not test for them. The rank, if asked for, is the position in
// the whole tree, not within the range.
bool TClientDataSet::Visible(std::uint32_t row, std::uint32_t* rank) const {
    if (!store_ || row == kNoRow || !store_->IsLive(row) || !IsMember(row)) return false;
    // With no rank wanted and no range set, membership settles the question and the tree search is
    // saved.
    if (!rank && !ranged_) return true;
    std::uint32_t r = 0;
    if (!Tree().Find({PrefixOf(row), row}, r)) return false;
    if (ranged_) {
        std::uint32_t lo, hi;
        Bounds(lo, hi);
        if (r < lo || r >= hi) return false;
    }
    if (rank) *rank = r;
    return true;
}

// Reading RecNo or stepping in a loop would search the tree each time, so the rank is kept with
// its iterator until the tree, its version or the row changes. A row that is not visible gives 0.
std::uint32_t TClientDataSet::CurrentRank() const {
    const OrderTree& t = Tree();
    if (iterTree_ == &t && iterVersion_ == t.Version() && iterRow_ == cur_) return iterRank_;
    std::uint32_t r = 0;
    if (!Visible(cur_, &r)) return 0;
    RememberIter(r, t.IterAt(r));
    return r;
}

// The position is filed under cur_, so cur_ must already be the row the iterator points to; MoveTo
// sets it first.
void TClientDataSet::RememberIter(std::uint32_t rank, OrderTree::Iter it) const {
    const OrderTree& t = Tree();
    iterTree_ = &t;
    iterVersion_ = t.Version();
    iterRow_ = cur_;
    iterRank_ = rank;
    iter_ = it;
}

void TClientDataSet::MoveTo(std::uint32_t rank, OrderTree::Iter it) {
    cur_ = OrderTree::Get(it).row;
    RememberIter(rank, it);
}

// A step to the neighbouring rank moves the remembered iterator by one; a longer jump descends the
// tree with IterAt. The caller has to make sure that the rank lies within the bounds, as nothing
// here checks it.
void TClientDataSet::MoveToRank(std::uint32_t rank) {
    const OrderTree& t = Tree();
    OrderTree::Iter it;
    const bool cached = iterTree_ == &t && iterVersion_ == t.Version() && iterRow_ == cur_ && iter_.Valid();
    if (cached && rank == iterRank_ + 1) {
        it = iter_;
        OrderTree::Next(it);
    } else if (cached && iterRank_ > 0 && rank == iterRank_ - 1) {
        it = iter_;
        OrderTree::Prev(it);
    } else {
        it = t.IterAt(rank);
    }
    MoveTo(rank, it);
}

// Keeps the current record if it is still visible, otherwise goes to the first one in the bounds,
// and with none stands on no record with both end flags set. To be called after any change of
// order, view or range; it sends no notice.
void TClientDataSet::Reposition() {
    if (cur_ != kNoRow && Visible(cur_, nullptr)) {
        bof_ = eof_ = false;
        return;
    }
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo < hi) {
        MoveToRank(lo);
        bof_ = eof_ = false;
    } else {
        cur_ = kNoRow;
        bof_ = eof_ = true;
    }
}

// ---- notifications ----

void TClientDataSet::Notify(TDataChange change, int recNo, TBookmark row) {
    // While controls are disabled a notice is only summed up by Pause. Without listeners nothing
    // is queued, so the queue cannot grow unread.
    if (disableCount_ > 0) {
        Pause(change, recNo, row);
        return;
    }
    if (listeners_.empty()) return;
    queue_.push_back({change, recNo, row});
}

// Sums up what happens during a pause. Single rows are remembered up to kPausedRowsKept, then
// replaced by one flag for many rows, and a change of the row set outweighs both, because the
// Reset it leads to makes the listener read everything again.
void TClientDataSet::Pause(TDataChange change, int recNo, TBookmark row) {
    switch (change) {
        case TDataChange::RowChanged:
            paused_ |= kPausedValues;
            if (paused_ & (kPausedRowSet | kPausedManyRows)) return;
            if (pausedRows_.size() < kPausedRowsKept) {
                pausedRows_.push_back({change, recNo, row});
                return;
            }
            paused_ |= kPausedManyRows;
            pausedRows_.clear();
            return;
        case TDataChange::StateChanged:
            // Closing takes the rows along.
            paused_ |= state_ == dsInactive ? kPausedRowSet : kPausedState;
            return;
        case TDataChange::Scrolled: paused_ |= kPausedScrolled; return;
        case TDataChange::RowInserted:
        case TDataChange::RowDeleted:
        case TDataChange::Reset:
            paused_ |= kPausedRowSet;
            pausedRows_.clear();
            return;
    }
}

// Positions cost tree searches, so the row handlers work them out only when a notice can use them.
// After a pause has noted a change of the row set, a single Reset will follow and positions no
// longer matter.
bool TClientDataSet::Tracking() const {
    return !listeners_.empty() && (disableCount_ == 0 || !(paused_ & kPausedRowSet));
}

// The queue is taken over before delivery, so a listener that changes the dataset starts a new
// queue of its own. The listeners are walked in a copy, and each is looked up in the live list
// before its call: one removed meanwhile is skipped, one added waits for the next Flush.
void TClientDataSet::Flush() {
    if (queue_.empty()) return;
    std::vector<Notice> notices = std::move(queue_);
    queue_.clear();
    const std::vector<TDataSetListener*> targets = listeners_;
    for (const Notice& n : notices)
        for (TDataSetListener* l : targets)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
                l->DataSetNotice(*this, n.change, n.recNo, n.row);
}

// Sets the state before telling of it, so a listener that asks sees the new one. Within an own
// change the notice waits for the Flush of the method that made it.
void TClientDataSet::SetState(TDataSetState s) {
    if (state_ == s) return;
    state_ = s;
    Notify(TDataChange::StateChanged, 0);
    if (!ownChange_) Flush();
}

// Delivers whatever is queued as well, so a method that ends in Scrolled needs no Flush of its
// own. AfterScroll runs after the listeners.
void TClientDataSet::Scrolled() {
    Notify(TDataChange::Scrolled, 0);
    Flush();
    if (AfterScroll) AfterScroll(*this);
}

void TClientDataSet::DisableControls() { ++disableCount_; }

// Calls nest, and only the one that brings the count to 0 sends something; a call without a
// matching DisableControls does nothing.
void TClientDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0 || paused_ == 0) return;
    // Taken and cleared before anything is sent, so a pause started from within a listener begins
    // with an empty summary.
    const std::uint8_t paused = std::exchange(paused_, 0);
    queue_.clear();
    if (paused & kPausedRowSet) {
        Notify(TDataChange::Reset, 0);
    } else {
        // The rows stand where they stood: positions told during the pause still hold.
        if (paused & kPausedManyRows) Notify(TDataChange::RowChanged, 0);
        for (const Notice& n : pausedRows_) Notify(n.change, n.recNo, n.row);
        if (paused & kPausedState) Notify(TDataChange::StateChanged, 0);
        if (paused & kPausedScrolled) Notify(TDataChange::Scrolled, 0);
    }
    pausedRows_.clear();
    Flush();
}

// Null and a listener already on the list are ignored, so each is called once per notice however
// often it was added.
void TClientDataSet::AddListener(TDataSetListener* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

// Takes the listener off both lists. It may be called during delivery, as Flush looks each
// listener up before calling it.
void TClientDataSet::RemoveListener(TDataSetListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    endListeners_.erase(std::remove(endListeners_.begin(), endListeners_.end(), listener), endListeners_.end());
}

void TClientDataSet::AddEndListener(TDataSetListener* listener) {
    if (listener && std::find(endListeners_.begin(), endListeners_.end(), listener) == endListeners_.end())
        endListeners_.push_back(listener);
}

// Runs before the store changes the row, while the trees still hold it at its old place. Old
// position, generation and the neighbour to move to are noted for OnRowChanged, which could no
// longer find them out.
void TClientDataSet::OnRowChanging(std::uint32_t row, int kind) {
    (void)kind;
    // Another cursor is about to change the row being edited here, so the values not yet held are
    // saved before they are overwritten.
    if (state_ == dsEdit && row == cur_ && !ownChange_) HoldEditedRow();
    changeOldPos_ = 0;
    changeGen_ = store_->Gen(row);
    changeMoveTo_ = kNoRow;
    changeHitsCurrent_ = false;
    const bool tracking = Tracking();
    if (row == cur_ || tracking) {
        std::uint32_t r = 0;
        if (Visible(row, &r)) {
            std::uint32_t lo, hi;
            Bounds(lo, hi);
            // Positions in notices count from 1 within the range: with lo 100, rank 104 is
            // position 5. A 0 means the row was not visible.
            changeOldPos_ = static_cast<int>(r - lo + 1);
            if (row == cur_) {
                changeHitsCurrent_ = true;
                // If the current row goes away, the cursor takes the next one, or the one before
                // it at the end of the range. A lone row leaves kNoRow.
                if (r + 1 < hi)
                    changeMoveTo_ = Tree().At(r + 1).row;
                else if (r > lo)
                    changeMoveTo_ = Tree().At(r - 1).row;
            }
        }
    }
    // The entry has to leave the view under its old prefix; after the change PrefixOf would give
    // the new one and the entry would not be found.
    if (view_ && IsMember(row)) {
        view_->Erase({PrefixOf(row), row});
        SetMember(row, false);
    }
}

// Second half of a change: the row enters the view again if it passes the filter, the cursor moves
// off a row that disappeared, and the notices are queued. Callback errors are swallowed here,
// because they would break into a change that another cursor may have started.
void TClientDataSet::OnRowChanged(std::uint32_t row, int kind) {
    const auto change = static_cast<RowChange>(kind);
    if (change != RowChange::Delete && view_ && Accept(row, true)) {
        view_->Insert({PrefixOf(row), row});
        SetMember(row, true);
    }
    if (change == RowChange::Insert) changeOldPos_ = 0;
    const bool tracking = Tracking();
    std::uint32_t r = 0;
    bool visible = false;
    int newPos = 0;
    // The new position is needed for notices, for the current row, and for a cursor without a
    // record, which takes up the first one that appears.
    if (change != RowChange::Delete && (tracking || changeHitsCurrent_ || cur_ == kNoRow)) {
        visible = Visible(row, &r);
        if (visible) {
            std::uint32_t lo, hi;
            Bounds(lo, hi);
            newPos = static_cast<int>(r - lo + 1);
        }
    }
    if (changeHitsCurrent_ && row == cur_ && (change == RowChange::Delete || !visible)) {
        // The record being edited is gone: the edit cannot be posted any more.
        if (change == RowChange::Delete) DropEdit();
        // The neighbour noted before is checked again, as the change may have affected it too. If
        // it is not visible either, Reposition falls back to the first record.
        cur_ = changeMoveTo_ != kNoRow && Visible(changeMoveTo_, nullptr) ? changeMoveTo_ : kNoRow;
        Reposition();
    } else if (cur_ == kNoRow && visible) {
        Reposition();
    }
    // A deleted row's slot may have a new generation already.
    const TBookmark bm{row, change == RowChange::Delete ? changeGen_ : store_->Gen(row)};
    switch (change) {
        case RowChange::Insert:
            if (visible) Notify(TDataChange::RowInserted, newPos, bm);
            break;
        case RowChange::Update:
            // An update that keeps its place is a plain RowChanged. One that moves, say from 4 to
            // 9, is told as deleted at 4 and then inserted at 9, with 9 counted in the final
            // order. A row entering or leaving the filter gives only one of the two.
            if (changeOldPos_ > 0 && visible && changeOldPos_ == newPos) {
                Notify(TDataChange::RowChanged, newPos, bm);
            } else {
                if (changeOldPos_ > 0) Notify(TDataChange::RowDeleted, changeOldPos_, bm);
                if (visible) Notify(TDataChange::RowInserted, newPos, bm);
            }
            break;
        case RowChange::Delete:
            if (changeOldPos_ > 0) Notify(TDataChange::RowDeleted, changeOldPos_, bm);
            break;
    }
    changeHitsCurrent_ = false;
}

// Sets the state directly, not through SetState, which could call listeners in the middle of a
// store change; the notice goes into the queue instead.
void TClientDataSet::DropEdit() {
    if (state_ != dsEdit) return;
    buffer_.clear();
    modified_ = false;
    state_ = dsBrowse;
    Notify(TDataChange::StateChanged, 0);
}

// The store's rows were replaced as a whole, so row numbers kept from before mean nothing: the
// view is rebuilt and the cursor goes to the first record.
void TClientDataSet::OnStoreReset() {
    DropEdit();
    RebuildView(true);
    cur_ = kNoRow;
    Reposition();
    bof_ = true;
    Notify(TDataChange::Reset, 0);
}

void TClientDataSet::OnSeqRenumbered() {
    // The view's entries carry copies of the insertion numbers as prefixes, which have to follow
    // the renumbering. With an index the prefixes come from the key and stay right.
    if (view_ && !index_) view_->RefreshPrefixes([this](std::uint32_t row) { return store_->Seq(row); });
}

// The settings are cleared along with the index, so that a later opening does not ask for an index
// that no longer exists. index_ is null by the time SwitchOrder runs, so it releases nothing.
void TClientDataSet::OnIndexRemoving(const StoreIndex* index) {
    if (index_ != index) return;
    UseIndex(nullptr);  // the store drops it itself: not released here
    indexName_.clear();
    indexFieldNames_.clear();
    SwitchOrder(nullptr);
}

// ---- navigation ----

int TClientDataSet::RecordCount() const {
    if (!store_) return 0;
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    return static_cast<int>(hi - lo);
}

// Counts from 1 within the range. A record being inserted has no place yet and gives 0, as does a
// dataset without a current record.
int TClientDataSet::RecNo() const {
    if (!store_ || cur_ == kNoRow || state_ == dsInsert) return 0;
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    return static_cast<int>(CurrentRank() - lo + 1);
}

void TClientDataSet::First() { MoveToEnd("First", false); }

void TClientDataSet::Last() { MoveToEnd("Last", true); }

// CheckBrowseMode may post an edit and so move, add or hide a row, which is why the bounds are
// taken after it. An empty set leaves no record and sets both flags.
void TClientDataSet::MoveToEnd(const char* place, bool last) {
    CheckActive(place);
    CheckBrowseMode();
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo < hi)
        MoveToRank(last ? hi - 1 : lo);
    else
        cur_ = kNoRow;
    bof_ = !last || lo >= hi;
    eof_ = last || lo >= hi;
    Scrolled();
}

// Returns how far the cursor really went. With 10 records, standing on rank 8, a distance of 5
// aims at 13: eof_ is set, the target becomes 9 and the result is 1. Another step then returns 0
// with eof_ still set, which is what ends a loop over the records.
int TClientDataSet::MoveBy(int distance) {
    CheckActive("MoveBy");
    CheckBrowseMode();
    if (cur_ == kNoRow) {
        bof_ = eof_ = true;
        return 0;
    }
    if (distance == 0) return 0;
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    const std::int64_t from = CurrentRank();
    // Added in 64 bits, so that a distance near the limits of int cannot overflow.
    std::int64_t target = from + distance;
    if (distance > 0) {
        bof_ = false;
        eof_ = target >= static_cast<std::int64_t>(hi);
        if (eof_) target = static_cast<std::int64_t>(hi) - 1;
    } else {
        eof_ = false;
        bof_ = target < static_cast<std::int64_t>(lo);
        if (bof_) target = lo;
    }
    const int moved = static_cast<int>(target - from);
    if (moved != 0) {
        MoveToRank(static_cast<std::uint32_t>(target));
        Scrolled();
    }
    return moved;
}

void TClientDataSet::Next() { MoveBy(1); }

void TClientDataSet::Prior() { MoveBy(-1); }

// Out-of-range numbers are clamped: 0 goes to the first record, 50 of 10 to the tenth. An empty
// set is left as it is, without a notice.
void TClientDataSet::SetRecNo(int recNo) {
    CheckActive("SetRecNo");
    CheckBrowseMode();
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo >= hi) return;
    const std::int64_t n = std::clamp<std::int64_t>(recNo, 1, hi - lo);
    MoveToRank(lo + static_cast<std::uint32_t>(n) - 1);
    bof_ = eof_ = false;
    Scrolled();
}

// ---- editing ----

template <class F>
void TClientDataSet::OwnChange(F&& change) {
    // While the flag is set, Deliver and SetState hold notices back, so listeners do not see the
    // cursor before the calling method has placed it. On success the caller has to call Flush; on
    // an exception it is done here, since the caller will not get to it.
    ownChange_ = true;
    try {
        change();
    } catch (...) {
        ownChange_ = false;
        Flush();
        throw;
    }
    ownChange_ = false;
}

void TClientDataSet::Append() { StartInsert("Append", false); }

void TClientDataSet::Insert() { StartInsert("Insert", true); }

namespace {

// A field takes the stored value of a field of the same type and size as it is: the value
// its setter would write from the other field's getter.
bool CopiesStoredValue(TFieldType to, int toSize, TFieldType from, int fromSize) {
    return to == from && toSize == fromSize;
}

}  // namespace

// Fills the record being edited or inserted; in browse mode the first write throws. The map gives,
// for each field here, the source's field number, and a negative one leaves the field untouched.
// With no map, fields pair up by position.
void TClientDataSet::CopyRecordFrom(const TClientDataSet& source, const std::vector<int>* map) {
    const int count = FieldCount();
    if (map && static_cast<int>(map->size()) != count)
        Fail("CopyRecordFrom", "в карте полей " + std::to_string(map->size()) + " позиций, в таблице " +
                                   std::to_string(count) + " полей");
    for (int i = 0; i < count; ++i) {
        const int from = map ? (*map)[i] : i;
        if (from < 0) continue;
        if (from >= source.FieldCount())
            Fail("CopyRecordFrom", "в источнике нет поля с номером " + std::to_string(from));
        const TField& value = *source.fields_[from];
        if (!CopiesStoredValue(fields_[i]->DataType(), fields_[i]->Size(), value.DataType(), value.Size())) {
            fields_[i]->SetValue(value.Value());
            continue;
        }
        Cell& target = TargetCell(i, "TClientDataSet.CopyRecordFrom");
        const Cell* cell = nullptr;
        std::uint32_t row = kNoRow;
        // Asked through Source, so a source that is itself in an edit, or inside a RecordScope,
        // gives the values its fields show at the moment.
        source.Source(from, cell, row);
        if (cell)
            target = *cell;
        else if (row != kNoRow)
            source.store_->Col(from).Read(row, target);
        else
            ClearCell(target);
    }
}

// Adds the records in one call to the store, past the edit buffer and the post handlers.
// Bookmarks, map and field numbers are checked before that call, so a mistake in them adds
// nothing. A maker, where given, changes the source's value before it is converted to the target's
// type.
void TClientDataSet::AppendRecordsFrom(const TClientDataSet& source, const std::vector<TBookmark>& records,
                                       const std::vector<int>* map, const std::vector<TValueMaker>* makers) {
    static constexpr const char* kPlace = "AppendRecordsFrom";
    CheckEditable(kPlace);
    source.CheckActive(kPlace);
    const int count = FieldCount();
    if (map && static_cast<int>(map->size()) != count)
        Fail(kPlace, "в карте полей " + std::to_string(map->size()) + " позиций, в таблице " + std::to_string(count) +
                         " полей");
    if (makers && static_cast<int>(makers->size()) != count)
        Fail(kPlace, "в списке значений " + std::to_string(makers->size()) + " позиций, в таблице " +
                         std::to_string(count) + " полей");
    // Done before the bookmarks are checked, because posting a pending edit may change the rows
    // they point to.
    CheckBrowseMode();
    std::vector<std::uint32_t> rows;
    rows.reserve(records.size());
    for (const TBookmark& bm : records) {
        if (bm.IsNull() || !source.store_->IsLive(bm.row) || source.store_->Gen(bm.row) != bm.gen)
            Fail(kPlace, "запись источника не найдена");
        rows.push_back(bm.row);
    }
    // Fields of one type and size take the stored values as they are, as CopyRecordFrom
    // takes them; any other pair converts each value as SetValue does.
    std::vector<DataStore::FieldCopy> copies(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DataStore::FieldCopy& copy = copies[static_cast<std::size_t>(i)];
        copy.from = map ? (*map)[static_cast<std::size_t>(i)] : i;
        if (copy.from < 0) continue;
        if (copy.from >= source.FieldCount())
            Fail(kPlace, "в источнике нет поля с номером " + std::to_string(copy.from));
        const TFieldDef& to = store_->Fields()[static_cast<std::size_t>(i)];
        const TFieldDef& from = source.store_->Fields()[static_cast<std::size_t>(copy.from)];
        const TValueMaker* maker = makers && (*makers)[static_cast<std::size_t>(i)] ? &(*makers)[i] : nullptr;
        if (!maker && CopiesStoredValue(to.dataType, to.size, from.dataType, from.size)) continue;
        // The field definitions are captured by reference and the maker by pointer. They belong to
        // the two stores and to the caller, and all of them outlive the AppendRows call that uses
        // the function.
        copy.convert = [&to, &from, maker](const Cell& c) {
            const Variant v = fieldvalue::ToVariant(from, c);
            return fieldvalue::FromVariant(to, maker ? (*maker)(v) : v, "TField.SetValue");
        };
    }
    std::vector<std::uint32_t> added;
    OwnChange([&] { store_->AppendRows(*source.store_, rows, copies, added); });
    // The cursor goes to the last record added, unless the filter or the range hides it; then it
    // stays where it was, if that record is still visible.
    if (!added.empty() && Visible(added.back(), nullptr)) cur_ = added.back();
    Reposition();
    Flush();
}

void TClientDataSet::StartInsert(const char* place, bool beforeCurrent) {
    CheckEditable(place);
    CheckBrowseMode();
    // Remembered for Cancel, and for a Post whose new record the filter or the range hides.
    savedCur_ = cur_;
    // Only the insertion order has a place before the current record; an index places
    // the new record by its key.
    insertBefore_ = beforeCurrent && index_ == nullptr ? cur_ : kNoRow;
    ResetBuffer(buffer_);
    // A new record has no stored row to read from, so all fields are held in the buffer from the
    // start, as nulls.
    held_.assign(fields_.size(), true);
    changed_.assign(fields_.size(), false);
    modified_ = false;
    SetState(dsInsert);
}

// An edit already under way goes on unchanged, and an empty dataset begins an insert instead. Only
// the fields written are marked, so Post can hand the store exactly those as changed.
void TClientDataSet::Edit() {
    CheckEditable("Edit");
    if (state_ == dsEdit || state_ == dsInsert) return;
    CheckBrowseMode();
    if (cur_ == kNoRow) {
        Insert();
        return;
    }
    // The row's values stay where they are: the fields read them there until written, and
    // the post compares what was written with them.
    if (editedFields_.empty())
        store_->PrefetchRow(cur_);
    else
        store_->PrefetchFields(cur_, editedFields_);
    buffer_.resize(fields_.size());
    // Marks every cell of the buffer as not valid yet. Whatever an earlier record left there is
    // cleared by TargetCell on the first write.
    held_.assign(fields_.size(), false);
    changed_.assign(fields_.size(), false);
    modified_ = false;
    SetState(dsEdit);
}

// Leaves key mode without touching data, and does nothing while browsing. BeforePost runs before
// the checks, so it can still fill in required fields. If a check or the store throws, the state
// stays as it was and the user can correct the record or cancel.
void TClientDataSet::Post() {
    CheckActive("Post");
    if (state_ == dsSetKey) {
        SetState(dsBrowse);
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (BeforePost) BeforePost(*this);
    // Only a required field's stored value is read: each other column of a row met at random
    // would cost a wait for memory.
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const TFieldDef& def = store_->Fields()[f];
        if (!def.required || def.dataType == ftAutoInc) continue;
        // In an insert every field is held, so cur_, which may be kNoRow then, is not used to read
        // a column.
        const bool null = held_[f] ? buffer_[f].null : store_->Col(static_cast<int>(f)).IsNull(cur_);
        if (null) Fail("Post", "поле '" + def.name + "' должно иметь значение");
    }
    const bool inserting = state_ == dsInsert;
    std::uint32_t row = cur_;
    OwnChange([&] {
        if (inserting)
            row = store_->InsertRow(buffer_, insertBefore_);
        else
            store_->UpdateRow(cur_, buffer_, changed_);
    });
    if (inserting) {
        // A new record that the filter or range hides cannot be current, so the cursor goes back
        // to the record it stood on before the insert.
        if (Visible(row, nullptr))
            cur_ = row;
        else if (savedCur_ != kNoRow && Visible(savedCur_, nullptr))
            cur_ = savedCur_;
        Reposition();
    } else {
        // Learns which fields edits here tend to write, each number once, so that the next Edit
        // prefetches just these columns.
        editedMask_.resize(changed_.size(), false);
        for (std::size_t f = 0; f < changed_.size(); ++f)
            if (changed_[f] && !editedMask_[f]) {
                editedMask_[f] = true;
                editedFields_.push_back(static_cast<int>(f));
            }
    }
    modified_ = false;
    state_ = dsBrowse;
    Notify(TDataChange::StateChanged, 0);
    Flush();
    if (AfterPost) AfterPost(*this);
}

// Writes nothing to the store. A cancelled insert returns to the record current before it, if that
// one is still visible. Leaving key mode keeps the cursor as it is.
void TClientDataSet::Cancel() {
    if (!store_) return;
    if (state_ == dsInsert || state_ == dsEdit) {
        if (state_ == dsInsert && savedCur_ != kNoRow && Visible(savedCur_, nullptr)) cur_ = savedCur_;
        modified_ = false;
        Reposition();
        SetState(dsBrowse);
    } else if (state_ == dsSetKey) {
        SetState(dsBrowse);
    }
}

// In an insert there is no stored record yet, so deleting means cancelling. Changes to an edited
// record are dropped first. The cursor is moved to a neighbour by OnRowChanged while the store
// deletes, so AfterDelete already sees the new current record.
void TClientDataSet::Delete() {
    CheckEditable("Delete");
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (state_ != dsBrowse) Cancel();
    if (cur_ == kNoRow) Fail("Delete", "нет текущей записи");
    if (BeforeDelete) BeforeDelete(*this);
    OwnChange([&] { store_->DeleteRow(cur_); });
    Flush();
    if (AfterDelete) AfterDelete(*this);
    Scrolled();
}

// Gets the dataset out of any editing state before something that needs stored rows. An edit with
// changes is posted, which runs handlers and may throw, so callers do this before they change
// anything; an untouched one is cancelled.
void TClientDataSet::CheckBrowseMode() {
    if (!store_) return;
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_)
            Post();
        else
            Cancel();
    } else if (state_ == dsSetKey) {
        SetState(dsBrowse);
    }
}

// A pending edit is cancelled, not posted, since its record would go at once. The cursor is reset
// by the store's call to OnStoreReset.
void TClientDataSet::EmptyDataSet() {
    CheckEditable("EmptyDataSet");
    Cancel();
    OwnChange([&] { store_->Empty(); });
    Flush();
}

// ---- bookmarks ----

TBookmark TClientDataSet::GetBookmark() const {
    // Row and generation together name the record: a slot reused for another record has another
    // generation, so an old bookmark does not match it.
    TBookmark bm;
    if (!store_ || cur_ == kNoRow) return bm;
    bm.row = cur_;
    bm.gen = store_->Gen(cur_);
    return bm;
}

bool TClientDataSet::BookmarkValid(const TBookmark& bm) const {
    if (!store_ || bm.IsNull() || !store_->IsLive(bm.row) || store_->Gen(bm.row) != bm.gen) return false;
    return Visible(bm.row, nullptr);
}

void TClientDataSet::GotoBookmark(const TBookmark& bm) {
    CheckActive("GotoBookmark");
    CheckBrowseMode();
    // Checked only now, because posting the pending edit may have hidden the record.
    if (!BookmarkValid(bm)) Fail("GotoBookmark", "запись закладки не найдена");
    cur_ = bm.row;
    bof_ = eof_ = false;
    Scrolled();
}

// ---- views of any record ----

TBookmark TClientDataSet::BookmarkAt(int recNo) const {
    if (!store_ || recNo < 1) return {};
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (static_cast<std::uint32_t>(recNo) > hi - lo) return {};
    const std::uint32_t rank = lo + static_cast<std::uint32_t>(recNo) - 1;
    const OrderTree& t = Tree();
    OrderTree::Iter it;
    // Reading neighbouring records one after another steps a remembered iterator: after rank 10,
    // ranks 9, 10 and 11 need no search. It is kept apart from the cursor's own iterator, so
    // painting a list does not disturb the cursor. The comparison adds 1 on the left because
    // subtracting from an unsigned 0 would wrap.
    if (peekTree_ == &t && peekVersion_ == t.Version() && peekIter_.Valid() && rank + 1 >= peekRank_ &&
        rank <= peekRank_ + 1) {
        it = peekIter_;
        if (rank > peekRank_) OrderTree::Next(it);
        if (rank < peekRank_) OrderTree::Prev(it);
    } else {
        it = t.IterAt(rank);
    }
    peekTree_ = &t;
    peekVersion_ = t.Version();
    peekRank_ = rank;
    peekIter_ = it;
    const std::uint32_t row = OrderTree::Get(it).row;
    return {row, store_->Gen(row)};
}

// Gives 0 for a null or outdated bookmark and for a record that the filter or the range hides;
// otherwise the position counts from 1 within the range.
int TClientDataSet::RecNoOf(const TBookmark& bm) const {
    if (!store_ || bm.IsNull() || !store_->IsLive(bm.row) || store_->Gen(bm.row) != bm.gen) return 0;
    std::uint32_t rank = 0;
    if (!Visible(bm.row, &rank)) return 0;
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    return static_cast<int>(rank - lo + 1);
}

TClientDataSet::RecordScope::RecordScope(TClientDataSet& dataSet, const TBookmark& bm)
    : ds_(dataSet), saved_(dataSet.evalRow_) {
    // A bookmark whose record is gone still opens a scope, with all fields empty, so a caller does
    // not read the current record by mistake.
    hasRecord_ = ds_.store_ && !bm.IsNull() && ds_.store_->IsLive(bm.row) && ds_.store_->Gen(bm.row) == bm.gen;
    ds_.evalRow_ = hasRecord_ ? bm.row : kScopeWithoutRecord;
}

// Puts back what was there before, not kNoRow, so that scopes can be nested.
TClientDataSet::RecordScope::~RecordScope() { ds_.evalRow_ = saved_; }

// ---- indexes and keys ----

template <class Find>
void TClientDataSet::SetOrder(std::string& setting, std::string& other, std::string_view value, Find&& find) {
    // On a closed dataset the choice is only noted and is checked at opening by ApplyOrder. On an
    // open one find runs first and may throw, leaving the present order and settings alone. The
    // other two settings are cleared, so only one order is ever asked for.
    if (!store_) {
        setting = value;
        other.clear();
        cursorIndex_ = TIndexDef{};
        return;
    }
    CheckBrowseMode();
    StoreIndex* next = find();
    setting = next ? std::string(value) : std::string();
    other.clear();
    cursorIndex_ = TIndexDef{};
    SwitchOrder(next);
}

void TClientDataSet::SetIndexName(std::string_view name) {
    if (!cursorIndex_.name.empty() && SameName(name, cursorIndex_.name)) return;  // the cursor's own, in force
    SetOrder(indexName_, indexFieldNames_, name, [&]() -> StoreIndex* {
        if (name.empty()) return nullptr;
        StoreIndex* index = store_->FindIndex(name);
        if (!index) Fail("SetIndexName", "индекс '" + std::string(name) + "' не найден");
        return index;
    });
}

// A blank list returns to the insertion order. Errors from the store are passed on with this
// method's name.
void TClientDataSet::SetIndexFieldNames(std::string_view fields) {
    SetOrder(indexFieldNames_, indexName_, fields, [&]() -> StoreIndex* {
        if (IsBlank(fields)) return nullptr;
        try {
            return &store_->AcquireFieldsIndex(fields);
        } catch (const std::runtime_error& e) {
            Fail("SetIndexFieldNames", e.what());
        }
    });
}

// Gives the cursor an order of its own from a definition, without a named index in the store. No
// fields means the insertion order. The name is also put into indexName_, which is why
// SetIndexName and LoadFrom check cursorIndex_ first.
void TClientDataSet::SetCursorIndex(const TIndexDef& given) {
    if (SplitFieldList(given.fields).empty()) {
        SetIndexName("");
        return;
    }
    if (given.name.empty()) Fail("SetCursorIndex", "индекс без имени");
    TIndexDef def = given;
    // The unique and primary options are taken out, so that an order made for one cursor puts no
    // demand on the keys.
    def.options &= static_cast<TIndexOptions>(~(ixUnique | ixPrimary));
    if (!store_) {
        cursorIndex_ = def;
        indexName_ = def.name;
        indexFieldNames_.clear();
        return;
    }
    CheckBrowseMode();
    StoreIndex* next = nullptr;
    try {
        next = &store_->AcquireTemporaryIndex(def);
    } catch (const std::runtime_error& e) {
        Fail("SetCursorIndex", e.what());
    }
    cursorIndex_ = def;
    indexName_ = def.name;
    indexFieldNames_.clear();
    SwitchOrder(next);
}

// A range belongs to the fields of the old index and is dropped with it. The view has to be
// rebuilt, as its tree is sorted by the old order. The current record stays current if it is still
// visible.
void TClientDataSet::SwitchOrder(StoreIndex* next) {
    ReleaseOrder();
    UseIndex(next);
    ranged_ = false;
    RebuildView(true);
    Reposition();
    Notify(TDataChange::Reset, 0);
    Flush();
}

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                              const std::string& descFields, const std::string& caseInsFields) {
    TIndexDef def;
    def.name = name;
    def.fields = fields;
    def.options = options;
    def.descFields = descFields;
    def.caseInsFields = caseInsFields;
    // With the dataset open the store takes the index, so other cursors on it can use it too; a
    // closed dataset only notes the definition for CreateDataSet.
    if (store_) {
        CheckBrowseMode();
        store_->AddIndex(def);
        return;
    }
    if (indexDefs_.Find(name)) Fail("AddIndex", "индекс '" + name + "' уже есть");
    indexDefs_.SetLocked(false);
    indexDefs_.Add(name, fields, options) = def;
}

// A closed dataset rebuilds its list without the first definition of that name. An open one leaves
// it to the store, which tells the cursors using the index through OnIndexRemoving.
void TClientDataSet::DeleteIndex(const std::string& name) {
    if (store_) {
        CheckBrowseMode();
        store_->DeleteIndex(name);
        return;
    }
    std::vector<TIndexDef> rest;
    bool found = false;
    for (const TIndexDef& d : indexDefs_.Items()) {
        if (!found && SameName(d.name, name)) {
            found = true;
            continue;
        }
        rest.push_back(d);
    }
    if (!found) Fail("DeleteIndex", "индекс '" + name + "' не найден");
    indexDefs_.Assign(std::move(rest));
}

int TClientDataSet::IndexFieldCount() const { return static_cast<int>(indexFields_.size()); }

TField& TClientDataSet::IndexField(int i) {
    if (i < 0 || i >= IndexFieldCount()) Fail("IndexField", "нет поля индекса с номером " + std::to_string(i));
    return *indexFields_[i];
}

// Starts an empty key: fields written from now on go to the key buffer, until GotoKey, GotoNearest
// or Post ends it. The count -1 stands for all fields of the index.
void TClientDataSet::SetKey() {
    CheckActive("SetKey");
    CheckBrowseMode();
    if (!index_) Fail("SetKey", "не выбран индекс");
    ResetBuffer(keyBuffer_);
    keyFieldCount_ = -1;
    SetState(dsSetKey);
}

int TClientDataSet::KeyFieldCount() const { return keyFieldCount_ < 0 ? IndexFieldCount() : keyFieldCount_; }

void TClientDataSet::SetKeyFieldCount(int count) { keyFieldCount_ = std::clamp(count, 0, IndexFieldCount()); }

// The probe is built before the state changes, because SetState calls listeners, and these may act
// on the dataset.
CellProbe TClientDataSet::EndKey(const char* place) {
    CheckActive(place);
    if (state_ != dsSetKey) Fail(place, "ключ не задан (нужен SetKey)");
    const CellProbe probe(*index_->order, keyBuffer_, static_cast<std::size_t>(KeyFieldCount()), false, true);
    SetState(dsBrowse);
    return probe;
}

// Finds the first record equal to the key in the fields counted. When there is none the cursor
// stays where it was and the result is false.
bool TClientDataSet::GotoKey() {
    const CellProbe probe = EndKey("GotoKey");
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    std::uint32_t at = 0;
    OrderTree::Iter it = Tree().LowerBoundIter(probe, at);
    // An equal key may begin before the range, so the search goes on from the range's first
    // record, which is then compared with the key like any other.
    if (at < lo) {
        at = lo;
        it = Tree().IterAt(lo);
    }
    if (at >= hi || !it.Valid() || probe.CompareEntry(OrderTree::Get(it)) != 0) return false;
    MoveTo(at, it);
    bof_ = eof_ = false;
    Scrolled();
    return true;
}

void TClientDataSet::GotoNearest() {
    const CellProbe probe = EndKey("GotoNearest");
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo >= hi) return;
    // Takes the first record not below the key, held within the range: with ranks 5 to 9 visible,
    // a lower bound of 12 gives 9 and one of 2 gives 5.
    std::uint32_t at = std::max(lo, Tree().LowerBound(probe));
    if (at >= hi) at = hi - 1;
    MoveToRank(at);
    bof_ = eof_ = false;
    Scrolled();
}

namespace {

// "TClientDataSet.<place>" for the conversion's errors, kept per thread: a key look-up runs for
// every message of a stream, and the text is longer than a string holds without the heap.
const char* KeyPlace(const char* place) {
    // The pointer stays good until the next call on the same thread, so it must not be kept.
    thread_local std::string where;
    where.assign("TClientDataSet.").append(place);
    return where.c_str();
}

}  // namespace

// Converts each value to the type of the field it is compared with. fields has to be at least as
// long as values, as the same position is read in both.
std::vector<Cell> TClientDataSet::KeyCells(const std::vector<Variant>& values, const std::vector<int>& fields,
                                           const char* place) const {
    std::vector<Cell> out;
    out.reserve(values.size());
    const char* where = KeyPlace(place);
    for (std::size_t k = 0; k < values.size(); ++k)
        out.push_back(fieldvalue::FromVariant(store_->Fields()[fields[k]], values[k], where));
    return out;
}

std::vector<int> TClientDataSet::IndexKeyFields(std::size_t count) const {
    std::vector<int> fields;
    fields.reserve(count);
    for (std::size_t k = 0; k < count; ++k) fields.push_back(index_->order->Fields()[k].field);
    return fields;
}

// Writes the key through write while key mode is on, so the ordinary field setters land in the key
// buffer. Fewer values than index fields are fine: the count limits the comparison, and two values
// on a three-field index find the first record with these two.
void TClientDataSet::EnterKey(std::size_t count, const KeyWriter& write, const char* place) {
    SetKey();
    if (count > static_cast<std::size_t>(IndexFieldCount())) {
        SetState(dsBrowse);
        Fail(place, "значений больше, чем полей в индексе");
    }
    // A value that does not convert leaves the dataset browsing, where the buffer is not read.
    try {
        for (std::size_t k = 0; k < count; ++k) write(k, *indexFields_[k]);
    } catch (...) {
        SetState(dsBrowse);
        throw;
    }
    keyFieldCount_ = static_cast<int>(count);
}

void TClientDataSet::SetKeyValues(const std::vector<Variant>& keyValues, const char* place) {
    // Converted straight into the key buffer, which SetKey has emptied.
    const char* where = KeyPlace(place);
    EnterKey(
        keyValues.size(),
        [&](std::size_t k, TField& field) {
            keyBuffer_[field.Index()] = fieldvalue::FromVariant(store_->Fields()[field.Index()], keyValues[k], where);
        },
        place);
}

bool TClientDataSet::FindKey(const std::vector<Variant>& keyValues) {
    SetKeyValues(keyValues, "FindKey");
    return GotoKey();
}

bool TClientDataSet::FindKey(std::size_t count, const KeyWriter& write) {
    EnterKey(count, write, "FindKey");
    return GotoKey();
}

void TClientDataSet::FindNearest(const std::vector<Variant>& keyValues) {
    SetKeyValues(keyValues, "FindNearest");
    GotoNearest();
}

// Both ends belong to the range, and either list may be shorter than the index: only the leading
// fields given are compared. The cursor goes to the first record in the range, and First also
// delivers the Reset queued before it.
void TClientDataSet::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
    CheckActive("SetRange");
    CheckBrowseMode();
    if (!index_) Fail("SetRange", "не выбран индекс");
    const int n = IndexFieldCount();
    if (static_cast<int>(startValues.size()) > n || static_cast<int>(endValues.size()) > n)
        Fail("SetRange", "значений больше, чем полей в индексе");
    rangeStart_ = KeyCells(startValues, IndexKeyFields(startValues.size()), "SetRange");
    rangeEnd_ = KeyCells(endValues, IndexKeyFields(endValues.size()), "SetRange");
    ranged_ = true;
    InvalidateCaches();
    Notify(TDataChange::Reset, 0);
    First();
}

// The record current in the range stays current, as it is visible without the range too; only its
// number changes.
void TClientDataSet::CancelRange() {
    CheckActive("CancelRange");
    if (!ranged_) return;
    ranged_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    InvalidateCaches();
    Reposition();
    Notify(TDataChange::Reset, 0);
    Flush();
}

// ---- locate ----

std::vector<int> TClientDataSet::FieldList(std::string_view names, const char* place) const {
    std::vector<int> out;
    for (const std::string& n : SplitFieldList(names)) {
        const int f = store_->FieldIndex(n);
        if (f < 0) Fail(place, "поле '" + n + "' не найдено");
        out.push_back(f);
    }
    if (out.empty()) Fail(place, "не указаны поля");
    return out;
}

// A null matches only a null. The partial option matters for text alone, where the key has to be
// the beginning of the stored value.
bool TClientDataSet::RowMatches(std::uint32_t row, const std::vector<int>& fields, const std::vector<Cell>& key,
                                TLocateOptions options) const {
    const bool ci = (options & loCaseInsensitive) != 0;
    const bool partial = (options & loPartialKey) != 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Column& col = store_->Col(fields[k]);
        const Cell& c = key[k];
        if (c.null || col.IsNull(row)) {
            if (c.null != col.IsNull(row)) return false;
            continue;
        }
        switch (StorageOf(col.Type())) {
            case StorageClass::Int:
                if (col.Int(row) != c.i) return false;
                break;
            case StorageClass::Float:
                // Doubles are compared by the bits that keyorder sorts them by, so that equality
                // here agrees with the order in an index.
                if (keyorder::DoubleOrderBits(col.Float(row)) != keyorder::DoubleOrderBits(c.d)) return false;
                break;
            case StorageClass::Text:
                if ((partial ? keyorder::ComparePartialText(c.s, col.Text(row), ci)
                             : keyorder::CompareText(c.s, col.Text(row), ci)) != 0)
                    return false;
                break;
        }
    }
    return true;
}

// Finds the first match in the cursor's order without moving the cursor. It tries the cursor's own
// index, then any other index of the store, then walks all visible rows; the result is meant to be
// the same on each way, only the cost differs.
bool TClientDataSet::FindMatch(const std::vector<int>& fields, const std::vector<Cell>& key, TLocateOptions options,
                               std::uint32_t& found) const {
    const bool ci = (options & loCaseInsensitive) != 0;
    const bool partial = (options & loPartialKey) != 0;
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo >= hi) return false;
    const std::size_t k = fields.size();
    // An index serves when its first k fields are the located ones and it orders their
    // texts as the search compares them (or folds case where the search keeps it).
    auto cellsFor = [&](const KeyOrder& order, std::vector<Cell>& cells) {
        if (order.Fields().size() < k) return false;
        // The cells are put in the index's order: for fields "B;A" and an index on A and B they
        // come out as A, B.
        cells.clear();
        for (std::size_t p = 0; p < k; ++p) {
            const KeyField& kf = order.Fields()[p];
            const auto at = std::find(fields.begin(), fields.end(), kf.field);
            if (at == fields.end()) return false;
            const bool text = StorageOf(store_->Fields()[kf.field].dataType) == StorageClass::Text;
            // A search that ignores case would find its matches scattered over an index that tells
            // cases apart.
            if (text && ci && !kf.caseInsensitive) return false;
            // The beginnings of a text form one unbroken run only in the last field searched; in
            // an earlier one the fields after it would no longer be sorted across the run.
            if (text && partial && p + 1 < k) return false;
            cells.push_back(key[static_cast<std::size_t>(at - fields.begin())]);
        }
        return true;
    };
    // The first matching row of the cursor's ranks [from, to).
    auto firstIn = [&](std::uint32_t from, std::uint32_t to) {
        if (from >= to) return false;
        OrderTree::Iter it = Tree().IterAt(from);
        for (std::uint32_t p = from; p < to; ++p, OrderTree::Next(it)) {
            const std::uint32_t row = OrderTree::Get(it).row;
            if (RowMatches(row, fields, key, options)) {
                found = row;
                return true;
            }
        }
        return false;
    };
    std::vector<Cell> cells;
    if (index_ && cellsFor(*index_->order, cells)) {
        const CellProbe probe(*index_->order, cells, cells.size(), partial, false);
        const OrderTree& t = Tree();
        // The index's run is cut to the visible range. Each candidate still goes through
        // RowMatches, because an index may fold case where the search does not.
        return firstIn(std::max(lo, t.LowerBound(probe)), std::min(hi, t.UpperBound(probe)));
    }
    for (const auto& idx : store_->Indexes()) {
        if (!cellsFor(*idx->order, cells)) continue;
        const CellProbe probe(*idx->order, cells, cells.size(), partial, false);
        const std::uint32_t from = idx->tree->LowerBound(probe);
        const std::uint32_t to = idx->tree->UpperBound(probe);
        bool any = false;
        std::uint32_t bestRank = 0;
        if (from < to) {
            OrderTree::Iter it = idx->tree->IterAt(from);
            for (std::uint32_t p = from; p < to; ++p, OrderTree::Next(it)) {
                const std::uint32_t row = OrderTree::Get(it).row;
                std::uint32_t rank = 0;
                // This index has an order of its own, so all its candidates are looked at and the
                // lowest rank in the cursor's order wins: 40, 7 and 19 give 7, as a walk over the
                // records would.
                if (!RowMatches(row, fields, key, options) || !Visible(row, &rank)) continue;
                if (!any || rank < bestRank) {
                    any = true;
                    bestRank = rank;
                    found = row;
                }
            }
        }
        // The first index that serves decides, even when it finds nothing; the walk below is only
        // for searches that no index can serve.
        return any;
    }
    return firstIn(lo, hi);
}

// A failed search returns false and leaves the cursor alone. A pending edit is posted first, so
// its new values take part.
bool TClientDataSet::Locate(std::string_view keyFields, const std::vector<Variant>& keyValues, TLocateOptions options) {
    CheckActive("Locate");
    CheckBrowseMode();
    const std::vector<int> fields = FieldList(keyFields, "Locate");
    if (fields.size() != keyValues.size()) Fail("Locate", "число значений не равно числу полей");
    const std::vector<Cell> key = KeyCells(keyValues, fields, "Locate");
    std::uint32_t found = kNoRow;
    if (!FindMatch(fields, key, options, found)) return false;
    cur_ = found;
    bof_ = eof_ = false;
    Scrolled();
    return true;
}

bool TClientDataSet::Locate(std::string_view keyField, const Variant& keyValue, TLocateOptions options) {
    return Locate(keyField, std::vector<Variant>{keyValue}, options);
}

// Searches like Locate with no options but neither moves the cursor nor ends an edit, so it
// compares and returns stored values, not those in the buffer. No match gives a null Variant.
Variant TClientDataSet::Lookup(std::string_view keyFields, const std::vector<Variant>& keyValues,
                               std::string_view resultField) {
    CheckActive("Lookup");
    const std::vector<int> fields = FieldList(keyFields, "Lookup");
    if (fields.size() != keyValues.size()) Fail("Lookup", "число значений не равно числу полей");
    const int result = store_->FieldIndex(resultField);
    if (result < 0) Fail("Lookup", "поле '" + std::string(resultField) + "' не найдено");
    const std::vector<Cell> key = KeyCells(keyValues, fields, "Lookup");
    std::uint32_t found = kNoRow;
    if (!FindMatch(fields, key, 0, found)) return Variant::Null();
    Cell c;
    store_->Col(result).Read(found, c);
    return fieldvalue::ToVariant(store_->Fields()[result], c);
}

// Goes to the first visible record, in the cursor's order, that satisfies the expression, wherever
// the cursor stands now. The dataset's filter is not changed, though its options apply to the
// expression too.
bool TClientDataSet::LocateFilter(std::string_view expression) {
    CheckActive("LocateFilter");
    CheckBrowseMode();
    if (IsBlank(expression)) Fail("LocateFilter", "пустое выражение поиска");
    std::unique_ptr<FilterExpr> expr;
    try {
        expr = FilterExpr::Compile(expression, *store_, (filterOptions_ & foCaseInsensitive) != 0,
                                   (filterOptions_ & foNoPartialCompare) == 0);
    } catch (const std::runtime_error& e) {
        Fail("LocateFilter", "ошибка в выражении '" + std::string(expression) + "': " + e.what());
    }
    std::uint32_t lo, hi;
    Bounds(lo, hi);
    if (lo >= hi) return false;
    constexpr std::size_t kBlock = FilterExpr::kBlock;
    std::vector<std::uint32_t> rows(kBlock), picks(kBlock);
    OrderTree::Iter it = Tree().IterAt(lo);
    for (std::uint32_t rank = lo; rank < hi;) {
        std::size_t count = 0;
        for (; count < kBlock && rank + count < hi; ++count, OrderTree::Next(it)) rows[count] = OrderTree::Get(it).row;
        if (expr->Select(rows.data(), count, picks.data()) > 0) {
            // The rows of a block are taken in rank order, so the first pick is the first match.
            cur_ = rows[picks[0]];
            bof_ = eof_ = false;
            Scrolled();
            return true;
        }
        rank += static_cast<std::uint32_t>(count);
    }
    return false;
}

// ---- filters ----

template <class T>
void TClientDataSet::RecompileFilter(T& setting, T value, const char* place) {
    // The pending edit is posted under the old setting. If the new one does not compile, the old
    // is put back and compiled again, so setting and expression agree when the error reaches the
    // caller. The view is rebuilt only while filtering is on.
    CheckBrowseMode();
    T previous = std::move(setting);
    setting = std::move(value);
    try {
        CompileFilter(place);
    } catch (...) {
        setting = std::move(previous);
        CompileFilter(place);
        throw;
    }
    if (filtered_) {
        RebuildView(true);
        Notify(TDataChange::Reset, 0);
        First();
    }
}

// On a closed dataset the text is stored unchecked and compiled at opening, where an error in it
// closes the dataset again.
void TClientDataSet::SetFilter(std::string_view text) {
    if (!store_) {
        filterText_ = text;
        return;
    }
    RecompileFilter(filterText_, std::string(text), "SetFilter");
}

void TClientDataSet::SetFiltered(bool on) {
    if (filtered_ == on) return;
    filtered_ = on;
    if (!store_) return;
    Refilter([&] { filtered_ = !on; });
}

// For changes that can make the callback throw. undo puts the old setting back, and the second
// rebuild swallows callback errors, so the restoring itself is not broken off by them.
template <class F>
void TClientDataSet::Refilter(F&& undo) {
    CheckBrowseMode();
    try {
        RebuildView(false);
    } catch (...) {
        undo();
        RebuildView(true);
        throw;
    }
    Notify(TDataChange::Reset, 0);
    First();
}

void TClientDataSet::SetFilterOptions(TFilterOptions options) {
    if (filterOptions_ == options) return;
    if (!store_) {
        filterOptions_ = options;
        return;
    }
    RecompileFilter(filterOptions_, options, "SetFilterOptions");
}

// The new callback is in force at once, but rows are tested with it only while the dataset is open
// and filtering is on; otherwise the next rebuild uses it.
void TClientDataSet::SetOnFilterRecord(FilterCallback callback) {
    FilterCallback previous = std::move(onFilterRecord_);
    onFilterRecord_ = std::move(callback);
    if (!store_ || !filtered_) return;
    Refilter([&] { onFilterRecord_ = std::move(previous); });
}

// ---- clones ----

void TClientDataSet::CloneCursor(TClientDataSet& source, bool reset, bool keepSettings) {
    // Opens this dataset on the source's store, so both see the same rows and each other's
    // changes. reset starts with default settings, keepSettings keeps the own ones, and otherwise
    // the source's are copied, along with its range.
    if (&source == this) Fail("CloneCursor", "набор данных не может быть клоном самого себя");
    if (!source.store_) Fail("CloneCursor", "исходный набор данных закрыт");
    std::shared_ptr<DataStore> store = source.store_;
    const bool rangedNow = !reset && !keepSettings && source.ranged_;
    // The range is copied only together with the source's order, as its cells fit the fields of
    // that index.
    std::vector<Cell> start = rangedNow ? source.rangeStart_ : std::vector<Cell>{};
    std::vector<Cell> end = rangedNow ? source.rangeEnd_ : std::vector<Cell>{};
    if (reset)
        CursorSettings() = NewSettings(CursorSettings());
    else if (!keepSettings)
        CursorSettings() = source.CursorSettings();
    Close();
    OpenOn(std::move(store));
    cloneSource_ = &source;
    source.clones_.push_back(this);
    // Set after Close, which clears any range, and before ApplySettings, which already places the
    // cursor within it.
    if (rangedNow) {
        rangeStart_ = std::move(start);
        rangeEnd_ = std::move(end);
        ranged_ = true;
    }
    ApplySettings("CloneCursor");
}

// ---- change log ----

int TClientDataSet::ChangeCount() const { return store_ ? store_->ChangeCount() : 0; }

bool TClientDataSet::LogChanges() const { return store_ ? store_->LogChanges() : logChangesWanted_; }

void TClientDataSet::SetLogChanges(bool on) {
    if (!store_) {
        logChangesWanted_ = on;
        return;
    }
    // With logging going off, the changes logged so far are merged first.
    if (!on) store_->MergeChangeLog();
    store_->SetLogChanges(on);
}

void TClientDataSet::MergeChangeLog() {
    CheckActive("MergeChangeLog");
    store_->MergeChangeLog();
}

// A pending edit is cancelled, not posted, so it does not itself become the change undone. The
// store reports the row concerned, and followChange goes there only if it is visible.
bool TClientDataSet::UndoLastChange(bool followChange) {
    CheckActive("UndoLastChange");
    Cancel();
    std::uint32_t row = kNoRow;
    bool undone = false;
    OwnChange([&] { undone = store_->UndoLastChange(row); });
    Flush();
    if (undone && followChange && Visible(row, nullptr)) {
        cur_ = row;
        bof_ = eof_ = false;
        Scrolled();
    }
    return undone;
}

// Takes back the logged changes of the current record only, dropping a pending edit first. Returns
// false without a current record or when the store had nothing to revert.
bool TClientDataSet::RevertRecord() {
    CheckActive("RevertRecord");
    Cancel();
    if (cur_ == kNoRow) return false;
    bool reverted = false;
    OwnChange([&] { reverted = store_->RevertRow(cur_); });
    Flush();
    return reverted;
}

// ---- files ----

void TClientDataSet::SaveToStream(std::ostream& out, TDataPacketFormat format) {
    // Saves the whole store, whatever filter or range is set here. The flush before the test
    // brings out errors that the stream's buffer would still hide.
    CheckActive("SaveToStream");
    CheckBrowseMode();
    datapacket::Save(*store_, format, [&out](const char* data, std::size_t size) {
        out.write(data, static_cast<std::streamsize>(size));
    });
    out.flush();
    if (!out) Fail("SaveToStream", "не удалось записать данные в поток");
}

namespace {

// Writes a file through save through a temporary file that replaces the target only when complete.
void WriteFileOf(const char* place, const std::string& path, bool ownerOnly,
                 const std::function<void(const datapacket::Sink&)>& save) {
    // QSaveFile writes a temporary file of its own in the target's folder, with the mode of
    // the file it replaces, syncs it and renames it over the target only on commit; a
    // failure or an exception on the way leaves the target as it was.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        Fail(place, "не удалось создать файл '" + path + "': " + file.errorString().toStdString());
    // fileName gives the target, so the mode is narrowed only for a new file; one that is being
    // replaced keeps its own.
    if (ownerOnly && !QFileInfo::exists(file.fileName()) &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        Fail(place, "не удалось закрыть доступ к файлу '" + path + "'");
    // Writeback starts every few megabytes, so that the disk works while the rest is
    // produced and the sync of the commit waits only for the tail; a failure shows there.
    constexpr std::uint64_t kWritebackStep = 8u << 20;
    bool written = true;
    std::uint64_t done = 0, flushed = 0;
    save([&](const char* data, std::size_t size) {
        // The sink has no way to report a failure, so it is remembered: later chunks are skipped,
        // and the error is raised once save has returned.
        written = written && file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
        done += size;
        // The file's own buffer is flushed first, so that the kernel has the bytes. The call then
        // starts writing that stretch to disk without waiting for it.
        if (written && done - flushed >= kWritebackStep && file.flush()) {
            ::sync_file_range(file.handle(), static_cast<off_t>(flushed), static_cast<off_t>(done - flushed),
                              SYNC_FILE_RANGE_WRITE);
            flushed = done;
        }
    });
    if (!written) {
        const std::string why = file.errorString().toStdString();
        // Drops the temporary file, so the target stays as it was.
        file.cancelWriting();
        Fail(place, "не удалось записать файл '" + path + "': " + why);
    }
    if (!file.commit()) Fail(place, "не удалось заменить файл '" + path + "': " + file.errorString().toStdString());
}

}  // namespace

void TClientDataSet::SaveToFile(const std::string& path, TDataPacketFormat format, bool ownerOnly) {
    CheckActive("SaveToFile");
    CheckBrowseMode();
    WriteFileOf("SaveToFile", path, ownerOnly,
                [&](const datapacket::Sink& out) { datapacket::Save(*store_, format, out); });
}

void TClientDataSet::SaveRecordsToFile(const std::string& path, const std::vector<TFieldDef>& fields,
                                       const std::vector<TBookmark>& records, const std::vector<int>* map,
                                       const std::vector<bool>* scaled, double factor) const {
    static constexpr const char* kPlace = "SaveRecordsToFile";
    // Writes chosen records under field definitions that may be fewer or ordered otherwise than
    // the dataset's. Being const it does not post a pending edit, so stored values are saved. All
    // checks come before the file is touched.
    CheckActive(kPlace);
    const std::size_t count = fields.size();
    if (map && map->size() != count)
        Fail(kPlace, "в карте полей " + std::to_string(map->size()) + " позиций, полей " + std::to_string(count));
    if (scaled && scaled->size() != count)
        Fail(kPlace, "в списке умножаемых полей " + std::to_string(scaled->size()) + " позиций, полей " +
                         std::to_string(count));
    // The fields are refused as a dataset of them would refuse them.
    const DataStore shape(fields);
    std::vector<int> from(count);
    std::vector<bool> times(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        from[i] = map ? (*map)[i] : static_cast<int>(i);
        times[i] = scaled && (*scaled)[i];
        if (from[i] < 0) continue;
        if (from[i] >= FieldCount()) Fail(kPlace, "в источнике нет поля с номером " + std::to_string(from[i]));
        const TFieldDef& to = fields[i];
        const TFieldDef& source = store_->Fields()[static_cast<std::size_t>(from[i])];
        // Values are saved as they are stored, without conversion, so each pair must have the same
        // type and size. Only numeric fields may be multiplied by factor.
        if (!CopiesStoredValue(to.dataType, to.size, source.dataType, source.size))
            Fail(kPlace, "поле '" + to.name + "' другого типа или размера, чем поле источника '" + source.name + "'");
        if (times[i] && !fieldvalue::Scalable(to.dataType))
            Fail(kPlace, "поле '" + to.name + "' не числовое, его нельзя умножить");
    }
    std::vector<std::uint32_t> rows;
    rows.reserve(records.size());
    // Bookmarks of records gone meanwhile are passed over, where AppendRecordsFrom would refuse
    // them.
    for (const TBookmark& bm : records)
        if (!bm.IsNull() && store_->IsLive(bm.row) && store_->Gen(bm.row) == bm.gen) rows.push_back(bm.row);
    WriteFileOf(kPlace, path, false, [&](const datapacket::Sink& out) {
        datapacket::SaveRows(*store_, rows, shape.Fields(), from, times, factor, out);
    });
}

// Reads the new data completely, then tests the saved index and filter against it, and only then
// closes the old. A file that is damaged or does not fit the settings therefore leaves the open
// data untouched. Clones of the old data keep it, as they hold its store themselves.
void TClientDataSet::LoadFrom(const datapacket::Input& in, const char* place) {
    std::shared_ptr<DataStore> store = datapacket::Load(in, std::string("TClientDataSet.") + place);
    // Settings the new data cannot take are refused before the old data is let go.
    if (cursorIndex_.name.empty() && !indexName_.empty() && !store->FindIndex(indexName_))
        Fail(place, "в загруженных данных нет индекса '" + indexName_ + "'");
    // Both lists are tested in one pass. One that is not set leaves only an empty part between the
    // separators.
    for (const std::string& name : SplitFieldList(indexFieldNames_ + ";" + cursorIndex_.fields))
        if (store->FieldIndex(name) < 0) Fail(place, "в загруженных данных нет поля '" + name + "'");
    if (!IsBlank(filterText_)) {
        try {
            FilterFor(*store);
        } catch (const std::runtime_error& e) {
            Fail(place, "фильтр '" + filterText_ + "' не подходит к загруженным данным: " + e.what());
        }
    }
    // Taken before Close, so the new data goes on logging changes, or not, as the old did.
    store->SetLogChanges(store_ ? store_->LogChanges() : logChangesWanted_);
    Close();
    OpenOn(std::move(store));
    ApplySettings(place);
}

void TClientDataSet::LoadFromStream(std::istream& in) {
    // The whole stream is read into memory first, and bytes has to live until LoadFrom is done
    // with it.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail("LoadFromStream", "не удалось прочитать поток");
    LoadFrom(datapacket::BytesInput(bytes), "LoadFromStream");
}

namespace {

// A file read with pread for the time of one load (a mapping of the file would cost a fault
// per page on first touch on top of the copy). The kernel writes only into a small buffer of
// its own, copied on from there: the blocks that keep the data are often reused ones, which
// only this process has written to so far, and on a virtual machine the kernel's first
// write to each such page can cost many times the copy (a load into the blocks of a freed
// table took 0.3 s through the buffer's 35 ms).
class FileInput : public datapacket::Input {
public:
    explicit FileInput(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The constructor does not throw: any failure leaves ok_ false, and the caller reports it
        // under its own name after asking Ok.
        if (fd_ < 0) return;
        struct stat st {};
        // Only a regular file has a size to rely on and can be read at any offset; a folder or a
        // pipe is refused.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
        size_ = static_cast<std::uint64_t>(st.st_size);
        ok_ = true;
    }
    ~FileInput() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool Ok() const { return ok_; }
    std::uint64_t Size() const override { return size_; }
    void Read(std::uint64_t at, void* dst, std::size_t size) const override {
        auto* out = static_cast<char*>(dst);
        // Made on the first read and not zeroed, since each use overwrites it. All reads share it,
        // so one FileInput must not be read from two threads at a time.
        if (!bounce_) bounce_ = std::make_unique_for_overwrite<char[]>(kBounce);
        // pread may return less than asked, so the loop goes on from where it stopped: 300 KB take
        // at least three rounds of 128 KB. An interrupted call is repeated.
        while (size > 0) {
            const ssize_t got = ::pread(fd_, bounce_.get(), std::min(size, kBounce), static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            // A 0 means that the file ends before the size asked for, so it became shorter after
            // it was opened; without this test the loop would not end.
            if (got <= 0)
                throw std::runtime_error("TClientDataSet.LoadFromFile: не удалось прочитать файл '" + path_ + "'" +
                                         (got < 0 ? std::string(": ") + std::strerror(errno) : ": файл укоротился"));
            std::memcpy(out, bounce_.get(), static_cast<std::size_t>(got));
            out += got;
            at += static_cast<std::uint64_t>(got);
            size -= static_cast<std::size_t>(got);
        }
    }

private:
    // Small enough to stay in the processor's cache between the kernel's write and the copy.
    static constexpr std::size_t kBounce = std::size_t(128) << 10;

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool ok_ = false;
    mutable std::unique_ptr<char[]> bounce_;
};

}  // namespace

void TClientDataSet::LoadFromFile(const std::string& path) {
    const FileInput file(path);
    if (!file.Ok()) Fail("LoadFromFile", "не удалось открыть файл '" + path + "'");
    LoadFrom(file, "LoadFromFile");
}

// Reads only the field definitions from the file; neither the data nor the settings of an open
// dataset are touched.
std::vector<TFieldDef> TClientDataSet::LoadFieldDefsFromFile(const std::string& path) {
    const FileInput file(path);
    if (!file.Ok()) Fail("LoadFieldDefsFromFile", "не удалось открыть файл '" + path + "'");
    return datapacket::LoadFieldDefs(file, "TClientDataSet.LoadFieldDefsFromFile");
}
