#pragma once
// How rows of a dataset are ordered by a list of key fields (each ascending or
// descending, texts with or without regard to case), with the 8-byte prefixes that the
// order trees compare first. Nulls sort before every value (after, when descending).
// Equal keys fall back to the insertion order, so that every order is total and stable.
// Texts compare by code points; without regard to case after upper-casing ASCII and
// Cyrillic letters.

#include "platform/dataset/Column.h"
#include "platform/dataset/FieldType.h"
#include "platform/dataset/OrderTree.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

class DataStore;

struct KeyField {
    int field = 0;
    bool descending = false;
    bool caseInsensitive = false;
};

namespace keyorder {

// -0 becomes 0 and every NaN one NaN, so that equal values have equal bits. Inline, as the
// next: every post and key compare of a float field passes here.
inline double CanonicalDouble(double v) {
    if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
    if (v == 0) return 0.0;
    return v;
}
// A double as an unsigned number in the same order (after folding -0 and NaN).
inline std::uint64_t DoubleOrderBits(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(CanonicalDouble(v));
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}
int CompareText(std::string_view a, std::string_view b, bool caseInsensitive);
// Whether text begins with head (in characters without regard to case when asked).
// Returns <0, 0 or >0 like a comparison of head with the text's beginning.
int ComparePartialText(std::string_view head, std::string_view text, bool caseInsensitive);
// First eight bytes of a text (upper-cased when asked), big-endian; 0 for null.
std::uint64_t TextPrefix(std::string_view text, bool caseInsensitive);

}  // namespace keyorder

// The insertion order: by the rows' sequence numbers.
class SeqOrder : public RowOrder {
public:
    explicit SeqOrder(const DataStore* store) : store_(store) {}
    int CompareRows(std::uint32_t a, std::uint32_t b) const override;

private:
    const DataStore* store_;
};

class KeyOrder : public RowOrder {
public:
    KeyOrder(const DataStore* store, std::vector<KeyField> fields);

    const std::vector<KeyField>& Fields() const { return fields_; }
    const Column& KeyColumn(std::size_t k) const;
    std::uint64_t Prefix(std::uint32_t row) const;
    // The prefixes of n rows at once; asking for their keys ahead (see Column::Prefetch),
    // a batch before it is needed, lets reads of rows in random order overlap.
    void Prefixes(const std::uint32_t* rows, std::uint32_t n, std::uint64_t* out) const;
    void PrefetchKeys(const std::uint32_t* rows, std::uint32_t n) const;
    // Keys, then insertion order.
    int CompareRows(std::uint32_t a, std::uint32_t b) const override;
    // Keys only.
    int CompareKeys(std::uint32_t a, std::uint32_t b) const;
    // A key value against the stored value of key position k, in this order's direction;
    // partial compares texts only as far as the key's text goes.
    int CompareCellToRow(int k, const Cell& cell, std::uint32_t row, bool partial) const;
    // The prefixes that rows matching a first key value can have.
    void PrefixRange(const Cell& first, bool partial, std::uint64_t& lo, std::uint64_t& hi) const;
    std::uint64_t PrefixOfCell(const Cell& first) const;

private:
    int CompareField(const KeyField& kf, std::uint32_t a, std::uint32_t b) const;

    const DataStore* store_;
    std::vector<KeyField> fields_;
};

// A key of the first count key fields of an order, to search an order tree with; texts
// compare as the order compares them, and with partial only as far as the key's text
// goes. The key's values are cells[k] for key position k, or with byField the cell of
// that position's field (a whole record's values). The cells must outlive the probe.
class CellProbe : public KeyProbe {
public:
    CellProbe(const KeyOrder& order, const std::vector<Cell>& cells, std::size_t count, bool partial, bool byField);
    int CompareRow(std::uint32_t row) const override;
    int CompareEntry(TreeEntry e) const override;

private:
    const Cell& Value(std::size_t k) const { return cells_[byField_ ? order_.Fields()[k].field : k]; }
    // Key positions from..count-1 against the row.
    int CompareFrom(std::size_t from, std::uint32_t row) const;

    const KeyOrder& order_;
    const std::vector<Cell>& cells_;
    std::size_t count_;
    bool partial_;
    bool byField_;
    // The first key field's column when its value is a text of up to eight bytes compared
    // exactly, which a row's equal prefix matches when the row keeps its text in place: the
    // search then settles that field without reading the row's slot.
    const Column* prefixSettles_ = nullptr;
};
