/*
 * Turns a filter text into a tree and answers which rows of a DataStore satisfy it. Parser cuts
 * the text into tokens, reads them by recursive descent, looks up the fields and converts literals
 * to the kind of the field they meet, so bad filters raise std::runtime_error before a row is
 * read. Evaluator then walks the tree, for one row through Test or for a block of positions
 * through Narrow, and both have to give the same answer for the same node. Comparisons with a null
 * do not hold. The tree keeps field indexes and a pointer to the store, while the evaluation calls
 * share FilterExpr's text buffers and position blocks.
 */
#include "platform/dataset/FilterExpr.h"

#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/DataStore.h"
#include "platform/dataset/KeyOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Kinds of values a filter works with.
enum class VK : std::uint8_t { Null, Bool, Int, Currency, Float, Date, Time, DateTime, Text };

// One operand during evaluation; k tells which member carries it. Bool, Int, Currency (raw units),
// Date (days) and Time (milliseconds) use i, Float and DateTime use d, Text uses s. The view in s
// owns nothing: it points into a column or a node and must not outlive them.
struct Value {
    VK k = VK::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
};

// Picks the kind that decides which Column accessor reads the cell. Types not named here are read
// as integers through Column::Int, so a new field type with other storage needs a case of its own.
VK KindOfField(TFieldType t) {
    switch (t) {
        case ftBoolean: return VK::Bool;
        case ftCurrency:
        case ftBCD: return VK::Currency;
        case ftFloat: return VK::Float;
        case ftDate: return VK::Date;
        case ftTime: return VK::Time;
        case ftDateTime: return VK::DateTime;
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftBlob: return VK::Text;
        default: return VK::Int;
    }
}

// Brings kinds to one scale so that unlike ones compare: money in whole units, dates and times in
// days. Noon as a Time becomes 0.5, the same fraction a DateTime carries for it. Text and Null
// give 0, so callers sort those out first.
double ToDouble(const Value& v) {
    switch (v.k) {
        case VK::Bool:
        case VK::Int:
        case VK::Date: return static_cast<double>(v.i);
        case VK::Currency: return static_cast<double>(v.i) / Currency::kScale;
        case VK::Time: return static_cast<double>(v.i) / kMSecsPerDay;
        case VK::Float:
        case VK::DateTime: return v.d;
        default: return 0;
    }
}

// Neither test is true for a NaN, so it answers 0 and a NaN counts as equal.
template <class T>
int Sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A number that a 64-bit integer is compared with, as an integer and where the number lies
// next to it (adj 1: a little above, -1: a little below, 0: on it). Fractions and numbers
// beyond the integers' range compare exactly this way, as SQL engines compare them.
struct IntBound {
    std::int64_t i = 0;
    int adj = 0;
};

// The adj beyond the extreme integer matters: even the largest 64-bit value compares as less than
// kAboveAll, and even the smallest as greater than kBelowAll.
constexpr IntBound kAboveAll{std::numeric_limits<std::int64_t>::max(), 1};
constexpr IntBound kBelowAll{std::numeric_limits<std::int64_t>::min(), -1};

// When v equals b.i, the side on which the real number lies decides. The number 2.5 is {2, 1}: v =
// 2 answers -1 and v = 3 answers 1.
int CompareBound(std::int64_t v, IntBound b) {
    const int c = Sign(v, b.i);
    return c != 0 ? c : -b.adj;
}

// Needs x not to be NaN, which CompareIntDouble and Coerce test beforehand. Rounding down makes
// adj 0 or 1 for numbers in range: -2.5 becomes {-3, 1}.
IntBound BoundOf(double x) {
    // 2^63 is a double but not a 64-bit integer, while -2^63 is both, hence >= here and < below.
    // Casting a double outside these limits would be undefined.
    if (x >= 0x1p63) return kAboveAll;
    if (x < -0x1p63) return kBelowAll;
    const double whole = std::floor(x);
    return {static_cast<std::int64_t>(whole), whole == x ? 0 : 1};
}

// NaN compares equal to everything, as the comparison of doubles answers.
int CompareIntDouble(std::int64_t v, double x) { return std::isnan(x) ? 0 : CompareBound(v, BoundOf(x)); }

// A number as written, read without rounding: +-digits x 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;  // without leading or trailing zeros; empty for zero
    // The text 12.50 ends up as digits 125 with exponent -1.
    std::int64_t exponent = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [blanks][+|-]digits[(.|,)digits][(e|E)[+|-]digits][blanks], as vartext::ParseDouble
