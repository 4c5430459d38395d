/*
 * Keeps a dataset's rows by column, with their insertion order and key orders in trees beside them
 * that must agree with the cells. A row edit runs under a Busy guard: it is checked, the row
 * leaves the trees its new values touch, the cells are written, the row goes back in, the log
 * takes an entry and observers are told. Delivery to observers comes after the guard has ended, so
 * a listener may change data again. Undo takes entries off the end of the log by the same steps.
 * Loading fills the slots between BeginLoad and FinishLoad, which builds the orders last.
 */
#include "platform/dataset/DataStore.h"

#include "platform/TextCodec.h"
#include "platform/dataset/KeyOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Longest text in bytes that Normalize and AppendRows let into a cell. A longer one is refused,
// not cut.
constexpr std::size_t kMaxValueBytes = 0x7FFF0000u;
// Slots are 32-bit numbers; this leaves room below the marker of no row.
constexpr std::uint32_t kMaxSlots = 0x7FFF0000u;

// The rows are reached only through TClientDataSet: errors name its operation.
[[noreturn]] void Fail(const std::string& place, const std::string& text) {
    throw std::runtime_error("TClientDataSet." + place + ": " + text);
}

}  // namespace

// Marks a change in progress: a change asked for while observers are being brought up
// to date (from a filter callback, say) would find the orders half-updated.
class DataStore::Busy {
public:
    Busy(DataStore& s, const char* place) : s_(s) {
        // Throwing before the count goes up matters: a guard whose constructor throws is never
        // destroyed, so the count still belongs to the outer change alone.
        if (s_.busy_ > 0) Fail(place, "изменение данных во время обработки другого изменения");
        ++s_.busy_;
    }
    ~Busy() { --s_.busy_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    DataStore& s_;
};

// Field i and column i share one position, and the name maps, key fields and cell vectors all use
// that number. The checks throw from the constructor, so a store with a bad field list never comes
// to exist.
DataStore::DataStore(const std::vector<TFieldDef>& fields) : fields_(fields) {
    if (fields_.empty()) Fail("CreateDataSet", "нет ни одного поля");
    if (fields_.size() > 65535) Fail("CreateDataSet", "слишком много полей");
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const TFieldDef& f = fields_[i];
        if (f.name.empty()) Fail("CreateDataSet", "поле без имени");
        if (!FieldTypeSupported(f.dataType))
            Fail("CreateDataSet", "поле '" + f.name + "': неподдерживаемый тип " + std::to_string(int(f.dataType)));
        // Duplicates are judged by the folded name, so "Name" and "NAME" cannot both be fields and
        // a lookup that ignores case has one answer at most.
        const std::string folded = AnsiUpperCase(f.name);
        if (foldedNames_.count(folded)) Fail("CreateDataSet", "поле '" + f.name + "' повторяется");
        foldedNames_[folded] = static_cast<int>(i);
        exactNames_[f.name] = static_cast<int>(i);
        columns_.push_back(std::make_unique<Column>(f.dataType, f.size));
    }
    natural_.BuildPattern(0, kSeqStep);
}

DataStore::~DataStore() = default;

int DataStore::FieldIndex(std::string_view name) const {
    // The exact spelling is tried first, which spares the folding for names written as they were
    // defined. An unknown name gives -1, and callers turn that into their own error.
    if (auto it = exactNames_.find(std::string(name)); it != exactNames_.end()) return it->second;
    if (auto it = foldedNames_.find(AnsiUpperCase(name)); it != foldedNames_.end()) return it->second;
    return -1;
}

// ---- slots ----

void DataStore::ReserveSlots(std::uint32_t slots) {
    if (slots <= reserved_) return;
    // Capacity grows by the column's own growth rule, or straight to the wanted size when that is
    // larger, so adding rows one by one does not reallocate each time.
    std::uint32_t next = Column::GrownCapacity(reserved_);
    if (next < slots) next = slots;
    for (auto& c : columns_) c->Reserve(next);
    // A state takes two bits, 32 to a 64-bit word, rounded up: 33 slots need (33 + 31) / 32 = 2
    // words. New words are zero, which reads as free.
    states_.resize((static_cast<std::size_t>(next) + 31) / 32, 0);
    reserved_ = next;
}

// Hands out the slot freed last, or a new one at the end when none is free. The slot is marked
// live at once but is in no order yet, so a caller that then fails has to give it back with
// FreeSlot.
std::uint32_t DataStore::AllocSlot() {
    std::uint32_t row;
    if (!freeSlots_.empty()) {
        row = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        if (slotCount_ >= kMaxSlots) Fail("Post", "слишком много записей");
        row = slotCount_++;
        ReserveSlots(slotCount_);
        if (row >= slotHigh_) slotHigh_ = row + 1;
    }
    SetState(row, kLive);
    return row;
}

// The row must be out of every tree before this, because its tree entries are found by prefixes
// computed from the cells wiped here. The nulls also matter to the next user of the slot:
// AppendRows does not write null values, it counts on finding them.
void DataStore::FreeSlot(std::uint32_t row) {
    for (auto& c : columns_) c->WriteNull(row);
    // The generation goes up with each freeing, so a row number remembered together with its
    // generation can be told from a later row in the same slot. Slots with no generation of their
    // own start from genBase_.
    gens_.Put(row, Gen(row) + 1, [this](std::uint32_t) { return genBase_; });
    SetState(row, kFree);
    freeSlots_.push_back(row);
}

