/*
 * Turns a dataset into a stream of bytes and back, either as checksummed binary or as XML. Saving
 * in binary runs one pass through a buffered writer: head, field and index definitions, row count,
 * then each field's values, the row order of each saved index, and the checksum. Sections carry no
 * offsets or tags, so the loader must read them in exactly the order they are written. Chosen rows
 * of a store go the same way, with their values remade as a copy would make them. Loading tells
 * the formats apart by the first eight bytes and builds a new DataStore, which is handed over only
 * after the last check has passed; failures are thrown as std::runtime_error.
 */
#include "platform/dataset/DataPacket.h"

#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/Checksum.h"
#include "platform/dataset/DataStore.h"
#include "platform/dataset/FieldValue.h"
#include "platform/dataset/KeyOrder.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace datapacket {

namespace {

// The line ends and the 0x1A are part of the mark: a transfer that rewrites line ends changes
// these bytes, and the file is then no longer taken for a binary one.
constexpr char kMagic[8] = {'T', 'C', 'D', 'S', '\r', '\n', '\x1A', '\n'};
// Both versions are read (see DataPacket.h); they differ in the texts and the checksum.
constexpr std::uint16_t kVersion = 2;
// Selects zlib's CRC-32 in RunningSum and the LoadText layout in LoadBinary. Saves write kVersion,
// so this one matters for reading alone.
constexpr std::uint16_t kCrc32Version = 1;
constexpr int kXmlVersion = 1;
// Both loaders hold to these two limits; the binary one refuses a count above them before it reads
// a single definition.
constexpr std::uint32_t kMaxFields = 65535;
constexpr std::uint32_t kMaxIndexes = 4096;
// A binary definition with a larger size is turned into -1 on reading, which FieldDefFault then
// refuses.
constexpr int kMaxStringSize = 1 << 20;
constexpr std::uint32_t kPieceRows = 65536;  // rows a save writes at a time

// The detail of an error raised below the loader, without the place it names.
std::string Detail(const std::runtime_error& e) {
    // Cuts up to the first ": ", so "a: b: c" gives "b: c", and a message without one stays whole.
    // Damaged puts its own place in front, which would otherwise stand beside the inner one.
    const std::string what = e.what();
    const std::size_t colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// ---- binary writing ----

// Writes through a buffer of up to 1 MB, keeping the checksum of everything written. The
// buffer grows as it fills: a small file does not pay for the whole of it.
class Writer {
public:
    // Only a reference to the sink is kept, so the sink must outlive the writer.
    explicit Writer(const Sink& out) : out_(out) {}

    // Bytes reach the sink in the order of the calls whichever way they take. From 524288 bytes
    // on, half the buffer, a block bypasses the buffer, which must be flushed first or its older
    // bytes would land after the block, in the file and in the sum.
    void Raw(const void* p, std::size_t n) {
        const char* c = static_cast<const char*>(p);
        if (n >= kBuffer / 2) {  // a whole column: straight out, without another copy
            Flush();
            sum_.Add(c, n);
            out_(c, n);
            return;
        }
        // Runs at most twice, as n is below half the buffer here: once to fill the buffer up and
        // once for the rest.
        while (n > 0) {
            const std::size_t take = std::min(n, kBuffer - buf_.size());
            // Capacity at least doubles, up to kBuffer: with 900 bytes held in a capacity of 1000,
            // adding 300 reserves max(2000, 1200) = 2000.
            if (buf_.capacity() < buf_.size() + take)
                buf_.reserve(std::min(kBuffer, std::max(2 * buf_.capacity(), buf_.size() + take)));
            buf_.append(c, take);
            c += take;
            n -= take;
            // A full buffer is emptied at once, so there is room at the start of each call and
            // take is never zero.
            if (buf_.size() == kBuffer) Flush();
        }
    }
    template <class T>
    void Le(T v) {
        // The value is widened to 64 bits and its low bytes are taken from the lowest up, whatever
        // the sign: a 16-bit 2 goes out as 02 00.
        unsigned char b[sizeof(T)];
        for (std::size_t k = 0; k < sizeof(T); ++k)
            b[k] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * k));
        Raw(b, sizeof(T));
    }
    void Str(std::string_view s) {
        // The length goes in front as two bytes, which can say 65535 at most; a longer text cannot
        // be written in this layout.
        if (s.size() > 65535) throw std::runtime_error("datapacket.Save: текст описания длиннее 65535 байт");
        Le<std::uint16_t>(static_cast<std::uint16_t>(s.size()));
        Raw(s.data(), s.size());
    }
    // Writes the checksum of everything so far, outside it.
    void Finish() {
        // The flush must come first, since the sum takes in buffered bytes only when they leave
        // the buffer. The four checksum bytes then go to the sink directly, because the loader
        // sums the file without its last four.
        Flush();
        const std::uint32_t crc = sum_.Value();
        unsigned char b[4];
        for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(crc >> (8 * k));
        out_(reinterpret_cast<const char*>(b), 4);
    }

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    void Flush() {
        // Sums and writes the same bytes before clearing them. The buffer may be empty, as between
        // two large blocks, so the sink must accept a piece of zero bytes.
        sum_.Add(buf_.data(), buf_.size());
        out_(buf_.data(), buf_.size());
        buf_.clear();
    }

    const Sink& out_;
    std::string buf_;
    checksum::Pieces sum_;
};

// Names the place in the errors that saving chosen rows raises itself.
constexpr const char* kSaveRowsPlace = "TClientDataSet.SaveRecordsToFile";

// One field of a binary file: its definition and the column its values come from.
struct SavedField {
    // Borrowed, like col and from: the definitions and the store must stay as they are until the
    // save has ended.
    const TFieldDef* def = nullptr;
    const Column* col = nullptr;  // none: every value null
    // Rows of another dataset are written as a copy of them would save them: a copy makes floats
    // canonical and numbers an auto-increment's nulls, as posts do, and its values of a source
    // field (from) are those scaled by factor where asked.
    bool asCopied = false;
    // The definition of the field col belongs to, set together with col when rows are copied. Its
    // values must take as many bytes in files as def's do, since the column stores them into a
    // block laid out by def's width.
    const TFieldDef* from = nullptr;
    bool scaled = false;
    double factor = 1;
};

// ReadFieldDefs and the start of LoadBinary read these items back in the same order and widths, so
// a change here needs the same change there and another version number.
void WriteHead(Writer& w, const std::vector<SavedField>& fields, const std::vector<const StoreIndex*>& named,
               std::uint32_t rows) {
    w.Raw(kMagic, sizeof kMagic);
    w.Le<std::uint16_t>(kVersion);
    // The flags, which must be zero: BinaryVersion refuses a file with any other value.
    w.Le<std::uint16_t>(0);
    w.Le<std::uint32_t>(static_cast<std::uint32_t>(fields.size()));
    for (const SavedField& field : fields) {
        const TFieldDef& f = *field.def;
        w.Str(f.name);
        w.Le<std::uint8_t>(f.dataType);
        w.Le<std::uint32_t>(static_cast<std::uint32_t>(f.size));
        w.Le<std::uint16_t>(static_cast<std::uint16_t>(f.precision));
        // Bit 0 is required and bit 1 is readOnly, so a field with both is written as 3.
        w.Le<std::uint8_t>(static_cast<std::uint8_t>((f.required ? 1 : 0) | (f.readOnly ? 2 : 0)));
    }
    // The count is written even when it is zero, because the loader reads it in any case.
    w.Le<std::uint32_t>(static_cast<std::uint32_t>(named.size()));
    for (const StoreIndex* idx : named) {
        for (const std::string* s : {&idx->def.name, &idx->def.fields, &idx->def.descFields, &idx->def.caseInsFields})
            w.Str(*s);
        w.Le<std::uint8_t>(idx->def.options);
    }
    w.Le<std::uint32_t>(rows);
}

