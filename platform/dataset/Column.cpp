/*
 * Keeps one dataset column as chunks of fixed-width slots with a bitmap of present rows; for text,
 * a second bitmap tells whether the bytes sit in the slot or in an arena of length-prefixed
 * entries. Large integers and text places may start in 4-byte slots, and Widen moves the column to
 * 8 bytes once a value does not fit. The write methods do not grow storage, so Reserve must cover
 * a row first. Replaced arena text stays behind as counted garbage until Compact copies the live
 * entries. Saving and loading exchange bitmaps, slots and arena bytes in one layout, whether the
 * column is narrow or wide.
 */
#include "platform/dataset/Column.h"

#include "platform/dataset/KeyOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

// AllocText doubles from this size up to kArenaMaxChunk: 4096, 8192 and so on, reaching 1 MiB with
// the ninth chunk. A value too long for that gets a chunk of exactly its own size.
constexpr std::uint32_t kArenaFirstChunk = 4096;
constexpr std::uint32_t kArenaMaxChunk = 1u << 20;
// Garbage up to this many bytes never starts a compaction, so small arenas are not copied again
// and again.
constexpr std::uint64_t kCompactFloor = 1u << 20;
// A single text or blob value may not exceed this (its length prefix and chunk offsets are 32-bit).
constexpr std::size_t kMaxValueBytes = 0x7FFF0000u;
// Each prefix byte carries 7 bits, so five carry 35, enough for the 31 bits of kMaxValueBytes.
constexpr std::uint64_t kMaxVarInt = 5;  // bytes of the longest length prefix
// A loaded arena is read and checked in steps of this, each while still in the cache.
constexpr std::size_t kCheckStep = 1u << 20;

// 0 to 127 take one byte, 128 takes two, 16384 takes three. The byte counters and the loader's
// check of prefixes both rest on this matching what AllocText writes.
int VarIntSize(std::uint64_t v) {
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

}  // namespace

Column::Column(TFieldType type, int size) : type_(type), size_(size) { Start(); }

// Shared by the constructor and Clear, so a column that has been widened becomes narrow again when
// it is cleared, if its type allows that.
void Column::Start() {
    width_ = ColumnWidth(type_);
    narrow_ = false;
    loadedArena_ = 0;
    switch (type_) {
        case ftBoolean: layout_ = Layout::U8; break;
        case ftSmallint: layout_ = Layout::I16; break;
        case ftWord: layout_ = Layout::U16; break;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime: layout_ = Layout::I32; break;
        case ftLargeint:
        case ftCurrency:
        case ftBCD:
            layout_ = Layout::I32;  // until a value needs more
            width_ = 4;
            narrow_ = true;
            break;
        case ftFloat:
        case ftDateTime: layout_ = Layout::F64; break;
        default:
            layout_ = Layout::Ref;
            // A short text field's values are kept in place, the first of them widening the
            // column: it starts wide and saves that copy. Others stay narrow until a text is
            // kept in place or the arena outgrows narrow places.
            if ((type_ == ftString || type_ == ftWideString) && size_ > 0 && size_ <= 8) break;
            width_ = 4;
            narrow_ = true;
            break;
    }
}

// Gives every slot 8 bytes while row numbers and capacity stay the same. Integers are
// sign-extended: 0xFFFFFFFF becomes -1 in 64 bits. With keep false the new slots are left unset,
// which suits only a caller about to fill them. Pointers taken from Slot before the call are dead
// after it.
void Column::Widen(bool keep) {
    const bool text = layout_ == Layout::Ref;
    // A chunk at a time, each old one freed as soon as its values are across.
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
        // Every chunk but the last holds kChunkRows; the last may still be growing.
        const std::uint32_t rows = k + 1 == chunks_.size() ? lastChunkRows_ : kChunkRows;
        PooledBlock wide(static_cast<std::size_t>(rows) * 8);
        if (keep) {
            const unsigned char* from = chunks_[k].get();
            unsigned char* to = wide.get();
            for (std::uint32_t i = 0; i < rows; ++i) {
                const auto x = Load<std::uint32_t>(from + 4ull * i);
                const std::uint64_t v = text ? WideRef(x) : static_cast<std::uint64_t>(static_cast<std::int32_t>(x));
                std::memcpy(to + 8ull * i, &v, 8);
            }
        }
        chunks_[k] = std::move(wide);
    }
    width_ = 8;
    narrow_ = false;
    loadedArena_ = 0;
    // From here on WriteInt takes its I64 case. Text stays Ref, and width_ and narrow_ alone tell
    // its two forms apart.
    if (!text) layout_ = Layout::I64;
}