// Spreads the sequence numbers out again, kSeqStep apart, without changing the order of the rows.
// Rows the log keeps as deleted are numbered too, since undoing the deletion puts them back at the
// place their number gives.
void DataStore::Renumber() {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    for (std::uint32_t r = 0; r < slotCount_; ++r)
        if (State(r) != kFree) all.emplace_back(Seq(r), r);
    std::sort(all.begin(), all.end());
    std::uint64_t s = 0;
    for (const auto& [old, row] : all) {
        s += kSeqStep;
        seqs_.Put(row, s, SlotSeq);
    }
    maxSeq_ = s;
    // The live rows keep their relative order, so the tree needs only new prefixes and no sorting.
    // This has to follow the loop above, as it reads the new numbers.
    natural_.RefreshPrefixes([this](std::uint32_t row) { return Seq(row); });
    // Views in insertion order carry the old numbers as prefixes; they only refresh them.
    for (StoreObserver* o : observers_) o->SeqRenumbered();
}

// The middle may equal the number of a row that the change log keeps deleted. That row
// can only come back by undoing its deletion, which happens after every newer insert
// has been undone, so the two are never in the order together.
std::uint64_t DataStore::SeqBefore(std::uint32_t beforeRow) {
    // Takes the middle between the row's number and the one before it, with 0 standing before the
    // first row. Between 10 and 13 that gives 10 + 3 / 2 = 11; between 10 and 11 nothing fits, so
    // the rows are renumbered and the second attempt finds a wide gap.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint32_t rank = 0;
        if (!natural_.Find({Seq(beforeRow), beforeRow}, rank))
            Fail("Post", "запись, перед которой вставлять, не найдена");
        const std::uint64_t prev = rank > 0 ? natural_.At(rank - 1).prefix : 0;
        // Read again on each attempt, because Renumber changes the number of beforeRow as well.
        const std::uint64_t next = Seq(beforeRow);
        if (next - prev >= 2) return prev + (next - prev) / 2;
        Renumber();
    }
    Fail("Post", "нарушен порядок записей");
}

// ---- indexes ----

StoreIndex* DataStore::FindIndex(std::string_view name) const {
    for (const auto& idx : indexes_)
        if (!idx->temporary && SameName(idx->def.name, name)) return idx.get();
    return nullptr;
}

std::vector<TIndexDef> DataStore::IndexDefs() const {
    std::vector<TIndexDef> out;
    for (const auto& idx : indexes_)
        if (!idx->temporary) out.push_back(idx->def);
    return out;
}

// Checks the definition and makes an index with an empty tree; it neither fills it nor adds it to
// indexes_. The order of the names in def.fields is the order in which the key fields count.
std::unique_ptr<StoreIndex> DataStore::MakeIndex(const TIndexDef& def, bool temporary) const {
    const std::string place = "AddIndex";
    const std::string what = temporary ? "порядок '" + def.fields + "'" : "индекс '" + def.name + "'";
    const std::vector<std::string> names = SplitFieldList(def.fields);
    if (names.empty()) Fail(place, what + ": не указаны поля");
    const std::vector<std::string> desc = SplitFieldList(def.descFields);
    const std::vector<std::string> ci = SplitFieldList(def.caseInsFields);
    auto listed = [](const std::vector<std::string>& list, const std::string& n) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return SameName(x, n); });
    };
    // A descending or case-insensitive field that is not part of the key would have no effect, so
    // it is refused as a mistake in the definition.
    for (const auto* list : {&desc, &ci})
        for (const std::string& n : *list)
            if (!listed(names, n)) Fail(place, what + ": поле '" + n + "' не входит в ключ");
    std::vector<KeyField> keys;
    for (const std::string& n : names) {
        const int f = FieldIndex(n);
        if (f < 0) Fail(place, what + ": поле '" + n + "' не найдено");
        if (IsBlobType(fields_[f].dataType)) Fail(place, what + ": поле '" + n + "' нельзя индексировать");
        // Compared by field number, not by spelling, so "Name;NAME" is caught as the same field
        // twice.
        for (const KeyField& k : keys)
            if (k.field == f) Fail(place, what + ": поле '" + n + "' повторяется");
        KeyField k;
        k.field = f;
        // A flag on the whole index covers every key field; the lists set it for single fields.
        // Ignoring case is kept to text fields, so the flag does nothing to a number in a mixed
        // key.
        k.descending = (def.options & ixDescending) || listed(desc, n);
        k.caseInsensitive = StorageOf(fields_[f].dataType) == StorageClass::Text &&
                            ((def.options & ixCaseInsensitive) || listed(ci, n));
        keys.push_back(k);
    }
    auto idx = std::make_unique<StoreIndex>();
    idx->def = def;
    idx->temporary = temporary;
    // The order holds a pointer to this store and reads keys from its columns, so an index cannot
    // outlive the store it was made for.
    idx->order = std::make_unique<KeyOrder>(this, std::move(keys));
    idx->tree = std::make_unique<OrderTree>(idx->order.get());
    return idx;
}