// A fixed-size value as a column keeps it in files: little-endian at its type's width.
void PutFixed(TFieldType type, const Cell& c, unsigned char* at) {
    // An integer's low bytes come first in memory, so copying the first bytes of c.i cuts it to
    // the type's width: -1 at a width of 2 gives FF FF. The value must already fit that width.
    if (StorageOf(type) == StorageClass::Float) {
        std::memcpy(at, &c.d, 8);
        return;
    }
    std::memcpy(at, &c.i, static_cast<std::size_t>(ColumnWidth(type)));
}

// The values of rows first..first+n-1 of a field written as copied (see SavedField), in the
// block the column stored them in; next is the auto-increment's next number.
void RemakeFixed(const SavedField& field, std::uint32_t first, std::uint32_t n, const std::uint32_t* map,
                 const unsigned char* present, unsigned char* block, std::int64_t& next) {
    // Works in place on one piece of rows. The steps follow each other on purpose: scaling first,
    // then the canonical form of floats, so that scaled floats get it too, and last the numbering
    // of nulls.
    const TFieldType type = field.def->dataType;
    const auto width = static_cast<std::size_t>(ColumnWidth(type));
    // Scaled values are read from the column again instead of from the block, since the conversion
    // needs a Cell of the source field's type.
    if (field.scaled) {
        Cell value;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t row = first + i;
            // The bitmap is indexed by the row's place in the file, while the column is read by
            // slot through map. Nulls keep the zeros StoreFixed gave them.
            if (!((present[row / 8] >> (row % 8)) & 1)) continue;
            field.col->Read(map ? map[row] : row, value);
            // Read as the source field's type and made into the target's; the factor applies
            // between the two.
            const Variant made = fieldvalue::Scaled(fieldvalue::ToVariant(*field.from, value), field.from->dataType,
                                                    *field.def, field.factor);
            PutFixed(type, fieldvalue::FromVariant(*field.def, made, "TField.SetValue"), block + i * width);
        }
    }
    if (StorageOf(type) == StorageClass::Float) {
        for (std::uint32_t i = 0; i < n; ++i) {
            double v;
            std::memcpy(&v, block + 8ull * i, 8);
            v = keyorder::CanonicalDouble(v);
            std::memcpy(block + 8ull * i, &v, 8);
        }
    }
    // Only auto-increment fields go on, and the caller has already marked their nulls as present
    // in the file.
    if (type != ftAutoInc) return;
    // Values 5, null, 3, null come out as 5, 6, 3, 7: the 5 moves next to 6, the first null takes
    // 6, the 3 is below next and changes nothing, the last null takes 7. As next is the caller's,
    // the count runs on from piece to piece.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t row = first + i;
        std::int32_t v;
        if ((present[row / 8] >> (row % 8)) & 1) {
            std::memcpy(&v, block + 4ull * i, 4);
            // Computed in 64 bits, as a present 2147483647 moves next one beyond the 32-bit range.
            if (v >= next) next = std::int64_t{v} + 1;
            continue;
        }
        // Raised only when a null actually needs a number; a column whose largest value is the
        // type's maximum is still saved if no null follows it.
        if (next > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error(std::string(kSaveRowsPlace) + ": счётчик поля '" + field.def->name + "' исчерпан");
        v = static_cast<std::int32_t>(next++);
        std::memcpy(block + 4ull * i, &v, 4);
    }
}

// The rows' values, column by column; map gives the slot of each row (slots 0, 1, 2, ... when
// it is null).
void WriteColumns(Writer& w, const std::vector<SavedField>& fields, std::uint32_t rows, const std::uint32_t* map) {
    // Values go out a piece of rows at a time, through one block of a piece's size: a
    // block as large as a column would be fresh memory, a page fault per 4 KB.
    const std::uint32_t pieceRows = std::min<std::uint32_t>(rows, kPieceRows);
    // One bit per row, rounded up to whole bytes: 9 rows take 2. Both bitmaps and the block are
    // reused from field to field.
    std::vector<unsigned char> present((rows + 7) / 8), inPlace;
    std::vector<unsigned char> block;
    for (const SavedField& field : fields) {
        const Column* col = field.col;
        const TFieldType type = field.def->dataType;
        const bool text = StorageOf(type) == StorageClass::Text;
        // A text slot is eight bytes in files even where the column keeps four.
        const std::size_t width = text ? 8 : static_cast<std::size_t>(ColumnWidth(type));
        // Copied rows get their entries packed in row order instead of the arena as it stands. The
        // size, the slots and the arena below must all be given this same choice, or the slots
        // would point at the wrong entries.
        const bool asKept = text && col && !field.asCopied && col->ArenaAsKept(rows, map);
        // A field without a column sets no bits, and would otherwise be written with those of the
        // field before it.
        std::fill(present.begin(), present.end(), 0);
        if (text) {
            inPlace.assign(present.size(), 0);
            if (col) col->StoreBits(rows, map, present.data(), inPlace.data());
            // The arena's size goes ahead of the bitmaps and slots, although the arena itself
            // comes last: the loader checks it against the rest of the file and passes it to
            // LoadTextSlots before the slots are read.
            w.Le<std::uint64_t>(col ? col->SavedArenaBytes(rows, map, asKept) : 0);
            w.Raw(present.data(), present.size());
            w.Raw(inPlace.data(), inPlace.size());
        } else {
            if (col) col->StoreBits(rows, map, present.data(), nullptr);
            // A bitmap of its own, because RemakeFixed still needs present to tell which rows are
            // null and must be numbered.
            std::vector<unsigned char> numbered;
            if (field.asCopied && type == ftAutoInc && rows > 0) {  // every null takes a number
                numbered.assign(present.size(), 0xFF);
                // Bits beyond the last row stay zero: 11 rows give FF 07.
                if (rows % 8) numbered.back() = static_cast<unsigned char>((1u << (rows % 8)) - 1);
            }
            w.Raw(numbered.empty() ? present.data() : numbered.data(), present.size());
        }
        block.resize(width * pieceRows);
        // Runs over all pieces of the field, since a slot's place counts from the start of the
        // whole packed arena.
        std::uint64_t packed = 0;
        // Numbering starts at 1 for each field and goes on through its pieces.
        std::int64_t next = 1;
        // 150000 rows go out as pieces of 65536, 65536 and 18928; with no rows the loop is skipped
        // and pieceRows is never added.
        for (std::uint32_t first = 0; first < rows; first += pieceRows) {
            const std::uint32_t n = std::min(pieceRows, rows - first);
            if (!col)
                std::fill(block.begin(), block.end(), 0);
            else if (text)
                col->StoreTextSlots(first, n, map, asKept, block.data(), packed);
            else
                col->StoreFixed(first, n, map, block.data());
            // Fields without a column come here too. Their scaled is false, so the missing column
            // is not read, and an auto-increment gets its numbers written over the zeros.
            if (field.asCopied && !text) RemakeFixed(field, first, n, map, present.data(), block.data(), next);
            w.Raw(block.data(), width * n);
        }
        // The entries follow the slots that point at them, in the order LoadTextSlots reads the
        // two.
        if (text && col)
            col->StoreArena(rows, map, asKept, [&w](const char* data, std::size_t size) { w.Raw(data, size); });
    }
}

