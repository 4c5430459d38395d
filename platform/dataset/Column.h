#pragma once
// The values of one field for every row slot of a dataset. Fixed-size values sit in
// chunks of 65536 slots (the last chunk grows from smaller), so that growing never
// copies a large block; a bitmap marks the slots that hold a value (the rest are null).
// Texts and blobs take eight bytes per wide slot: up to eight bytes are kept in place (a
// second bitmap marks them; their length is where the zero padding starts, so a text
// ending in a zero byte goes to the arena), longer ones in a chunked arena behind a
// length prefix. Overwritten arena entries are counted and the arena is compacted when
// they outweigh the live ones. Chunks and arenas of any size worth it come from the
// engine's block pool (BlockPool.h), which hands on the pages of freed ones.
//
// A column starts narrow where it can, four bytes a slot: 64-bit integers while every
// value fits 32 bits, texts while every value lies in the arena (the slot holds the
// arena chunk in its top bits and the place in the chunk in the rest; a loaded arena's
// one large chunk is addressed by its places as they stand). The first value that does
// not fit widens the whole column at once, and it stays wide until it is cleared. Prices,
// quantities and long names are most of a table, so this saves about a tenth of its
// memory, and a table loaded after one freed finds the pages it needs among the freed
// ones; neither the values read nor the files written tell the widths apart.
//
// A text view handed out stays valid only until the next write to the column.

#include "platform/dataset/BlockPool.h"
#include "platform/dataset/FieldType.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "slots and files keep values little-endian");

class Column {
public:
    // size: the field's declared size (characters of a text), 0 when it has none.
    explicit Column(TFieldType type, int size = 0);
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    TFieldType Type() const { return type_; }

    // Makes room for slots 0..slots-1.
    void Reserve(std::uint32_t slots);
    // The room after the next step of growth from capacity, for callers that reserve
    // ahead: reserving exactly that leaves nothing unused beyond it.
    static std::uint32_t GrownCapacity(std::uint32_t capacity);
    // Drops every value and all memory.
    void Clear();

    bool IsNull(std::uint32_t row) const { return !Bit(nonNull_, row); }
    // Whether a present text is kept in its slot (texts only): its eight bytes, which its key
    // prefix holds, are then the whole text up to the zero padding.
    bool InPlace(std::uint32_t row) const { return Bit(inline_, row); }
    // Whether the slots are narrower than the values' width in files (see above).
    bool Narrow() const { return narrow_; }
    std::int64_t Int(std::uint32_t row) const {
        const unsigned char* p = Slot(row);
        switch (layout_) {
            case Layout::U8: return *p;
            case Layout::I16: return Load<std::int16_t>(p);
            case Layout::U16: return Load<std::uint16_t>(p);
            case Layout::I32: return Load<std::int32_t>(p);
            case Layout::I64: return Load<std::int64_t>(p);
            default: return 0;
        }
    }
    double Float(std::uint32_t row) const { return Load<double>(Slot(row)); }
    std::string_view Text(std::uint32_t row) const {
        if (IsNull(row)) return {};
        const unsigned char* p = Slot(row);
        if (Bit(inline_, row)) {
            std::size_t len = 8;
            while (len > 0 && p[len - 1] == 0) --len;
            return {reinterpret_cast<const char*>(p), len};
        }
        return ArenaText(Ref(p));
    }
    // Whether a present text is v: a text kept in place is compared as its eight bytes at once
    // (a post compares every text it was given with the row's).
    bool TextIs(std::uint32_t row, std::string_view v) const {
        const unsigned char* p = Slot(row);
        if (!Bit(inline_, row)) return ArenaText(Ref(p)) == v;
        // In place is only a text of up to eight bytes that does not end in a zero byte.
        if (v.size() > 8 || (!v.empty() && v.back() == '\0')) return false;
        unsigned char padded[8] = {};
        std::memcpy(padded, v.data(), v.size());
        return Load<std::uint64_t>(padded) == Load<std::uint64_t>(p);
    }
    // The first eight bytes of a present text, big-endian and padded with zeros: the text's
    // place in byte order, as far as eight bytes tell it.
    std::uint64_t TextHead(std::uint32_t row) const {
        const unsigned char* p = Slot(row);
        if (Bit(inline_, row)) return __builtin_bswap64(Load<std::uint64_t>(p));  // padded already
        const std::string_view t = ArenaText(Ref(p));
        unsigned char head[8] = {};
        std::memcpy(head, t.data(), t.size() < 8 ? t.size() : 8);
        return __builtin_bswap64(Load<std::uint64_t>(head));
    }
    void Read(std::uint32_t row, Cell& out) const;
    // Asks for a row's slot ahead of reading it, so that reads of rows in random order
    // overlap instead of waiting for memory one after another.
    void Prefetch(std::uint32_t row) const { __builtin_prefetch(Slot(row)); }
    // The slot, the null mark and a text's in-place mark of a row: what reading or writing its
    // value touches first. The empty asm marks the places as used: a loop of prefetches alone
    // has no effect the compiler must keep, and it would drop the loop.
    void PrefetchCell(std::uint32_t row) const {
        const unsigned char* slot = Slot(row);
        const std::uint64_t* mark = nonNull_.data() + (row >> 6);
        __builtin_prefetch(slot);
        __builtin_prefetch(mark);
        asm volatile("" : : "r"(slot), "r"(mark));
        if (layout_ != Layout::Ref) return;
        const std::uint64_t* inPlace = inline_.data() + (row >> 6);
        __builtin_prefetch(inPlace);
        asm volatile("" : : "r"(inPlace));
    }

