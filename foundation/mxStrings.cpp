/*
 * Cuts, searches and rewrites UTF-8 text. Routines that look for a character go through FindChar,
 * which decodes with Utf8Next but answers byte offsets, so its results can go straight into
 * substr; routines that look for a substring mostly use the byte-wise find of string_view.
 * Two-part splits end in TakeSplit, and array splits at delimiters hand their pieces to AddPiece;
 * both trim through Piece and TrimEx. The constant table kQuotePairs serves the quote tests,
 * Unquote and SplitQuoted. No mutable state is shared: results go into strings and arrays owned by
 * the caller.
 */
#include "foundation/mxStrings.h"

#include <algorithm>

#include "platform/TextCodec.h"
#include "foundation/mxTextScan.h"

using mxtext::IsBlank;

// --- TCharSet ----------------------------------------------------------------------------

TCharSet::TCharSet(std::initializer_list<char32_t> chars) {
    for (char32_t c : chars) Add(c);
}

// Decodes character by character, so a multi-byte character such as « enters the set as one code
// point and not as its separate bytes.
TCharSet::TCharSet(std::string_view utf8Chars) {
    std::size_t pos = 0;
    while (pos < utf8Chars.size()) Add(Utf8Next(utf8Chars, pos));
}

TCharSet& TCharSet::Add(char32_t c) {
    if (c < 128) {
        ascii_.set(c);
    } else {
        // Inserting at the lower bound keeps others_ sorted and free of duplicates. Contains
        // depends on that order, because binary_search gives wrong answers on an unsorted vector.
        const auto it = std::lower_bound(others_.begin(), others_.end(), c);
        if (it == others_.end() || *it != c) others_.insert(it, c);
    }
    return *this;
}

TCharSet& TCharSet::AddRange(char32_t first, char32_t last) {
    // The cap also guarantees that the loop ends: with last at the largest 32-bit value, c <= last
    // would hold for every c and the counter would wrap round to 0. A first above last adds
    // nothing.
    last = std::min<char32_t>(last, 0x10FFFF);  // no character lies beyond
    for (char32_t c = first; c <= last; ++c) Add(c);
    return *this;
}

bool TCharSet::Contains(char32_t c) const {
    if (c < 128) return ascii_.test(c);
    return std::binary_search(others_.begin(), others_.end(), c);
}

bool TCharSet::Empty() const { return ascii_.none() && others_.empty(); }

namespace {

// Quote pairs: opening character and its closing one.
struct QuotePair {
    char32_t open, close;
};
// ClosingQuote takes the first entry whose open matches, so each opening character may stand here
// once. Closing characters may repeat: U+2019 ends both U+201A and U+2018. The two ASCII quotes
// close themselves.
constexpr QuotePair kQuotePairs[] = {
    {U'"', U'"'},           {U'\'', U'\''},         {U'\u201A', U'\u2019'}, {U'\u2018', U'\u2019'},
    {U'\u201E', U'\u201D'}, {U'\u201C', U'\u201D'}, {U'\u2039', U'\u203A'}, {U'\u00AB', U'\u00BB'},
};

// Byte offset of the first character of text at or after from that satisfies pred.
template <typename Pred>
std::size_t FindChar(std::string_view text, std::size_t from, Pred pred, std::size_t* next = nullptr) {
    std::size_t pos = from;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (pred(Utf8Next(text, pos))) {
            if (next) *next = pos;
            return at;
        }
    }
    return std::string_view::npos;
}

std::string Piece(std::string_view text, bool trim) { return trim ? TrimEx(text) : std::string(text); }

// Puts the two sides of a split into the outputs.
bool TakeSplit(std::string_view text, std::size_t at, std::size_t delimiterSize, std::string& left, std::string& right,
               bool trim) {
    if (at == std::string_view::npos) {
        left = Piece(text, trim);
        right.clear();
    } else {
        // left is overwritten before right is cut out of text, so text must not be a view into the
        // storage of left.
        left = Piece(text.substr(0, at), trim);
        right = Piece(text.substr(at + delimiterSize), trim);
    }
    return !left.empty();
}