// Nothing is remade on this path: asCopied stays false, so values are written as the columns keep
// them.
void SaveBinary(const DataStore& store, const Sink& out) {
    // Rows that sit in slots 0, 1, 2, ... need no map: the columns are copied as kept.
    bool slotOrder = true;
    // Counts the rows passed; each must sit in the slot of its own rank. With rows in slots 0, 1
    // and 3 the third has rank 2 but slot 3, so the search stops and a map is built.
    std::uint32_t rank = 0;
    for (OrderTree::Iter it = store.Natural().IterAt(0); it.Valid() && slotOrder; OrderTree::Next(it), ++rank)
        slotOrder = OrderTree::Get(it).row == rank;
    std::vector<std::uint32_t> order;  // otherwise the slot of each row, in insertion order
    // The largest slot in use, which sizes the reverse map below.
    std::uint32_t maxSlot = 0;
    if (!slotOrder) {
        order.reserve(store.RowCount());
        store.Natural().ForEach([&](TreeEntry e) {
            order.push_back(e.row);
            maxSlot = std::max(maxSlot, e.row);
        });
    }
    // Null tells the column methods to take slots 0, 1, 2 and so on. An empty store counts as
    // being in slot order.
    const std::uint32_t* map = slotOrder ? nullptr : order.data();
    const std::uint32_t rows = store.RowCount();

    std::vector<SavedField> fields(static_cast<std::size_t>(store.FieldCount()));
    for (int f = 0; f < store.FieldCount(); ++f) {
        fields[static_cast<std::size_t>(f)].def = &store.Fields()[static_cast<std::size_t>(f)];
        fields[static_cast<std::size_t>(f)].col = &store.Col(f);
    }
    // Temporary indexes are left out here and in SaveXml alike. The pointers belong to the store.
    std::vector<const StoreIndex*> named;
    for (const auto& idx : store.Indexes())
        if (!idx->temporary) named.push_back(idx.get());
    Writer w(out);
    WriteHead(w, fields, named, rows);
    WriteColumns(w, fields, rows, map);
    if (!named.empty()) {
        // A row's place in the file is its slot when the rows sit in slot order.
        std::vector<std::uint32_t> fileRow;
        if (!slotOrder) {
            // The reverse of order: with order {0, 1, 3}, fileRow[3] is 2. Slots without a row
            // keep 0.
            fileRow.assign(maxSlot + 1, 0);
            for (std::uint32_t i = 0; i < rows; ++i) fileRow[order[i]] = i;
        }
        const std::uint32_t pieceRows = std::min<std::uint32_t>(rows, kPieceRows);
        std::vector<unsigned char> block(4ull * pieceRows);
        // Each index goes out as the file places of its rows in index order, four bytes each and
        // without a count. The loader expects 4 * rows bytes per index, so a tree must hold each
        // row exactly once.
        for (const StoreIndex* idx : named) {
            std::uint32_t n = 0;
            for (OrderTree::Iter it = idx->tree->IterAt(0); it.Valid(); OrderTree::Next(it)) {
                const std::uint32_t row = OrderTree::Get(it).row;
                const std::uint32_t v = slotOrder ? row : fileRow[row];
                std::memcpy(block.data() + 4ull * n, &v, 4);  // little-endian, as the columns keep numbers
                if (++n == pieceRows) {
                    w.Raw(block.data(), 4ull * n);
                    n = 0;
                }
            }
            // What is left after the full pieces, which is nothing when the row count is a
            // multiple of pieceRows.
            w.Raw(block.data(), 4ull * n);
        }
    }
    // Comes last: anything written after the checksum would be taken for it by the loader.
    w.Finish();
}

void SaveRowsBinary(const DataStore& store, const std::vector<std::uint32_t>& rows, const std::vector<TFieldDef>& defs,
                    const std::vector<int>& from, const std::vector<bool>& scaled, double factor, const Sink& out) {
    // from and scaled run parallel to defs; a negative from means that the field has no source and
    // its values are null.
    const auto count = static_cast<std::uint32_t>(rows.size());
    // Required fields are checked over all rows before the first byte goes out, so this failure
    // leaves the sink untouched. Auto-increment fields are exempt, as their nulls get numbers.
    for (std::size_t f = 0; f < defs.size(); ++f) {
        if (!defs[f].required || defs[f].dataType == ftAutoInc) continue;
        const bool nulls = from[f] < 0 || std::any_of(rows.begin(), rows.end(), [&](std::uint32_t row) {
                               return store.Col(from[f]).IsNull(row);
                           });
        // With no rows there is no null to refuse, so a required field without a source passes.
        if (nulls && count > 0)
            throw std::runtime_error(std::string(kSaveRowsPlace) + ": поле '" + defs[f].name +
                                     "' должно иметь значение");
    }
    std::vector<SavedField> fields(defs.size());
    for (std::size_t f = 0; f < defs.size(); ++f) {
        SavedField& field = fields[f];
        field.def = &defs[f];
        field.asCopied = true;
        // Leaves col null and scaled false, which WriteColumns and RemakeFixed rely on.
        if (from[f] < 0) continue;
        field.col = &store.Col(from[f]);
        field.from = &store.Fields()[static_cast<std::size_t>(from[f])];
        field.scaled = scaled[f];
        field.factor = factor;
    }
    // Rows in slots 0, 1, 2, ... are read as the columns keep them.
    bool slotOrder = true;
    // The store may hold more rows than are saved: rows {0, 1, 2} need no map even if slot 3 is in
    // use, because the column methods are given the count.
    for (std::uint32_t i = 0; i < count && slotOrder; ++i) slotOrder = rows[i] == i;
    Writer w(out);
    // Copied rows carry no indexes, so the index count is written as 0 and no row orders follow
    // the values.
    WriteHead(w, fields, {}, count);
    WriteColumns(w, fields, count, slotOrder ? nullptr : rows.data());
    w.Finish();
}

// ---- binary reading ----

// The checksum of the version being read, over every byte before it.
class RunningSum {
public:
    // The version alone picks the sum: zlib's CRC-32 for version 1, the sum by pieces for the
    // rest.
    explicit RunningSum(std::uint16_t version) : zlib_(version == kCrc32Version) {}
    void Add(const void* p, std::size_t n) {
        if (zlib_)
            crc_ = static_cast<std::uint32_t>(crc32_z(crc_, static_cast<const Bytef*>(p), static_cast<z_size_t>(n)));
        else
            pieces_.Add(p, n);
    }
    std::uint32_t Value() const { return zlib_ ? crc_ : pieces_.Value(); }
    // Bytes up to the next piece boundary, so that reads can end there. The CRC has no pieces and
    // gives 0, which makes every direct read a plain step.
    std::size_t ToPieceEnd() const { return zlib_ ? 0 : pieces_.ToPieceEnd(); }

private:
    bool zlib_;
    std::uint32_t crc_ = 0;
    checksum::Pieces pieces_;
};

