#pragma once
// The rows of a dataset, shared by every cursor on it (the dataset that created them and
// its clones): the columns, the insertion order, the indexes, the change log, and the
// cursors to tell about each change.
//
// A row lives in a slot. A slot's generation grows each time the slot is freed, so a
// bookmark (slot and generation) never finds another row in a reused slot. The
// insertion order is kept by sequence numbers spread 2^20 apart; an insert between two
// neighbours takes the middle and, once there is no room left, every row is renumbered
// in the same order. A row that came in at the end into a fresh slot (as every row of a
// loaded or appended table did) has the number its slot gives, which is not stored (see
// SlotNumbers); while all rows have theirs, the insertion order is a tree without nodes,
// and a change out of that order gives nodes only to the part it touches (see OrderTree).
//
// Every change keeps every index (and every cursor's filtered view) up to date in
// O(log n). Deleted rows stay in their slots while the change log remembers them, so
// that undoing the deletion brings back the same row.
//
// Not thread-safe, by design: a dataset is used from one thread at a time (the store's
// table locks guard the rare hand-over), so the engine takes no locks.

#include "platform/dataset/Column.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/KeyOrder.h"
#include "platform/dataset/OrderTree.h"
#include "platform/dataset/SlotNumbers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

enum class RowChange : std::uint8_t { Insert, Update, Delete };

struct StoreIndex {
    TIndexDef def;  // a temporary index (a cursor's field list) has no name
    std::unique_ptr<KeyOrder> order;
    std::unique_ptr<OrderTree> tree;
    bool temporary = false;
    int users = 0;  // cursors that ordered by a temporary index
    bool Unique() const { return (def.options & (ixUnique | ixPrimary)) != 0; }
};

// What a cursor learns of changes made through any cursor of the same rows.
class StoreObserver {
public:
    virtual ~StoreObserver() = default;
    // Before an update or a deletion, while the row still holds its old values.
    virtual void RowChanging(std::uint32_t row, RowChange kind) = 0;
    // After an insert, an update or a deletion.
    virtual void RowChanged(std::uint32_t row, RowChange kind) = 0;
    // After the content changed as a whole.
    virtual void StoreReset() = 0;
    // After the insertion order was numbered anew (same order, new sequence numbers).
    virtual void SeqRenumbered() = 0;
    // Before an index is removed.
    virtual void IndexRemoving(const StoreIndex* index) = 0;
    // Once every observer has brought itself up to date: notify the outside world.
    virtual void Deliver() = 0;
};