// Saved slots are 8 bytes each. A wide column reads them straight into place; a narrow one reads a
// chunk into a buffer and squeezes it to 4 bytes. Storage must be reserved and nonNull_ loaded
// beforehand. An integer that does not fit widens the column, while a text place that does not fit
// makes the load fail.
bool Column::LoadSlots(std::uint32_t rows, const ReadBytes& read) {
    const bool text = layout_ == Layout::Ref;
    // One buffer of at most a chunk serves the whole loop. It is separate from chunks_, so it
    // still holds the full values after Widen.
    PooledBlock wide(narrow_ ? static_cast<std::size_t>(std::min(rows, kChunkRows)) * 8 : 0);
    const unsigned char* from = wide.get();
    for (std::uint32_t at = 0; at < rows; at += kChunkRows) {
        const std::uint32_t n = std::min(kChunkRows, rows - at);
        if (!narrow_) {
            read(Slot(at), static_cast<std::size_t>(n) * 8);
            continue;
        }
        read(wide.get(), static_cast<std::size_t>(n) * 8);
        unsigned char* to = Slot(at);
        std::uint64_t outside = 0;  // the bits of values beyond 32 (integers: beyond their sign)
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto v = Load<std::uint64_t>(from + 8ull * i);
            const auto x = static_cast<std::uint32_t>(v);
            std::memcpy(to + 4ull * i, &x, 4);
            // Gathers every misfit of the chunk into one test. For integers, -1 sign-extends back
            // to itself and gives 0, while 0x80000000 extends to 0xFFFFFFFF80000000 and leaves the
            // upper bits set.
            outside |= text ? v >> 32 : v ^ static_cast<std::uint64_t>(static_cast<std::int32_t>(x));
        }
        if (outside == 0) continue;
        if (text) {
            for (std::uint32_t i = 0; i < n; ++i)  // null slots may hold anything
                if (!IsNull(at + i) && Load<std::uint64_t>(from + 8ull * i) >> 32) return false;
            continue;
        }
        // Earlier chunks hold good narrow values and must be kept. This chunk was cut to 32 bits,
        // so it is copied again from the buffer; later chunks then take the direct path above.
        Widen(true);
        std::memcpy(Slot(at), from, static_cast<std::size_t>(n) * 8);
    }
    return true;
}

// Doubles a chunk's rows until need is met. The result stops at kChunkRows even when need is
// larger, and Reserve goes round again for the rest.
std::uint32_t Column::ChunkRowsFor(std::uint32_t chunk, std::uint32_t have, std::uint32_t need) {
    std::uint32_t rows = have > 0 ? have * 2 : (chunk == 0 ? kFirstRows : kLaterRows);
    while (rows < need && rows < kChunkRows) rows *= 2;
    return std::min(rows, kChunkRows);
}

// Tells the capacity that Reserve would reach for one more row, without allocating. When the last
// chunk is full, inLast is 0 and the answer includes a new chunk.
std::uint32_t Column::GrownCapacity(std::uint32_t capacity) {
    const std::uint32_t chunk = capacity / kChunkRows, inLast = capacity % kChunkRows;
    return chunk * kChunkRows + ChunkRowsFor(chunk, inLast, inLast + 1);
}

