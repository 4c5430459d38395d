#pragma once
// The in-memory client dataset: typed fields with null state, a cursor with browse, edit,
// insert and key states, named indexes and key look-ups, text filters and a filter
// callback, ranges, clone cursors over the same rows, bookmarks, a change log, paused
// change notifications for the grids, and files in a binary and an XML form.
//
// A TClientDataSet is a cursor. The rows belong to a shared store: CreateDataSet or
// loading a file makes one, CloneCursor shares it, and every cursor on it sees the
// changes of the others at once (its position, filtered view and range follow them).
//
// Errors raise std::runtime_error with a Russian message led by "TClientDataSet.<method>"
// (or "TField.<method>").
//
// Not thread-safe, by design: a dataset and its clones are used from one thread at a
// time (the store's table locks guard the rare hand-over), so the engine takes no locks.

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/FieldType.h"
#include "platform/dataset/OrderTree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

class CellProbe;
class DataStore;
class FilterExpr;
namespace datapacket {
class Input;
}
class OrderTree;
struct StoreIndex;
class TClientDataSet;

enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t;

enum TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = std::uint8_t;

enum class TDataPacketFormat : std::uint8_t { dfBinary, dfXML };

// A field name that code reads or writes row after row, declared once for the program's life
// (a namespace-scope constant): a dataset finds its field by the text once per opening and
// then by the name's number, without hashing or comparing the text again.
class TFieldName {
public:
    explicit TFieldName(std::string_view name);
    TFieldName(const TFieldName&) = delete;
    TFieldName& operator=(const TFieldName&) = delete;
    std::string_view Name() const { return name_; }
    std::size_t Number() const { return number_; }

private:
    std::string_view name_;
    std::size_t number_;
};

// A row of a dataset, valid in every cursor on the same rows until the row is deleted.
struct TBookmark {
    std::uint32_t row = 0xFFFFFFFFu;
    std::uint32_t gen = 0;

    bool IsNull() const { return row == 0xFFFFFFFFu; }
    bool operator==(const TBookmark&) const = default;
    // Sixteen hexadecimal digits; a text that is not one gives a null bookmark.
    std::string ToText() const;
    static TBookmark FromText(std::string_view text);
};

enum class TDataChange : std::uint8_t { RowInserted, RowChanged, RowDeleted, Reset, Scrolled, StateChanged };

// Follows a dataset for a view (a grid's model). recNo is the 1-based position of the row
// in this dataset: after the change for inserted and changed rows, before it for deleted
// ones; 0 for Reset, Scrolled and StateChanged. A row that moves in the order or enters
// or leaves the filter arrives as a deletion at its old place and an insertion at the new
// one. While the dataset's controls are disabled nothing arrives; enabling them tells in
// short what happened meanwhile: one Reset when rows came, went or moved (or the order,
// filter or data changed); otherwise the rows changed in place (each as RowChanged, or past
// a few of them one RowChanged with recNo 0 and a null bookmark: any row may have
// changed), then StateChanged and Scrolled when the state changed and the cursor moved.
class TDataSetListener {
public:
    virtual ~TDataSetListener() = default;
    virtual void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) {}
    // The same notice with the row it concerns, for views that must tell a moved row from
    // a deleted one: the row's bookmark for RowInserted, RowChanged and RowDeleted (a move
    // is a deletion and an insertion of one bookmark), a null one otherwise. Unless
    // overridden it is passed on to DataSetChanged.
    virtual void DataSetNotice(TClientDataSet& sender, TDataChange change, int recNo, const TBookmark& row) {
        DataSetChanged(sender, change, recNo);
    }
    // The dataset is being destroyed (told to listeners added by AddEndListener): the last
    // word it sends. The listener lets go of it here (it need not remove itself) and must
    // not touch it afterwards.
    virtual void DataSetDestroying(TClientDataSet& sender) {}
};

// One field of a dataset's current record (the edit buffer while editing, the key buffer
// in the key state). Reading a null value gives 0, false or the empty text; Value() gives
// Null. Setting requires the edit, insert or key state.
class TField {
public:
    TField(TClientDataSet& dataSet, int index, const TFieldDef& def);