// takes numbers.
std::optional<Decimal> ReadDecimal(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t p = 0, end = text.size();
    while (p < end && blank(text[p])) ++p;
    while (end > p && blank(text[end - 1])) --end;
    Decimal d;
    if (p < end && (text[p] == '+' || text[p] == '-')) d.negative = text[p++] == '-';
    bool any = false;
    auto digit = [&](char c) {
        // Noted even for zeros that are not stored, so that 0 is told from a text without digits.
        any = true;
        if (!d.digits.empty() || c != '0') d.digits += c;
    };
    for (; p < end && IsDigit(text[p]); ++p) digit(text[p]);
    if (p < end && (text[p] == '.' || text[p] == ',')) {
        for (++p; p < end && IsDigit(text[p]); ++p) {
            digit(text[p]);
            if (!d.digits.empty()) --d.exponent;
        }
    }
    if (!any) return std::nullopt;
    if (p < end && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
        if (p >= end || !IsDigit(text[p])) return std::nullopt;
        std::int64_t e = 0;
        // Capped at a billion so that a long run of exponent digits cannot overflow; a number with
        // such an exponent is far outside the integer and money ranges anyway.
        for (; p < end && IsDigit(text[p]); ++p) e = std::min<std::int64_t>(e * 10 + (text[p] - '0'), 1'000'000'000);
        d.exponent += negative ? -e : e;
    }
    if (p != end) return std::nullopt;
    // With trailing zeros gone, digits left behind the decimal point mean a real fraction. BoundOf
    // relies on it: 2.0 becomes digit 2 with exponent 0 and so a whole number.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    if (d.digits.empty()) d.exponent = 0;
    return d;
}

// Works on the digits in 128-bit integers, so a long literal is not rounded through a double on
// its way to an integer bound.
IntBound BoundOf(const Decimal& d) {
    if (d.digits.empty()) return {};
    const std::int64_t size = static_cast<std::int64_t>(d.digits.size());
    // Digits 125 with exponent -1 give point 2: the whole part is 12, a fraction remains, and the
    // bound is {12, 1}.
    const std::int64_t point = size + d.exponent;  // digits before the decimal point
    // The first digit is not zero, so more than 19 digits mean at least 10^19, above the largest
    // 64-bit integer. The test also keeps the loop below short and its sum well within 128 bits.
    if (point > 19) return d.negative ? kBelowAll : kAboveAll;
    unsigned __int128 whole = 0;
    // Positions past the stored digits count as zeros, which is how a positive exponent is
    // applied. With point at or below 0 the loop does not run and whole stays 0.
    for (std::int64_t k = 0; k < point; ++k)
        whole = whole * 10 + (k < size ? static_cast<unsigned>(d.digits[k] - '0') : 0);
    const bool fraction = point < size;
    const unsigned __int128 top = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    if (!d.negative) return whole > top ? kAboveAll : IntBound{static_cast<std::int64_t>(whole), fraction ? 1 : 0};
    // -(whole + fraction) lies a little above -(whole + 1).
    const unsigned __int128 magnitude = fraction ? whole + 1 : whole;
    // The negative side reaches one further than the positive, to -2^63. For -12.5 the magnitude
    // is 13, so the bound is {-13, 1}, the same as BoundOf gives for the double.
    if (magnitude > top + 1) return kBelowAll;
    return {static_cast<std::int64_t>(-static_cast<__int128>(magnitude)), fraction ? 1 : 0};
}

// A currency takes four decimals, rounded as vartext::ParseCurrency rounds them.
std::optional<Currency> CurrencyOf(std::string_view text) {
    // Texts that ParseCurrency does not take get a second try, rewritten without an exponent:
    // 1.5e3 is handed over as 1500.
    if (auto c = vartext::ParseCurrency(text)) return c;
    const auto d = ReadDecimal(text);
    if (!d) return std::nullopt;
    const std::int64_t size = static_cast<std::int64_t>(d->digits.size());
    const std::int64_t point = size + d->exponent;
    // Here the value is below 10^-9, far under half of the fourth decimal. Together with the next
    // test this also bounds the zeros padded below, since the exponent may run to a billion.
    if (d->digits.empty() || point < -8) return Currency::FromRaw(0);  // rounds to zero
    if (point > 19) return std::nullopt;                               // beyond the range
    std::string plain = d->negative ? "-" : "";
    // Three places for the decimal point: before the digits (125 with point -2 gives 0.00125),
    // after them with zeros appended, or among them.
    if (point <= 0)
        plain += "0." + std::string(static_cast<std::size_t>(-point), '0') + d->digits;
    else if (point >= size)
        plain += d->digits + std::string(static_cast<std::size_t>(point - size), '0');
    else
        plain += d->digits.substr(0, static_cast<std::size_t>(point)) + "." +
                 d->digits.substr(static_cast<std::size_t>(point));
    return vartext::ParseCurrency(plain);
}

enum class CmpOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// The relation that holds once the operands change sides: 5 < A is A > 5. Equal and unequal read
// the same both ways.
CmpOp Flip(CmpOp op) {
    switch (op) {
        case CmpOp::Lt: return CmpOp::Gt;
        case CmpOp::Le: return CmpOp::Ge;
        case CmpOp::Gt: return CmpOp::Lt;
        case CmpOp::Ge: return CmpOp::Le;
        default: return op;
    }
}

// Here c is the sign of the left operand against the right one, as Sign and CompareValues answer
// it.
constexpr bool Holds(CmpOp op, int c) {
    switch (op) {
        case CmpOp::Eq: return c == 0;
        case CmpOp::Ne: return c != 0;
        case CmpOp::Lt: return c < 0;
        case CmpOp::Le: return c <= 0;
        case CmpOp::Gt: return c > 0;
        case CmpOp::Ge: return c >= 0;
    }
    return false;
}

// Compares two values of any kinds; nothing when they cannot be compared (a null among them).
std::optional<int> CompareValues(const Value& a, const Value& b, bool ci) {
    // An empty answer makes Test refuse the row under each relation, so A <> 1 does not hold for a
    // null A either.
    if (a.k == VK::Null || b.k == VK::Null) return std::nullopt;
    if (a.k == VK::Text && b.k == VK::Text) return keyorder::CompareText(a.s, b.s, ci);
    if (a.k == VK::Text || b.k == VK::Text) {
        // A text against a number or date: read the text as the other side's kind.
        const Value& t = a.k == VK::Text ? a : b;
        // The comparison is computed as text against the other side, and its sign is turned at the
        // end when the text stood on the right.
        const Value& n = a.k == VK::Text ? b : a;
        std::optional<double> x;
        if (n.k == VK::Date || n.k == VK::Time || n.k == VK::DateTime) x = vartext::ParseDateTime(t.s);
        // For a date or time this is the second reading: a text that is no date may still be a
        // plain number, which is then compared as a count of days.
        if (!x) x = vartext::ParseDouble(t.s);
        if (!x && n.k == VK::Bool)
            if (auto bv = vartext::ParseBool(t.s)) x = *bv ? 1.0 : 0.0;
        if (!x) return std::nullopt;
        const int c = Sign(*x, ToDouble(n));
        return a.k == VK::Text ? c : -c;
    }
    // Both sides have the same unit here, so the stored integers compare exactly, without a detour
    // through double.
    if (a.k == b.k && (a.k == VK::Int || a.k == VK::Currency || a.k == VK::Bool || a.k == VK::Date || a.k == VK::Time))
        return Sign(a.i, b.i);
    const bool aDouble = a.k == VK::Float || a.k == VK::DateTime, bDouble = b.k == VK::Float || b.k == VK::DateTime;
    if (a.k == VK::Int && bDouble) return CompareIntDouble(a.i, b.d);
    if (aDouble && b.k == VK::Int) return -CompareIntDouble(b.i, a.d);
    // Scaling the integer to money's raw units can exceed 64 bits, hence the 128-bit products.
    if ((a.k == VK::Int && b.k == VK::Currency) || (a.k == VK::Currency && b.k == VK::Int)) {
        const __int128 x = a.k == VK::Int ? static_cast<__int128>(a.i) * Currency::kScale : a.i;
        const __int128 y = b.k == VK::Int ? static_cast<__int128>(b.i) * Currency::kScale : b.i;
        return Sign(x, y);
    }
    return Sign(ToDouble(a), ToDouble(b));
}

// The pattern a%b% becomes the parts a, b and an empty one. A pattern without % is a single part
// and then asks for equality.
struct LikePattern {
    std::vector<std::string> parts;  // the pattern cut at every %
};

// Only % is special; an underscore stands for itself. A pattern folded here matches only texts
// folded the same way, which LikeText and LikeMatch see to.
LikePattern CompileLike(std::string_view pattern, bool ci) {
    LikePattern p;
    const std::string folded = ci ? AnsiUpperCase(pattern) : std::string(pattern);
    std::size_t start = 0;
    while (true) {
        const std::size_t at = folded.find('%', start);
        if (at == std::string::npos) {
            p.parts.push_back(folded.substr(start));
            break;
        }
        p.parts.push_back(folded.substr(start, at - start));
        start = at + 1;
    }
    return p;
}

// Where needle (not empty) first occurs in text at or after from. Values are mostly short:
// a loop over the bytes, testing two at a time, beats the library's search, which makes a
// call per candidate.
std::size_t FindFrom(std::string_view text, std::string_view needle, std::size_t from) {
    // Without this test the unsigned subtraction below would wrap and the loops would read past
    // the text.
    if (needle.size() > text.size()) return std::string_view::npos;
    const std::size_t last = text.size() - needle.size();
    if (needle.size() == 1) {
        for (std::size_t i = from; i <= last; ++i)
            if (text[i] == needle[0]) return i;
        return std::string_view::npos;
    }
    std::uint16_t head;
    // Copying the two bytes avoids a misaligned read. The needle has at least two bytes here, so i
    // + 2 stays within the text for each i up to last.
    std::memcpy(&head, needle.data(), 2);
    for (std::size_t i = from; i <= last; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, text.data() + i, 2);
        if (pair == head && text.substr(i + 2, needle.size() - 2) == needle.substr(2)) return i;
    }
    return std::string_view::npos;
}