// Adds a piece to the array: trimmed when asked, dropped when empty unless keepEmpty.
void AddPiece(TStrArray& items, std::string_view piece, bool trim, bool keepEmpty) {
    std::string p = Piece(piece, trim);
    if (keepEmpty || !p.empty()) items.push_back(std::move(p));
}

// Finds delimiters from left to right without overlap, continuing behind each match. With "," and
// keepEmpty, "a,,b" gives "a", "" and "b"; without keepEmpty the middle piece is dropped.
int SplitAtString(std::string_view text, bool trim, bool keepEmpty, std::string_view delimiter, TStrArray& items) {
    // The array is emptied before text is read, so text must not view one of its strings.
    items.clear();
    if (text.empty()) return 0;
    if (delimiter.empty()) {
        AddPiece(items, text, trim, keepEmpty);
        return static_cast<int>(items.size());
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) break;
        AddPiece(items, text.substr(start, at - start), trim, keepEmpty);
        start = at + delimiter.size();
    }
    // The remainder is added even when it has no characters, which is how "a;" split at ";" ends
    // with an empty piece under keepEmpty.
    AddPiece(items, text.substr(start), trim, keepEmpty);
    return static_cast<int>(items.size());
}

// Whether delimiter occurs at byte pos of text; matched case-insensitively unless
// caseSensitive. end receives the byte after the match.
bool DelimiterAt(std::string_view text, std::size_t pos, std::string_view delimiter, bool caseSensitive,
                 std::size_t& end) {
    // The caller must pass pos no greater than the text size, since the subtraction below is
    // unsigned and would wrap.
    if (caseSensitive) {
        if (text.size() - pos < delimiter.size() || text.compare(pos, delimiter.size(), delimiter) != 0) return false;
        end = pos + delimiter.size();
        return true;
    }
    // Walks text and delimiter side by side, one decoded character each, and compares their
    // upper-case forms. Both offsets advance on their own, so end comes from the walk through text
    // and not from the byte length of the delimiter.
    std::size_t t = pos, d = 0;
    while (d < delimiter.size()) {
        if (t >= text.size()) return false;
        if (CharUpper(Utf8Next(text, t)) != CharUpper(Utf8Next(delimiter, d))) return false;
    }
    end = t;
    return true;
}

}  // namespace

// --- Splitting into two or three parts ---------------------------------------------------

bool SplitAtChar(std::string_view text, std::string& left, std::string& right, bool trim, char32_t ch) {
    int position = 0;
    return SplitAtCharPos(text, left, right, trim, position, ch);
}

bool SplitAtCharPos(std::string_view text, std::string& left, std::string& right, bool trim, int& position,
                    char32_t ch) {
    std::size_t next = 0;
    const std::size_t at = FindChar(
        text, 0, [ch](char32_t c) { return c == ch; }, &next);
    // Turns the 0-based byte offset into a 1-based one, keeping 0 free for "not found". In "é=1"
    // the "=" is at byte offset 2, so position becomes 3 although it is the second character.
    position = at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    // Without a hit, next - at is a meaningless number, which TakeSplit ignores because at is
    // npos.
    return TakeSplit(text, at, next - at, left, right, trim);
}

bool SplitAtCharOfSet(std::string_view text, std::string& left, std::string& right, bool trim,
                      std::u32string_view delimiters) {
    // Makes one full search per delimiter, so the order of delimiters decides and not the order in
    // the text: "a=b;c" with U";=" splits at ";" into "a=b" and "c".
    for (char32_t ch : delimiters) {
        std::size_t next = 0;
        const std::size_t at = FindChar(
            text, 0, [ch](char32_t c) { return c == ch; }, &next);
        if (at != std::string_view::npos) return TakeSplit(text, at, next - at, left, right, trim);
    }
    return TakeSplit(text, std::string_view::npos, 0, left, right, trim);
}