// Fills the tree either from an order read from a file, which is checked as it streams in, or by
// sorting the live rows. Both ways throw on equal keys in a unique index; callers add the index to
// indexes_ only afterwards, so a failed build leaves the store's list as it was.
void DataStore::BuildIndex(StoreIndex& index, const Column::ReadBytes* givenOrder) {
    const KeyOrder& order = *index.order;
    const std::string place = index.def.name.empty() ? index.def.fields : index.def.name;
    const bool unique = index.Unique();
    if (givenOrder) {
        // Rows come in the order a file kept, read straight into the leaves: check it
        // instead of sorting. Every slot holds a row while loading, so a permutation of
        // the slots is every row once.
        if (natural_.Size() != slotCount_) Fail("LoadFromFile", "порядок индекса '" + place + "' повреждён");
        // One bit per slot. Row 130 is bit 2 of word 2. With slotCount_ entries, each in range and
        // none seen twice, no row can be missing.
        std::vector<std::uint64_t> seen((static_cast<std::size_t>(slotCount_) + 63) / 64, 0);
        // The order is read some leaves ahead, so that the keys of the next leaf's rows are
        // asked for while this leaf's are compared.
        constexpr std::uint32_t kAhead = 4096;
        std::vector<std::uint32_t> ahead;
        std::uint32_t aheadFirst = 0;  // the position of ahead[0] in the order
        auto readOn = [&](std::uint32_t first, std::uint32_t n) {
            // Entries already read from position first onwards. When they do not cover n, this
            // tail moves to the front of the buffer and reading goes on behind it, so the source
            // is read strictly forwards.
            const auto have = static_cast<std::uint32_t>(aheadFirst + ahead.size() - first);
            if (have >= n) return;
            if (have > 0) std::memmove(ahead.data(), ahead.data() + (first - aheadFirst), 4ull * have);
            // Never more than the order still holds: the source may go on with the next index's
            // order, and reading into it would spoil that one.
            const std::uint32_t more = std::min(kAhead, slotCount_ - (first + have));
            ahead.resize(have + more);
            (*givenOrder)(ahead.data() + have, 4ull * more);  // little-endian, as the file keeps it
            for (std::uint32_t k = have; k < have + more; ++k) {
                const std::uint32_t row = ahead[k];
                // The range test comes first, since the bitmap has no bit for a row number past
                // the end.
                if (row >= slotCount_ || ((seen[row >> 6] >> (row & 63)) & 1))
                    Fail("LoadFromFile", "порядок индекса '" + place + "' повреждён");
                seen[row >> 6] |= std::uint64_t(1) << (row & 63);
            }
            aheadFirst = first;
            order.PrefetchKeys(ahead.data(), std::min(n, have + more));
        };
        // Kept outside the callback so that the first row of a leaf is compared with the last row
        // of the leaf before it. kNoRow means there is nothing to compare with yet.
        TreeEntry prev{0, kNoRow};
        index.tree->Build(
            slotCount_, [&](std::uint32_t first, std::uint32_t n, std::uint64_t* pre, std::uint32_t* rows) {
                readOn(first, n);
                const std::uint32_t at = first - aheadFirst;
                if (at + n < ahead.size())
                    order.PrefetchKeys(ahead.data() + at + n, std::min<std::uint32_t>(n, ahead.size() - at - n));
                std::memcpy(rows, ahead.data() + at, 4ull * n);
                order.Prefixes(rows, n, pre);
                for (std::uint32_t k = 0; k < n; ++k) {
                    const TreeEntry e{pre[k], rows[k]};
                    // A rising prefix already proves the order, so the full comparison of rows is
                    // left for equal prefixes, and a falling prefix is an error at once. Equal
                    // keys have equal prefixes, so the unique check belongs in this branch too.
                    if (prev.row != kNoRow && prev.prefix >= e.prefix) {
                        if (prev.prefix > e.prefix || order.CompareRows(prev.row, e.row) >= 0)
                            Fail("LoadFromFile", "порядок индекса '" + place + "' повреждён");
                        if (unique && order.CompareKeys(prev.row, e.row) == 0)
                            Fail("AddIndex", "в индексе '" + place + "' повторяются значения ключа");
                    }
                    prev = e;
                }
            });
        return;
    }
    std::vector<TreeEntry> entries;
    entries.reserve(natural_.Size());
    for (OrderTree::Iter it = natural_.IterAt(0); it.Valid(); OrderTree::Next(it)) {
        const std::uint32_t row = OrderTree::Get(it).row;
        // Keeping the prefix beside the row lets most comparisons of the sort be settled without
        // reading the columns; the rows themselves are compared when prefixes are equal.
        entries.push_back({order.Prefix(row), row});
    }
    std::sort(entries.begin(), entries.end(), [&](const TreeEntry& a, const TreeEntry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return order.CompareRows(a.row, b.row) < 0;
    });
    // Sorting has brought equal keys together, so comparing each entry with the one before it
    // finds any duplicate.
    if (unique)
        for (std::size_t k = 1; k < entries.size(); ++k)
            if (entries[k - 1].prefix == entries[k].prefix &&
                order.CompareKeys(entries[k - 1].row, entries[k].row) == 0)
                Fail("AddIndex", "в индексе '" + place + "' повторяются значения ключа");
    index.tree->Build(entries);
}

StoreIndex& DataStore::AddIndex(const TIndexDef& def) {
    if (def.name.empty()) Fail("AddIndex", "индекс без имени");
    if (FindIndex(def.name)) Fail("AddIndex", "индекс '" + def.name + "' уже есть");
    // Building comes before adding: if keys repeat, the exception drops the half-made index and
    // indexes_ is untouched. The returned reference stays good when more indexes are added,
    // because the vector holds pointers.
    auto idx = MakeIndex(def, false);
    BuildIndex(*idx, nullptr);
    indexes_.push_back(std::move(idx));
    return *indexes_.back();
}