// Adds or enlarges one chunk per turn and never shrinks. A new chunk starts only when the last is
// full, which is what lets a row be found by shifting and masking its number. Enlarging moves the
// last chunk, so pointers into it must be taken again.
void Column::Reserve(std::uint32_t slots) {
    while (capacity_ < slots) {
        // The last chunk grows geometrically until it holds kChunkRows: small tables stay
        // small, and a large one's last chunk leaves little room unused.
        const bool growLast = !chunks_.empty() && lastChunkRows_ < kChunkRows;
        // The rows in the chunks before the one being built, so that slots - before is what this
        // chunk would have to hold.
        const std::uint32_t before = growLast ? capacity_ - lastChunkRows_ : capacity_;
        const auto chunk = static_cast<std::uint32_t>(growLast ? chunks_.size() - 1 : chunks_.size());
        const std::uint32_t rows = ChunkRowsFor(chunk, growLast ? lastChunkRows_ : 0, slots - before);
        PooledBlock fresh(static_cast<std::size_t>(rows) * width_);
        // Values of null slots are never read, so new or reused storage is left as it comes.
        if (growLast) {
            std::memcpy(fresh.get(), chunks_.back().get(), static_cast<std::size_t>(lastChunkRows_) * width_);
            chunks_.back() = std::move(fresh);
        } else {
            chunks_.push_back(std::move(fresh));
        }
        lastChunkRows_ = rows;
        capacity_ = before + rows;
    }
    // Rounded up to whole words: 65 slots need two. New bits are zero, so reserved rows are null
    // until written, and their unset slots stay unread.
    const std::size_t words = (static_cast<std::size_t>(capacity_) + 63) / 64;
    if (nonNull_.size() < words) nonNull_.resize(words, 0);
    if (layout_ == Layout::Ref && inline_.size() < words) inline_.resize(words, 0);
}

void Column::Clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    nonNull_.clear();
    nonNull_.shrink_to_fit();
    inline_.clear();
    inline_.shrink_to_fit();
    arena_.clear();
    arena_.shrink_to_fit();
    capacity_ = lastChunkRows_ = 0;
    liveBytes_ = garbageBytes_ = 0;
    // Runs last because a widened column has to get its starting width and layout back before the
    // next Reserve sizes chunks by width_.
    Start();
}

// The upper half of a place is the chunk's index, the lower half the offset in it. The prefix
// comes lowest 7 bits first: 0xAC 0x02 is 44 + (2 << 7) = 300. Nothing is bounds-checked here, so
// a place must come from AllocText or have passed the loader's checks. The arena is a parameter
// because Compact reads from the one it is replacing.
std::string_view Column::TextAt(const std::vector<ArenaChunk>& arena, std::uint64_t at) {
    const char* p = arena[at >> 32].data.chars() + static_cast<std::uint32_t>(at);
    std::uint64_t len = 0;
    int shift = 0;
    while (true) {
        const unsigned char b = static_cast<unsigned char>(*p++);
        len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
        shift += 7;
    }
    return {p, static_cast<std::size_t>(len)};
}

std::string_view Column::ArenaText(std::uint64_t at) const { return TextAt(arena_, at); }

void Column::Read(std::uint32_t row, Cell& out) const {
    // Every field is reset, so a cell reused from row to row carries nothing over from the
    // previous one.
    out.null = IsNull(row);
    out.i = 0;
    out.d = 0;
    out.s.clear();
    if (out.null) return;
    switch (layout_) {
        case Layout::F64: out.d = Float(row); break;
        case Layout::Ref: out.s.assign(Text(row)); break;
        default: out.i = Int(row); break;
    }
}

void Column::Write(std::uint32_t row, const Cell& v) {
    if (v.null) {
        WriteNull(row);
        return;
    }
    switch (layout_) {
        case Layout::F64: WriteFloat(row, v.d); break;
        case Layout::Ref: WriteText(row, v.s); break;
        default: WriteInt(row, v.i); break;
    }
}

void Column::WriteNull(std::uint32_t row) {
    // Must come before the bit is cleared, since ReleaseText does nothing for a null row. The
    // inline_ bit is left as it was, so it means something only together with nonNull_.
    if (layout_ == Layout::Ref) ReleaseText(row);
    SetBit(nonNull_, row, false);
}