bool SplitAtChar3(std::string_view text, std::string& a, std::string& b, bool trim, char32_t ch, std::string& c) {
    // The remainder needs a string of its own, because the second split reads it while writing b
    // and c. Further delimiters stay in c: "1;2;3;4" gives "1", "2" and "3;4".
    std::string rest;
    SplitAtChar(text, a, rest, trim, ch);
    SplitAtChar(rest, b, c, trim, ch);
    return !a.empty();
}

bool SplitAtStr(std::string_view text, std::string& left, std::string& right, bool trim, std::string_view delimiter) {
    // A search for an empty string would succeed at offset 0 and leave left empty; treating it as
    // absent puts the whole text into left.
    const std::size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    return TakeSplit(text, at, delimiter.size(), left, right, trim);
}

bool SplitAtStr3(std::string_view text, std::string& a, std::string& b, bool trim, std::string_view delimiter,
                 std::string& c) {
    std::string rest;
    SplitAtStr(text, a, rest, trim, delimiter);
    SplitAtStr(rest, b, c, trim, delimiter);
    return !a.empty();
}

bool ParseIntPair(std::string_view text, std::int32_t& first, std::int32_t& second, std::string& rest,
                  std::string_view delimiter, std::int32_t defaultFirst, std::int32_t defaultSecond) {
    std::string a, b;
    SplitAtStr3(text, a, b, true, delimiter, rest);
    // The defaults must be in place before the conversions, which leave their target alone on
    // failure. With "7" and delimiter ",", first becomes 7, second keeps its default and the
    // result is false, so a false result does not mean that both defaults were used.
    first = defaultFirst;
    second = defaultSecond;
    const bool firstOk = mxtext::ParseWholeInt(a, first);  // writes only on success
    const bool secondOk = mxtext::ParseWholeInt(b, second);
    return firstOk && secondOk;
}

// --- Splitting into arrays ---------------------------------------------------------------

int StrSplit(std::string_view text, bool trim, TStrArray& items, std::string_view delimiter) {
    return SplitAtString(text, trim, true, delimiter, items);
}

int StrSplitEx(std::string_view text, bool trim, bool keepEmpty, std::string_view delimiter, TStrArray& items) {
    return SplitAtString(text, trim, keepEmpty, delimiter, items);
}

int SplitByCharSet(std::string_view text, bool trim, bool keepEmpty, const TCharSet& set, TStrArray& items) {
    items.clear();
    if (text.empty()) return 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t next = 0;
        const std::size_t at = FindChar(
            text, start, [&set](char32_t c) { return set.Contains(c); }, &next);
        if (at == std::string_view::npos) break;
        AddPiece(items, text.substr(start, at - start), trim, keepEmpty);
        // Continues behind the whole delimiter character, which may take several bytes. Adding 1
        // to at would leave the tail of a no-break space at the start of the next piece.
        start = next;
    }
    AddPiece(items, text.substr(start), trim, keepEmpty);
    return static_cast<int>(items.size());
}

// Alternates two searches: the first non-blank character starts a word, the next blank ends it.
// Runs of blanks therefore give no empty items, and a text of blanks alone gives none at all.
int SplitWords(std::string_view text, TStrArray& items) {
    items.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = FindChar(text, pos, [](char32_t c) { return !IsBlank(c); });
        if (start == std::string_view::npos) break;
        std::size_t end = FindChar(text, start, IsBlank);
        // The last word has no blank behind it and runs to the end of the text.
        if (end == std::string_view::npos) end = text.size();
        items.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return static_cast<int>(items.size());
}