void DataStore::RemoveIndexAt(std::size_t at) {
    const StoreIndex* idx = indexes_[at].get();
    // Observers are told while the index still exists, so a cursor ordered by it can let go before
    // the tree is destroyed. The copy of the list allows an observer to be added or removed
    // meanwhile.
    for (StoreObserver* o : std::vector<StoreObserver*>(observers_)) o->IndexRemoving(idx);
    indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void DataStore::DeleteIndex(std::string_view name) {
    for (std::size_t k = 0; k < indexes_.size(); ++k)
        if (!indexes_[k]->temporary && SameName(indexes_[k]->def.name, name)) {
            RemoveIndexAt(k);
            return;
        }
    Fail("DeleteIndex", "индекс '" + std::string(name) + "' не найден");
}

StoreIndex& DataStore::AcquireFieldsIndex(std::string_view fields) {
    TIndexDef def;
    def.fields = std::string(fields);
    return AcquireTemporaryIndex(def);
}

namespace {

std::string NormalizedList(std::string_view list) {
    std::string out;
    for (const std::string& n : SplitFieldList(list)) {
        if (!out.empty()) out += ';';
        out += n;
    }
    return out;
}

}  // namespace

// Temporary indexes are shared and counted: a request for the same fields, lists and flags gets
// the existing tree and raises users. Each call has to be matched by one ReleaseIndex, and the
// tree goes with the last user. FindIndex and IndexDefs pass these indexes over.
StoreIndex& DataStore::AcquireTemporaryIndex(const TIndexDef& given) {
    TIndexDef def;
    def.fields = NormalizedList(given.fields);
    def.descFields = NormalizedList(given.descFields);
    def.caseInsFields = NormalizedList(given.caseInsFields);
    // Only direction and case are kept, as these alone shape a temporary order; other options
    // would keep equal requests from sharing a tree.
    def.options = given.options & (ixDescending | ixCaseInsensitive);
    for (auto& idx : indexes_)
        if (idx->temporary && idx->def.options == def.options && SameName(idx->def.fields, def.fields) &&
            SameName(idx->def.descFields, def.descFields) && SameName(idx->def.caseInsFields, def.caseInsFields)) {
            ++idx->users;
            return *idx;
        }
    auto idx = MakeIndex(def, true);
    BuildIndex(*idx, nullptr);
    idx->users = 1;
    indexes_.push_back(std::move(idx));
    return *indexes_.back();
}

void DataStore::ReleaseIndex(StoreIndex* index) {
    // Null and named indexes are accepted and left alone, so a caller may release whatever order
    // it had without asking which kind it was. Named indexes go through DeleteIndex.
    if (!index || !index->temporary) return;
    if (--index->users > 0) return;
    for (std::size_t k = 0; k < indexes_.size(); ++k)
        if (indexes_[k].get() == index) {
            indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
}

// ---- rows ----

void DataStore::WriteCell(int f, std::uint32_t row, const Cell& v) { columns_[f]->Write(row, v); }

// Puts the row into every order. Its cells and sequence number must be in place already, because
// the prefixes are worked out from what is stored.
void DataStore::Link(std::uint32_t row) {
    natural_.Insert({Seq(row), row});
    for (auto& idx : indexes_) idx->tree->Insert({idx->order->Prefix(row), row});
}

// The reverse of Link. It has to run before a cell or the number changes, or the entries computed
// here would not match those in the trees.
void DataStore::Unlink(std::uint32_t row) {
    natural_.Erase({Seq(row), row});
    for (auto& idx : indexes_) idx->tree->Erase({idx->order->Prefix(row), row});
}

bool DataStore::KeyTaken(const StoreIndex& index, const std::vector<Cell>& values, std::uint32_t self) const {
    // The probe holds the values of all key fields, so the search works for values that are not
    // stored in any row yet.
    const CellProbe probe(*index.order, values, index.order->Fields().size(), false, true);
    std::uint32_t rank = 0;
    OrderTree::Iter it = index.tree->LowerBoundIter(probe, rank);
    // A unique index holds the key at most once, and self (being edited) may be next to it.
    for (int k = 0; k < 2 && it.Valid(); ++k, OrderTree::Next(it)) {
        const std::uint32_t row = OrderTree::Get(it).row;
        if (probe.CompareRow(row) != 0) return false;
        if (row != self) return true;
    }
    return false;
}

// Throws if the values would repeat a key in a unique index. Without changed, all fields have to
// be given; with it, indexes whose fields are all unchanged are skipped, and missing key values
// are filled into the caller's vector. Pass kNoRow as self when the row is in no index.
void DataStore::CheckUnique(std::vector<Cell>& values, std::uint32_t self, const std::vector<bool>* changed) const {
    for (const auto& idx : indexes_) {
        if (!idx->Unique()) continue;
        if (changed) {
            bool touched = false;
            for (const KeyField& k : idx->order->Fields()) touched = touched || (*changed)[k.field];
            if (!touched) continue;
            // An edit need not hold the fields it left alone: the key takes them from the row.
            for (const KeyField& k : idx->order->Fields())
                if (!(*changed)[k.field]) columns_[k.field]->Read(self, values[k.field]);
        }
        if (KeyTaken(*idx, values, self))
            Fail("Post", "значение ключа уже есть в уникальном индексе '" + idx->def.name + "'");
    }
}

// Observers are walked over a copy: a filter callback may close a cursor meanwhile.
void DataStore::Notify(std::uint32_t row, RowChange kind, bool before) {
    notifying_.assign(observers_.begin(), observers_.end());
    for (StoreObserver* o : notifying_) {
        if (before)
            o->RowChanging(row, kind);
        else
            o->RowChanged(row, kind);
    }
}

void DataStore::NotifyReset() {
    notifying_.assign(observers_.begin(), observers_.end());
    for (StoreObserver* o : notifying_) o->StoreReset();
}

// Delivery may run listeners that close cursors, so each target is looked up again in observers_
// before the call. With a single observer there is nothing after it to protect, and the copy is
// spared.
void DataStore::DeliverAll() {
    if (observers_.size() == 1) {
        observers_.front()->Deliver();
        return;
    }
    const std::vector<StoreObserver*> targets = observers_;  // a listener may close cursors
    for (StoreObserver* o : targets)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) o->Deliver();
}

namespace {

// Only the marked values when marked is given.
void Normalize(const std::vector<TFieldDef>& fields, std::vector<Cell>& values, const char* place,
               const std::vector<bool>* marked = nullptr) {
    if (values.size() != fields.size()) Fail(place, "неверное число значений");
    for (std::size_t f = 0; f < fields.size(); ++f) {
        Cell& c = values[f];
        // A value that is not marked may be stale or unset, so it is neither changed nor checked.
        if (c.null || (marked && (f >= marked->size() || !(*marked)[f]))) continue;
        switch (StorageOf(fields[f].dataType)) {
            // Brought to one form before storing, so that comparisons and keys see the same value
            // for the same number.
            case StorageClass::Float: c.d = keyorder::CanonicalDouble(c.d); break;
            case StorageClass::Text:
                if (c.s.size() > kMaxValueBytes) Fail(place, "значение поля '" + fields[f].name + "' слишком длинное");
                break;
            default: break;
        }
    }
}

// A row's key next to an equal one in a unique index, which refuses it. Equal keys have equal
// prefixes, so a neighbour with another prefix never clashes.
struct KeyClash : OrderTree::NeighbourCheck {
    const KeyOrder* order = nullptr;
    TreeEntry self{};
    bool Clashes(TreeEntry other) const override {
        return other.prefix == self.prefix && order->CompareKeys(other.row, self.row) == 0;
    }
};

}  // namespace

// Adds one row at the end, or before beforeRow, and returns its slot. If beforeRow is no longer
// live the row goes to the end. The caller's values are changed: floating-point values are
// normalised and automatic numbers filled in.
std::uint32_t DataStore::InsertRow(std::vector<Cell>& values, std::uint32_t beforeRow) {
    std::uint32_t row;
    {
        Busy busy(*this, "Post");
        Normalize(fields_, values, "Post");
        if (beforeRow != kNoRow && !IsLive(beforeRow)) beforeRow = kNoRow;
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            if (fields_[f].dataType != ftAutoInc) continue;
            Cell& c = values[f];
            // A null takes the next number, and a given number at or above the counter pushes it
            // on: with the counter at 5, a given 9 makes the next one 10. The counter is wider
            // than 32 bits, so it can stand one past the largest value and be seen as exhausted.
            if (c.null) {
                if (nextAutoInc_ > std::numeric_limits<std::int32_t>::max())
                    Fail("Post", "счётчик поля '" + fields_[f].name + "' исчерпан");
                c.null = false;
                c.i = nextAutoInc_++;
            } else if (c.i >= nextAutoInc_) {
                nextAutoInc_ = c.i + 1;
            }
        }
        // The number is found before a slot is taken, since SeqBefore can throw and a slot would
        // then have to be given back.
        std::uint64_t seq;
        if (beforeRow == kNoRow) {
            if (maxSeq_ > (std::uint64_t(1) << 62)) Renumber();
            seq = maxSeq_ + kSeqStep;
        } else {
            seq = SeqBefore(beforeRow);
        }
        row = AllocSlot();
        for (std::size_t f = 0; f < fields_.size(); ++f) WriteCell(static_cast<int>(f), row, values[f]);
        seqs_.Put(row, seq, SlotSeq);
        // Unique indexes take the row first, each checking the neighbours of its place in
        // the same descent; a clash takes the row out again before anything else saw it.
        KeyClash clash;
        for (std::size_t k = 0; k < indexes_.size(); ++k) {
            StoreIndex& idx = *indexes_[k];
            if (!idx.Unique()) continue;
            clash.order = idx.order.get();
            clash.self = {idx.order->Prefix(row), row};
            if (idx.tree->InsertChecked(clash.self, &clash)) continue;
            // Only the unique indexes before k hold the row; index k refused it and the others
            // have not been tried. The entries are erased while the cells are still there, as
            // FreeSlot wipes what the prefixes are made from.
            for (std::size_t j = 0; j < k; ++j)
                if (indexes_[j]->Unique()) indexes_[j]->tree->Erase({indexes_[j]->order->Prefix(row), row});
            FreeSlot(row);
            Fail("Post", "значение ключа уже есть в уникальном индексе '" + idx.def.name + "'");
        }
        if (seq > maxSeq_) maxSeq_ = seq;
        natural_.Insert({seq, row});
        for (auto& idx : indexes_)
            if (!idx->Unique()) idx->tree->Insert({idx->order->Prefix(row), row});
        if (logChanges_) log_.push_back({RowChange::Insert, row, {}});
        Notify(row, RowChange::Insert, false);
    }
    // The guard ended with the block above, so a listener called from here may post, edit or
    // delete rows.
    DeliverAll();
    return row;
}