// Only a narrow column widens for a large value; the other layouts below 64 bits keep the low bits
// that fit the slot.
void Column::WriteInt(std::uint32_t row, std::int64_t v) {
    unsigned char* p = Slot(row);
    switch (layout_) {
        case Layout::U8: *p = static_cast<unsigned char>(v); break;
        case Layout::I16:
        case Layout::U16: {
            const auto x = static_cast<std::uint16_t>(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case Layout::I32: {
            const auto x = static_cast<std::int32_t>(v);
            // 3000000000 turns into -1294967296 as 32 bits, so the comparison fails and the column
            // widens. The slot is then looked up again, because p points into a freed chunk.
            if (narrow_ && x != v) {
                Widen(true);
                std::memcpy(Slot(row), &v, 8);
                break;
            }
            std::memcpy(p, &x, 4);
            break;
        }
        case Layout::I64: std::memcpy(p, &v, 8); break;
        default: return;
    }
    SetBit(nonNull_, row, true);
}

void Column::WriteFloat(std::uint32_t row, double v) {
    std::memcpy(Slot(row), &v, 8);
    SetBit(nonNull_, row, true);
}

// Moves the entry's bytes from live to garbage; the text itself stays in the arena. A 300-byte
// text counts as 302 with its prefix. It must run once per replaced value, while the slot and both
// bits still describe the old one.
void Column::ReleaseText(std::uint32_t row) {
    if (IsNull(row) || Bit(inline_, row)) return;
    const std::size_t len = ArenaText(Ref(Slot(row))).size();
    const std::uint64_t bytes = len + VarIntSize(len);
    liveBytes_ -= bytes;
    garbageBytes_ += bytes;
}

// Appends prefix and text to the last chunk and returns the place: offset 100 in chunk 2 is
// 0x0000000200000064. An entry never spans two chunks, so a remainder too small for it is left
// unused.
std::uint64_t Column::AllocText(std::string_view v) {
    const std::size_t need = v.size() + VarIntSize(v.size());
    if (arena_.empty() || arena_.back().size - arena_.back().used < need) {
        std::uint32_t size = arena_.empty() ? kArenaFirstChunk : std::min(arena_.back().size * 2, kArenaMaxChunk);
        if (size < need) size = static_cast<std::uint32_t>(need);
        ArenaChunk chunk;
        chunk.data = PooledBlock(size);
        chunk.size = size;
        arena_.push_back(std::move(chunk));
    }
    ArenaChunk& chunk = arena_.back();
    const std::uint64_t at = (static_cast<std::uint64_t>(arena_.size() - 1) << 32) | chunk.used;
    char* p = chunk.data.chars() + chunk.used;
    std::uint64_t len = v.size();
    while (len >= 0x80) {
        *p++ = static_cast<char>((len & 0x7F) | 0x80);
        len >>= 7;
    }
    *p++ = static_cast<char>(len);
    if (!v.empty()) std::memcpy(p, v.data(), v.size());
    chunk.used += static_cast<std::uint32_t>(need);
    liveBytes_ += need;
    return at;
}

void Column::WriteText(std::uint32_t row, std::string_view v) {
    if (v.size() > kMaxValueBytes)
        throw std::runtime_error("Column.WriteText: значение длиннее " + std::to_string(kMaxValueBytes) + " байт");
    // Comes after the length check, so a refused value leaves the row as it was, and before the
    // slot is overwritten, since the old entry is found through it.
    ReleaseText(row);
    // In place when the zero padding after it tells the length back.
    const bool inPlace = v.size() <= 8 && (v.empty() || v.back() != '\0');
    // "ab" fits in place, but "ab" followed by a zero byte goes to the arena, because its last
    // byte could not be told from padding. An empty text is eight zero bytes with its present bit
    // set.
    if (inPlace) {
        if (narrow_) Widen(true);
        unsigned char bytes[8] = {};
        if (!v.empty()) std::memcpy(bytes, v.data(), v.size());
        std::memcpy(Slot(row), bytes, 8);
    } else {
        const std::uint64_t at = AllocText(v);
        // The place is known only after the allocation, so the decision to widen follows it. The
        // slot is looked up after that, as Widen replaces the chunks.
        if (narrow_ && !FitsNarrow(at)) Widen(true);
        PutRef(Slot(row), at);
    }
    SetBit(inline_, row, inPlace);
    SetBit(nonNull_, row, true);
    // With 3 MiB of garbage and 2 MiB live the arena is rewritten; with 5 MiB live it is not, so a
    // rewrite copies less than it drops. It must follow the two SetBit calls, or Compact would not
    // see this row's new entry as live and would lose it.
    if (garbageBytes_ > kCompactFloor && garbageBytes_ > liveBytes_) Compact();
}

// Null source rows are skipped, so the target row keeps whatever state it had; it must already be
// null if a null is to arrive. The choice goes by this column's layout, so the source must hold
// the same kind of value, though either may be narrow or wide.
void Column::CopyValues(const Column& from, const std::uint32_t* fromRows, const std::uint32_t* toRows, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t at = fromRows[k];
        if (from.IsNull(at)) continue;
        switch (layout_) {
            case Layout::F64: WriteFloat(toRows[k], keyorder::CanonicalDouble(from.Float(at))); break;
            case Layout::Ref: WriteText(toRows[k], from.Text(at)); break;
            default: WriteInt(toRows[k], from.Int(at)); break;
        }
    }
}

// The bitmap must already be sized by Reserve. It is cleared whole because the read fills only the
// bytes the rows need.
void Column::LoadBitmap(std::uint32_t rows, std::vector<std::uint64_t>& bits, const ReadBytes& read) {
    std::memset(bits.data(), 0, bits.size() * sizeof(std::uint64_t));
    read(bits.data(), (static_cast<std::size_t>(rows) + 7) / 8);  // little-endian words: the same bit order
    // Drops stray bits past the last row, so spare slots stay null. With 70 rows, 9 bytes are read
    // and the second word keeps its low 6 bits.
    if (rows % 64) bits[rows / 64] &= (std::uint64_t(1) << (rows % 64)) - 1;
}

// Takes the present bitmap first, then the values. A false result comes after rows have been
// marked present, so the column's contents must not be used then.
bool Column::LoadFixed(std::uint32_t rows, const ReadBytes& read) {
    if (rows == 0) return true;
    Reserve(rows);
    LoadBitmap(rows, nonNull_, read);
    if (narrow_) return LoadSlots(rows, read);
    for (std::uint32_t at = 0; at < rows; at += kChunkRows) {
        const std::uint32_t n = std::min(kChunkRows, rows - at);
        unsigned char* chunk = chunks_[at >> kChunkShift].get();
        read(chunk, static_cast<std::size_t>(n) * width_);
        if (type_ == ftBoolean)
            for (std::uint32_t k = 0; k < n; ++k) chunk[k] = chunk[k] != 0;  // while the chunk is in the cache
    }
    // A present value must lie in 0 to 86399999. Null slots are passed over, as their contents
    // mean nothing.
    if (type_ == ftTime)
        for (std::uint32_t r = 0; r < rows; ++r)
            if (!IsNull(r) && (Int(r) < 0 || Int(r) >= 86400000)) return false;
    return true;
}

// Without order the first rows are saved as they stand, and whole bytes can be copied. With it,
// output bit i describes row order[i], so the bits are gathered one by one.
void Column::StoreBits(std::uint32_t rows, const std::uint32_t* order, unsigned char* present,
                       unsigned char* inPlace) const {
    if (rows == 0) return;
    const std::size_t bytes = (static_cast<std::size_t>(rows) + 7) / 8;
    if (!order) {
        std::memcpy(present, nonNull_.data(), bytes);  // little-endian words: the same bit order
        if (inPlace) std::memcpy(inPlace, inline_.data(), bytes);
        // Clears bits of rows past the saved ones: 13 rows take 2 bytes, and the second is masked
        // with 0x1F.
        const auto keep = static_cast<unsigned char>((1u << (rows % 8)) - 1);
        if (rows % 8) {
            present[bytes - 1] &= keep;
            if (inPlace) inPlace[bytes - 1] &= keep;
        }
        // A row set to null may still have its inline_ bit, which must not be saved.
        if (inPlace)
            for (std::size_t k = 0; k < bytes; ++k) inPlace[k] &= present[k];
        return;
    }
    std::memset(present, 0, bytes);
    if (inPlace) std::memset(inPlace, 0, bytes);
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (IsNull(order[i])) continue;
        present[i / 8] = static_cast<unsigned char>(present[i / 8] | (1 << (i % 8)));
        if (inPlace && Bit(inline_, order[i]))
            inPlace[i / 8] = static_cast<unsigned char>(inPlace[i / 8] | (1 << (i % 8)));
    }
}