// Walks the text once, testing for the delimiter only while no quote is open. With ";", the text
// a;"b;c";d gives a, "b;c" and d. A quote that is not closed keeps the rest of the text in one
// piece, and an apostrophe within a word opens a quote as well.
int SplitQuoted(std::string_view text, TStrArray& items, std::string_view delimiter, bool trim, bool keepEmpty,
                bool caseSensitive) {
    items.clear();
    if (delimiter.empty() || text.size() < delimiter.size()) {
        AddPiece(items, text, trim, keepEmpty);
        return static_cast<int>(items.size());
    }
    std::size_t start = 0, pos = 0;
    char32_t closing = 0;  // the closing character awaited inside a quoted stretch; 0 outside
    while (pos < text.size()) {
        std::size_t end = 0;
        // The delimiter is tested before the character is looked at as a quote, so a delimiter
        // that begins with a quote character still splits.
        if (closing == 0 && DelimiterAt(text, pos, delimiter, caseSensitive, end)) {
            AddPiece(items, text.substr(start, pos - start), trim, keepEmpty);
            start = pos = end;
            continue;
        }
        const char32_t c = Utf8Next(text, pos);
        if (closing != 0) {
            if (c == closing) closing = 0;
        } else {
            // The result can be ignored: for a character that opens no quote, ClosingQuote leaves
            // closing at 0, which means "outside".
            ClosingQuote(c, closing);
        }
    }
    AddPiece(items, text.substr(start), trim, keepEmpty);
    return static_cast<int>(items.size());
}

// Values keep the order of their first appearance: "3, x, 3, 5" split at "," without duplicates
// gives 3 and 5. The duplicate test scans the values found so far, so its cost grows with the
// square of their number.
int SplitToInts(std::string_view text, TIntArray& values, std::string_view delimiter, bool keepDuplicates) {
    values.clear();
    TStrArray pieces;
    StrSplit(text, true, pieces, delimiter);
    for (const std::string& piece : pieces) {
        std::int32_t v = 0;
        if (!mxtext::ParseWholeInt(piece, v)) continue;
        if (!keepDuplicates && std::find(values.begin(), values.end(), v) != values.end()) continue;
        values.push_back(v);
    }
    return static_cast<int>(values.size());
}

int SplitNullSeparated(std::string_view buffer, bool trim, std::string& first, std::string& second,
                       std::string& third) {
    std::string* outs[] = {&first, &second, &third};
    // All three are cleared up front because the loop below may stop early, and untouched outputs
    // would otherwise keep old content.
    for (std::string* out : outs) out->clear();
    int taken = 0;
    std::size_t pos = 0;
    for (std::string* out : outs) {
        if (pos >= buffer.size()) break;
        std::size_t zero = buffer.find('\0', pos);
        if (zero == std::string_view::npos) zero = buffer.size();
        // Tested before trimming, so a string of blanks does not end the list; with trim it counts
        // as taken although its output is empty.
        if (zero == pos) break;  // an empty string ends the list
        *out = Piece(buffer.substr(pos, zero - pos), trim);
        ++taken;
        // For a last string without a zero this goes one past the size, which the check at the top
        // of the loop catches.
        pos = zero + 1;
    }
    return taken;
}

// --- Tests and look-ups ------------------------------------------------------------------

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool TextInArray(std::string_view text, std::initializer_list<std::string_view> items) {
    return std::any_of(items.begin(), items.end(), [text](std::string_view item) { return SameText(text, item); });
}

bool TextInArray(std::initializer_list<std::string_view> items, std::string_view text) {
    return TextInArray(text, items);
}

bool TextInList(std::string_view text, const TStrArray& list) {
    return std::any_of(list.begin(), list.end(), [text](const std::string& item) { return SameText(text, item); });
}

bool TextInList(std::string_view text, const TStrArray* list) { return list != nullptr && TextInList(text, *list); }

bool IsSingleCharOfSet(std::string_view text, const TCharSet& set) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    const char32_t c = Utf8Next(text, pos);
    // After one decoding step pos equals the size only if the text held a single character,
    // however many bytes it takes.
    return pos == text.size() && set.Contains(c);
}