// Copies many rows from source as one step that either adds all or none. Everything that can be
// refused is tried first, with the new rows in slots but in no order; then they are linked and
// announced one by one. The new slots come back in added, in the order of rows.
void DataStore::AppendRows(const DataStore& source, const std::vector<std::uint32_t>& rows,
                           const std::vector<FieldCopy>& fields, std::vector<std::uint32_t>& added) {
    added.clear();
    if (rows.empty()) return;
    {
        Busy busy(*this, "Post");
        if (fields.size() != fields_.size()) Fail("Post", "неверное число значений");
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int from = fields[f].from;
            if (from >= source.FieldCount()) Fail("Post", "в источнике нет поля с номером " + std::to_string(from));
            // Without a conversion the values are copied from column to column as they are, which
            // needs the same type on both sides.
            if (from >= 0 && !fields[f].convert && source.fields_[from].dataType != fields_[f].dataType)
                Fail("Post", "поле '" + fields_[f].name + "' другого типа, чем поле источника");
        }
        for (const std::uint32_t row : rows)
            if (!source.IsLive(row)) Fail("Post", "запись источника удалена");
        if (static_cast<std::uint64_t>(slotCount_) + rows.size() > kMaxSlots + freeSlots_.size())
            Fail("Post", "слишком много записей");
        const std::int64_t nextAutoIncBefore = nextAutoInc_;
        try {
            // Free slots are used first, so only the rest need room: with 100 slots, 4 of them
            // free, 10 rows need 100 + 10 - 4 = 106. Reserving once avoids growing the columns row
            // by row.
            ReserveSlots(
                static_cast<std::uint32_t>(slotCount_ + rows.size() - std::min(rows.size(), freeSlots_.size())));
            added.reserve(rows.size());
            for (std::size_t k = 0; k < rows.size(); ++k) added.push_back(AllocSlot());
            Cell value;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const FieldCopy& copy = fields[f];
                // A field with no source stays null in the new slots; an automatic number is
                // filled in further down.
                if (copy.from < 0) continue;
                const Column& from = *source.columns_[copy.from];
                Column& to = *columns_[f];
                if (!copy.convert) {
                    to.CopyValues(from, rows.data(), added.data(), rows.size());
                    continue;
                }
                const StorageClass storage = StorageOf(fields_[f].dataType);
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    if (from.IsNull(rows[k])) continue;
                    from.Read(rows[k], value);
                    Cell made = copy.convert(value);
                    if (!made.null && storage == StorageClass::Float) made.d = keyorder::CanonicalDouble(made.d);
                    if (!made.null && storage == StorageClass::Text && made.s.size() > kMaxValueBytes)
                        Fail("Post", "значение поля '" + fields_[f].name + "' слишком длинное");
                    to.Write(added[k], made);
                }
            }
            // Automatic numbers are left out of this check because the next step gives them a
            // value.
            for (std::size_t f = 0; f < fields_.size(); ++f)
                if (fields_[f].required && fields_[f].dataType != ftAutoInc)
                    for (const std::uint32_t row : added)
                        if (columns_[f]->IsNull(row))
                            Fail("Post", "поле '" + fields_[f].name + "' должно иметь значение");
            for (const std::uint32_t row : added)
                for (std::size_t f = 0; f < fields_.size(); ++f) {
                    if (fields_[f].dataType != ftAutoInc) continue;
                    Column& c = *columns_[f];
                    if (c.IsNull(row)) {
                        if (nextAutoInc_ > std::numeric_limits<std::int32_t>::max())
                            Fail("Post", "счётчик поля '" + fields_[f].name + "' исчерпан");
                        c.WriteInt(row, nextAutoInc_++);
                    } else if (c.Int(row) >= nextAutoInc_) {
                        nextAutoInc_ = c.Int(row) + 1;
                    }
                }
            // Every key is tried in the unique indexes before any row goes in, and taken out
            // again: the rows then go in one at a time, each told to the cursors in turn, so
            // that every position they are told holds as it would after InsertRow.
            for (auto& idx : indexes_) {
                if (!idx->Unique()) continue;
                KeyClash clash;
                clash.order = idx->order.get();
                std::size_t tried = 0;
                // The tried keys stay in the tree until the batch has been gone through, so two
                // new rows with the same key clash with each other as well as with older rows.
                for (; tried < added.size(); ++tried) {
                    clash.self = {idx->order->Prefix(added[tried]), added[tried]};
                    if (!idx->tree->InsertChecked(clash.self, &clash)) break;
                }
                for (std::size_t k = 0; k < tried; ++k) idx->tree->Erase({idx->order->Prefix(added[k]), added[k]});
                if (tried < added.size())
                    Fail("Post", "значение ключа уже есть в уникальном индексе '" + idx->def.name + "'");
            }
        } catch (...) {
            // At this point the rows are in no order, no log entry was made and no observer was
            // told, so freeing the slots and setting the counter back undoes everything.
            for (const std::uint32_t row : added) FreeSlot(row);
            added.clear();
            nextAutoInc_ = nextAutoIncBefore;
            throw;
        }
        // Room for the whole batch is made beforehand, so the numbers given out in the loop rise
        // without a renumbering halfway.
        if (maxSeq_ > (std::uint64_t(1) << 62) - added.size() * kSeqStep) Renumber();
        for (const std::uint32_t row : added) {
            maxSeq_ += kSeqStep;
            seqs_.Put(row, maxSeq_, SlotSeq);
            Link(row);
            if (logChanges_) log_.push_back({RowChange::Insert, row, {}});
            Notify(row, RowChange::Insert, false);
        }
    }
    DeliverAll();
}

