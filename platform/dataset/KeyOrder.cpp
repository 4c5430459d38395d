/*
 * Orders dataset rows by sequence number or by a list of key fields, and compares looked-up key
 * values with rows under the same rules. The first key field of a row is packed into a 64-bit
 * prefix whose unsigned order agrees with the full comparison, so two different prefixes settle
 * the order and only equal ones need the column values. A lookup turns its first value into a
 * prefix range, then CellProbe compares the remaining candidates field by field. Prefixes of rows,
 * prefixes of cells and the comparison functions must therefore change together: if they disagree
 * on nulls, case or direction, a search misses rows that are there.
 */
#include "platform/dataset/KeyOrder.h"

#include "platform/TextCodec.h"
#include "platform/dataset/DataStore.h"

#include <algorithm>
#include <cstring>

namespace keyorder {

namespace {

// Needs pos < s.size(), since the byte is read unchecked. ASCII letters are folded here by
// subtracting 32 ('a' 97 becomes 'A' 65); longer sequences leave the advance of pos to Utf8Next.
char32_t NextFolded(std::string_view s, std::size_t& pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        ++pos;
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    return CharUpper(Utf8Next(s, pos));
}

}  // namespace

int CompareText(std::string_view a, std::string_view b, bool caseInsensitive) {
    if (!caseInsensitive) {
        // memcmp compares unsigned bytes, which for UTF-8 is also code point order, so both
        // branches rank characters alike apart from case. When the shared bytes are equal the
        // shorter text goes first: "AB" before "ABC".
        const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        if (c != 0) return c < 0 ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const char32_t ca = NextFolded(a, pa);
        const char32_t cb = NextFolded(b, pb);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

int ComparePartialText(std::string_view head, std::string_view text, bool caseInsensitive) {
    // Cutting the text to the head's length makes a text that begins with the head compare equal:
    // "AB" against "ABC" gives 0. A text shorter than the head stays whole and gives 1 if it
    // matches so far.
    if (!caseInsensitive) return CompareText(head, text.substr(0, std::min(head.size(), text.size())), false);
    std::size_t ph = 0, pt = 0;
    while (ph < head.size()) {
        if (pt >= text.size()) return 1;  // the text is shorter than the head
        const char32_t ch = NextFolded(head, ph);
        const char32_t ct = NextFolded(text, pt);
        if (ch != ct) return ch < ct ? -1 : 1;
    }
    return 0;
}

// Packs the first eight bytes, folded first if case is ignored, and pads short texts with zeros.
// Equal prefixes don't prove equal texts: longer texts may differ after the eighth byte.
std::uint64_t TextPrefix(std::string_view text, bool caseInsensitive) {
    unsigned char bytes[8] = {};
    if (!caseInsensitive) {
        std::memcpy(bytes, text.data(), std::min<std::size_t>(8, text.size()));
    } else {
        std::size_t pos = 0, out = 0;
        while (pos < text.size() && out < 8) {
            const std::string enc = Utf8Encode(NextFolded(text, pos));
            // A character may be cut at the eighth byte: after seven ASCII letters only the first
            // byte of a two-byte letter fits. The order still holds, because bytes are kept from
            // the front.
            for (char c : enc)
                if (out < 8) bytes[out++] = static_cast<unsigned char>(c);
        }
    }
    // The first byte lands in the highest position, so comparing the numbers is comparing the
    // bytes from left to right: "AB" becomes 0x4142000000000000.
    std::uint64_t v = 0;
    for (unsigned char b : bytes) v = (v << 8) | b;
    return v;
}

}  // namespace keyorder

int SeqOrder::CompareRows(std::uint32_t a, std::uint32_t b) const {
    const std::uint64_t sa = store_->Seq(a), sb = store_->Seq(b);
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

KeyOrder::KeyOrder(const DataStore* store, std::vector<KeyField> fields) : store_(store), fields_(std::move(fields)) {}

const Column& KeyOrder::KeyColumn(std::size_t k) const { return store_->Col(fields_[k].field); }

namespace {

// Prefix of a value of a field, before the direction is applied; 0 is kept for null.
std::uint64_t ValuePrefixInt(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63); }

// Compares rather than subtracts, as the difference of two 64-bit values can overflow.
int Sign(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

namespace {

std::uint64_t RowPrefix(const Column& col, StorageClass storage, const KeyField& kf, std::uint32_t row) {
    std::uint64_t p = 0;
    if (!col.IsNull(row)) {
        switch (storage) {
            case StorageClass::Int: p = ValuePrefixInt(col.Int(row)); break;
            case StorageClass::Float: p = keyorder::DoubleOrderBits(col.Float(row)); break;
            case StorageClass::Text:
                // TextHead has to give the same number as TextPrefix without folding, because
                // PrefixOfCell uses the latter for the value being looked up.
                p = kf.caseInsensitive ? keyorder::TextPrefix(col.Text(row), true) : col.TextHead(row);
                break;
        }
    }
    // Complementing reverses unsigned order, so a descending key still sorts by ascending prefix.
    // Null moves from 0 to the largest value and thus goes last.
    return kf.descending ? ~p : p;
}

}  // namespace

// The key must have at least one field, as front() of an empty vector is undefined; this holds for
// the other prefix methods too.
std::uint64_t KeyOrder::Prefix(std::uint32_t row) const {
    const KeyField& kf = fields_.front();
    const Column& col = store_->Col(kf.field);
    return RowPrefix(col, StorageOf(col.Type()), kf, row);
}

void KeyOrder::PrefetchKeys(const std::uint32_t* rows, std::uint32_t n) const {
    const Column& col = store_->Col(fields_.front().field);
    for (std::uint32_t k = 0; k < n; ++k) col.Prefetch(rows[k]);
}

void KeyOrder::Prefixes(const std::uint32_t* rows, std::uint32_t n, std::uint64_t* out) const {
    const KeyField& kf = fields_.front();
    const Column& col = store_->Col(kf.field);
    const StorageClass storage = StorageOf(col.Type());
    if (storage == StorageClass::Int && !kf.descending) {
        // The usual key of a loaded table, without the switches of the general case.
        for (std::uint32_t k = 0; k < n; ++k) out[k] = col.IsNull(rows[k]) ? 0 : ValuePrefixInt(col.Int(rows[k]));
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k) out[k] = RowPrefix(col, storage, kf, rows[k]);
}

// Reads the cell member that fits the column's storage class without converting, so the cell must
// already hold the field's type.
std::uint64_t KeyOrder::PrefixOfCell(const Cell& c) const {
    const KeyField& kf = fields_.front();
    std::uint64_t p = 0;
    if (!c.null) {
        switch (StorageOf(store_->Col(kf.field).Type())) {
            case StorageClass::Int: p = ValuePrefixInt(c.i); break;
            case StorageClass::Float: p = keyorder::DoubleOrderBits(c.d); break;
            case StorageClass::Text: p = keyorder::TextPrefix(c.s, kf.caseInsensitive); break;
        }
    }
    return kf.descending ? ~p : p;
}

// Sets an inclusive range outside which no row can match the first value. Rows inside it may still
// differ and need a full comparison.
void KeyOrder::PrefixRange(const Cell& first, bool partial, std::uint64_t& lo, std::uint64_t& hi) const {
    const KeyField& kf = fields_.front();
    const bool text = StorageOf(store_->Col(kf.field).Type()) == StorageClass::Text;
    if (!partial || !text || first.null) {
        lo = hi = PrefixOfCell(first);
        return;
    }
    // Rows that begin with the text share its prefix bytes; the rest of the eight vary.
    std::uint64_t p = keyorder::TextPrefix(first.s, kf.caseInsensitive);
    std::size_t fixedBytes = 0;
    if (kf.caseInsensitive) {
        std::string folded = AnsiUpperCase(first.s);
        fixedBytes = std::min<std::size_t>(8, folded.size());
    } else {
        fixedBytes = std::min<std::size_t>(8, first.s.size());
    }
    // Mask of the bytes the head leaves open: three fixed bytes give 0x000000FFFFFFFFFF. Eight are
    // handled apart because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t free = fixedBytes >= 8 ? 0 : (~std::uint64_t(0) >> (fixedBytes * 8));
    std::uint64_t a = p & ~free, b = p | free;
    if (fixedBytes == 0) a = 0;  // an empty head also matches null
    // The complement swaps the ends: the highest ascending prefix becomes the lowest descending
    // one.
    if (kf.descending) {
        lo = ~b;
        hi = ~a;
    } else {
        lo = a;
        hi = b;
    }
}

int KeyOrder::CompareField(const KeyField& kf, std::uint32_t a, std::uint32_t b) const {
    const Column& col = store_->Col(kf.field);
    const bool na = col.IsNull(a), nb = col.IsNull(b);
    int c = 0;
    if (na || nb) {
        // Null sorts before every value and equals another null; the descending flag then turns
        // this round as well.
        c = na == nb ? 0 : (na ? -1 : 1);
    } else {
        switch (StorageOf(col.Type())) {
            case StorageClass::Int: c = Sign(col.Int(a), col.Int(b)); break;
            case StorageClass::Float: {
                // Comparing the order bits keeps this in step with the prefixes. A plain < is
                // false both ways for NaN, which would make it equal to every number.
                const std::uint64_t x = keyorder::DoubleOrderBits(col.Float(a));
                const std::uint64_t y = keyorder::DoubleOrderBits(col.Float(b));
                c = x < y ? -1 : (x > y ? 1 : 0);
                break;
            }
            case StorageClass::Text: c = keyorder::CompareText(col.Text(a), col.Text(b), kf.caseInsensitive); break;
        }
    }
    return kf.descending ? -c : c;
}

int KeyOrder::CompareKeys(std::uint32_t a, std::uint32_t b) const {
    for (const KeyField& kf : fields_)
        if (const int c = CompareField(kf, a, b)) return c;
    return 0;
}

// Rows with equal keys fall back to their sequence numbers, ascending even where the key fields
// are descending.
int KeyOrder::CompareRows(std::uint32_t a, std::uint32_t b) const {
    if (const int c = CompareKeys(a, b)) return c;
    const std::uint64_t sa = store_->Seq(a), sb = store_->Seq(b);
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

// Negative when the cell sorts before the row in the key's direction, positive when after, 0 on a
// match. Null and direction rules mirror CompareField.
int KeyOrder::CompareCellToRow(int k, const Cell& cell, std::uint32_t row, bool partial) const {
    const KeyField& kf = fields_[k];
    const Column& col = store_->Col(kf.field);
    const bool nr = col.IsNull(row);
    int c = 0;
    if (cell.null || nr) {
        c = cell.null == nr ? 0 : (cell.null ? -1 : 1);
        // An empty head matches every text by its beginning, null included.
        if (partial && !cell.null && cell.s.empty() && StorageOf(col.Type()) == StorageClass::Text) c = 0;
    } else {
        switch (StorageOf(col.Type())) {
            case StorageClass::Int: c = Sign(cell.i, col.Int(row)); break;
            case StorageClass::Float: {
                const std::uint64_t x = keyorder::DoubleOrderBits(cell.d);
                const std::uint64_t y = keyorder::DoubleOrderBits(col.Float(row));
                c = x < y ? -1 : (x > y ? 1 : 0);
                break;
            }
            case StorageClass::Text:
                c = partial ? keyorder::ComparePartialText(cell.s, col.Text(row), kf.caseInsensitive)
                            : keyorder::CompareText(cell.s, col.Text(row), kf.caseInsensitive);
                break;
        }
    }
    return kf.descending ? -c : c;
}

CellProbe::CellProbe(const KeyOrder& order, const std::vector<Cell>& cells, std::size_t count, bool partial,
                     bool byField)
    : order_(order),
      cells_(cells),
      count_(std::min(count, order.Fields().size())),
      partial_(partial),
      byField_(byField) {
    if (count_ == 0) return;  // every row matches: the full prefix range
    order_.PrefixRange(Value(0), partial_, lo, hi);
    const Cell& first = Value(0);
    const Column& col = order_.KeyColumn(0);
    // A text ending in a zero byte is never kept in place; case-insensitive prefixes are folded.
    if (!partial_ && !order_.Fields()[0].caseInsensitive && !first.null &&
        StorageOf(col.Type()) == StorageClass::Text && first.s.size() <= 8 &&
        (first.s.empty() || first.s.back() != '\0'))
        prefixSettles_ = &col;
}

// Compares only the first count_ fields, so a probe with fewer values than the key has fields
// returns 0 for every row that agrees on those.
int CellProbe::CompareFrom(std::size_t from, std::uint32_t row) const {
    for (std::size_t k = from; k < count_; ++k)
        if (const int c = order_.CompareCellToRow(static_cast<int>(k), Value(k), row, partial_)) return c;
    return 0;
}

int CellProbe::CompareRow(std::uint32_t row) const { return CompareFrom(0, row); }

int CellProbe::CompareEntry(TreeEntry e) const {
    // Skips reading the first field's text when the prefix already proves it equal. The null test
    // is needed because null and an empty text have the same prefix, and a row text not held in
    // place may go on beyond its eight bytes.
    const bool settled =
        prefixSettles_ && e.prefix == lo && !prefixSettles_->IsNull(e.row) && prefixSettles_->InPlace(e.row);
    return CompareFrom(settled ? 1 : 0, e.row);
}