int PosOfCharSet(std::string_view text, const TCharSet& set) {
    const std::size_t at = FindChar(text, 0, [&set](char32_t c) { return set.Contains(c); });
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// The order of the items decides, not the leftmost match: items "c", "a" in "abc" give 3.
int PosOfAny(std::string_view text, std::initializer_list<std::string_view> items) {
    for (std::string_view item : items) {
        if (item.empty()) continue;
        const std::size_t at = text.find(item);
        if (at != std::string_view::npos) return static_cast<int>(at) + 1;
    }
    return 0;
}

// The answer counts from the offset and not from the start of the text: "c" in "abcabc" with
// offset 3 is found at byte 5 and gives 3. To get a position in the whole text, a caller adds the
// non-negative offset.
int PosFrom(std::string_view needle, std::string_view text, int offset) {
    const std::size_t from = offset < 0 ? 0 : static_cast<std::size_t>(offset);
    if (needle.empty() || from >= text.size()) return 0;
    const std::size_t at = text.find(needle, from);
    return at == std::string_view::npos ? 0 : static_cast<int>(at - from) + 1;
}

char32_t CharAt(std::string_view text, int position, char32_t def) {
    // Must come before the cast, since position - 1 would turn into a huge unsigned number for 0
    // or below.
    if (position < 1) return def;
    std::size_t pos = Utf8Offset(text, static_cast<std::size_t>(position - 1));
    if (pos >= text.size()) return def;
    return Utf8Next(text, pos);
}

char32_t FirstChar(std::string_view text) { return CharAt(text, 1, U'\0'); }

// closing is written only on success. SplitQuoted relies on this, as it passes its own state
// variable.
bool ClosingQuote(char32_t opening, char32_t& closing) {
    for (const QuotePair& q : kQuotePairs) {
        if (q.open == opening) {
            closing = q.close;
            return true;
        }
    }
    return false;
}

bool IsClosingQuote(char32_t c) {
    return std::any_of(std::begin(kQuotePairs), std::end(kQuotePairs),
                       [c](const QuotePair& q) { return q.close == c; });
}

bool IsQuotePair(std::string_view text) {
    std::size_t pos = 0;
    if (text.empty()) return false;
    const char32_t first = Utf8Next(text, pos);
    if (pos >= text.size()) return false;
    const char32_t second = Utf8Next(text, pos);
    char32_t closing = 0;
    return pos == text.size() && ClosingQuote(first, closing) && closing == second;
}

// --- Transformations ---------------------------------------------------------------------

std::string TrimEx(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!IsBlank(Utf8Next(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto last = static_cast<unsigned char>(text[end - 1]);
        if (last <= 0x20) {
            // An 0xA0 byte alone proves nothing, as it also ends other characters: "à" is C3 A0.
            // Together with 0xC2 before it, it is the no-break space, and both bytes go.
            --end;
        } else if (last == 0xA0 && end - begin >= 2 && static_cast<unsigned char>(text[end - 2]) == 0xC2) {
            end -= 2;
        } else {
            break;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

std::string Unquote(std::string_view text) {
    std::size_t pos = 0;
    if (text.empty()) return {};
    const char32_t opening = Utf8Next(text, pos);
    const std::size_t innerStart = pos;
    char32_t closing = 0;
    // A lone quote character is returned as it is, because nothing follows that could close it.
    if (innerStart >= text.size() || !ClosingQuote(opening, closing)) return std::string(text);
    const std::string close = Utf8Encode(closing);
    // The size check keeps the closing quote from overlapping the opening one, and guards the
    // subtraction in the line that cuts out inner. Two quotes with nothing between pass and give
    // an empty text.
    if (text.size() - innerStart < close.size() || text.substr(text.size() - close.size()) != close)
        return std::string(text);
    const std::string_view inner = text.substr(innerStart, text.size() - close.size() - innerStart);
    // A closing character inside means that the outer quotes may not belong together: "a" and "b"
    // would otherwise lose its first and last quote.
    if (FindChar(inner, 0, [closing](char32_t c) { return c == closing; }) != std::string_view::npos)
        return std::string(text);
    return std::string(inner);
}

std::string PadLeft(std::string_view text, int length, char32_t fill) {
    const std::size_t have = Utf8Length(text);
    std::string out;
    // length is tested for being positive before the cast, as a negative one would become a huge
    // count. A text already long enough is not cut; "7" with length 3 and fill "0" gives "007".
    if (length > 0 && have < static_cast<std::size_t>(length)) {
        const std::string f = Utf8Encode(fill);
        for (std::size_t i = have; i < static_cast<std::size_t>(length); ++i) out += f;
    }
    out += text;
    return out;
}

std::string RepeatText(std::string_view text, int count) {
    std::string out;
    if (count < 1 || text.empty()) return out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

void StrReplace(std::string_view text, std::string_view find, std::string_view replace, std::string& result, bool all) {
    int count = 0;
    StrReplaceCount(text, find, replace, result, all, count);
}

void StrReplaceCount(std::string_view text, std::string_view find, std::string_view replace, std::string& result,
                     bool all, int& count) {
    count = 0;
    // Emptied before text is read, so neither text, find nor replace may view the storage of
    // result.
    result.clear();
    if (find.empty()) {
        result = text;
        return;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(find, start);
        if (at == std::string_view::npos) break;
        result.append(text.substr(start, at - start));
        result.append(replace);
        ++count;
        // Skips the matched stretch in the source, so matches do not overlap: replacing all "aa"
        // by "b" in "aaa" gives "ba" with a count of 1.
        start = at + find.size();
        if (!all) break;
    }
    result.append(text.substr(start));
}

std::string TabsToSpaces(std::string_view text) {
    std::string out(text);
    // Works on bytes, which is sound in UTF-8 because a tab byte does not occur inside a
    // multi-byte character.
    std::replace(out.begin(), out.end(), '\t', ' ');
    return out;
}

std::string LineBreaksToNbsp(std::string_view text) {
    std::string out;
    // Only the pair CR LF is replaced; a CR or LF standing alone stays.
    StrReplace(text, "\r\n", "\u00A0", out, true);
    return out;
}

// Copies the text character by character and decides at each run of blanks whether to break there.
// Words are not cut, so a line can exceed the width. Line breaks already in the text are copied
// and counted like other characters, without resetting sinceBreak.
std::string WrapText(std::string_view text, int width) {
    if (width < 1 || text.empty()) return std::string(text);
    const TCharSet sentenceEnds{U'!', U'.', U';', U'?', U'\u2026', U'\u00B6'};
    const auto startsLine = [](char32_t c) {
        // A letter is upper-case when CharUpper leaves it alone and CharLower changes it. The
        // second test excludes digits and signs, which have no case.
        return c == U'/' || c == U'\\' || (CharUpper(c) == c && CharLower(c) != c);
    };
    std::string out;
    out.reserve(text.size() + text.size() / static_cast<std::size_t>(width) * 2);
    std::size_t sinceBreak = 0;  // characters written since the last inserted line break
    std::size_t pos = 0;
    char32_t previous = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = Utf8Next(text, pos);
        if (IsBlank(c) && c != U'\r' && c != U'\n') {
            // The whole run of blanks, then what follows it.
            std::size_t runEnd = FindChar(text, at, [](char32_t x) { return !IsBlank(x) || x == U'\r' || x == U'\n'; });
            if (runEnd == std::string_view::npos) runEnd = text.size();
            const std::string_view run = text.substr(at, runEnd - at);
            std::size_t after = runEnd;
            // 0 stands for the end of the text. It cannot be a character found there, because
            // U+0000 counts as blank and would have been part of the run.
            const char32_t next = runEnd < text.size() ? Utf8Next(text, after) : 0;
            const bool lineGoesOn = next != 0 && next != U'\r' && next != U'\n';
            // The sentence rule comes first and applies at any line length. It keeps the blanks
            // before the break, while the width rule below drops them.
            if (sentenceEnds.Contains(previous) && lineGoesOn && startsLine(next)) {
                out += run;
                out += "\r\n";
                sinceBreak = 0;
            } else if (sinceBreak > static_cast<std::size_t>(width) && lineGoesOn) {
                out += "\r\n";
                sinceBreak = 0;
            } else {
                out += run;
                sinceBreak += Utf8Length(run);
            }
            pos = runEnd;
            previous = c;
            continue;
        }
        out.append(text.substr(at, pos - at));
        ++sinceBreak;
        previous = c;
    }
    return out;
}