// Reads the body of a file (all but its checksum) in order, summing every byte read.
// Small items come through a buffer; blocks go straight to where they are kept, so that
// a column is read once, into memory the process already has.
class Reader {
public:
    // end is where the body stops, the checksum excluded. The input and the place are kept by
    // reference and must outlive the reader.
    Reader(const Input& in, std::uint64_t end, std::uint16_t version, const std::string& place)
        : in_(in), end_(end), sum_(version), place_(place) {}

    [[noreturn]] void Damaged(const std::string& what) const {
        throw std::runtime_error(place_ + ": файл повреждён: " + what);
    }
    // Counts from the bytes handed out, not from those read ahead into the buffer.
    std::uint64_t Left() const { return end_ - pos_; }
    // Takes in bytes as they are read from the file, including buffered ones not yet handed out,
    // so it is the body's sum for certain only when Left() is 0.
    std::uint32_t SumSoFar() const { return sum_.Value(); }
    // At most kBuffer bytes, valid until the next read.
    std::string_view Take(std::size_t n, const char* what) {
        // This check is what bounds the reading: Refill trusts that n bytes are there.
        if (n > Left()) Damaged(std::string("обрезан: ") + what);
        if (bufEnd_ - bufAt_ < n) Refill();
        const std::string_view v(buf_.data() + bufAt_, n);
        bufAt_ += n;
        pos_ += n;
        return v;
    }
    // Takes what the buffer still holds, then either goes through the buffer for a short rest or
    // reads a long one straight into dst. The length is checked first, so a cut file fails before
    // dst is touched.
    void Into(void* dst, std::size_t n, const char* what) {
        if (n > Left()) Damaged(std::string("обрезан: ") + what);
        auto* out = static_cast<char*>(dst);
        const std::size_t buffered = std::min(n, bufEnd_ - bufAt_);
        std::memcpy(out, buf_.data() + bufAt_, buffered);
        bufAt_ += buffered;
        pos_ += buffered;
        out += buffered;
        n -= buffered;
        if (n == 0) return;
        // A short rest refills the buffer, so the small items after it are already at hand. Take
        // moves pos_ itself.
        if (n < kBuffer / 2) {
            const std::string_view rest = Take(n, what);
            std::memcpy(out, rest.data(), n);
            return;
        }
        // In steps, each summed while it is still in the processor's cache.
        while (n > 0) {
            // The first step also runs up to the next piece boundary, so that the following ones
            // begin on it. The buffer is empty by now, which makes pos_ both the next byte to read
            // and the next to sum.
            const std::size_t take = std::min(n, sum_.ToPieceEnd() + kDirectStep);
            in_.Read(pos_, out, take);
            sum_.Add(out, take);
            pos_ += take;
            out += take;
            n -= take;
        }
    }
    template <class T>
    T Le(const char* what) {
        const std::string_view b = Take(sizeof(T), what);
        std::uint64_t v = 0;
        // The step through unsigned char matters: a byte such as 0x80 widened with its sign would
        // set all the higher bits.
        for (std::size_t k = 0; k < sizeof(T); ++k)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[k])) << (8 * k);
        return static_cast<T>(v);
    }
    std::string Str(const char* what) {
        // The view taken by Le is spent before the next Take, which may move the buffer.
        const auto n = Le<std::uint16_t>(what);
        return std::string(Take(n, what));
    }
    // The function returned holds this reader and the pointer what, so neither may go away while a
    // column or the store still reads through it.
    Column::ReadBytes Bytes(const char* what) {
        return [this, what](void* dst, std::size_t n) { Into(dst, n, what); };
    }

private:
    static constexpr std::size_t kDirectStep = 3 * checksum::Pieces::kPiece;
    // Room for a triple of pieces after what is kept and a partial piece: above the
    // longest text of a definition too.
    static constexpr std::size_t kBuffer = kDirectStep + 2 * checksum::Pieces::kPiece;

    // Keeps the unread rest of the buffer and reads on, which covers the n bytes Take
    // checked to be there: kept is below n, and the buffer takes n and more.
    // A body shorter than the buffer gets a buffer of its own length: it holds the whole body,
    // and a small file does not pay for the rest.
    void Refill() {
        // Allocated at the first read and never resized, so a body of 300 bytes gets a buffer of
        // 300.
        if (buf_.empty()) buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end_)));
        const std::size_t kept = bufEnd_ - bufAt_;
        std::memmove(buf_.data(), buf_.data() + bufAt_, kept);
        // The kept bytes were read and summed before, so reading goes on behind them.
        const std::uint64_t from = pos_ + kept;
        auto more = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size() - kept, end_ - from));
        // Up to a triple of checksum pieces, as the direct reads do, where the body goes on.
        const std::size_t head = sum_.ToPieceEnd();
        // Rounding down leaves at least one step of three pieces, while Into asks Take for less
        // than two and a half, half of the five-piece buffer. With a head of 10 and room for 10 +
        // 2 steps + 5 bytes, 10 + 2 steps are read.
        if (more >= head + kDirectStep) more = head + (more - head) / kDirectStep * kDirectStep;
        in_.Read(from, buf_.data() + kept, more);
        // Each byte is summed once, here or in Into's direct reads, and in file order; Take must
        // not sum again.
        sum_.Add(buf_.data() + kept, more);
        bufAt_ = 0;
        bufEnd_ = kept + more;
    }

    const Input& in_;
    std::uint64_t end_;
    // The file place of the next byte to hand out, which is also the place of buf_[bufAt_] while
    // the buffer holds unread bytes.
    std::uint64_t pos_ = 0;
    RunningSum sum_;
    std::string buf_;
    std::size_t bufAt_ = 0, bufEnd_ = 0;
    const std::string& place_;
};

// What is wrong with a field definition read from a file; empty when nothing.
std::string FieldDefFault(const TFieldDef& f) {
    // Shared by both loaders, and run before the definitions reach the DataStore.
    if (f.name.empty()) return "поле без имени";
    if (!FieldTypeSupported(f.dataType))
        return "поле '" + f.name + "' неизвестного типа " + std::to_string(int(f.dataType));
    if ((f.dataType == ftString || f.dataType == ftWideString) && (f.size < 1 || f.size > kMaxStringSize))
        return "неверный размер поля '" + f.name + "'";
    if (f.dataType == ftBCD && (f.size < 0 || f.size > 4 || f.precision < 0 || f.precision > 18))
        return "неверная точность поля '" + f.name + "'";
    // Also catches the -1 that stands for a size above the limit.
    if (f.size < 0 || f.size > kMaxStringSize) return "неверный размер поля '" + f.name + "'";
    return {};
}