void DataStore::ReadRow(std::uint32_t row, std::vector<Cell>& out) const {
    out.resize(fields_.size());
    for (std::size_t f = 0; f < fields_.size(); ++f) columns_[f]->Read(row, out[f]);
}

namespace {

bool SameStored(const Column& col, std::uint32_t row, const Cell& c) {
    // Two nulls are the same and a null differs from any value; the typed comparisons below see
    // only real values.
    if (col.IsNull(row) || c.null) return col.IsNull(row) == c.null;
    switch (StorageOf(col.Type())) {
        case StorageClass::Int: return col.Int(row) == c.i;
        // Compared through the order bits, because == would call a stored NaN different from
        // itself and report a change where there is none.
        case StorageClass::Float: return keyorder::DoubleOrderBits(col.Float(row)) == keyorder::DoubleOrderBits(c.d);
        case StorageClass::Text: return col.TextIs(row, c.s);
    }
    return false;
}

}  // namespace

void DataStore::IndexesOn(const std::vector<bool>& fields, std::vector<StoreIndex*>& out) const {
    out.clear();
    for (const auto& idx : indexes_)
        for (const KeyField& k : idx->order->Fields())
            if (fields[k.field]) {
                out.push_back(idx.get());
                // One matching key field is enough; stopping here lists each index once, so the
                // row is not erased from it or inserted twice.
                break;
            }
}