// Fills values for the saved positions from first to first + n - 1, so a caller can save in
// pieces. Null rows are written as zeros.
void Column::StoreFixed(std::uint32_t first, std::uint32_t n, const std::uint32_t* order, unsigned char* values) const {
    // Narrow integers are saved as 8 bytes, the form LoadSlots reads, so the output does not
    // depend on whether the column has widened.
    if (narrow_) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t row = order ? order[first + i] : first + i;
            const std::int64_t v = IsNull(row) ? 0 : Load<std::int32_t>(Slot(row));
            std::memcpy(values + 8ull * i, &v, 8);
        }
        return;
    }
    const auto width = static_cast<std::size_t>(width_);
    if (order) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (IsNull(order[first + i]))
                std::memset(values + i * width, 0, width);  // whatever the slot holds stays out of the file
            else
                std::memcpy(values + i * width, Slot(order[first + i]), width);
        }
        return;
    }
    for (std::uint32_t i = 0; i < n;) {
        // Each copy stops at a chunk's end, since neighbouring chunks are not adjacent in memory.
        const std::uint32_t inChunk = std::min(n - i, kChunkRows - ((first + i) & (kChunkRows - 1)));
        std::memcpy(values + i * width, Slot(first + i), inChunk * width);
        i += inChunk;
    }
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t row = first + i;
        // The short cut needs a row at the start of a bitmap word and 64 rows left; other rows are
        // tested one at a time.
        if ((row & 63) == 0 && n - i >= 64 && nonNull_[row >> 6] == ~std::uint64_t(0)) {
            i += 64;  // a word of present values
            continue;
        }
        if (IsNull(row)) std::memset(values + i * width, 0, width);
        ++i;
    }
}

