#pragma once
// The text filter of a dataset: parsed once against the fields, then evaluated on rows,
// one at a time or a block at a time (each comparison of a field with a literal as one
// typed loop over the block's rows).
//
//   condition := term { OR term }          term := factor { AND factor }
//   factor    := NOT factor | operand [ op operand ] | operand [NOT] LIKE operand
//   operand   := '(' condition ')' | name | [name] | 'text' | "text" | number | #date#
//                | TRUE | FALSE | DATE '(' name ')'
//   op        := = <> < <= > >=
//
// DATE(name) is the day of a date or date-time field, its time cut off, so a day's rows
// match DATE(dat)='2019-08-01' whatever their time.
// Brackets nest at most 256 deep; AND, OR and NOT chains are not nesting.
// Keywords and names ignore case. Texts double their own quote inside ('O''Neil').
// Dates read dd.mm.yyyy or yyyy-mm-dd, optionally followed by hh:nn[:ss[.zzz]]. A
// literal compared with a field is converted to the field's type when the filter is set,
// so a literal that does not fit the field is an error then, not a silent mismatch.
// Integers compare exactly with fractions, with numbers beyond their range and with
// doubles (as SQL engines compare them); a currency takes numbers in exponent form too. A
// comparison with a null value is false. LIKE takes % for any run of characters. With
// the case-insensitive option texts compare without regard to case; unless partial
// compare is switched off, a text literal ending in '*' compared by = or <> matches by
// its beginning.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DataStore;

class FilterExpr {
public:
    struct Node;

    // Throws std::runtime_error with a Russian description and the character position.
    static std::unique_ptr<FilterExpr> Compile(std::string_view text, const DataStore& store, bool caseInsensitive,
                                               bool partialCompare);
    ~FilterExpr();
    FilterExpr(const FilterExpr&) = delete;
    FilterExpr& operator=(const FilterExpr&) = delete;

    bool Matches(std::uint32_t row) const;

    // Rows are tested in blocks of up to this many.
    static constexpr std::size_t kBlock = 1024;
    // Writes the positions (ascending) of those of rows[0..count) that match into picks
    // and answers how many they are; count is at most kBlock.
    std::size_t Select(const std::uint32_t* rows, std::size_t count, std::uint32_t* picks) const;

private:
    FilterExpr();

    const DataStore* store_ = nullptr;
    std::unique_ptr<Node> root_;
    bool ci_ = false;
    mutable std::string textA_, textB_;                        // texts made while evaluating, kept for their room
    mutable std::vector<std::vector<std::uint32_t>> scratch_;  // positions set aside by OR and NOT
};

// A value as a quoted text literal of a filter: in quotes, each quote inside doubled, so
// that a value holding a quote (O'Neil) compares as itself and cannot end the literal early.
std::string QuotedFilterText(std::string_view value);
// A field name as a bracketed name of a filter ("[QTY]"); empty when the name is empty or
// holds "]", which no bracketed name can carry (it would end the name and let the rest of it
// through as filter text).
std::string BracketedFilterName(std::string_view name);

// LIKE with % as the only wildcard; caseInsensitive folds ASCII and Cyrillic letters.
bool LikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive);