// The first part has to begin the text, the last has to end it, and those between must follow in
// order without overlapping. Taking the earliest place for each middle part is enough, since it
// leaves the most room for the rest.
bool MatchParts(std::string_view t, const std::vector<std::string>& parts) {
    if (parts.size() == 1) return t == parts[0];
    const std::string_view first = parts.front();
    const std::string_view last = parts.back();
    // Keeps the beginning and the end from sharing bytes: ab%ba must not match aba, which is 3
    // bytes long against the 4 needed.
    if (t.size() < first.size() + last.size()) return false;
    if (!t.starts_with(first) || !t.ends_with(last)) return false;
    std::size_t pos = first.size();
    // Middle parts are sought only before the bytes that the last part occupies.
    const std::string_view middle = t.substr(0, t.size() - last.size());
    for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
        // Neighbouring % signs leave empty parts; they ask for nothing, and FindFrom does not take
        // an empty needle.
        if (parts[k].empty()) continue;
        const std::size_t at = FindFrom(middle, parts[k], pos);
        if (at == std::string_view::npos) return false;
        pos = at + parts[k].size();
    }
    return true;
}

// ---- tokens ----

enum class Tok : std::uint8_t { End, Name, String, Number, Date, LParen, RParen, Op, And, Or, Not, Like, True, False };

struct Token {
    Tok t = Tok::End;
    std::string text;  // name, text, the number as written
    CmpOp op = CmpOp::Eq;
    double number = 0;
    TDateTime date = 0;
    std::size_t pos = 0;  // byte offset in the filter text
};

// Bytes from 0x80 up belong to UTF-8 characters outside ASCII, so names in Cyrillic, for example,
// need no square brackets.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Clearing bit 0x20 turns small ASCII letters into capitals, so kw has to be given in capitals.
// The final length check keeps ORDER from passing as OR.
bool SameKeyword(std::string_view word, const char* kw) {
    std::size_t k = 0;
    for (; kw[k]; ++k)
        if (k >= word.size() || (word[k] & ~0x20) != kw[k]) return false;
    return k == word.size();
}

}  // namespace

// One node of the tree; op decides which of the members below have a meaning. Texts are copied
// into it, so the tree does not depend on the filter text once it is built.
struct FilterExpr::Node {
    enum class Op : std::uint8_t { Or, And, Not, Compare, Like, Field, DayOf, Literal };
    Op op = Op::Literal;
    // The operands of Compare and Like, left and right; Not uses a alone.
    std::unique_ptr<Node> a, b;
    std::vector<std::unique_ptr<Node>> terms;  // Or, And
    // Compare
    CmpOp cmp = CmpOp::Eq;
    bool partial = false;  // text compared by the literal's beginning
    // Like, Not
    bool negate = false;
    // False when the pattern is not a literal; it then differs by row, and Test cuts it anew each
    // time.
    bool likeCompiled = false;
    LikePattern like;
    // Field, DayOf (the day of the date or date-time field)
    int field = -1;
    // Literal
    std::string text;    // the text of a text literal
    // Kept so that Coerce can read the digits themselves instead of a value already rounded to a
    // double.
    std::string source;  // a number as written
    bool isNumber = false;
    // A comparison of a field with a literal of its own kind, or LIKE of a text field
    // with a fixed pattern, evaluated without the general path.
    enum class Fast : std::uint8_t { None, IntLiteral, FloatLiteral, TextLiteral, LikeText };
    Fast fast = Fast::None;
    // Field and literal values: kind, and the literal's value
    VK kind = VK::Null;
    std::int64_t i = 0;
    int adj = 0;  // an integer literal that stands for a number next to i (see IntBound)
    double d = 0;
    // Whether the node can stand where a yes or no is needed. A boolean field or TRUE can do so by
    // itself; a text or number field cannot.
    bool IsCondition() const {
        return op == Op::Or || op == Op::And || op == Op::Not || op == Op::Compare || op == Op::Like ||
               ((op == Op::Field || op == Op::Literal) && kind == VK::Bool);
    }
};

namespace {

// Far beyond any real filter, and shallow enough for any thread's stack.
constexpr int kMaxNesting = 256;

// Lex first fills tokens_, which then stays unchanged, so references to tokens remain valid during
// parsing. ParseOr, ParseAnd, ParseNot, ParseComparison and ParseOperand call each other in this
// order from the weakest binding to the strongest, and a bracket leads from the last back to the
// first.
class Parser {
public:
    Parser(std::string_view text, const DataStore& store, bool ci, bool partialCompare)
        : text_(text), store_(store), ci_(ci), partialCompare_(partialCompare) {}

    std::unique_ptr<FilterExpr::Node> Run() {
        Lex();
        auto root = ParseOr();
        // ParseOr stops at the first token it cannot use, so A = B = C fails here at the second
        // sign.
        if (Peek().t != Tok::End) Error("лишний текст после условия", Peek().pos);
        RequireCondition(*root, 0);
        return root;
    }

private:
    using Node = FilterExpr::Node;

    // Tokens carry byte offsets, but the message counts characters from 1, so that the position
    // fits what the user sees in non-ASCII texts.
    [[noreturn]] void Error(const std::string& what, std::size_t bytePos) const {
        const std::size_t chars = Utf8Length(text_.substr(0, std::min(bytePos, text_.size()))) + 1;
        throw std::runtime_error(what + " (позиция " + std::to_string(chars) + ")");
    }