// Returns prefix and text together, ready to be copied out. An entry has at least its one prefix
// byte, even for an empty text, so an empty view always means that the row has none.
std::string_view Column::Entry(std::uint32_t row) const {
    if (IsNull(row) || Bit(inline_, row)) return {};
    const std::uint64_t at = Ref(Slot(row));
    const std::string_view t = ArenaText(at);
    const char* entry = arena_[at >> 32].data.chars() + static_cast<std::uint32_t>(at);
    return {entry, static_cast<std::size_t>(t.data() + t.size() - entry)};
}

// Tells whether the arena chunks can be written whole instead of entry by entry. The answer has to
// go unchanged, with no writes in between, to SavedArenaBytes, StoreTextSlots and StoreArena, or
// sizes, places and bytes would disagree.
bool Column::ArenaAsKept(std::uint32_t rows, const std::uint32_t* order) const {
    if (garbageBytes_ != 0 || order) return false;
    // No entry of a slot past the saved rows (a deleted row the change log keeps).
    for (std::size_t w = rows / 64; w < nonNull_.size(); ++w) {
        std::uint64_t far = nonNull_[w] & ~inline_[w];
        // With 70 rows the check starts in word 1 and ignores its low 6 bits, which belong to
        // saved rows.
        if (w == rows / 64) far &= ~((std::uint64_t(1) << (rows % 64)) - 1);
        if (far) return false;
    }
    return true;
}

std::uint64_t Column::SavedArenaBytes(std::uint32_t rows, const std::uint32_t* order, bool asKept) const {
    std::uint64_t sum = 0;
    if (asKept) {
        for (const ArenaChunk& c : arena_) sum += c.used;
        return sum;
    }
    for (std::uint32_t i = 0; i < rows; ++i) sum += Entry(order ? order[i] : i).size();
    return sum;
}

// Turns places into plain offsets in the saved arena. When entries are packed, packed carries the
// offset from call to call: it must start at 0, and the calls must cover the rows in sequence.
void Column::StoreTextSlots(std::uint32_t first, std::uint32_t n, const std::uint32_t* order, bool asKept,
                            unsigned char* slots, std::uint64_t& packed) const {
    // Where each arena chunk begins once the chunks are written one after another.
    std::vector<std::uint64_t> base(asKept ? arena_.size() : 0);
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < base.size(); ++k) {
        base[k] = sum;
        sum += arena_[k].used;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t row = order ? order[first + i] : first + i;
        std::uint64_t v = 0;
        if (!IsNull(row)) {
            v = Bit(inline_, row) ? Load<std::uint64_t>(Slot(row)) : Ref(Slot(row));
            if (!Bit(inline_, row)) {
                if (asKept) {
                    // With chunks using 4000 and 8100 bytes, base is 0 and 4000, so offset 20 in
                    // chunk 1 becomes 4020.
                    v = base[v >> 32] + static_cast<std::uint32_t>(v);
                } else {
                    v = packed;
                    packed += Entry(row).size();
                }
            }
        }
        std::memcpy(slots + 8ull * i, &v, 8);
    }
}