// The magic, the version and the flags: 8 + 2 + 2 = 12 bytes.
constexpr std::size_t kHeadBytes = sizeof kMagic + 4;
// The piece of a body that is summed without being kept.
constexpr std::uint64_t kSumStep = std::uint64_t(4) << 20;

// The version of a binary file after checking its head (magic, version, flags) and that a
// checksum can follow it.
std::uint16_t BinaryVersion(const Input& file, const std::string& place) {
    // Both callers have compared the magic already. The version is judged before the flags and the
    // checksum's presence, so a file of an unknown version is reported as that and not as a
    // damaged one.
    const std::uint64_t size = file.Size();
    if (size < kHeadBytes) throw std::runtime_error(place + ": файл повреждён: обрезан: заголовок");
    unsigned char head[kHeadBytes];
    file.Read(0, head, sizeof head);
    const auto version = static_cast<std::uint16_t>(head[8] | (head[9] << 8));
    if (version != kVersion && version != kCrc32Version)
        throw std::runtime_error(place + ": неподдерживаемая версия файла " + std::to_string(version));
    const auto flags = static_cast<std::uint16_t>(head[10] | (head[11] << 8));
    if (flags != 0) throw std::runtime_error(place + ": неподдерживаемые признаки файла " + std::to_string(flags));
    // Below 16 bytes a file cannot hold both head and checksum. Past this check the callers may
    // subtract 4 from the size and still have a whole head in the body.
    if (size < kHeadBytes + 4) throw std::runtime_error(place + ": файл повреждён: нет контрольной суммы");
    return version;
}

// The field definitions that follow the head.
std::vector<TFieldDef> ReadFieldDefs(Reader& in) {
    // BinaryVersion read the head outside the reader; it is taken again here because the checksum
    // covers it.
    in.Take(kHeadBytes, "заголовок");
    const auto fieldCount = in.Le<std::uint32_t>("число полей");
    if (fieldCount == 0 || fieldCount > kMaxFields) in.Damaged("неверное число полей " + std::to_string(fieldCount));
    std::vector<TFieldDef> fields;
    for (std::uint32_t k = 0; k < fieldCount; ++k) {
        TFieldDef f;
        f.name = in.Str("описание поля");
        f.dataType = static_cast<TFieldType>(in.Le<std::uint8_t>("описание поля"));
        const auto fieldSize = in.Le<std::uint32_t>("описание поля");
        // A size such as 3000000000 does not fit an int; -1 stands for it and is refused by
        // FieldDefFault below.
        f.size = fieldSize > static_cast<std::uint32_t>(kMaxStringSize) ? -1 : static_cast<int>(fieldSize);
        f.precision = in.Le<std::uint16_t>("описание поля");
        const auto fl = in.Le<std::uint8_t>("описание поля");
        // Only the two known bits are looked at, the others are ignored.
        f.required = (fl & 1) != 0;
        f.readOnly = (fl & 2) != 0;
        if (const std::string fault = FieldDefFault(f); !fault.empty()) in.Damaged(fault);
        fields.push_back(std::move(f));
    }
    return fields;
}

// Compares the checksum at the end of the file with the sum of the body the reader has read
// whole.
void CheckSum(const Input& file, const Reader& in) {
    // The caller must have read the body up to its end, or the sum would cover less than the
    // file's does.
    unsigned char tail[4];
    file.Read(file.Size() - 4, tail, 4);
    // The top byte is widened to unsigned before the shift, as shifting it into the sign bit of an
    // int is not wanted.
    const std::uint32_t expected =
        tail[0] | (tail[1] << 8) | (tail[2] << 16) | (static_cast<std::uint32_t>(tail[3]) << 24);
    if (expected != in.SumSoFar()) in.Damaged("контрольная сумма не совпадает");
}

// Reads the sections in the order SaveBinary writes them, checking each length against the bytes
// left before memory is taken for it.
std::shared_ptr<DataStore> LoadBinary(const Input& file, const std::string& place) {
    const std::uint16_t version = BinaryVersion(file, place);
    // Every check below holds whatever the bytes; the checksum, taken on the way, is
    // compared at the end, before the data is handed over.
    Reader in(file, file.Size() - 4, version, place);
    const std::vector<TFieldDef> fields = ReadFieldDefs(in);
    const auto fieldCount = static_cast<std::uint32_t>(fields.size());
    const auto indexCount = in.Le<std::uint32_t>("число индексов");
    if (indexCount > kMaxIndexes) in.Damaged("неверное число индексов " + std::to_string(indexCount));
    std::vector<TIndexDef> indexes;
    for (std::uint32_t k = 0; k < indexCount; ++k) {
        TIndexDef d;
        d.name = in.Str("описание индекса");
        d.fields = in.Str("описание индекса");
        d.descFields = in.Str("описание индекса");
        d.caseInsFields = in.Str("описание индекса");
        d.options = in.Le<std::uint8_t>("описание индекса");
        indexes.push_back(std::move(d));
    }
    const auto rows = in.Le<std::uint32_t>("число записей");
    // The least a row takes in the file, to refuse a count the data cannot hold.
    const std::uint64_t textPerRow = version == kCrc32Version ? 4 : 8;
    // Bitmaps and arenas are left out, so this is a lower bound. One text field and one index in
    // version 2 make 8 + 4 = 12 bytes, and a claim of 1000000 rows then needs 12000000 bytes to be
    // left.
    std::uint64_t perRow = 4ull * indexCount;
    for (const TFieldDef& f : fields)
        perRow += StorageOf(f.dataType) == StorageClass::Text ? textPerRow : ColumnWidth(f.dataType);
    // The product cannot overflow 64 bits: the row count is below 2^32 and the limits on fields
    // and indexes keep perRow small.
    if (static_cast<std::uint64_t>(rows) * perRow > in.Left())
        in.Damaged("число записей " + std::to_string(rows) + " больше, чем помещается в файле");

    std::shared_ptr<DataStore> store;
    // A set of fields the store refuses is the file's fault here, so the error is raised again
    // with the file's place in front.
    try {
        store = std::make_shared<DataStore>(fields);
    } catch (const std::runtime_error& e) {
        in.Damaged(Detail(e));
    }
    // Comes after the row count has been held against the file's size, so a false count does not
    // reach the store.
    store->BeginLoad(rows);
    // Widened before adding 7, as a count close to 2^32 would wrap in 32 bits.
    const std::size_t bitmapBytes = (static_cast<std::size_t>(rows) + 7) / 8;
    for (std::uint32_t f = 0; f < fieldCount; ++f) {
        const TFieldDef& def = fields[f];
        Column& col = store->LoadColumn(static_cast<int>(f));
        const TFieldType type = def.dataType;
        if (StorageOf(type) != StorageClass::Text) {
            if (!col.LoadFixed(rows, in.Bytes("значения полей")))
                in.Damaged("неверное время в поле '" + def.name + "'");
        } else if (version != kCrc32Version) {
            // The arena is compared with the rest first, so the subtraction that follows cannot go
            // below zero. What remains must hold the two bitmaps and eight bytes per row.
            const auto arena = in.Le<std::uint64_t>("значения полей");
            if (arena > in.Left() || 2 * bitmapBytes + 8ull * rows > in.Left() - arena)
                in.Damaged("длина значений поля '" + def.name + "' больше файла");
            if (!col.LoadTextSlots(rows, arena, in.Bytes("значения полей")))
                in.Damaged("значения поля '" + def.name + "' не сходятся");
        } else {
            // Version 1 keeps a bitmap, a length per row, the total and then the bytes. They are
            // read into temporary strings, as LoadText takes them from memory.
            std::string bitmap(bitmapBytes, '\0'), lengths(4ull * rows, '\0');
            in.Into(bitmap.data(), bitmap.size(), "значения полей");
            in.Into(lengths.data(), lengths.size(), "длины значений");
            const auto total = in.Le<std::uint64_t>("длины значений");
            // Checked before the string of that size is allocated.
            if (total > in.Left()) in.Damaged("длина значений поля '" + def.name + "' больше файла");
            std::string data(static_cast<std::size_t>(total), '\0');
            in.Into(data.data(), data.size(), "значения полей");
            if (!col.LoadText(rows, reinterpret_cast<const unsigned char*>(bitmap.data()),
                              reinterpret_cast<const unsigned char*>(lengths.data()), data.data(), total))
                in.Damaged("длины значений поля '" + def.name + "' не сходятся");
        }
    }
    // The rest of the body must be exactly the index orders: less means a cut file, more means
    // bytes that belong to no section.
    const std::uint64_t orderBytes = 4ull * rows * indexCount;
    if (in.Left() < orderBytes) in.Damaged("обрезан: порядок индекса");
    if (in.Left() > orderBytes) in.Damaged("лишние данные в конце файла");
    try {
        const Column::ReadBytes orders = in.Bytes("порядок индекса");
        // The orders are read through the same reader, so they enter the checksum like the rest.
        store->FinishLoad(indexes, &orders);
    } catch (const std::runtime_error& e) {
        in.Damaged(Detail(e));
    }
    // Must follow FinishLoad, as the index orders are the last part of the body to be summed.
    CheckSum(file, in);
    return store;
}