    void Lex() {
        std::size_t p = 0;
        // Tells whether a minus follows a complete operand. In A > -5 it does not and belongs to
        // the number; in A -5 it does, and the minus is refused, as the filter has no arithmetic.
        auto operandBefore = [&]() {
            if (tokens_.empty()) return false;
            const Tok t = tokens_.back().t;
            return t == Tok::Name || t == Tok::String || t == Tok::Number || t == Tok::Date || t == Tok::RParen ||
                   t == Tok::True || t == Tok::False;
        };
        while (true) {
            while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r' || text_[p] == '\n'))
                ++p;
            Token tok;
            tok.pos = p;
            if (p >= text_.size()) {
                // The closing End token lets Peek and Take work without bounds checks.
                tok.t = Tok::End;
                tokens_.push_back(tok);
                return;
            }
            const char c = text_[p];
            if (c == '(' || c == ')') {
                tok.t = c == '(' ? Tok::LParen : Tok::RParen;
                ++p;
            } else if (c == '[') {
                // Everything up to the first ] is the name, blanks and signs included. The token
                // is a Name whatever it spells, so [AND] is a field and not the operator.
                const std::size_t close = text_.find(']', p + 1);
                if (close == std::string_view::npos) Error("не закрыта скобка '['", p);
                tok.t = Tok::Name;
                tok.text = std::string(text_.substr(p + 1, close - p - 1));
                if (tok.text.empty()) Error("пустое имя поля в скобках", p);
                p = close + 1;
            } else if (c == '\'' || c == '"') {
                tok.t = Tok::String;
                ++p;
                bool closed = false;
                while (p < text_.size()) {
                    if (text_[p] == c) {
                        // A doubled quote stands for one quote in the text: 'it''s' gives it's.
                        // The other kind of quote needs no doubling.
                        if (p + 1 < text_.size() && text_[p + 1] == c) {
                            tok.text += c;
                            p += 2;
                            continue;
                        }
                        ++p;
                        closed = true;
                        break;
                    }
                    tok.text += text_[p++];
                }
                if (!closed) Error("не закрыта кавычка", tok.pos);
            } else if (c == '#') {
                const std::size_t close = text_.find('#', p + 1);
                if (close == std::string_view::npos) Error("не закрыт знак '#' даты", p);
                const std::string_view body = text_.substr(p + 1, close - p - 1);
                // The date is parsed already here, so a wrong one is reported where it begins.
                auto d = vartext::ParseDateTime(body);
                if (!d) Error("неверная дата '" + std::string(body) + "'", p);
                tok.t = Tok::Date;
                tok.date = *d;
                p = close + 1;
            } else if ((c >= '0' && c <= '9') ||
                       (c == '.' && p + 1 < text_.size() && text_[p + 1] >= '0' && text_[p + 1] <= '9') ||
                       (c == '-' && !operandBefore())) {
                std::size_t q = p + (c == '-' ? 1 : 0);
                const std::size_t digitsFrom = q;
                while (q < text_.size() && ((text_[q] >= '0' && text_[q] <= '9') || text_[q] == '.')) ++q;
                // The e belongs to the number only when digits follow, with or without a sign.
                // Otherwise it stays unread, and the check below refuses the whole, as it does for
                // 12abc.
                if (q < text_.size() && (text_[q] == 'e' || text_[q] == 'E')) {
                    std::size_t e = q + 1;
                    if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
                    if (e < text_.size() && text_[e] >= '0' && text_[e] <= '9') {
                        q = e;
                        while (q < text_.size() && text_[q] >= '0' && text_[q] <= '9') ++q;
                    }
                }
                tok.text = std::string(text_.substr(p, q - p));
                auto v = q > digitsFrom ? vartext::ParseDouble(tok.text) : std::nullopt;
                if (!v || (q < text_.size() && IsNameChar(static_cast<unsigned char>(text_[q]))))
                    Error("неверное число '" + std::string(text_.substr(p, q - p + (q < text_.size() ? 1 : 0))) + "'",
                          p);
                tok.t = Tok::Number;
                tok.number = *v;
                p = q;
            } else if (c == '=' || c == '<' || c == '>') {
                tok.t = Tok::Op;
                // The character after decides between one and two signs, so <> and <= are tried
                // before a lone <.
                const char n = p + 1 < text_.size() ? text_[p + 1] : '\0';
                if (c == '=') {
                    tok.op = CmpOp::Eq;
                    p += 1;
                } else if (c == '<' && n == '>') {
                    tok.op = CmpOp::Ne;
                    p += 2;
                } else if (c == '<' && n == '=') {
                    tok.op = CmpOp::Le;
                    p += 2;
                } else if (c == '>' && n == '=') {
                    tok.op = CmpOp::Ge;
                    p += 2;
                } else {
                    tok.op = c == '<' ? CmpOp::Lt : CmpOp::Gt;
                    p += 1;
                }
            } else if (IsNameStart(static_cast<unsigned char>(c))) {
                std::size_t q = p;
                while (q < text_.size() && IsNameChar(static_cast<unsigned char>(text_[q]))) ++q;
                const std::string_view word = text_.substr(p, q - p);
                tok.text = std::string(word);
                if (SameKeyword(word, "AND"))
                    tok.t = Tok::And;
                else if (SameKeyword(word, "OR"))
                    tok.t = Tok::Or;
                else if (SameKeyword(word, "NOT"))
                    tok.t = Tok::Not;
                else if (SameKeyword(word, "LIKE"))
                    tok.t = Tok::Like;
                else if (SameKeyword(word, "TRUE"))
                    tok.t = Tok::True;
                else if (SameKeyword(word, "FALSE"))
                    tok.t = Tok::False;
                else
                    tok.t = Tok::Name;
                p = q;
            } else {
                std::size_t q = p;
                Utf8Next(text_, q);
                Error("недопустимый символ '" + std::string(text_.substr(p, q - p)) + "'", p);
            }
            tokens_.push_back(std::move(tok));
        }
    }

    const Token& Peek() const { return tokens_[at_]; }
    // Does not step past End: taking it again returns it again.
    const Token& Take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }

    void RequireCondition(const Node& n, std::size_t pos) const {
        if (!n.IsCondition()) Error("ожидается условие", pos);
    }

    // OR binds weakest, so A OR B AND C groups as A OR (B AND C).
    std::unique_ptr<Node> ParseOr() { return ParseChain(Tok::Or, Node::Op::Or, &Parser::ParseAnd); }

    // NOT binds tighter than AND but covers a whole comparison: NOT A = 1 AND B = 2 negates only A
    // = 1.
    std::unique_ptr<Node> ParseAnd() { return ParseChain(Tok::And, Node::Op::And, &Parser::ParseNot); }

    // Terms joined by one operator make one node: a long chain costs no depth.
    std::unique_ptr<Node> ParseChain(Tok joiner, Node::Op op, std::unique_ptr<Node> (Parser::*term)()) {
        // Taken before the term is read, so that a complaint about it points to its beginning.
        const std::size_t pos = Peek().pos;
        auto first = (this->*term)();
        // A lone term is passed up as it is, without demanding a condition. It may be a bracketed
        // operand, as in (A) = 5, which ParseComparison still has to use.
        if (Peek().t != joiner) return first;
        RequireCondition(*first, pos);
        auto n = std::make_unique<Node>();
        n->op = op;
        n->kind = VK::Bool;
        n->terms.push_back(std::move(first));
        while (Peek().t == joiner) {
            Take();
            const std::size_t termPos = Peek().pos;
            auto next = (this->*term)();
            RequireCondition(*next, termPos);
            n->terms.push_back(std::move(next));
        }
        return n;
    }

    // A run of NOTs makes one node that negates when their count is odd.
    std::unique_ptr<Node> ParseNot() {
        std::size_t nots = 0;
        // Counting in a loop keeps a long run of NOTs from deepening the recursion, which only
        // brackets are limited for.
        for (; Peek().t == Tok::Not; ++nots) Take();
        if (nots == 0) return ParseComparison();
        const std::size_t pos = Peek().pos;
        auto inner = ParseComparison();
        RequireCondition(*inner, pos);
        auto n = std::make_unique<Node>();
        n->op = Node::Op::Not;
        n->kind = VK::Bool;
        n->negate = nots % 2 == 1;
        n->a = std::move(inner);
        return n;
    }

    std::unique_ptr<Node> ParseComparison() {
        auto left = ParseOperand();
        const Token& t = Peek();
        if (t.t == Tok::Op) {
            const CmpOp op = Take().op;
            auto right = ParseOperand();
            return MakeCompare(std::move(left), op, std::move(right));
        }
        bool negate = false;
        // NOT after an operand is taken only together with LIKE, hence the look at the second
        // token; otherwise it stays for the caller, which reports it as surplus.
        if (t.t == Tok::Not && at_ + 1 < tokens_.size() && tokens_[at_ + 1].t == Tok::Like) {
            Take();
            negate = true;
        }
        if (Peek().t == Tok::Like) {
            Take();
            auto right = ParseOperand();
            return MakeLike(std::move(left), std::move(right), negate);
        }
        return left;
    }