class DataStore {
public:
    // Refuses empty or repeated names and unsupported types.
    explicit DataStore(const std::vector<TFieldDef>& fields);
    ~DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    const std::vector<TFieldDef>& Fields() const { return fields_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // Case-insensitive; -1 when missing.
    int FieldIndex(std::string_view name) const;
    const Column& Col(int f) const { return *columns_[f]; }

    std::uint64_t Seq(std::uint32_t row) const { return seqs_.Get(row, SlotSeq(row)); }
    std::uint32_t Gen(std::uint32_t row) const { return gens_.Get(row, genBase_); }
    bool IsLive(std::uint32_t row) const { return row < slotCount_ && State(row) == kLive; }
    std::uint32_t RowCount() const { return natural_.Size(); }
    // Rows live in slots below this (IsLive tells which).
    std::uint32_t SlotCount() const { return slotCount_; }

    const OrderTree& Natural() const { return natural_; }
    const SeqOrder& NaturalOrder() const { return naturalOrder_; }

    // Named indexes in the order they were added, and temporary ones.
    const std::vector<std::unique_ptr<StoreIndex>>& Indexes() const { return indexes_; }
    StoreIndex* FindIndex(std::string_view name) const;
    std::vector<TIndexDef> IndexDefs() const;
    // Builds the index over the present rows; refuses a bad definition or, for a unique
    // index, rows with equal keys.
    StoreIndex& AddIndex(const TIndexDef& def);
    void DeleteIndex(std::string_view name);
    // An ascending index over a field list, shared by the cursors that ask for it.
    StoreIndex& AcquireFieldsIndex(std::string_view fields);
    // A nameless index of def's fields, directions and case rules (never unique), shared by
    // the cursors that ask for the same; it goes with its last user.
    StoreIndex& AcquireTemporaryIndex(const TIndexDef& def);
    void ReleaseIndex(StoreIndex* index);

    // Inserts a row (before the given row of the insertion order, or at its end for
    // kNoRow) and answers its slot. Auto-increment fields that are null get the next
    // number (written back into values).
    std::uint32_t InsertRow(std::vector<Cell>& values, std::uint32_t beforeRow);
    // How AppendRows fills a field: from a field of the source (none: null), taking its stored
    // value as it is, or what convert makes of each value present (a null stays null).
    struct FieldCopy {
        int from = -1;
        std::function<Cell(const Cell&)> convert;
    };
    // Appends copies of source's rows (their slots, in that order; source may be this store)
    // at the end of the insertion order as InsertRow would one at a time, but a column at a
    // time, and puts their slots into added. Either every row goes in or, when one is refused
    // (a required field null, a key taken in a unique index, a value that does not convert),
    // none does.
    void AppendRows(const DataStore& source, const std::vector<std::uint32_t>& rows,
                    const std::vector<FieldCopy>& fields, std::vector<std::uint32_t>& added);
    // Writes the fields whose changed flag is set.
    // Floats are made canonical in values.
    void UpdateRow(std::uint32_t row, std::vector<Cell>& values, const std::vector<bool>& changed);
    void DeleteRow(std::uint32_t row);
    // Removes every row and the change log.
    void Empty();
    // A row's values as cells.
    void ReadRow(std::uint32_t row, std::vector<Cell>& out) const;
    // Starts fetching every column's place of a row, so that the columns about to be read or
    // written arrive together instead of one memory wait after another.
    void PrefetchRow(std::uint32_t row) const {
        for (const auto& c : columns_) c->PrefetchCell(row);
    }
    // The same for some of the columns: asking for every one at once would stall on the
    // memory requests the processor can keep open.
    void PrefetchFields(std::uint32_t row, const std::vector<int>& fields) const {
        __builtin_prefetch(states_.data() + (row >> 5));  // the post asks whether the row is live
        for (const int f : fields) columns_[f]->PrefetchCell(row);
    }

    bool LogChanges() const { return logChanges_; }
    void SetLogChanges(bool on) { logChanges_ = on; }
    int ChangeCount() const { return static_cast<int>(log_.size()); }
    void MergeChangeLog();
    // Reverts the newest change; false when the log is empty. row is the row concerned.
    bool UndoLastChange(std::uint32_t& row);
    // Reverts every logged change of one row; false when it has none.
    bool RevertRow(std::uint32_t row);

    void AddObserver(StoreObserver* o);
    void RemoveObserver(StoreObserver* o);

    // Bulk loading: slots 0..count-1 become rows in that order; the loader fills the
    // columns and then calls FinishLoad, which builds the orders. When orders is given, it
    // reads each index's order in turn (its slots as 32-bit little-endian numbers), which
    // is checked, not sorted; a wrong one refuses the data.
    void BeginLoad(std::uint32_t count);
    Column& LoadColumn(int f) { return *columns_[f]; }
    void FinishLoad(const std::vector<TIndexDef>& indexes, const Column::ReadBytes* orders);

private:
    static constexpr std::uint32_t kFree = 0, kLive = 1, kLoggedDeleted = 2;
    static constexpr std::uint64_t kSeqStep = std::uint64_t(1) << 20;

    struct LogEntry {
        RowChange kind;
        std::uint32_t row;
        std::vector<std::pair<int, Cell>> old;  // fields an update changed, before it
    };

    class Busy;

    // A slot's state: two bits of states_.
    std::uint32_t State(std::uint32_t row) const { return (states_[row >> 5] >> ((row & 31) * 2)) & 3; }
    void SetState(std::uint32_t row, std::uint32_t state) {
        std::uint64_t& w = states_[row >> 5];
        const unsigned shift = (row & 31) * 2;
        w = (w & ~(std::uint64_t(3) << shift)) | (static_cast<std::uint64_t>(state) << shift);
    }
    // The insertion number a slot gives to the row in it.
    static std::uint64_t SlotSeq(std::uint32_t row) { return (static_cast<std::uint64_t>(row) + 1) * kSeqStep; }

    std::uint32_t AllocSlot();
    void FreeSlot(std::uint32_t row);
    void ReserveSlots(std::uint32_t slots);
    std::uint64_t SeqBefore(std::uint32_t beforeRow);
    void Renumber();
    // Whether another row than self has this key in a unique index.
    bool KeyTaken(const StoreIndex& index, const std::vector<Cell>& values, std::uint32_t self) const;
    // With changed (an update of row self), the key fields not changed are read into values first.
    void CheckUnique(std::vector<Cell>& values, std::uint32_t self, const std::vector<bool>* changed) const;
    // The indexes whose keys take in one of the marked fields.
    void IndexesOn(const std::vector<bool>& fields, std::vector<StoreIndex*>& out) const;
    std::unique_ptr<StoreIndex> MakeIndex(const TIndexDef& def, bool temporary) const;
    void BuildIndex(StoreIndex& index, const Column::ReadBytes* givenOrder);
    void RemoveIndexAt(std::size_t at);
    void WriteCell(int f, std::uint32_t row, const Cell& v);
    void Notify(std::uint32_t row, RowChange kind, bool before);
    void NotifyReset();
    void DeliverAll();
    // Physical removal from the orders, used by deletion and by undoing an insert.
    void Unlink(std::uint32_t row);
    void Link(std::uint32_t row);

    std::vector<TFieldDef> fields_;
    std::unordered_map<std::string, int> exactNames_;
    std::unordered_map<std::string, int> foldedNames_;
    std::vector<std::unique_ptr<Column>> columns_;

    SlotNumbers<std::uint64_t> seqs_;  // SlotSeq where nothing is stored
    // Generations: genBase_ for every slot until a slot is freed on its own.
    std::vector<std::uint64_t> states_;
    SlotNumbers<std::uint32_t> gens_;
    std::uint32_t genBase_ = 0;
    std::uint32_t slotCount_ = 0;
    std::uint32_t slotHigh_ = 0;  // slots that ever held a row: they keep their generation
    std::uint32_t reserved_ = 0;
    std::vector<std::uint32_t> freeSlots_;
    std::uint64_t maxSeq_ = 0;
    std::int64_t nextAutoInc_ = 1;

    SeqOrder naturalOrder_{this};
    OrderTree natural_{&naturalOrder_};
    std::vector<std::unique_ptr<StoreIndex>> indexes_;

    bool logChanges_ = true;
    std::vector<LogEntry> log_;

    std::vector<StoreObserver*> observers_;
    std::vector<StoreObserver*> notifying_;  // the observers a notification goes to, reused
    // An update's changed fields and the indexes they move, kept from row to row: a change
    // runs alone (a second one is refused while it lasts), so one pair serves every update.
    std::vector<bool> realScratch_;
    std::vector<StoreIndex*> affectedScratch_;
    int busy_ = 0;
};