// ---- XML ----

bool XmlSafe(std::string_view s) {
    // Tells whether a text can stand in an XML 1.0 document as it is; SaveXml writes the others as
    // base64.
    std::size_t pos = 0;
    while (pos < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            // XML 1.0 allows just these three characters below 0x20.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = Utf8Next(s, pos);
        // U+FFFD may stand for bytes that did not decode. It is accepted only where the text
        // really holds that character, whose three bytes are EF BF BD.
        if (cp == 0xFFFD && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
        // Surrogates, U+FFFE and U+FFFF are not characters of XML 1.0.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return false;
    }
    return true;
}

// Bytes that are not UTF-8 would be replaced silently, which is why text values pass XmlSafe
// before they come here.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string ShortestDouble(double d) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that from_chars reads back as the same
    // number, 0.1 as "0.1", whatever the locale. 64 characters are enough for any double, so no
    // error is looked for.
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// ParseValue is the reverse, and each form written here must be one it reads for the same type.
std::string XmlText(const TFieldDef& def, const Cell& c) {
    switch (def.dataType) {
        case ftBoolean: return c.i ? "true" : "false";
        case ftFloat: return ShortestDouble(c.d);
        case ftCurrency:
        case ftBCD: return vartext::FormatCurrency(Currency::FromRaw(c.i));
        case ftDate: {
            // Days before year 1 have no calendar text: they are written as the number.
            const std::string iso = FormatDateTime("yyyy-mm-dd", static_cast<double>(c.i));
            const auto back = vartext::ParseDateTime(iso);
            // The calendar text is used only if it reads back as the same day; ParseValue tries a
            // whole number when the date does not parse.
            if (back && *back == static_cast<double>(c.i)) return iso;
            return std::to_string(c.i);
        }
        case ftTime: return FormatDateTime("hh:nn:ss.zzz", static_cast<double>(c.i) / kMSecsPerDay);
        case ftDateTime: {
            const std::string iso = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", c.d);
            const auto back = vartext::ParseDateTime(iso);
            // The text ends at milliseconds, so a value with a finer fraction does not read back
            // equal and is written as its number, which loses nothing.
            if (back && *back == c.d) return iso;
            return ShortestDouble(c.d);
        }
        default: return std::to_string(c.i);
    }
}

// Builds the whole document in memory; the columns are read row by row in insertion order.
std::string SaveXml(const DataStore& store) {
    QByteArray buf;
    QXmlStreamWriter x(&buf);
    x.setAutoFormatting(true);
    x.setAutoFormattingIndent(1);
    x.writeStartDocument();
    x.writeStartElement("DATAPACKET");
    x.writeAttribute("Version", QString::number(kXmlVersion));
    x.writeStartElement("METADATA");
    x.writeStartElement("FIELDS");
    for (const TFieldDef& f : store.Fields()) {
        x.writeStartElement("FIELD");
        x.writeAttribute("attrname", Q(f.name));
        x.writeAttribute("fieldtype", FieldTypeName(f.dataType));
        // Zero sizes, precisions and options and unset flags are left out, and the loader reads a
        // missing attribute as 0 or false.
        if (f.size) x.writeAttribute("WIDTH", QString::number(f.size));
        if (f.precision) x.writeAttribute("PRECISION", QString::number(f.precision));
        if (f.required) x.writeAttribute("required", "true");
        if (f.readOnly) x.writeAttribute("readonly", "true");
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeStartElement("INDEXES");
    for (const auto& idx : store.Indexes()) {
        if (idx->temporary) continue;
        x.writeStartElement("INDEX");
        x.writeAttribute("name", Q(idx->def.name));
        x.writeAttribute("fields", Q(idx->def.fields));
        if (!idx->def.descFields.empty()) x.writeAttribute("descfields", Q(idx->def.descFields));
        if (!idx->def.caseInsFields.empty()) x.writeAttribute("caseinsfields", Q(idx->def.caseInsFields));
        if (idx->def.options) x.writeAttribute("options", QString::number(idx->def.options));
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndElement();  // METADATA
    x.writeStartElement("ROWDATA");
    // The attribute names c0, c1 and b0, b1 are made once, not for each row. The letter c marks a
    // value as text, b as base64.
    std::vector<QString> textName, bytesName;
    for (int f = 0; f < store.FieldCount(); ++f) {
        textName.push_back(QString("c%1").arg(f));
        bytesName.push_back(QString("b%1").arg(f));
    }
    Cell c;
    store.Natural().ForEach([&](TreeEntry e) {
        x.writeStartElement("ROW");
        for (int f = 0; f < store.FieldCount(); ++f) {
            const TFieldDef& def = store.Fields()[f];
            store.Col(f).Read(e.row, c);
            // A null has no attribute at all, while an empty text gets an empty one, so the two
            // stay apart after loading.
            if (c.null) continue;
            if (StorageOf(def.dataType) == StorageClass::Text) {
                // Blobs go out as base64 even when their bytes would make valid text, and the
                // loader refuses a blob given as text.
                if (def.dataType != ftBlob && XmlSafe(c.s)) {
                    x.writeAttribute(textName[f], Q(c.s));
                } else {
                    const QByteArray raw(c.s.data(), static_cast<qsizetype>(c.s.size()));
                    x.writeAttribute(bytesName[f], QString::fromLatin1(raw.toBase64()));
                }
            } else {
                x.writeAttribute(textName[f], Q(XmlText(def, c)));
            }
        }
        x.writeEndElement();
    });
    x.writeEndElement();  // ROWDATA
    x.writeEndElement();  // DATAPACKET
    x.writeEndDocument();
    return std::string(buf.constData(), static_cast<std::size_t>(buf.size()));
}

// Walks the document forward once with a pull parser. The elements must come in a fixed order,
// METADATA before ROWDATA, because rows can be parsed only when the fields are known.
class XmlLoader {
public:
    // The parser works on the caller's bytes without copying them, so they and the place must
    // outlive the loader.
    XmlLoader(std::string_view bytes, const std::string& place)
        : x_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))), place_(place) {}

    std::shared_ptr<DataStore> Run() {
        if (!NextElement() || x_.name() != u"DATAPACKET") Damaged("нет элемента DATAPACKET");
        const QString version = x_.attributes().value("Version").toString();
        if (version != QString::number(kXmlVersion))
            throw std::runtime_error(place_ + ": неподдерживаемая версия файла " + version.toStdString());
        if (!NextElement() || x_.name() != u"METADATA") Damaged("нет элемента METADATA");
        ReadMetadata();
        if (fields_.empty()) Damaged("нет ни одного поля");
        try {
            store_ = std::make_shared<DataStore>(fields_);
        } catch (const std::runtime_error& e) {
            Damaged(Detail(e));
        }
        // Rows that come from a file are not changes by the user, so nothing is logged while they
        // go in; Load switches logging on afterwards.
        store_->SetLogChanges(false);
        if (!NextElement() || x_.name() != u"ROWDATA") Damaged("нет элемента ROWDATA");
        ReadRows();
        // Reads to the very end instead of using NextElement, which would stop at the first
        // closing tag: a further element or a broken ending must be noticed too.
        while (!x_.atEnd()) {
            x_.readNext();
            if (x_.isStartElement()) Damaged("лишний элемент " + x_.name().toString().toStdString());
        }
        if (x_.hasError()) Damaged(XmlError());
        // Added once the rows are in, so that InsertRow has no index to keep up while loading.
        for (const TIndexDef& d : indexes_) {
            try {
                store_->AddIndex(d);
            } catch (const std::runtime_error& e) {
                Damaged(Detail(e));
            }
        }
        return store_;
    }

private:
    [[noreturn]] void Damaged(const std::string& what) const {
        throw std::runtime_error(place_ + ": файл повреждён: " + what);
    }

    std::string XmlError() const {
        return x_.errorString().toStdString() + " (строка " + std::to_string(x_.lineNumber()) + ")";
    }

    // The next start element inside the current one; false at its end.
    bool NextElement() {
        // True goes one level down and false comes back up, so each element entered must be left
        // by calling this until it gives false. Text between elements is passed over.
        while (!x_.atEnd()) {
            x_.readNext();
            if (x_.isStartElement()) return true;
            if (x_.isEndElement()) return false;
        }
        if (x_.hasError()) Damaged(XmlError());
        return false;
    }

    // A missing attribute and an empty one look the same.
    std::string Attr(const char* name) const { return x_.attributes().value(name).toString().toStdString(); }

    int IntAttr(const char* name, int lo, int hi) const {
        const std::string s = Attr(name);
        // An absent attribute gives 0 without regard to lo, which suits the callers, as they all
        // pass 0 for it.
        if (s.empty()) return 0;
        auto v = vartext::ParseInt(s);
        if (!v || *v < lo || *v > hi) Damaged(std::string("неверный атрибут ") + name + "='" + s + "'");
        return static_cast<int>(*v);
    }

    void ReadMetadata() {
        // FIELDS and INDEXES may come in either order; what they list is added up in fields_ and
        // indexes_.
        while (NextElement()) {
            if (x_.name() == u"FIELDS") {
                while (NextElement()) {
                    if (x_.name() != u"FIELD") Damaged("неожиданный элемент в FIELDS");
                    if (fields_.size() >= kMaxFields) Damaged("слишком много полей");
                    TFieldDef f;
                    f.name = Attr("attrname");
                    const auto type = FieldTypeFromName(Attr("fieldtype"));
                    if (!type) Damaged("поле '" + f.name + "' неизвестного типа '" + Attr("fieldtype") + "'");
                    f.dataType = *type;
                    f.size = IntAttr("WIDTH", 0, kMaxStringSize);
                    f.precision = IntAttr("PRECISION", 0, 18);
                    f.required = Attr("required") == "true";
                    f.readOnly = Attr("readonly") == "true";
                    if (const std::string fault = FieldDefFault(f); !fault.empty()) Damaged(fault);
                    fields_.push_back(std::move(f));
                    // FIELD must have no children; this call also consumes its end tag, without
                    // which the loop around would end too early. INDEX and ROW are closed in the
                    // same way.
                    if (NextElement()) Damaged("неожиданный элемент в FIELD");
                }
            } else if (x_.name() == u"INDEXES") {
                while (NextElement()) {
                    if (x_.name() != u"INDEX") Damaged("неожиданный элемент в INDEXES");
                    if (indexes_.size() >= kMaxIndexes) Damaged("слишком много индексов");
                    TIndexDef d;
                    d.name = Attr("name");
                    d.fields = Attr("fields");
                    d.descFields = Attr("descfields");
                    d.caseInsFields = Attr("caseinsfields");
                    // Up to 255, as the binary format keeps the options in one byte.
                    d.options = static_cast<TIndexOptions>(IntAttr("options", 0, 255));
                    indexes_.push_back(std::move(d));
                    if (NextElement()) Damaged("неожиданный элемент в INDEX");
                }
            } else {
                Damaged("неожиданный элемент " + x_.name().toString().toStdString() + " в METADATA");
            }
        }
    }

    Cell ParseValue(const TFieldDef& def, const std::string& s) const {
        // Goes only into messages that are caught below and replaced by one naming the value and
        // the field.
        const char* place = "значение";
        // Declared to return a Cell so that it can stand in a return statement; Damaged throws
        // before anything is returned.
        auto bad = [&]() -> Cell { Damaged("неверное значение '" + s + "' поля '" + def.name + "'"); };
        Cell c;
        c.null = false;
        switch (def.dataType) {
            case ftString:
            case ftWideString:
            case ftMemo: c.s = s; return c;
            case ftBoolean:
                if (s == "true" || s == "false") {
                    c.i = s == "true";
                    return c;
                }
                return bad();
            case ftFloat: {
                double d = 0;
                const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
                // The whole text must be used up: "1.5x" parses as 1.5 but is refused.
                if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return bad();
                c.d = d;
                return c;
            }
            case ftCurrency:
            case ftBCD: {
                auto v = vartext::ParseCurrency(s);
                if (!v) return bad();
                c.i = v->raw;
                return c;
            }
            case ftDate:
            case ftTime: {
                auto d = vartext::ParseDateTime(s);
                // The whole number XmlText writes for days without a calendar text; a time gets no
                // such second try.
                if (!d && def.dataType == ftDate)
                    if (auto days = vartext::ParseInt(s)) d = static_cast<double>(*days);
                if (!d) return bad();
                try {
                    return fieldvalue::FromDateTime(def, *d, place);
                } catch (const std::runtime_error&) {
                    return bad();
                }
            }
            case ftDateTime: {
                // Calendar text first, then a plain number, the two forms XmlText writes.
                if (auto d = vartext::ParseDateTime(s)) {
                    c.d = *d;
                    return c;
                }
                double d = 0;
                const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
                if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return bad();
                c.d = d;
                return c;
            }
            default: {
                auto v = vartext::ParseInt(s);
                if (!v) return bad();
                try {
                    // A number that parses may still be out of the field type's range; that error
                    // becomes the same message as unreadable text.
                    return fieldvalue::FromInt64(def, *v, place);
                } catch (const std::runtime_error&) {
                    return bad();
                }
            }
        }
    }

    void ReadRows() {
        std::vector<Cell> values(fields_.size());
        while (NextElement()) {
            if (x_.name() != u"ROW") Damaged("неожиданный элемент в ROWDATA");
            // The cells are reused from row to row, and a field without an attribute must be null
            // instead of keeping the last row's value.
            for (Cell& c : values) c = Cell{};
            std::vector<bool> seen(fields_.size(), false);
            for (const QXmlStreamAttribute& a : x_.attributes()) {
                const QStringView name = a.name();
                if (name.size() < 2 || (name[0] != u'c' && name[0] != u'b'))
                    Damaged("неожиданный атрибут " + name.toString().toStdString());
                // The field's number: decimal digits without a leading zero.
                int f = 0;
                // "c0" is accepted and "c01" is not, so each field has just one way to be
                // numbered.
                bool ok = !(name.size() > 2 && name[1] == u'0');
                for (qsizetype k = 1; k < name.size() && ok; ++k) {
                    const char16_t ch = name[k].unicode();
                    // The bound on f is checked before the next digit is added, so f stays at or
                    // below 999999 and cannot overflow however long the name is.
                    ok = ch >= u'0' && ch <= u'9' && f < 100000;
                    f = f * 10 + (ch - u'0');
                }
                if (!ok || f >= static_cast<int>(fields_.size()))
                    Damaged("неверный номер поля в атрибуте " + name.toString().toStdString());
                // The parser already refuses two attributes of one name, but c3 and b3 differ in
                // name and mean the same field.
                if (seen[f]) Damaged("поле " + std::to_string(f) + " задано дважды");
                seen[f] = true;
                const TFieldDef& def = fields_[f];
                if (name[0] == 'b') {
                    if (StorageOf(def.dataType) != StorageClass::Text)
                        Damaged("двоичное значение у поля '" + def.name + "'");
                    // Stops at the first character that is not base64 instead of skipping it, so a
                    // garbled value is reported and not shortened.
                    const auto decoded =
                        QByteArray::fromBase64Encoding(a.value().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    if (!decoded) Damaged("неверный base64 в поле '" + def.name + "'");
                    values[f].null = false;
                    values[f].s.assign(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
                } else {
                    if (def.dataType == ftBlob) Damaged("текстовое значение у двоичного поля '" + def.name + "'");
                    values[f] = ParseValue(def, a.value().toString().toStdString());
                }
            }
            try {
                store_->InsertRow(values, kNoRow);
            } catch (const std::runtime_error& e) {
                Damaged(Detail(e));
            }
            if (NextElement()) Damaged("неожиданный элемент в ROW");
        }
    }

    QXmlStreamReader x_;
    const std::string& place_;
    std::vector<TFieldDef> fields_;
    std::vector<TIndexDef> indexes_;
    std::shared_ptr<DataStore> store_;
};

}  // namespace

void SaveRows(const DataStore& store, const std::vector<std::uint32_t>& rows, const std::vector<TFieldDef>& fields,
              const std::vector<int>& from, const std::vector<bool>& scaled, double factor, const Sink& out) {
    SaveRowsBinary(store, rows, fields, from, scaled, factor, out);
}

void Save(const DataStore& store, TDataPacketFormat format, const Sink& out) {
    if (format == TDataPacketFormat::dfXML) {
        // XML reaches the sink in one call, the binary format in many, so a sink must append.
        const std::string xml = SaveXml(store);
        out(xml.data(), xml.size());
    } else {
        SaveBinary(store, out);
    }
}

std::shared_ptr<DataStore> Load(const Input& in, const std::string& place) {
    const std::uint64_t size = in.Size();
    char magic[sizeof kMagic] = {};
    // A shorter input is not read here and falls through to the XML check.
    if (size >= sizeof kMagic) in.Read(0, magic, sizeof magic);
    if (size >= sizeof kMagic && std::memcmp(magic, kMagic, sizeof kMagic) == 0) return LoadBinary(in, place);
    // Where std::string cannot hold as many bytes as the file has, the size must not be cut by the
    // cast below.
    if (size > std::string().max_size()) throw std::runtime_error(place + ": неизвестный формат файла");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.Read(0, bytes.data(), bytes.size());
    std::size_t p = 0;
    // The byte order mark and white space are skipped just to find the first character; the loader
    // gets all the bytes.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t' || bytes[p] == '\r' || bytes[p] == '\n')) ++p;
    if (p < bytes.size() && bytes[p] == '<') {
        std::shared_ptr<DataStore> store = XmlLoader(bytes, place).Run();
        // Switched on only now, so that the loaded rows are the starting state and later edits are
        // logged.
        store->SetLogChanges(true);
        return store;
    }
    if (bytes.empty()) throw std::runtime_error(place + ": файл пуст");
    throw std::runtime_error(place + ": неизвестный формат файла");
}

std::vector<TFieldDef> LoadFieldDefs(const Input& in, const std::string& place) {
    char magic[sizeof kMagic] = {};
    if (in.Size() >= sizeof kMagic) in.Read(0, magic, sizeof magic);
    // XML has no cheap way to check the rows apart from reading them, so the whole document is
    // loaded for its definitions.
    if (in.Size() < sizeof kMagic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return Load(in, place)->Fields();
    const std::uint16_t version = BinaryVersion(in, place);
    Reader reader(in, in.Size() - 4, version, place);
    std::vector<TFieldDef> fields = ReadFieldDefs(reader);
    // The rest is only summed: a file whose rows are damaged is no file of these fields, and
    // the sum costs a few milliseconds per hundred megabytes where the rows would cost a load.
    std::string scratch(static_cast<std::size_t>(std::min<std::uint64_t>(reader.Left(), kSumStep)), '\0');
    while (reader.Left() > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(reader.Left(), scratch.size()));
        // The bytes are overwritten step by step; reading them through the reader is what adds
        // them to the sum.
        reader.Into(scratch.data(), n, "данные");
    }
    CheckSum(in, reader);
    return fields;
}

std::uint64_t BytesInput::Size() const { return bytes_.size(); }

void BytesInput::Read(std::uint64_t at, void* dst, std::size_t size) const {
    // Nothing is checked here: the caller must keep at + size within Size(), as the reader does by
    // its end and the loaders by testing the size first.
    std::memcpy(dst, bytes_.data() + at, size);
}

}  // namespace datapacket