    TClientDataSet& DataSet() const { return *ds_; }
    const std::string& FieldName() const { return def_->name; }
    TFieldType DataType() const { return def_->dataType; }
    int Size() const { return def_->size; }
    int Precision() const { return def_->precision; }
    bool Required() const { return def_->required; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    int Index() const { return index_; }
    int FieldNo() const { return index_ + 1; }
    int DataSize() const { return NativeDataSize(def_->dataType, def_->size); }
    bool IsBlob() const { return IsBlobType(def_->dataType); }

    bool IsNull() const;
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    Variant Value() const;
    // The text for display: OnGetText's when set, else AsString, a Boolean as "Да" or "Нет".
    std::string DisplayText() const;

    // Texts longer than a string field's size are cut to it; an empty text makes a
    // non-text field null.
    void SetAsString(std::string_view v);
    void SetAsInteger(std::int32_t v) { SetAsLargeInt(v); }
    void SetAsLargeInt(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(Currency v);
    void SetAsBoolean(bool v);
    void SetAsDateTime(TDateTime v);
    // Empty, Null and Clear make the field null.
    void SetValue(const Variant& v);
    // SetValue of a Variant of the value's kind, without making the Variant: a field of that
    // kind takes the value as it is, any other converts it exactly as SetValue would. For a few
    // pairs that differs from the SetAs setters above: an empty text refused by a number field
    // instead of making it null, a fraction making a Boolean true, a date going into a Boolean.
    void SetValueText(std::string_view v);
    void SetValueInteger(std::int32_t v);
    void SetValueCurrency(Currency v);
    void SetValueBoolean(bool v);
    void SetValueDateTime(TDateTime v);
    void Clear();

    // (field, text, displayText): may replace the text shown for the value.
    std::function<void(TField&, std::string&, bool)> OnGetText;

private:
    // Writes straight into the buffer cell when direct (put fills in the value), through
    // convert(place) otherwise.
    template <class Put, class Convert>
    void Assign(const char* place, bool direct, Put&& put, Convert&& convert);
    // A value of each kind: straight into the buffer when the field is of that kind (a text
    // also fitting its size), otherwise as convert(place) makes it. The SetAs setters convert
    // as FieldValue converts their kind, SetValue and the SetValue setters as it converts a
    // Variant.
    template <class Convert>
    void PutText(std::string_view v, const char* place, Convert&& convert);
    template <class Convert>
    void PutInteger(std::int64_t v, const char* place, Convert&& convert);
    template <class Convert>
    void PutCurrency(Currency v, const char* place, Convert&& convert);
    template <class Convert>
    void PutBoolean(bool v, const char* place, Convert&& convert);
    template <class Convert>
    void PutDateTime(TDateTime v, const char* place, Convert&& convert);
    void Store(Cell&& c);
    Cell Current() const;

    TClientDataSet* ds_;
    int index_;
    const TFieldDef* def_;
    bool readOnly_;
};

class TClientDataSet {
public:
    TClientDataSet();
    // Virtual: file-backed tables and other kinds of dataset are freed through this base.
    virtual ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // ---- structure and state ----
    // Editable while closed; while open they describe the data and are locked.
    TFieldDefs& FieldDefs();
    TIndexDefs& IndexDefs();
    // Creates empty data from the field and index definitions and opens it.
    void CreateDataSet();
    // Loads FileName when it is set; a dataset without data cannot be opened.
    void Open();
    // Drops the cursor (a pending edit is cancelled); the rows go with the last cursor.
    void Close();
    bool Active() const;
    void SetActive(bool on);
    TDataSetState State() const { return state_; }
    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    // ---- fields (valid while open) ----
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int i);
    TField* FindField(std::string_view name);
    TField& FieldByName(std::string_view name);
    TField* FindField(const TFieldName& name) {
        const std::size_t n = name.Number();
        return n < namedFields_.size() && namedFields_[n] ? namedFields_[n] : FindNamedField(name);
    }
    TField& FieldByName(const TFieldName& name);

    // ---- navigation ----
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves by up to distance records and answers how many it moved.
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    // 1-based position of the current record; 0 when there is none.
    int RecNo() const;
    void SetRecNo(int recNo);

    // ---- editing ----
    void Append();
    void Insert();
    // Writes the record being appended or edited from source's current record: field i takes
    // source's field map[i] (none when it is negative), or source's field i without a map.
    // Between fields of one type and size the stored value is taken as it is, which a table's
    // load does for a million rows; other pairs convert through a Variant as SetValue does.
    void CopyRecordFrom(const TClientDataSet& source, const std::vector<int>* map = nullptr);
    // A value made from a source field's value present, which the field then takes as
    // SetValue does.
    using TValueMaker = std::function<Variant(const Variant& value)>;
    // Appends source's records at the bookmarks, in their order, after the last record, as
    // Append, CopyRecordFrom(source, map) and Post would one record at a time (without the
    // post events), but a field at a time: a million records in the time of a few. A field
    // with a maker in makers (one entry per field, an empty one for none) takes what it
    // makes of each value present instead (a null stays null). Either every record goes in
    // or, when one is refused, none does. The cursor ends on the last one appended, as after
    // its post. Source may be this dataset or a clone of it.
    void AppendRecordsFrom(const TClientDataSet& source, const std::vector<TBookmark>& records,
                           const std::vector<int>* map = nullptr, const std::vector<TValueMaker>* makers = nullptr);
    // Edit on an empty dataset inserts, as the toolkit does.
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified record, cancels an unmodified one, leaves the key state.
    void CheckBrowseMode();
    bool Modified() const { return modified_; }
    // Removes every row and the change log.
    void EmptyDataSet();

    // ---- bookmarks ----
    TBookmark GetBookmark() const;
    // Whether the row still exists and this cursor shows it.
    bool BookmarkValid(const TBookmark& bm) const;
    void GotoBookmark(const TBookmark& bm);

    // ---- views of any record (the cursor stays, nothing is notified, no AfterScroll) ----
    // The bookmark of the record at position recNo (1-based, as RecNo); null outside
    // 1..RecordCount. O(log n), and O(1) next to the position asked for last.
    TBookmark BookmarkAt(int recNo) const;
    // The position (as RecNo) of the bookmark's record; 0 when this cursor does not show it.
    int RecNoOf(const TBookmark& bm) const;
    // While it lives the fields read the bookmark's record instead of the current one, as
    // they do inside the filter callback; a bookmark whose row is gone reads as no record
    // (null fields, empty texts). For drawing and texts of any row: only reading is meant,
    // and scopes nest.
    class RecordScope {
    public:
        RecordScope(TClientDataSet& dataSet, const TBookmark& bm);
        ~RecordScope();
        RecordScope(const RecordScope&) = delete;
        RecordScope& operator=(const RecordScope&) = delete;
        // Whether the bookmark's row exists.
        bool HasRecord() const { return hasRecord_; }

    private:
        TClientDataSet& ds_;
        std::uint32_t saved_;
        bool hasRecord_;
    };

    // ---- indexes and keys ----
    const std::string& IndexName() const { return indexName_; }
    // An empty name orders by insertion.
    void SetIndexName(std::string_view name);
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    // Orders ascending by the fields (joined by ';'); clears IndexName.
    void SetIndexFieldNames(std::string_view fields);
    // Orders this cursor by an index of its own, which IndexName then answers by def's
    // name: the cursors sharing the rows neither see nor replace it (those with the same
    // definition share its upkeep), and it goes when the cursor closes or takes another
    // order, so that no index is left behind to slow every change. Clones made without
    // reset take it with the other settings. A definition without fields orders by
    // insertion.
    void SetCursorIndex(const TIndexDef& def);
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options = 0,
                  const std::string& descFields = "", const std::string& caseInsFields = "");
    void DeleteIndex(const std::string& name);
    int IndexFieldCount() const;
    TField& IndexField(int i);
    // The current index's fields in key order (none without an index), resolved when the order
    // changes: a key search per message asks for them without looking them up.
    const std::vector<TField*>& IndexFields() const { return indexFields_; }