// Writes the fields marked in changed whose values really differ from the stored ones. If none
// does, it returns with no log entry and no notice. The insertion order is not touched, as an edit
// keeps the row's number.
void DataStore::UpdateRow(std::uint32_t row, std::vector<Cell>& normalized, const std::vector<bool>& changed) {
    {
        Busy busy(*this, "Post");
        if (!IsLive(row)) Fail("Post", "запись удалена");
        Normalize(fields_, normalized, "Post", &changed);
        // Kept between calls to spare allocations. Sharing it is possible because the guard lets
        // only one change run at a time.
        std::vector<bool>& real = realScratch_;
        real.assign(fields_.size(), false);
        bool any = false;
        for (std::size_t f = 0; f < fields_.size(); ++f)
            if (f < changed.size() && changed[f] && !SameStored(*columns_[f], row, normalized[f])) {
                real[f] = true;
                any = true;
            }
        if (!any) return;
        for (std::size_t f = 0; f < fields_.size(); ++f)
            if (fields_[f].dataType == ftAutoInc && real[f] && !normalized[f].null && normalized[f].i >= nextAutoInc_)
                nextAutoInc_ = normalized[f].i + 1;
        // Done while the row is still in its indexes and no cell has changed, so a refusal leaves
        // the stored data as it was.
        CheckUnique(normalized, row, &real);
        std::vector<StoreIndex*>& affected = affectedScratch_;
        IndexesOn(real, affected);
        Notify(row, RowChange::Update, true);
        // The old entries must go before the cells are written: the prefix comes from the stored
        // values, and after the write it would point to another place in the tree.
        for (StoreIndex* idx : affected) idx->tree->Erase({idx->order->Prefix(row), row});
        LogEntry entry{RowChange::Update, row, {}};
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            if (!real[f]) continue;
            if (logChanges_) {
                // The log keeps the old values of the changed fields only, which is what undoing
                // this edit has to write back.
                Cell old;
                columns_[f]->Read(row, old);
                entry.old.emplace_back(static_cast<int>(f), std::move(old));
            }
            WriteCell(static_cast<int>(f), row, normalized[f]);
        }
        for (StoreIndex* idx : affected) idx->tree->Insert({idx->order->Prefix(row), row});
        if (logChanges_) log_.push_back(std::move(entry));
        Notify(row, RowChange::Update, false);
    }
    DeliverAll();
}

void DataStore::DeleteRow(std::uint32_t row) {
    {
        Busy busy(*this, "Delete");
        if (!IsLive(row)) Fail("Delete", "запись уже удалена");
        // The last moment when the row can be read and found in the orders; by the second notice
        // its cells may already be wiped.
        Notify(row, RowChange::Delete, true);
        Unlink(row);
        // With logging on, the slot keeps its values and number so that the deletion can be
        // undone, and it is not reused until MergeChangeLog. Without logging it is free at once.
        if (logChanges_) {
            SetState(row, kLoggedDeleted);
            log_.push_back({RowChange::Delete, row, {}});
        } else {
            FreeSlot(row);
        }
        Notify(row, RowChange::Delete, false);
    }
    DeliverAll();
}

void DataStore::Empty() {
    {
        Busy busy(*this, "EmptyDataSet");
        // Raising the stored generations and the base together moves every slot on by one: a
        // stored 3 becomes 4, and slots that use the base follow it. Row numbers start again from
        // 0, so this is what sets the new rows apart from the old.
        gens_.ForEachStored([](std::uint32_t& gen) { ++gen; });
        ++genBase_;
        std::fill(states_.begin(), states_.end(), 0);  // every slot free
        slotCount_ = 0;
        reserved_ = 0;
        freeSlots_.clear();
        for (auto& c : columns_) c->Clear();
        natural_.BuildPattern(0, kSeqStep);
        // The indexes stay defined and only lose their entries. The counter for automatic numbers
        // is not set back either.
        for (auto& idx : indexes_) idx->tree->Clear();
        log_.clear();
        maxSeq_ = 0;
        seqs_.Clear();
        NotifyReset();
    }
    DeliverAll();
}

// ---- change log ----

void DataStore::MergeChangeLog() {
    Busy busy(*this, "MergeChangeLog");
    for (const LogEntry& e : log_)
        if (e.kind == RowChange::Delete && State(e.row) == kLoggedDeleted) FreeSlot(e.row);
    log_.clear();
    log_.shrink_to_fit();
}