    std::unique_ptr<Node> ParseOperand() {
        const Token& t = Take();
        auto n = std::make_unique<Node>();
        switch (t.t) {
            case Tok::LParen: {
                // Brackets are the only way down the parser's and the evaluator's recursion.
                if (++depth_ > kMaxNesting)
                    Error("слишком глубокая вложенность скобок (больше " + std::to_string(kMaxNesting) + ")", t.pos);
                auto inner = ParseOr();
                if (Peek().t != Tok::RParen) Error("ожидается ')'", Peek().pos);
                Take();
                // Given back on closing, so the limit concerns nesting and not the number of
                // brackets in the filter.
                --depth_;
                return inner;
            }
            case Tok::Name: {
                // No operand is followed by a bracket, so DATE( always calls the function.
                if (Peek().t == Tok::LParen && SameKeyword(t.text, "DATE")) return ParseDayOf();
                const int f = store_.FieldIndex(t.text);
                if (f < 0) Error("поле '" + t.text + "' не найдено", t.pos);
                n->op = Node::Op::Field;
                n->field = f;
                n->kind = KindOfField(store_.Fields()[f].dataType);
                return n;
            }
            case Tok::String:
                n->op = Node::Op::Literal;
                n->kind = VK::Text;
                n->text = t.text;
                return n;
            case Tok::Number:
                n->op = Node::Op::Literal;
                n->isNumber = true;
                n->source = t.text;
                // A number is kept as an integer when it reads as one, and as a double otherwise.
                // The kind is provisional: Coerce adapts it to the field it is compared with.
                if (auto iv = vartext::ParseInt(t.text)) {
                    n->kind = VK::Int;
                    n->i = *iv;
                } else {
                    n->kind = VK::Float;
                    n->d = t.number;
                }
                return n;
            case Tok::Date:
                n->op = Node::Op::Literal;
                n->kind = VK::DateTime;
                n->d = t.date;
                return n;
            case Tok::True:
            case Tok::False:
                n->op = Node::Op::Literal;
                n->kind = VK::Bool;
                n->i = t.t == Tok::True ? 1 : 0;
                return n;
            case Tok::End: Error("неожиданный конец условия", t.pos);
            default: Error("ожидается поле или значение, а не '" + TokenText(t) + "'", t.pos);
        }
    }

    // DATE(name): the day of a date-time field (its time cut off); a date field is its own day.
    std::unique_ptr<Node> ParseDayOf() {
        // The name DATE is already taken, so this is the opening bracket that ParseOperand has
        // seen.
        Take();
        const Token& name = Take();
        if (name.t != Tok::Name) Error("DATE: ожидается имя поля", name.pos);
        const int f = store_.FieldIndex(name.text);
        if (f < 0) Error("поле '" + name.text + "' не найдено", name.pos);
        const VK kind = KindOfField(store_.Fields()[f].dataType);
        // The node's kind is Date for both field types, so literals are converted as for a date
        // field.
        if (kind != VK::Date && kind != VK::DateTime)
            Error("DATE: поле '" + name.text + "' не содержит даты", name.pos);
        if (Peek().t != Tok::RParen) Error("ожидается ')'", Peek().pos);
        Take();
        auto n = std::make_unique<Node>();
        n->op = Node::Op::DayOf;
        n->field = f;
        n->kind = VK::Date;
        return n;
    }

    // Takes the piece of the filter from this token to the next one, so a message shows it as the
    // user wrote it. It relies on t having just been taken, with Peek standing on its successor.
    std::string TokenText(const Token& t) const {
        if (t.t == Tok::End) return "";
        std::size_t end = t.pos;
        if (at_ < tokens_.size()) end = Peek().pos;
        if (end <= t.pos) end = std::min(text_.size(), t.pos + 1);
        std::string_view s = text_.substr(t.pos, end - t.pos);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return std::string(s);
    }

    // Converts a literal to the kind of the field it is compared with.
    [[noreturn]] void Unfit(const Node& lit, const std::string& fieldName, std::size_t pos) const {
        // Only texts and numbers have a written form to show; dates and booleans appear as a
        // question mark.
        const std::string shown = lit.kind == VK::Text ? lit.text : (lit.isNumber ? lit.source : std::string("?"));
        Error("значение '" + shown + "' не подходит к полю '" + fieldName + "'", pos);
    }

    // Rewrites the literal in place once, so that evaluation needs no conversions by row. The
    // resulting kind may differ from target: date and time targets get a DateTime, and a large
    // integer against a Float field stays Int. MakeCompare looks at the final kind to choose the
    // fast path.
    void Coerce(Node& lit, VK target, const std::string& fieldName, std::size_t pos) const {
        const VK from = lit.kind;
        if (from == target) return;
        switch (target) {
            case VK::Text:
                // The number is taken as it was typed, so 007 against a text field keeps its
                // zeros.
                if (lit.isNumber)
                    lit.text = lit.source;
                else if (from == VK::Bool)
                    lit.text = lit.i ? "True" : "False";
                else if (from == VK::DateTime)
                    lit.text = vartext::FormatDateTimeText(lit.d);
                lit.kind = VK::Text;
                return;
            // A fraction is not refused but kept as a bound next to an integer. A > 2.5 gets i = 2
            // with adj 1, and RangeOf turns that into values from 3 up.
            case VK::Int: {
                std::optional<IntBound> b;
                if (lit.isNumber) {
                    if (auto d = ReadDecimal(lit.source)) b = BoundOf(*d);
                } else if (from == VK::Text) {
                    // Tried from the exact readings to the loosest one. A NaN is turned away
                    // because BoundOf cannot place it.
                    if (auto v = vartext::ParseInt(lit.text))
                        b = IntBound{*v, 0};
                    else if (auto d = ReadDecimal(lit.text))
                        b = BoundOf(*d);
                    else if (auto x = vartext::ParseDouble(lit.text); x && !std::isnan(*x))
                        b = BoundOf(*x);
                }
                if (!b) Unfit(lit, fieldName, pos);
                lit.kind = VK::Int;
                lit.i = b->i;
                lit.adj = b->adj;
                return;
            }
            case VK::Currency: {
                std::optional<Currency> c;
                if (lit.isNumber)
                    c = CurrencyOf(lit.source);
                else if (from == VK::Text)
                    c = CurrencyOf(lit.text);
                // Reached for dates and booleans as well as for unreadable or too large amounts,
                // since c is filled only from numbers and texts.
                if (!c) Unfit(lit, fieldName, pos);
                lit.kind = VK::Currency;
                lit.i = c->raw;
                return;
            }
            case VK::Float:
                // Above 2^53 in size a double no longer holds each integer. Such a literal stays
                // Int, so MakeCompare finds unequal kinds, sets no fast path, and CompareValues
                // goes through CompareIntDouble.
                if (lit.isNumber) {
                    // An integer that a double cannot hold stays one and compares exactly.
                    if (lit.kind == VK::Int && (lit.i > (std::int64_t(1) << 53) || lit.i < -(std::int64_t(1) << 53)))
                        return;
                    lit.d = lit.kind == VK::Int ? static_cast<double>(lit.i) : lit.d;
                    lit.kind = VK::Float;
                    return;
                }
                if (from == VK::Text)
                    if (auto d = vartext::ParseDouble(lit.text)) {
                        lit.kind = VK::Float;
                        lit.d = *d;
                        return;
                    }
                Unfit(lit, fieldName, pos);
            case VK::Date:
            case VK::Time:
            case VK::DateTime:
                // A date literal keeps its time even against a Date or Time field. The kinds then
                // differ, and CompareValues compares both as days: a day field does not equal a
                // literal at noon.
                if (from == VK::DateTime) return;
                if (from == VK::Text) {
                    if (auto d = vartext::ParseDateTime(lit.text)) {
                        lit.kind = VK::DateTime;
                        lit.d = *d;
                        return;
                    }
                }
                // A number is taken as a count of days, with its fraction as the time.
                if (lit.isNumber) {
                    lit.d = lit.kind == VK::Int ? static_cast<double>(lit.i) : lit.d;
                    lit.kind = VK::DateTime;
                    return;
                }
                Unfit(lit, fieldName, pos);
            case VK::Bool:
                if (from == VK::Text) {
                    if (auto b = vartext::ParseBool(lit.text)) {
                        lit.kind = VK::Bool;
                        lit.i = *b ? 1 : 0;
                        return;
                    }
                } else if (lit.isNumber) {
                    // Any number other than zero counts as true.
                    lit.i = (lit.kind == VK::Int ? lit.i != 0 : lit.d != 0) ? 1 : 0;
                    lit.kind = VK::Bool;
                    return;
                }
                Unfit(lit, fieldName, pos);
            default: Unfit(lit, fieldName, pos);
        }
    }