    // Key state: the index fields written after SetKey form the key; KeyFieldCount of
    // them take part (all when not set).
    void SetKey();
    int KeyFieldCount() const;
    void SetKeyFieldCount(int count);
    bool GotoKey();
    // Goes to the first record whose key is not below the key (the last when none is).
    void GotoNearest();
    bool FindKey(const std::vector<Variant>& keyValues);
    // Writes the key's first count fields: write(k, field) sets the index's field k. It refers
    // to the callable for the call it is passed to, so that a look-up per message copies
    // nothing and asks for no memory.
    class KeyWriter {
    public:
        template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, KeyWriter>) KeyWriter(F&& write)
            : callable_(const_cast<void*>(static_cast<const void*>(&write))),
              call_([](void* callable, std::size_t k, TField& field) {
                  (*static_cast<std::remove_reference_t<F>*>(callable))(k, field);
              }) {}
        void operator()(std::size_t k, TField& field) const { call_(callable_, k, field); }

    private:
        void* callable_;
        void (*call_)(void*, std::size_t, TField&);
    };
    // FindKey of values that the caller writes into the key fields through their setters, so
    // that values held in another form need no list of Variants.
    bool FindKey(std::size_t count, const KeyWriter& write);
    void FindNearest(const std::vector<Variant>& keyValues);
    // Limits the records to keys between start and end (both included, by as many key
    // fields as each gives).
    void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
    void CancelRange();

    // The first record, in the current order, whose fields (joined by ';') hold the
    // values; partial matches texts by their beginning.
    bool Locate(std::string_view keyFields, const std::vector<Variant>& keyValues, TLocateOptions options = 0);
    bool Locate(std::string_view keyField, const Variant& keyValue, TLocateOptions options = 0);
    // The result field of the record Locate would find, without moving; Null when none.
    Variant Lookup(std::string_view keyFields, const std::vector<Variant>& keyValues, std::string_view resultField);
    // The first record of the view, in the cursor's order, that the expression (read as a
    // text filter, with the filter options) accepts becomes the current record; the filter and
    // the view stay as they are, so the grids keep their rows. The view is tested a block at a
    // time and the search stops at the first block with a match. False, the cursor staying,
    // when no record matches; a blank or malformed expression raises.
    bool LocateFilter(std::string_view expression);

    // ---- filters ----
    const std::string& Filter() const { return filterText_; }
    // A malformed filter is refused and the one before stays in force.
    void SetFilter(std::string_view text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(TFilterOptions options);
    // Accept or refuse the record being filtered; its fields read that record.
    using FilterCallback = std::function<bool(TClientDataSet&)>;
    const FilterCallback& OnFilterRecord() const { return onFilterRecord_; }
    void SetOnFilterRecord(FilterCallback callback);

    // ---- clones ----
    // Shares the rows of source. reset drops index, filter and range; otherwise the
    // clone takes the source's unless keepSettings keeps its own.
    void CloneCursor(TClientDataSet& source, bool reset, bool keepSettings = false);
    TClientDataSet* CloneSource() const { return cloneSource_; }

    // ---- change log (shared by every cursor on the rows) ----
    int ChangeCount() const;
    bool LogChanges() const;
    // Switching the log off merges what it holds.
    void SetLogChanges(bool on);
    void MergeChangeLog();
    // Reverts the newest change; followChange moves to the record it concerned.
    bool UndoLastChange(bool followChange);
    // Reverts every logged change of the current record.
    bool RevertRecord();

    // ---- controls, listeners and events ----
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    void AddListener(TDataSetListener* listener);
    // Also ends an AddEndListener.
    void RemoveListener(TDataSetListener* listener);
    // A listener to tell before the dataset goes (DataSetDestroying), besides or without
    // AddListener: one added by AddListener alone is not told, as it may be gone by then.
    void AddEndListener(TDataSetListener* listener);

    std::function<void(TClientDataSet&)> BeforePost;
    std::function<void(TClientDataSet&)> AfterPost;
    std::function<void(TClientDataSet&)> BeforeDelete;
    std::function<void(TClientDataSet&)> AfterDelete;
    std::function<void(TClientDataSet&)> AfterScroll;

    // ---- files ----
    // Writes through a temporary file that replaces the target only when complete; an
    // existing target keeps its mode, a new one gets the umask's, or with ownerOnly 0600.
    void SaveToFile(const std::string& path, TDataPacketFormat format = TDataPacketFormat::dfBinary,
                    bool ownerOnly = false);
    // Writes the binary form of a dataset of fields (without indexes) holding the records at the
    // bookmarks, in their order, as SaveToFile writes it after CreateDataSet and
    // AppendRecordsFrom(*this, records, map) -- without the copy, which costs as much as the save
    // at a million records. Field i takes field map[i] (field i without a map; none when negative),
    // of its type and size; where scaled[i] is set, each value present times factor as
    // fieldvalue::Scaled makes it (number fields only). A record gone since its bookmark was taken
    // is left out: the file holds the rows as they stand when it is written.
    void SaveRecordsToFile(const std::string& path, const std::vector<TFieldDef>& fields,
                           const std::vector<TBookmark>& records, const std::vector<int>* map = nullptr,
                           const std::vector<bool>* scaled = nullptr, double factor = 1) const;
    // Either form; a damaged file is refused and the dataset stays as it was.
    void LoadFromFile(const std::string& path);
    // The field definitions of a file of either form; of a binary one read from its head, the
    // rest only summed against its checksum, so a file whose rows are damaged raises as
    // LoadFromFile does.
    static std::vector<TFieldDef> LoadFieldDefsFromFile(const std::string& path);
    void SaveToStream(std::ostream& out, TDataPacketFormat format = TDataPacketFormat::dfBinary);
    void LoadFromStream(std::istream& in);

private:
    friend class TField;
    class Observer;
    struct Notice {
        TDataChange change;
        int recNo;
        TBookmark row;
    };
    // Inside a RecordScope whose bookmark found no row.
    static constexpr std::uint32_t kScopeWithoutRecord = 0xFFFFFFFEu;
    // What the disabled controls held back, by kind: a view redraws a few changed rows
    // but must rebuild itself only when its rows came, went or moved.
    enum PausedChange : std::uint8_t {
        kPausedRowSet = 1,    // rows inserted, deleted or moved; order, filter or data anew
        kPausedValues = 2,    // rows changed in place
        kPausedManyRows = 4,  // more than kPausedRowsKept of them
        kPausedState = 8,
        kPausedScrolled = 16,
    };
    // Changed rows told one by one after a pause; past them a view redraws all it shows.
    static constexpr std::size_t kPausedRowsKept = 64;

    void CheckActive(const char* place) const;
    // FindField of a declared name not found since the dataset opened.
    TField* FindNamedField(const TFieldName& name);
    void CheckEditable(const char* place) const;
    void OpenOn(std::shared_ptr<DataStore> store);
    void ApplySettings(const char* place);
    void LoadFrom(const datapacket::Input& in, const char* place);
    void InvalidateCaches();
    void ApplyOrder(const char* place);
    void ReleaseOrder();
    // Puts the cursor's order on next (none: the insertion order) and resolves its fields.
    void UseIndex(StoreIndex* next);
    // Sets one of the two ways of naming the order and clears the other; an open cursor
    // moves to the index that find gives (none: the insertion order).
    template <class Find>
    void SetOrder(std::string& setting, std::string& other, std::string_view value, Find&& find);
    // Puts the cursor on another order (none: the insertion order); the range goes.
    void SwitchOrder(StoreIndex* next);
    std::unique_ptr<FilterExpr> FilterFor(const DataStore& store) const;
    void CompileFilter(const char* place);
    // Changes a setting of the text filter and compiles the filter anew; a filter that does
    // not compile leaves the setting as it was.
    template <class T>
    void RecompileFilter(T& setting, T value, const char* place);
    void RebuildView(bool swallowCallbackErrors);
    // Rebuilds the view after a change of the filtering; when that fails, undo restores the
    // setting and the view is rebuilt for it.
    template <class F>
    void Refilter(F&& undo);
    // The rows the text filter keeps (all without one), in the cursor's order, and their bits.
    void SelectInOrder(std::vector<TreeEntry>& entries, std::vector<std::uint64_t>& bits) const;
    void SelectInSlots(std::vector<TreeEntry>& entries, std::vector<std::uint64_t>& bits) const;
    bool Accept(std::uint32_t row, bool swallowCallbackErrors);
    bool CallbackAccepts(std::uint32_t row, bool swallowCallbackErrors);
    bool IsMember(std::uint32_t row) const;
    void SetMember(std::uint32_t row, bool on);

    const OrderTree& BaseTree() const;
    const OrderTree& Tree() const;
    std::uint64_t PrefixOf(std::uint32_t row) const;
    void Bounds(std::uint32_t& lo, std::uint32_t& hi) const;
    bool Visible(std::uint32_t row, std::uint32_t* rank) const;
    std::uint32_t CurrentRank() const;
    void MoveToRank(std::uint32_t rank);
    // First and Last.
    void MoveToEnd(const char* place, bool last);
    void MoveTo(std::uint32_t rank, OrderTree::Iter it);
    // Keeps the current record's rank and place in the tree for the next step.
    void RememberIter(std::uint32_t rank, OrderTree::Iter it) const;
    void Reposition();
    void Scrolled();
    void SetState(TDataSetState s);

    void Notify(TDataChange change, int recNo, TBookmark row = {});
    // Keeps a notice that the disabled controls hold back in the summary EnableControls tells.
    void Pause(TDataChange change, int recNo, TBookmark row);
    // Whether a change of a row must find the row's places: listeners hear of it, now or
    // when the controls are enabled again (unless the rows are to be reset by then).
    bool Tracking() const;
    void Flush();
    // Runs a change of the store that this cursor makes itself: the store's notices wait
    // until the cursor has settled, or are delivered at once when the change fails.
    template <class F>
    void OwnChange(F&& change);
    void StartInsert(const char* place, bool beforeCurrent);
    // Ends an edit whose record the store took away.
    void DropEdit();
    void OnRowChanging(std::uint32_t row, int kind);
    void OnRowChanged(std::uint32_t row, int kind);
    void OnStoreReset();
    void OnSeqRenumbered();
    void OnIndexRemoving(const StoreIndex* index);

    // Reading and writing the current record for the fields.
    // Where a field reads from: a buffer cell, or a row (none when there is no record).
    void Source(int field, const Cell*& cell, std::uint32_t& row) const;
    // The buffer cell a field writes to, after checking the state; marks it changed.
    Cell& TargetCell(int field, const char* place);
    void WriteField(int field, Cell&& value, const char* place);
    void ResetBuffer(std::vector<Cell>& buffer);
    // Copies the fields an edit has not written from its row into the buffer, so that the
    // edit keeps reading the values it began with when another cursor changes the row.
    void HoldEditedRow();

    // The fields of the current index's first count key parts.
    std::vector<int> IndexKeyFields(std::size_t count) const;
    // Ends key entry and answers the probe for the key entered.
    CellProbe EndKey(const char* place);
    // Starts a key of count fields and has write fill them in; more fields than the index has,
    // or a refused value, leave the dataset browsing.
    void EnterKey(std::size_t count, const KeyWriter& write, const char* place);
    // Puts key values into the key buffer as FindKey and FindNearest search it.
    void SetKeyValues(const std::vector<Variant>& keyValues, const char* place);
    std::vector<Cell> KeyCells(const std::vector<Variant>& values, const std::vector<int>& fields,
                               const char* place) const;
    bool FindMatch(const std::vector<int>& fields, const std::vector<Cell>& key, TLocateOptions options,
                   std::uint32_t& found) const;
    bool RowMatches(std::uint32_t row, const std::vector<int>& fields, const std::vector<Cell>& key,
                    TLocateOptions options) const;
    std::vector<int> FieldList(std::string_view names, const char* place) const;
    void DetachClones();
    void LeaveCloneSource();
    // The order and filter settings, which a clone takes from its source or starts anew.
    auto CursorSettings() {
        return std::tie(indexName_, indexFieldNames_, cursorIndex_, filterText_, filterOptions_, filtered_,
                        onFilterRecord_);
    }

    std::shared_ptr<DataStore> store_;
    std::unique_ptr<Observer> observer_;
    std::vector<std::unique_ptr<TField>> fields_;
    // The fields names found last, two to each pair of places that a hash of the name picks:
    // a handler asks for the same names row after row, and a hint is taken only when the
    // field's name is the name asked.
    std::array<std::uint16_t, 64> fieldHints_{};
    // The fields of the declared names found since the dataset opened, by the name's number
    // (null: not looked up yet, or not a field here).
    std::vector<TField*> namedFields_;
    TFieldDefs fieldDefs_;
    TIndexDefs indexDefs_;
    TDataSetState state_ = dsInactive;
    std::string fileName_;
    bool readOnly_ = false;

    // order
    StoreIndex* index_ = nullptr;
    std::vector<TField*> indexFields_;  // index_'s key fields, as UseIndex resolved them
    std::string indexName_;
    std::string indexFieldNames_;
    TIndexDef cursorIndex_;  // in force while its name is set (and is indexName_)

    // filter and range
    std::string filterText_;
    TFilterOptions filterOptions_ = 0;
    bool filtered_ = false;
    FilterCallback onFilterRecord_;
    std::unique_ptr<FilterExpr> filterExpr_;
    std::unique_ptr<OrderTree> view_;
    std::vector<std::uint64_t> member_;
    bool ranged_ = false;
    std::vector<Cell> rangeStart_, rangeEnd_;
    mutable const OrderTree* boundsTree_ = nullptr;
    mutable std::uint64_t boundsVersion_ = 0;
    mutable std::uint32_t boundsLo_ = 0, boundsHi_ = 0;

    // position
    std::uint32_t cur_ = 0xFFFFFFFFu;
    bool bof_ = true, eof_ = true;
    mutable const OrderTree* iterTree_ = nullptr;
    mutable std::uint64_t iterVersion_ = 0;
    mutable std::uint32_t iterRow_ = 0xFFFFFFFFu;
    mutable std::uint32_t iterRank_ = 0;
    mutable OrderTree::Iter iter_;
    // the record BookmarkAt found last, apart from the cursor's own
    mutable const OrderTree* peekTree_ = nullptr;
    mutable std::uint64_t peekVersion_ = 0;
    mutable std::uint32_t peekRank_ = 0;
    mutable OrderTree::Iter peekIter_;

    // edit and key buffers
    std::vector<Cell> buffer_;
    // Which cells of buffer_ hold the field's value: an edit reads the others from the row
    // and copies only what it writes (every cell of an insert is held).
    std::vector<bool> held_;
    std::vector<bool> changed_;
    bool modified_ = false;
    // The fields the cursor's posted edits have written, and their marks: its handlers edit the
    // same few row after row, so an edit asks memory for their places alone (for every field
    // before the first post).
    std::vector<int> editedFields_;
    std::vector<bool> editedMask_;
    std::uint32_t insertBefore_ = 0xFFFFFFFFu;
    std::uint32_t savedCur_ = 0xFFFFFFFFu;
    std::vector<Cell> keyBuffer_;
    int keyFieldCount_ = -1;
    std::uint32_t evalRow_ = 0xFFFFFFFFu;  // the record a filter callback is looking at

    // a change in progress, seen before and after
    int changeOldPos_ = 0;
    std::uint32_t changeGen_ = 0;  // the row's generation before it changed
    std::uint32_t changeMoveTo_ = 0xFFFFFFFFu;
    bool changeHitsCurrent_ = false;
    bool ownChange_ = false;

    // controls and listeners
    int disableCount_ = 0;
    // What happened while the controls were disabled (PausedChange bits), and the rows that
    // changed in place meanwhile while no more than kPausedRowsKept did.
    std::uint8_t paused_ = 0;
    std::vector<Notice> pausedRows_;
    std::vector<TDataSetListener*> listeners_;
    std::vector<TDataSetListener*> endListeners_;
    std::vector<Notice> queue_;

    TClientDataSet* cloneSource_ = nullptr;
    std::vector<TClientDataSet*> clones_;
    bool logChangesWanted_ = true;  // for data not yet created or loaded
};