bool DataStore::UndoLastChange(std::uint32_t& row) {
    if (log_.empty()) return false;
    // Copied out of the log, because the entry is gone after pop_back while the second notice
    // still needs the row.
    row = log_.back().row;
    {
        Busy busy(*this, "UndoLastChange");
        const LogEntry& e = log_.back();
        switch (e.kind) {
            case RowChange::Insert: {
                Notify(row, RowChange::Delete, true);
                Unlink(row);
                FreeSlot(row);
                log_.pop_back();
                Notify(row, RowChange::Delete, false);
                break;
            }
            case RowChange::Update: {
                std::vector<Cell> values;
                ReadRow(row, values);
                std::vector<bool> changed(fields_.size(), false);
                for (const auto& [f, old] : e.old) {
                    values[f] = old;
                    changed[f] = true;
                }
                // The old key may have been taken since: if row A went from 5 to 6 and row B then
                // came in with 5, reverting A alone through RevertRow clashes with B and has to be
                // refused before anything moves.
                CheckUnique(values, row, &changed);
                std::vector<StoreIndex*> affected;
                IndexesOn(changed, affected);
                Notify(row, RowChange::Update, true);
                for (StoreIndex* idx : affected) idx->tree->Erase({idx->order->Prefix(row), row});
                for (const auto& [f, old] : e.old) WriteCell(f, row, old);
                for (StoreIndex* idx : affected) idx->tree->Insert({idx->order->Prefix(row), row});
                log_.pop_back();
                Notify(row, RowChange::Update, false);
                break;
            }
            case RowChange::Delete: {
                std::vector<Cell> values;
                ReadRow(row, values);
                // The row is in no index now, so there is no self to skip and any equal key is a
                // clash.
                CheckUnique(values, kNoRow, nullptr);
                SetState(row, kLive);
                // The slot kept its sequence number, so the row returns to its old place and not
                // to the end.
                Link(row);
                log_.pop_back();
                Notify(row, RowChange::Insert, false);
                break;
            }
        }
    }
    DeliverAll();
    return true;
}

// Undoes every logged change of one row and leaves the other rows' entries in their order. Each
// step is a full undo with its own delivery; if one is refused the exception goes on to the
// caller, and newer changes already undone stay undone.
bool DataStore::RevertRow(std::uint32_t row) {
    bool any = false;
    // Newest first, so that each step finds the row as the next newer change left it.
    for (std::size_t k = log_.size(); k-- > 0;) {
        if (log_[k].row != row) continue;
        // UndoLastChange works on the last entry, so the wanted one trades places with it. For a
        // log of A, B, A, C and row A, the first step swaps to A, B, C, A and drops the last. The
        // next swaps to C, B, A, drops A, and moving C back to the end leaves B, C.
        std::swap(log_[k], log_.back());
        std::uint32_t undone = kNoRow;
        try {
            UndoLastChange(undone);
        } catch (...) {
            // Undo threw before taking the entry off, so the same swap restores the log's order.
            std::swap(log_[k], log_.back());
            throw;
        }
        // Put the entry that stood last back at its place.
        if (k < log_.size()) {
            LogEntry moved = std::move(log_[k]);
            log_.erase(log_.begin() + static_cast<std::ptrdiff_t>(k));
            log_.push_back(std::move(moved));
        }
        any = true;
    }
    return any;
}

// ---- observers ----

void DataStore::AddObserver(StoreObserver* o) {
    // Adding an observer twice has no effect, so it is never told of one change twice.
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void DataStore::RemoveObserver(StoreObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

// ---- loading ----

void DataStore::BeginLoad(std::uint32_t count) {
    // First half of loading: makes count live rows with numbers but no orders. The caller fills
    // the columns next and then calls FinishLoad; until then the rows are in no tree.
    if (slotCount_ != 0) Fail("LoadFromFile", "набор данных не пуст");
    if (count > kMaxSlots) Fail("LoadFromFile", "слишком много записей");
    ReserveSlots(count);
    // Every slot live (a state of 01 in each two bits); the numbers follow from the slots.
    std::fill(states_.begin(), states_.begin() + count / 32, 0x5555555555555555u);
    // The slots that do not fill a whole word are set one by one: for 70 rows, two words cover 0
    // to 63 and this covers 64 to 69.
    for (std::uint32_t r = count / 32 * 32; r < count; ++r) SetState(r, kLive);
    slotCount_ = slotHigh_ = count;
    maxSeq_ = static_cast<std::uint64_t>(count) * kSeqStep;
}

// Second half of loading, once the cells are filled, since keys and automatic numbers are read
// from them. With orders given, the indexes are read one after another from the same source, so
// they must be listed as their orders are stored; with null each one is sorted.
void DataStore::FinishLoad(const std::vector<TIndexDef>& indexes, const Column::ReadBytes* orders) {
    natural_.BuildPattern(slotCount_, kSeqStep);
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (fields_[f].dataType != ftAutoInc) continue;
        // Moves the counter past the largest number loaded, so that new rows do not repeat one.
        for (std::uint32_t r = 0; r < slotCount_; ++r)
            if (!columns_[f]->IsNull(r) && columns_[f]->Int(r) >= nextAutoInc_) nextAutoInc_ = columns_[f]->Int(r) + 1;
    }
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        if (FindIndex(indexes[k].name)) Fail("LoadFromFile", "индекс '" + indexes[k].name + "' повторяется");
        auto idx = MakeIndex(indexes[k], false);
        BuildIndex(*idx, orders);
        indexes_.push_back(std::move(idx));
    }
}