// Sends the bytes in the very sequence StoreTextSlots counted them, chunk by chunk or row by row;
// changing one walk means changing the other.
void Column::StoreArena(std::uint32_t rows, const std::uint32_t* order, bool asKept,
                        const std::function<void(const char* data, std::size_t size)>& out) const {
    if (asKept) {
        for (const ArenaChunk& c : arena_)
            if (c.used > 0) out(c.data.chars(), c.used);
        return;
    }
    for (std::uint32_t i = 0; i < rows; ++i)
        if (const std::string_view e = Entry(order ? order[i] : i); !e.empty()) out(e.data(), e.size());
}

// Expects an empty column, because the loaded arena must become chunk 0 for the saved offsets to
// serve as places. The input comes as present bits, in-place bits, slots, then arena. After a
// false result the column may be partly filled and must not be read.
bool Column::LoadTextSlots(std::uint32_t rows, std::uint64_t arenaBytes, const ReadBytes& read) {
    if (arenaBytes > 0xFFFFFFFFu) return false;  // one chunk, addressed by 32 bits
    if (rows == 0) return arenaBytes == 0;
    Reserve(rows);
    LoadBitmap(rows, nonNull_, read);
    LoadBitmap(rows, inline_, read);
    std::uint64_t inPlace = 0;
    // Masks out the in-place bits of null rows, then notes whether any are left, since a text kept
    // in place needs 8-byte slots.
    for (std::size_t w = 0; w < inline_.size(); ++w) inPlace |= inline_[w] &= nonNull_[w];
    if (narrow_ && inPlace) Widen(false);                                // the saved slots are read straight in
    if (narrow_) loadedArena_ = static_cast<std::uint32_t>(arenaBytes);  // its places stand as they are
    if (!LoadSlots(rows, read)) return false;
    unsigned char* arena = nullptr;
    if (arenaBytes > 0) {
        ArenaChunk chunk;
        chunk.data = PooledBlock(static_cast<std::size_t>(arenaBytes));
        // The chunk counts as full, so the next AllocText opens a new one.
        chunk.size = chunk.used = static_cast<std::uint32_t>(arenaBytes);
        arena = chunk.data.get();
        arena_.push_back(std::move(chunk));
    }
    // Every entry a row refers to must lie inside the arena. The rows' entries are checked
    // as the arena comes in, a step at a time while it is still in the processor's cache:
    // a row waits until the bytes of its length are in.
    const std::uint32_t words = (rows + 63) / 64;
    std::uint32_t next = 0;     // the word of rows to go on with
    std::uint64_t waiting = 0;  // its rows still to check
    std::uint64_t live = 0;
    // Checks rows as far as the first in bytes allow. On meeting a prefix that may be incomplete
    // it stores its position in next and waiting and returns true; the following call resumes
    // there. False means a bad entry.
    auto checkUpTo = [&, arena, arenaBytes](std::uint64_t in) {
        std::uint64_t sum = 0;  // kept here, not in live, so that it stays in a register
        for (std::uint32_t w = next; w < words; ++w) {
            std::uint64_t far = w == next ? waiting : nonNull_[w] & ~inline_[w];
            const unsigned char* slots = Slot(w * 64);  // a word's 64 slots lie in one chunk
            for (int line = 0; line < width_; ++line)
                __builtin_prefetch(slots + 4 * 64 * width_ + 64 * line);  // four words on
            for (; far; far &= far - 1) {
                // A narrow slot's place stands as it is (the arena is the only chunk).
                const int k = std::countr_zero(far);
                const std::uint64_t at =
                    narrow_ ? Load<std::uint32_t>(slots + 4 * k) : Load<std::uint64_t>(slots + 8 * k);
                if (at >= arenaBytes) return false;
                // With 1048576 bytes in, an entry at 1048573 waits, as its prefix could reach past
                // them. The text need not be in yet, because its length is compared with the whole
                // arena.
                if (in < arenaBytes && at + kMaxVarInt > in) {  // not in yet
                    next = w;
                    waiting = far;
                    live += sum;
                    return true;
                }
                if (arena[at] < 0x80) {  // the usual short text: a one-byte length
                    // The prefix byte takes one of the bytes left: with 4 left, a length of 3
                    // passes and 4 is refused.
                    if (arena[at] >= arenaBytes - at) return false;
                    sum += 1u + arena[at];
                    continue;
                }
                std::uint64_t len = 0, p = at;
                for (int shift = 0;; shift += 7) {
                    if (p >= arenaBytes || shift > 28) return false;
                    const unsigned char b = arena[p++];
                    len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                    if ((b & 0x80) == 0) break;
                }
                // The prefix must also be the shortest form: 0x80 0x00 means 0 in two bytes and is
                // refused. ReleaseText works out an entry's size from the text length alone, so a
                // longer prefix would upset the byte counts.
                if (len > kMaxValueBytes || len > arenaBytes - p ||
                    p - at != static_cast<std::uint64_t>(VarIntSize(len)))
                    return false;
                sum += p - at + len;
            }
        }
        next = words;
        live += sum;
        return true;
    };
    waiting = nonNull_[0] & ~inline_[0];
    for (std::uint64_t in = 0; in < arenaBytes;) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kCheckStep, arenaBytes - in));
        read(arena + in, step);
        in += step;
        if (!checkUpTo(in)) return false;
    }
    // With no arena bytes the loop never runs, yet a row that claims an entry must still be
    // refused.
    if (arenaBytes == 0 && !checkUpTo(0)) return false;
    liveBytes_ = live;
    // Rows may share an entry, and each adds its size to live, so live can exceed the arena; the
    // subtraction would then wrap.
    garbageBytes_ = arenaBytes > live ? arenaBytes - live : 0;
    return true;
}