    // Brings a comparison into the form field, relation, literal where it can, because conversion,
    // partial comparison and the fast paths look only at that form.
    std::unique_ptr<Node> MakeCompare(std::unique_ptr<Node> a, CmpOp op, std::unique_ptr<Node> b) {
        // The token read last, which ends the right operand; a literal that does not fit is
        // reported there.
        const std::size_t pos = tokens_[at_ > 0 ? at_ - 1 : 0].pos;
        auto fieldLike = [](const Node& x) { return x.op == Node::Op::Field || x.op == Node::Op::DayOf; };
        if (a->op == Node::Op::Literal && fieldLike(*b)) {
            std::swap(a, b);
            op = Flip(op);
        }
        if (fieldLike(*a) && b->op == Node::Op::Literal) {
            const std::string& name = store_.Fields()[a->field].name;
            Coerce(*b, a->kind, name, pos);
        }
        auto n = std::make_unique<Node>();
        n->op = Node::Op::Compare;
        n->kind = VK::Bool;
        n->cmp = op;
        // With partial comparison on, A = 'abc*' asks whether the text begins with abc. The star
        // is dropped once here, and only for = and <>; other relations compare it as an ordinary
        // character.
        if (partialCompare_ && (op == CmpOp::Eq || op == CmpOp::Ne) && a->op == Node::Op::Field &&
            a->kind == VK::Text && b->op == Node::Op::Literal && b->kind == VK::Text && !b->text.empty() &&
            b->text.back() == '*') {
            b->text.pop_back();
            n->partial = true;
        }
        // Equal kinds are what makes a typed loop possible. Date and Time fields stay on the
        // general path because their literals are of kind DateTime, and so does DATE(), which is
        // not a plain field.
        if (!n->partial && a->op == Node::Op::Field && b->op == Node::Op::Literal && a->kind == b->kind) {
            switch (a->kind) {
                case VK::Int:
                case VK::Currency:
                case VK::Bool: n->fast = Node::Fast::IntLiteral; break;
                case VK::Float:
                case VK::DateTime: n->fast = Node::Fast::FloatLiteral; break;
                case VK::Text: n->fast = Node::Fast::TextLiteral; break;
                default: break;
            }
        }
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    std::unique_ptr<Node> MakeLike(std::unique_ptr<Node> a, std::unique_ptr<Node> b, bool negate) {
        auto n = std::make_unique<Node>();
        n->op = Node::Op::Like;
        n->kind = VK::Bool;
        n->negate = negate;
        // A literal pattern is folded and cut once for the whole filter. Numbers and other
        // literals first become text, so A LIKE 15 looks for the text 15.
        if (b->op == Node::Op::Literal) {
            if (b->kind != VK::Text) Coerce(*b, VK::Text, "LIKE", tokens_[at_ > 0 ? at_ - 1 : 0].pos);
            n->like = CompileLike(b->text, ci_);
            n->likeCompiled = true;
            // Only text columns qualify; values of other kinds have to be written out as text
            // first, which Test does.
            if (a->op == Node::Op::Field && a->kind == VK::Text) n->fast = Node::Fast::LikeText;
        }
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // A view of the caller's text, needed only while parsing.
    std::string_view text_;
    const DataStore& store_;
    bool ci_;
    bool partialCompare_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    int depth_ = 0;  // brackets open around the operand being read
};

}  // namespace

// ---- evaluation ----

namespace {

using Fast = FilterExpr::Node::Fast;

// Keeps the positions in sel[0..count) whose rows hold a value for which holds(row) is true.
template <class Holds>
std::size_t KeepRows(const Column& col, const std::uint32_t* rows, std::uint32_t* sel, std::size_t count,
                     const Holds& holds) {
    // Works in place: kept never passes k, so a write hits only entries already read.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t at = sel[k];
        const std::uint32_t row = rows[at];
        // Written before it is known whether the row stays; the count moves on only if it does.
        // This replaces a branch that would be hard to predict, and nulls drop out without holds
        // being called.
        sel[kept] = at;
        kept += !col.IsNull(row) && holds(row);
    }
    return kept;
}

// The same for a value that cmp(row) compares with a literal, in relation op; each relation
// gets a loop of its own.
template <class Cmp>
std::size_t KeepCompared(CmpOp op, const Column& col, const std::uint32_t* rows, std::uint32_t* sel, std::size_t count,
                         const Cmp& cmp) {
    // The relation is a template argument, so Holds comes down to a single test inside the loop
    // instead of a switch for each row.
    auto by = [&]<CmpOp rel>() {
        return KeepRows(col, rows, sel, count, [&](std::uint32_t r) { return Holds(rel, cmp(r)); });
    };
    switch (op) {
        case CmpOp::Eq: return by.template operator()<CmpOp::Eq>();
        case CmpOp::Ne: return by.template operator()<CmpOp::Ne>();
        case CmpOp::Lt: return by.template operator()<CmpOp::Lt>();
        case CmpOp::Le: return by.template operator()<CmpOp::Le>();
        case CmpOp::Gt: return by.template operator()<CmpOp::Gt>();
        case CmpOp::Ge: return by.template operator()<CmpOp::Ge>();
    }
    return 0;
}

// The 64-bit integers v with v op b: lo <= v <= hi, or the others when outside is set.
// An empty range (lo > hi) holds no value.
struct IntRange {
    std::int64_t lo, hi;
    bool outside;
};

// Turns a relation into limits, so that one range test serves all six. For the bound {2, 1}, which
// stands for 2.5, v < b gives hi = 2 and v >= b gives lo = 3.
IntRange RangeOf(CmpOp op, IntBound b) {
    // In 128 bits, i - 1 and i + 1 cannot wrap at the ends of the 64-bit range; they make lo pass
    // hi instead, which means that no value fits.
    constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min(), kMax = std::numeric_limits<std::int64_t>::max();
    const __int128 i = b.i;
    __int128 lo = kMin, hi = kMax;
    switch (op) {
        case CmpOp::Eq:
        case CmpOp::Ne:
            if (b.adj == 0)
                lo = hi = i;
            else
                lo = kMax, hi = kMin;  // no integer equals a number between two of them
            break;
        case CmpOp::Lt: hi = b.adj > 0 ? i : i - 1; break;
        case CmpOp::Le: hi = b.adj >= 0 ? i : i - 1; break;
        case CmpOp::Gt: lo = b.adj < 0 ? i : i + 1; break;
        case CmpOp::Ge: lo = b.adj <= 0 ? i : i + 1; break;
    }
    // An empty range is replaced by the widest inverted pair, as its own limits may not fit 64
    // bits. For <> the outside flag then lets each value through, which is right for a number that
    // no integer equals.
    if (lo > hi) return {static_cast<std::int64_t>(kMax), static_cast<std::int64_t>(kMin), op == CmpOp::Ne};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi), op == CmpOp::Ne};
}