    void Write(std::uint32_t row, const Cell& value);
    void WriteNull(std::uint32_t row);
    void WriteInt(std::uint32_t row, std::int64_t v);
    void WriteFloat(std::uint32_t row, double v);
    void WriteText(std::uint32_t row, std::string_view v);

    // Copies from's values (a column of the same type, possibly this one) of the slots
    // fromRows[k] into the null slots toRows[k], as Write would write them (floats made
    // canonical, as a post makes them).
    void CopyValues(const Column& from, const std::uint32_t* fromRows, const std::uint32_t* toRows, std::size_t n);

    // Reads the next n bytes of a file into dst, or throws.
    using ReadBytes = std::function<void(void* dst, std::size_t n)>;

    // Loading of a fresh column of fixed-size values for rows 0..rows-1, read straight
    // into its storage: the bitmap of present values (bit i of byte i/8) and the values,
    // little-endian at the column's width. Booleans are made 0 or 1. False when a value is
    // out of its type's range.
    bool LoadFixed(std::uint32_t rows, const ReadBytes& read);
    // For saving rows in an order (their slots, or slots 0, 1, 2, ... when order is null):
    // the bitmaps of present values and, for texts, of values kept in place (inPlace may
    // be null otherwise) for rows 0..rows-1 ...
    void StoreBits(std::uint32_t rows, const std::uint32_t* order, unsigned char* present,
                   unsigned char* inPlace) const;
    // ... and the fixed-size values of rows first..first+n-1 as LoadFixed takes them (null
    // values as zeros).
    void StoreFixed(std::uint32_t first, std::uint32_t n, const std::uint32_t* order, unsigned char* values) const;

    // Texts for saving (see StoreBits). The saved arena is the arena's chunks one after
    // another when that holds the saved rows' entries and nothing else (asKept, as
    // ArenaAsKept tells); else, so that no overwritten or deleted text reaches a file, the
    // saved rows' entries in their order. StoreTextSlots gives each row's eight bytes: the
    // value kept in place, or where its entry (a varint length and the bytes) begins in the
    // saved arena; packed counts the entries' bytes across the pieces of rows, from 0.
    bool ArenaAsKept(std::uint32_t rows, const std::uint32_t* order) const;
    std::uint64_t SavedArenaBytes(std::uint32_t rows, const std::uint32_t* order, bool asKept) const;
    void StoreTextSlots(std::uint32_t first, std::uint32_t n, const std::uint32_t* order, bool asKept,
                        unsigned char* slots, std::uint64_t& packed) const;
    void StoreArena(std::uint32_t rows, const std::uint32_t* order, bool asKept,
                    const std::function<void(const char* data, std::size_t size)>& out) const;
    // The reverse, read straight into a fresh column: the two bitmaps, the slots and an
    // arena of arenaBytes. False when an entry does not lie inside the arena.
    bool LoadTextSlots(std::uint32_t rows, std::uint64_t arenaBytes, const ReadBytes& read);
    // Texts as the first version of the files kept them: a 32-bit little-endian length per
    // row (0 for absent values) and the bytes one after another, total in all. False when
    // they do not add up.
    bool LoadText(std::uint32_t rows, const unsigned char* bitmap, const unsigned char* lengths, const char* data,
                  std::uint64_t total);

private:
    static constexpr unsigned kChunkShift = 16;
    static constexpr std::uint32_t kChunkRows = 1u << kChunkShift;
    static constexpr std::uint32_t kFirstRows = 16;              // the first chunk's first size
    static constexpr std::uint32_t kLaterRows = kChunkRows / 4;  // a later chunk's

    enum class Layout : std::uint8_t { U8, I16, U16, I32, I64, F64, Ref };

