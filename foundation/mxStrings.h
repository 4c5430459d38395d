#pragma once
// The string routines of the foundation: splitting at characters, substrings or character
// sets, splitting into string and integer arrays, quote-aware splitting, searching, trimming
// that also removes no-break spaces, padding, replacement and word wrapping.
//
// Conventions of this unit and of its neighbours mxNumberText, mxDateText and mxBase64:
// - Texts are UTF-8 and are walked by character (code point); a malformed byte counts as
//   one character of its own.
// - "Blank" means a character up to U+0020 or the no-break space U+00A0.
// - Positions that a routine returns or takes are 1-based BYTE offsets into the UTF-8 text
//   (0 = not found), so that they can be handed to std::string::substr (minus one). The
//   exceptions count CHARACTERS and say so: CharAt's position, PadLeft's length and
//   WrapText's width.
// - "Trim" in the split routines means TrimEx on every piece.
// - Routines clear or reset their outputs first and answer empty or false for empty or
//   malformed input; none raises unless it says so (Base64Decode, TextToFloat, TextToCurr).

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mxTypes.h"

// A set of characters (Unicode code points), the text routines' stand-in for a 256-bit
// character set. ASCII lives in a bitset, every other character in a sorted vector, so
// sets of a few delimiters stay small and membership stays cheap.
//   TCharSet digits;  digits.AddRange(U'0', U'9');
//   TCharSet seps{U';', U',', U'\u00A0'};  TCharSet quotes("\"'«»");
class TCharSet {
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<char32_t> chars);
    // Every character of a UTF-8 text.
    explicit TCharSet(std::string_view utf8Chars);

    TCharSet& Add(char32_t c);
    TCharSet& AddRange(char32_t first, char32_t last);
    bool Contains(char32_t c) const;
    bool Empty() const;

private:
    std::bitset<128> ascii_;
    std::vector<char32_t> others_;  // sorted, without duplicates
};

// --- Splitting into two or three parts -------------------------------------------------
// All clear their outputs first; with trim both parts are trimmed. The result is true when
// the left part is not empty. A text without the delimiter gives the whole text as left part
// and an empty right part; an empty text gives two empty parts and false.

bool SplitAtChar(std::string_view text, std::string& left, std::string& right, bool trim, char32_t ch);
// Also gives the byte position of the delimiter (1-based, 0 when absent).
bool SplitAtCharPos(std::string_view text, std::string& left, std::string& right, bool trim, int& position,
                    char32_t ch);
// Splits at the first of the delimiters that occurs anywhere in the text, trying them in the
// order given (not the leftmost occurrence); one character is removed at the split.
bool SplitAtCharOfSet(std::string_view text, std::string& left, std::string& right, bool trim,
                      std::u32string_view delimiters);
// Two SplitAtChar steps: a, b and c in the order of the text.
bool SplitAtChar3(std::string_view text, std::string& a, std::string& b, bool trim, char32_t ch, std::string& c);
// Splits at the first occurrence of a substring, which is removed whole.
bool SplitAtStr(std::string_view text, std::string& left, std::string& right, bool trim, std::string_view delimiter);
bool SplitAtStr3(std::string_view text, std::string& a, std::string& b, bool trim, std::string_view delimiter,
                 std::string& c);
// SplitAtStr3 with trimming, then both numbers converted (decimal, optional sign); each keeps
// its default when its part is not an integer. True only when both convert; rest is the third part.
bool ParseIntPair(std::string_view text, std::int32_t& first, std::int32_t& second, std::string& rest,
                  std::string_view delimiter, std::int32_t defaultFirst, std::int32_t defaultSecond);

// --- Splitting into arrays -------------------------------------------------------------
// All reset the array first and answer the number of items. An empty text gives no items.