// Positions (ascending) in sel that are not in drop (ascending, a subset of sel).
std::size_t Without(std::uint32_t* sel, std::size_t count, const std::uint32_t* drop, std::size_t dropped) {
    // One pass over both lists is enough because they ascend together. It writes in place, and
    // kept never passes k.
    std::size_t kept = 0, d = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (d < dropped && drop[d] == sel[k]) {
            ++d;
            continue;
        }
        sel[kept++] = sel[k];
    }
    return kept;
}

// Built for each call, it borrows the buffers of the FilterExpr so that they keep their memory
// between calls. They are written even by const calls, so two evaluations must not use the same
// buffers at once.
struct Evaluator {
    const DataStore& store;
    bool ci;
    std::string& bufA;  // texts made for LIKE over non-text values and folded texts
    std::string& bufB;
    std::vector<std::vector<std::uint32_t>>& scratch;  // two blocks of positions per level

    // Each level of recursion has two blocks of its own, so a term narrowed at depth + 1 does not
    // overwrite those its parent still reads.
    std::uint32_t* Scratch(std::size_t depth, std::size_t which) const {
        const std::size_t k = depth * 2 + which;
        // Growing the outer vector moves the inner ones but not the memory they own, so pointers
        // handed out to levels above stay valid.
        if (scratch.size() <= k) scratch.resize(k + 1);
        if (scratch[k].size() < FilterExpr::kBlock) scratch[k].resize(FilterExpr::kBlock);
        return scratch[k].data();
    }

    // LIKE with the pattern compiled when the filter was set; texts are folded to match
    // a folded pattern.
    bool LikeText(const FilterExpr::Node& n, std::string_view text) const {
        if (ci) {
            // The folded copy goes to bufB because text may itself be a view of bufA, filled by
            // Test for a value that is not text.
            bufB.clear();
            for (std::size_t pos = 0; pos < text.size();) Utf8Append(bufB, CharUpper(Utf8Next(text, pos)));
            text = bufB;
        }
        return MatchParts(text, n.like.parts) != n.negate;
    }

    // Narrows sel[0..count), positions in rows in ascending order, to the rows that satisfy
    // n, keeping their order; answers how many are left. Comparisons of a field with a
    // literal run as one typed loop each, AND narrows term by term, OR tries on each term
    // only the rows that no earlier term took; anything else is tested row by row.
    std::size_t Narrow(const FilterExpr::Node& n, const std::uint32_t* rows, std::uint32_t* sel, std::size_t count,
                       std::size_t depth) const {
        using Op = FilterExpr::Node::Op;
        switch (n.op) {
            case Op::And:
                for (const auto& t : n.terms) {
                    if (count == 0) break;
                    count = Narrow(*t, rows, sel, count, depth + 1);
                }
                return count;
            case Op::Or: {
                // The block rest holds the positions no term has taken yet. From {0, 1, 2, 3},
                // with a first term taking 1 and a second taking 3, rest ends as {0, 2}, and
                // removing it from sel leaves {1, 3} in their order.
                std::uint32_t* rest = Scratch(depth, 0);
                std::uint32_t* taken = Scratch(depth, 1);
                std::copy(sel, sel + count, rest);
                std::size_t left = count;
                for (const auto& t : n.terms) {
                    if (left == 0) break;
                    // Narrow overwrites its list, so each term gets a copy and rest stays whole
                    // for the subtraction.
                    std::copy(rest, rest + left, taken);
                    left = Without(rest, left, taken, Narrow(*t, rows, taken, left, depth + 1));
                }
                return Without(sel, count, rest, left);
            }
            // A row for which the inner condition does not hold passes the negation, whatever the
            // reason. So NOT A = 1 takes rows where A is null, while A <> 1 leaves them out.
            case Op::Not: {
                std::uint32_t* inner = Scratch(depth, 0);
                std::copy(sel, sel + count, inner);
                const std::size_t held = Narrow(*n.a, rows, inner, count, depth + 1);
                if (n.negate) return Without(sel, count, inner, held);
                // An even count of NOTs leaves the condition as it was, and its survivors are
                // copied back.
                std::copy(inner, inner + held, sel);
                return held;
            }
            case Op::Compare:
                if (n.fast == Fast::None) break;
                return NarrowCompare(n, rows, sel, count);
            case Op::Like:
                if (n.fast != Fast::LikeText) break;
                {
                    const Column& col = store.Col(n.a->field);
                    return KeepRows(col, rows, sel, count, [&](std::uint32_t r) { return LikeText(n, col.Text(r)); });
                }
            default: break;
        }
        // The general way, for nodes without a typed loop; as in KeepRows, the position is written
        // first and counted only if the row passes.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < count; ++k) {
            sel[kept] = sel[k];
            kept += Test(n, rows[sel[k]]);
        }
        return kept;
    }

    std::size_t NarrowCompare(const FilterExpr::Node& n, const std::uint32_t* rows, std::uint32_t* sel,
                              std::size_t count) const {
        const Column& col = store.Col(n.a->field);
        const FilterExpr::Node& lit = *n.b;
        switch (n.fast) {
            case Fast::IntLiteral: {
                const IntRange range = RangeOf(n.cmp, {lit.i, lit.adj});
                // An inverted range has to be caught here: its span would wrap around to 1 and let
                // values in. Each value that is not null gets the same answer, true only for <>.
                if (range.lo > range.hi)
                    return KeepRows(col, rows, sel, count, [&](std::uint32_t) { return range.outside; });
                const auto lo = static_cast<std::uint64_t>(range.lo);
                // In unsigned arithmetic one comparison tests both limits, as a value below lo
                // wraps to a huge number. With lo = hi = 5 the span is 0: 5 gives 0 and passes, 4
                // gives the largest number and fails.
                const std::uint64_t span = static_cast<std::uint64_t>(range.hi) - lo;
                return KeepRows(col, rows, sel, count, [&](std::uint32_t r) {
                    return (static_cast<std::uint64_t>(col.Int(r)) - lo <= span) != range.outside;
                });
            }
            case Fast::FloatLiteral: {
                const double d = lit.d;
                // Sign answers 0 for a NaN, so it counts as equal here just as on the general
                // path.
                return KeepCompared(n.cmp, col, rows, sel, count,
                                    [&](std::uint32_t r) { return Sign(col.Float(r), d); });
            }
            // What remains is TextLiteral: Narrow turns None away before calling, and LikeText
            // occurs only on Like nodes.
            default: {
                const std::string_view text = lit.text;
                return KeepCompared(n.cmp, col, rows, sel, count,
                                    [&](std::uint32_t r) { return keyorder::CompareText(col.Text(r), text, ci); });
            }
        }
    }

    // Gives an operand's value for one row; a null cell leaves v at its initial kind Null. Texts
    // are views into the column or the node and are not copied.
    Value Eval(const FilterExpr::Node& n, std::uint32_t row) const {
        using Op = FilterExpr::Node::Op;
        Value v;
        switch (n.op) {
            case Op::Field: {
                const Column& col = store.Col(n.field);
                if (col.IsNull(row)) return v;
                v.k = n.kind;
                switch (n.kind) {
                    case VK::Float:
                    case VK::DateTime: v.d = col.Float(row); break;
                    case VK::Text: v.s = col.Text(row); break;
                    default: v.i = col.Int(row); break;
                }
                return v;
            }
            case Op::DayOf: {
                const Column& col = store.Col(n.field);
                if (col.IsNull(row)) return v;
                if (store.Fields()[n.field].dataType == ftDate) {
                    v.i = col.Int(row);
                } else {
                    // A date-time's day is its whole part, cut towards zero as the days before
                    // the epoch keep their time as a positive fraction.
                    const double d = col.Float(row);
                    // Infinite, NaN or huge values have no day that could be cast to an integer; v
                    // then still has kind Null, and the comparison does not hold.
                    if (!std::isfinite(d) || std::fabs(d) >= 0x1p53) return v;
                    v.i = static_cast<std::int64_t>(std::trunc(d));
                }
                v.k = VK::Date;
                return v;
            }
            // The node's adj is not passed on. Coerce sets it only against an Int field, and
            // MakeCompare gives those comparisons the IntLiteral path, which reads adj from the
            // node.
            case Op::Literal:
                v.k = n.kind;
                v.i = n.i;
                v.d = n.d;
                v.s = n.text;
                return v;
            // A condition in brackets can be an operand too, as in (A = 1) = (B = 2), and then
            // counts as a boolean that is not null.
            default:
                v.k = VK::Bool;
                v.i = Test(n, row) ? 1 : 0;
                return v;
        }
    }

    // A text is passed through as a view without touching buf; other kinds are written into buf,
    // and out is good only until buf changes.
    static void AsText(const Value& v, std::string& buf, std::string_view& out) {
        switch (v.k) {
            case VK::Text: out = v.s; return;
            case VK::Bool: buf = v.i ? "True" : "False"; break;
            case VK::Int: buf = std::to_string(v.i); break;
            case VK::Currency: buf = vartext::FormatCurrency(Currency::FromRaw(v.i)); break;
            case VK::Float: buf = vartext::FormatDouble(v.d); break;
            case VK::Date: buf = FormatDateTime("dd.mm.yyyy", static_cast<double>(v.i)); break;
            case VK::Time: buf = FormatDateTime("hh:nn:ss", static_cast<double>(v.i) / kMSecsPerDay); break;
            case VK::DateTime: buf = vartext::FormatDateTimeText(v.d); break;
            case VK::Null: buf.clear(); break;
        }
        out = buf;
    }

    // Answers for one row and has to agree with Narrow, which calls it for nodes without a typed
    // loop.
    bool Test(const FilterExpr::Node& n, std::uint32_t row) const {
        using Op = FilterExpr::Node::Op;
        switch (n.op) {
            case Op::Or:
                for (const auto& t : n.terms)
                    if (Test(*t, row)) return true;
                return false;
            case Op::And:
                for (const auto& t : n.terms)
                    if (!Test(*t, row)) return false;
                return true;
            case Op::Not: return Test(*n.a, row) != n.negate;
            case Op::Compare: {
                // Runs the typed loop on a block of one row, so both ways share the comparison
                // code. Depth 0 does no harm inside an outer Narrow, because NarrowCompare uses no
                // scratch blocks.
                if (n.fast != Fast::None) {
                    std::uint32_t at = 0;
                    return Narrow(n, &row, &at, 1, 0) == 1;
                }
                const Value a = Eval(*n.a, row);
                const Value b = Eval(*n.b, row);
                if (n.partial) {
                    // A null does not match, and it fails <> as well, like in the full comparison.
                    if (a.k != VK::Text) return false;
                    const bool match = keyorder::ComparePartialText(b.s, a.s, ci) == 0;
                    return n.cmp == CmpOp::Eq ? match : !match;
                }
                const auto c = CompareValues(a, b, ci);
                return c && Holds(n.cmp, *c);
            }
            case Op::Like: {
                if (n.fast == Fast::LikeText) {
                    const Column& col = store.Col(n.a->field);
                    return !col.IsNull(row) && LikeText(n, col.Text(row));
                }
                const Value a = Eval(*n.a, row);
                if (a.k == VK::Null) return false;
                std::string_view text;
                AsText(a, bufA, text);
                if (n.likeCompiled) return LikeText(n, text);
                if (text.data() != bufA.data()) {
                    bufA.assign(text);
                    text = bufA;
                }
                const Value b = Eval(*n.b, row);
                if (b.k == VK::Null) return false;
                std::string pattern;
                std::string_view pv;
                AsText(b, pattern, pv);
                // The pattern comes from the row itself, so it is folded and cut for this call
                // alone.
                return LikeMatch(text, pv, ci) != n.negate;
            }
            case Op::Field:
            case Op::DayOf:
            case Op::Literal: {
                const Value v = Eval(n, row);
                // A node of another kind, or a null boolean field, counts as not fulfilled.
                return v.k == VK::Bool && v.i != 0;
            }
        }
        return false;
    }
};

}  // namespace