    // The rows chunk number chunk holds after growing from have rows to hold need rows.
    static std::uint32_t ChunkRowsFor(std::uint32_t chunk, std::uint32_t have, std::uint32_t need);
    template <class T>
    static T Load(const unsigned char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static bool Bit(const std::vector<std::uint64_t>& bits, std::uint32_t row) {
        return (bits[row >> 6] >> (row & 63)) & 1;
    }
    static void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t row, bool on) {
        if (on)
            bits[row >> 6] |= std::uint64_t(1) << (row & 63);
        else
            bits[row >> 6] &= ~(std::uint64_t(1) << (row & 63));
    }
    // A narrow text slot holds a place in a loaded arena's chunk (the first, of loadedArena_
    // bytes) as it stands, and any other chunk and place from loadedArena_ on, the chunk in
    // the top bits. AllocText gives places as chunk << 32 | place.
    static constexpr unsigned kNarrowPlaceBits = 20;
    static constexpr std::uint32_t kNarrowPlaceMask = (1u << kNarrowPlaceBits) - 1;
    bool FitsNarrow(std::uint64_t at) const {
        const std::uint64_t chunk = at >> 32, place = static_cast<std::uint32_t>(at);
        if (chunk == 0 && place < loadedArena_) return true;
        return place <= kNarrowPlaceMask && loadedArena_ + ((chunk << kNarrowPlaceBits) | place) <= 0xFFFFFFFFu;
    }
    std::uint64_t WideRef(std::uint32_t narrow) const {
        if (narrow < loadedArena_) return narrow;
        narrow -= loadedArena_;
        return (static_cast<std::uint64_t>(narrow >> kNarrowPlaceBits) << 32) | (narrow & kNarrowPlaceMask);
    }
    // The arena place a text slot refers to.
    std::uint64_t Ref(const unsigned char* p) const {
        return narrow_ ? WideRef(Load<std::uint32_t>(p)) : Load<std::uint64_t>(p);
    }
    // Only with a place that fits the slot (FitsNarrow, when narrow).
    void PutRef(unsigned char* p, std::uint64_t at) const {
        if (!narrow_) {
            std::memcpy(p, &at, 8);
            return;
        }
        const std::uint64_t chunk = at >> 32;
        const auto place = static_cast<std::uint32_t>(at);
        const auto x = chunk == 0 && place < loadedArena_
                           ? place
                           : static_cast<std::uint32_t>(loadedArena_ + ((chunk << kNarrowPlaceBits) | place));
        std::memcpy(p, &x, 4);
    }
    // Gives every slot its eight bytes, keeping the values when keep is set (a column about
    // to be loaded has none worth the copy).
    void Widen(bool keep);
    // Reads rows' eight-byte values or text slots of a file: straight in when the column is
    // wide, else a chunk at a time through a block of a chunk's size, the column widening at
    // the first value that does not fit four bytes. False when a present text's slot points
    // beyond 32 bits.
    bool LoadSlots(std::uint32_t rows, const ReadBytes& read);
    unsigned char* Slot(std::uint32_t row) const {
        return chunks_[row >> kChunkShift].get() + static_cast<std::size_t>(row & (kChunkRows - 1)) * width_;
    }
    static void LoadBitmap(std::uint32_t rows, std::vector<std::uint64_t>& bits, const ReadBytes& read);
    void ReleaseText(std::uint32_t row);
    std::uint64_t AllocText(std::string_view v);
    std::string_view ArenaText(std::uint64_t at) const;
    // A present text's entry in the arena (its varint length and bytes); empty in place.
    std::string_view Entry(std::uint32_t row) const;
    void Compact();

    // The layout, width and narrowness a new or cleared column starts with.
    void Start();

    TFieldType type_;
    int size_;
    Layout layout_;
    int width_;
    bool narrow_ = false;
    std::uint32_t loadedArena_ = 0;    // see WideRef
    std::uint32_t capacity_ = 0;       // slots that have storage
    std::uint32_t lastChunkRows_ = 0;  // the last chunk grows until it holds kChunkRows
    std::vector<PooledBlock> chunks_;
    std::vector<std::uint64_t> nonNull_;
    std::vector<std::uint64_t> inline_;  // texts kept in their slot

    struct ArenaChunk {
        PooledBlock data;
        std::uint32_t size = 0;
        std::uint32_t used = 0;
    };
    // The text whose varint length and bytes stand at place at of an arena.
    static std::string_view TextAt(const std::vector<ArenaChunk>& arena, std::uint64_t at);
    std::vector<ArenaChunk> arena_;
    std::uint64_t liveBytes_ = 0;
    std::uint64_t garbageBytes_ = 0;
};