// Pieces between occurrences of a delimiter string; empty pieces are kept (a text ending in
// the delimiter ends with an empty piece). An empty delimiter gives the whole text.
int StrSplit(std::string_view text, bool trim, TStrArray& items, std::string_view delimiter);
// The same; empty pieces (after trimming) are dropped unless keepEmpty.
int StrSplitEx(std::string_view text, bool trim, bool keepEmpty, std::string_view delimiter, TStrArray& items);
// Pieces between characters of a set; the last piece runs to the end.
int SplitByCharSet(std::string_view text, bool trim, bool keepEmpty, const TCharSet& set, TStrArray& items);
// Runs of non-blank characters.
int SplitWords(std::string_view text, TStrArray& items);
// Pieces between occurrences of a delimiter string; a delimiter inside a quoted stretch does
// not split. Quote pairs: "…", '…', ‚…’ and ‘…’, „…” and “…”, ‹…›, «…». Without
// caseSensitive the delimiter matches regardless of case (ASCII and Cyrillic). The quotes stay
// in the pieces. A text shorter than the delimiter, or an empty delimiter, gives the whole
// text as the only piece (trimmed and dropped when empty by the same rules).
int SplitQuoted(std::string_view text, TStrArray& items, std::string_view delimiter, bool trim, bool keepEmpty,
                bool caseSensitive);
// Pieces between occurrences of a delimiter string, trimmed and converted to integers; pieces
// that are not integers are skipped; without keepDuplicates a value already held is skipped.
int SplitToInts(std::string_view text, TIntArray& values, std::string_view delimiter, bool keepDuplicates);
// Up to three zero-terminated strings from the front of the buffer (never read past its end;
// a last string without its zero runs to the end). Stops at the first empty one; answers how
// many were taken.
int SplitNullSeparated(std::string_view buffer, bool trim, std::string& first, std::string& second, std::string& third);

// --- Tests and look-ups ----------------------------------------------------------------

bool HasLineBreak(std::string_view text);
// Whether text equals one of the items regardless of case (SameText); both argument orders.
bool TextInArray(std::string_view text, std::initializer_list<std::string_view> items);
bool TextInArray(std::initializer_list<std::string_view> items, std::string_view text);
// The same against a list; false for no list.
bool TextInList(std::string_view text, const TStrArray& list);
bool TextInList(std::string_view text, const TStrArray* list);
// The text is exactly one character and it is in the set.
bool IsSingleCharOfSet(std::string_view text, const TCharSet& set);
// Byte position of the first character in the set; 0 when none.
int PosOfCharSet(std::string_view text, const TCharSet& set);
// Byte position of the first item, in the items' order, that occurs in the text; 0 when none
// does (empty items never occur).
int PosOfAny(std::string_view text, std::initializer_list<std::string_view> items);
// Position of needle in text searching from the 0-based byte offset (negative counts as 0),
// counted from the offset (1 = found right at the offset); 0 when absent or needle is empty.
int PosFrom(std::string_view needle, std::string_view text, int offset);
// The character at a 1-based CHARACTER position, or def when outside the text.
char32_t CharAt(std::string_view text, int position, char32_t def);
// The first character, or U+0000 for an empty text.
char32_t FirstChar(std::string_view text);
// For an opening quote: true and its closing character.
bool ClosingQuote(char32_t opening, char32_t& closing);
bool IsClosingQuote(char32_t c);
// A two-character text made of an opening quote and its closing character.
bool IsQuotePair(std::string_view text);

// --- Transformations -------------------------------------------------------------------

// Without blanks at both ends.
std::string TrimEx(std::string_view text);
// Removes an opening quote and its closing character when the text begins and ends with them
// and the closing character does not occur in between; otherwise the text unchanged.
std::string Unquote(std::string_view text);
// Fill characters prepended until the text has length CHARACTERS.
std::string PadLeft(std::string_view text, int length, char32_t fill);
// The text count times; empty for count < 1.
std::string RepeatText(std::string_view text, int count);
// Replaces the first occurrence of find, or every one when all is set; the search goes on
// after each inserted replacement, which is never searched again. An empty find replaces nothing.
void StrReplace(std::string_view text, std::string_view find, std::string_view replace, std::string& result, bool all);
void StrReplaceCount(std::string_view text, std::string_view find, std::string_view replace, std::string& result,
                     bool all, int& count);
std::string TabsToSpaces(std::string_view text);
// Every CR LF becomes one no-break space.
std::string LineBreaksToNbsp(std::string_view text);
// Breaks a text into lines (CR LF): after a sentence end (! . ; ? … ¶) and blanks, before an
// upper-case letter, "/" or "\"; and at a run of blanks once more than width characters have
// passed since the last inserted break (the run gives way to the break). A width below 1 or
// an empty text leaves the text unchanged.
std::string WrapText(std::string_view text, int width);