// Takes a present bitmap, 4-byte little-endian lengths and the texts end to end. Every length is
// checked before any value is written. Null rows are skipped in the second pass, so the column
// must start empty.
bool Column::LoadText(std::uint32_t rows, const unsigned char* bitmap, const unsigned char* lengths, const char* data,
                      std::uint64_t total) {
    if (rows == 0) return total == 0;
    Reserve(rows);
    auto lengthAt = [&](std::uint32_t i) {
        const unsigned char* p = lengths + 4ull * i;
        return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    };
    // First pass: check the lengths and size the one arena chunk the long values need.
    std::uint64_t at = 0, arena = 0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t len = lengthAt(i);
        const bool present = (bitmap[i / 8] >> (i % 8)) & 1;
        // at never exceeds total, so the subtraction cannot wrap. A null row must have length 0.
        if (len > total - at || (!present && len != 0) || len > kMaxValueBytes) return false;
        // This repeats WriteText's in-place test and must change with it, or the chunk would no
        // longer match what the second pass allocates.
        if (present && !(len <= 8 && (len == 0 || data[at + len - 1] != '\0'))) arena += len + VarIntSize(len);
        at += len;
    }
    if (at != total || arena > 0xFFFFFFFFu) return false;
    if (arena > 0) {
        ArenaChunk chunk;
        chunk.data = PooledBlock(static_cast<std::size_t>(arena));
        chunk.size = static_cast<std::uint32_t>(arena);
        arena_.push_back(std::move(chunk));
    }
    at = 0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t len = lengthAt(i);
        if ((bitmap[i / 8] >> (i % 8)) & 1) WriteText(i, std::string_view(data + at, len));
        at += len;
    }
    return true;
}

// Copies live entries in row order into a new arena. It walks the whole capacity, as the column
// keeps no row count; unused slots are null and are skipped.
void Column::Compact() {
    // A loaded arena's places would stand for the new arena's too.
    if (narrow_ && loadedArena_ > 0) Widen(true);
    std::vector<ArenaChunk> old = std::move(arena_);
    arena_.clear();
    // AllocText adds each copied entry to liveBytes_ again, so counting has to restart from zero.
    liveBytes_ = garbageBytes_ = 0;
    for (std::uint32_t row = 0; row < capacity_; ++row) {
        if (IsNull(row) || Bit(inline_, row)) continue;
        const std::uint64_t fresh = AllocText(TextAt(old, Ref(Slot(row))));
        if (narrow_ && !FitsNarrow(fresh)) Widen(true);  // the rows still to go keep their places in old
        PutRef(Slot(row), fresh);
    }
}