FilterExpr::FilterExpr() = default;
FilterExpr::~FilterExpr() = default;

// Throws std::runtime_error for a filter that cannot be read. The nodes hold field indexes and the
// result points to the store, so the store has to outlive it and keep its fields in place. The
// filter text is not needed afterwards.
std::unique_ptr<FilterExpr> FilterExpr::Compile(std::string_view text, const DataStore& store, bool caseInsensitive,
                                                bool partialCompare) {
    Parser parser(text, store, caseInsensitive, partialCompare);
    auto root = parser.Run();
    std::unique_ptr<FilterExpr> expr(new FilterExpr);
    expr->store_ = &store;
    expr->root_ = std::move(root);
    expr->ci_ = caseInsensitive;
    return expr;
}

bool FilterExpr::Matches(std::uint32_t row) const {
    const Evaluator ev{*store_, ci_, textA_, textB_, scratch_};
    return ev.Test(*root_, row);
}

// Writes positions within rows, not row numbers, in ascending order: if rows is {7, 9, 12} and
// rows 7 and 12 fit, picks begins with {0, 2} and the answer is 2. The caller provides room for
// count entries, and count must not exceed kBlock, the size of the blocks that OR and NOT copy
// into.
std::size_t FilterExpr::Select(const std::uint32_t* rows, std::size_t count, std::uint32_t* picks) const {
    for (std::size_t k = 0; k < count; ++k) picks[k] = static_cast<std::uint32_t>(k);
    const Evaluator ev{*store_, ci_, textA_, textB_, scratch_};
    return ev.Narrow(*root_, rows, picks, count, 0);
}

// The inverse of how Lex reads a quoted text: it's becomes 'it''s'. An empty value gives a pair of
// quotes, which is a valid empty literal.
std::string QuotedFilterText(std::string_view value) {
    std::string quoted = "'";
    for (const char c : value) {
        quoted += c;
        if (c == '\'') quoted += c;
    }
    return quoted + "'";
}

// Lex ends a bracketed name at the first ] and refuses an empty one, so such names cannot be
// written this way. The empty result tells the caller so.
std::string BracketedFilterName(std::string_view name) {
    if (name.empty() || name.find(']') != std::string_view::npos) return {};
    return "[" + std::string(name) + "]";
}

// Cuts the pattern on each call, which suits patterns that change; a filter with a fixed pattern
// uses the one compiled by MakeLike. Text and pattern are both folded when case is ignored.
bool LikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    const LikePattern p = CompileLike(pattern, caseInsensitive);
    if (!caseInsensitive) return MatchParts(text, p.parts);
    return MatchParts(AnsiUpperCase(text), p.parts);
}
