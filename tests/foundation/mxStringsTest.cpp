/*
 * Checks the string helpers on UTF-8 text: splitting at characters, strings, sets and quotes,
 * searching, and transformations such as trimming, padding and wrapping. Positions count from 1
 * with 0 for "not found"; the searches and splits give them in bytes, while CharAt and PadLeft
 * count whole characters. A no-break space is treated as a blank when trimming and splitting
 * words. Many tests fill the outputs with "stale" text or reuse variables from an earlier call,
 * which proves that old contents are replaced. The last test feeds broken UTF-8 to the functions
 * that decode characters.
 */
#include "foundation/mxStrings.h"

#include <gtest/gtest.h>

namespace {

// This is one character but two bytes in UTF-8, so it moves byte positions by 2.
const std::string kNbsp = "\u00A0";

TEST(CharSet, HoldsAsciiAndOtherCharacters) {
    TCharSet set{U';', U'\u00A0', U'ж'};
    set.AddRange(U'0', U'9');
    EXPECT_TRUE(set.Contains(U';'));
    EXPECT_TRUE(set.Contains(U'5'));
    EXPECT_TRUE(set.Contains(U'\u00A0'));
    EXPECT_TRUE(set.Contains(U'ж'));
    EXPECT_FALSE(set.Contains(U'Ж'));
    EXPECT_FALSE(set.Contains(U'a'));
    EXPECT_FALSE(set.Empty());
    EXPECT_TRUE(TCharSet().Empty());
    // The text is decoded into characters before they enter the set. In UTF-8 « is the bytes C2
    // AB, so a set filled byte by byte would wrongly hold U+00C2.
    const TCharSet fromText("«;»");
    EXPECT_TRUE(fromText.Contains(U'«'));
    EXPECT_TRUE(fromText.Contains(U'»'));
    EXPECT_FALSE(fromText.Contains(U'\u00C2'));  // a byte of a character is no character
}

TEST(SplitAtChar, Cases) {
    struct Case {
        std::string text;
        char32_t ch;
        bool trim;
        std::string left, right;
        bool result;
        int position;
    };
    // In these cases the result tells whether the left part has text, not whether the delimiter
    // was found: "abc" gives true with position 0, "=x" gives false with position 1. The position
    // refers to the untrimmed text. In the fifth case " a " takes 3 bytes and the no-break space
    // 2, so "=" is at 6.
    const Case cases[] = {
        {"a=b=c", U'=', false, "a", "b=c", true, 2},
        {"=x", U'=', false, "", "x", false, 1},
        {"abc", U'=', false, "abc", "", true, 0},
        {"", U'=', false, "", "", false, 0},
        {" a " + kNbsp + "= b ", U'=', true, "a", "b", true, 6},
        {" a = b ", U'=', false, " a ", " b ", true, 4},
        {"ключ«значение", U'«', false, "ключ", "значение", true, 9},  // byte position
    };
    for (const Case& c : cases) {
        std::string left = "stale", right = "stale";
        int position = -1;
        EXPECT_EQ(SplitAtCharPos(c.text, left, right, c.trim, position, c.ch), c.result) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
        // The variant without a position must agree with the one above in every case.
        std::string l2, r2;
        EXPECT_EQ(SplitAtChar(c.text, l2, r2, c.trim, c.ch), c.result);
        EXPECT_EQ(l2, c.left);
        EXPECT_EQ(r2, c.right);
    }
}

TEST(SplitAtChar, OfSetTriesDelimitersInTheirOrderNotByPosition) {
    std::string left, right;
    // The comma comes first in the set, so the split is at the comma although the semicolon stands
    // earlier in the text. Reversing the set moves the split.
    EXPECT_TRUE(SplitAtCharOfSet("a;b,c", left, right, false, U",;"));
    EXPECT_EQ(left, "a;b");
    EXPECT_EQ(right, "c");
    EXPECT_TRUE(SplitAtCharOfSet("a;b,c", left, right, false, U";,"));
    EXPECT_EQ(left, "a");
    EXPECT_EQ(right, "b,c");
    // Without any delimiter the whole text goes to the left part, still trimmed.
    EXPECT_TRUE(SplitAtCharOfSet(" abc ", left, right, true, U",;"));
    EXPECT_EQ(left, "abc");
    EXPECT_EQ(right, "");
    EXPECT_TRUE(SplitAtCharOfSet("x«y", left, right, false, U"«"));
    EXPECT_EQ(left, "x");
    EXPECT_EQ(right, "y");
}

TEST(SplitAtChar, ThreePartsAndStrings) {
    std::string a, b, c;
    // Only the first two delimiters split; the third part keeps the others, here "3 : 4".
    EXPECT_TRUE(SplitAtChar3("1 : 2 : 3 : 4", a, b, true, U':', c));
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");
    EXPECT_EQ(c, "3 : 4");
    // Parts that the text does not supply are emptied, otherwise "2" and "3 : 4" would remain from
    // the call before.
    EXPECT_TRUE(SplitAtChar3("only", a, b, false, U':', c));
    EXPECT_EQ(a, "only");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "");

    EXPECT_TRUE(SplitAtStr("key=>value=>x", a, b, false, "=>"));
    EXPECT_EQ(a, "key");
    EXPECT_EQ(b, "value=>x");
    // An empty delimiter splits nowhere and the text stays whole.
    EXPECT_TRUE(SplitAtStr("text", a, b, false, ""));
    EXPECT_EQ(a, "text");
    EXPECT_EQ(b, "");
    EXPECT_FALSE(SplitAtStr("", a, b, false, "=>"));
    EXPECT_TRUE(SplitAtStr3("a::b::c::d", a, b, false, "::", c));
    EXPECT_EQ(a, "a");
    EXPECT_EQ(b, "b");
    EXPECT_EQ(c, "c::d");
}

TEST(ParseIntPair, Cases) {
    struct Case {
        std::string text;
        bool result;
        int first, second;
        std::string rest;
    };
    // A number that cannot be read is replaced by its own default, -1 or -2, and the result is
    // true only if both were read. A bad first number does not stop the second: "ten x 20" still
    // gives 20. Unlike ParseInts, a number too large for an int is refused, not limited. The rest
    // keeps later delimiters, as in "tail x more".
    const Case cases[] = {
        {"10 x 20", true, 10, 20, ""},   {" 10 x -20 x tail x more", true, 10, -20, "tail x more"},
        {"ten x 20", false, -1, 20, ""}, {"10 x ", false, 10, -2, ""},
        {"", false, -1, -2, ""},         {"99999999999 x 1", false, -1, 1, ""},
    };
    for (const Case& c : cases) {
        int first = 0, second = 0;
        std::string rest = "stale";
        EXPECT_EQ(ParseIntPair(c.text, first, second, rest, "x", -1, -2), c.result) << c.text;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(StrSplit, KeepsOrDropsEmptyPieces) {
    struct Case {
        std::string text, delimiter;
        bool trim, keepEmpty;
        TStrArray items;
    };
    // Trimming comes before the test for emptiness, so a piece of blanks is dropped when both trim
    // and dropping are on, but kept as it is without trim. Empty text gives no pieces even when
    // empty ones are kept, whereas ";" alone gives two.
    const Case cases[] = {
        {"a;;b", ";", false, true, {"a", "", "b"}},
        {"a;;b", ";", false, false, {"a", "b"}},
        {"a;b;", ";", false, true, {"a", "b", ""}},
        {"a;b", ";", false, true, {"a", "b"}},
        {" a ; " + kNbsp + " ;b ", ";", true, true, {"a", "", "b"}},
        {" a ; " + kNbsp + " ;b ", ";", true, false, {"a", "b"}},
        {" a ; " + kNbsp + " ;b ", ";", false, false, {" a ", " " + kNbsp + " ", "b "}},
        {"a<>b<>c", "<>", false, true, {"a", "b", "c"}},
        {"abc", "", false, true, {"abc"}},
        {"", ";", false, true, {}},
        {";", ";", false, true, {"", ""}},
    };
    for (const Case& c : cases) {
        TStrArray items{"stale"};
        EXPECT_EQ(StrSplitEx(c.text, c.trim, c.keepEmpty, c.delimiter, items), static_cast<int>(c.items.size()))
            << c.text;
        EXPECT_EQ(items, c.items) << c.text;
        // StrSplit has no switch for empty pieces and keeps them, so it can be compared only with
        // the cases that do the same.
        if (c.keepEmpty) {
            TStrArray plain;
            StrSplit(c.text, c.trim, plain, c.delimiter);
            EXPECT_EQ(plain, c.items) << c.text;
        }
    }
}

TEST(SplitByCharSet, PiecesBetweenCharactersOfTheSet) {
    // The middle dot takes two bytes, so a split at it must skip both for the next piece to begin
    // at "d".
    const TCharSet set{U',', U';', U'·'};
    TStrArray items;
    EXPECT_EQ(SplitByCharSet("a,b;c·d", false, true, set, items), 4);
    EXPECT_EQ(items, (TStrArray{"a", "b", "c", "d"}));
    // The final comma is followed by one more empty piece, hence 4 and not 3.
    EXPECT_EQ(SplitByCharSet("a,,b,", false, true, set, items), 4);
    EXPECT_EQ(items, (TStrArray{"a", "", "b", ""}));
    EXPECT_EQ(SplitByCharSet(" a , ,b,", true, false, set, items), 2);
    EXPECT_EQ(items, (TStrArray{"a", "b"}));
    EXPECT_EQ(SplitByCharSet("", false, true, set, items), 0);
}

TEST(SplitWords, RunsOfNonBlankCharacters) {
    TStrArray items{"stale"};
    // Blanks of different kinds in a row form one gap, and blanks at the ends give no empty word.
    // The pair of no-break spaces must therefore not produce a piece between them.
    EXPECT_EQ(SplitWords("  one\ttwo" + kNbsp + kNbsp + "три\r\n", items), 3);
    EXPECT_EQ(items, (TStrArray{"one", "two", "три"}));
    EXPECT_EQ(SplitWords(" \t" + kNbsp, items), 0);
    EXPECT_TRUE(items.empty());
}

TEST(SplitQuoted, DelimitersInsideQuotesDoNotSplit) {
    struct Case {
        std::string text, delimiter;
        bool trim, keepEmpty, caseSensitive;
        TStrArray items;
    };
    // Quotes stay in the piece, and a quoted stretch ends only at the closing mark that belongs to
    // its opening one. Case sensitivity concerns the delimiter and covers Cyrillic too: " и " also
    // splits at " И ". A delimiter that is empty or longer than the text leaves the text as one
    // piece.
    const Case cases[] = {
        {"a,\"b,c\",d", ",", false, false, true, {"a", "\"b,c\"", "d"}},
        {"a,'b,c',d", ",", false, false, true, {"a", "'b,c'", "d"}},
        {"a,«b,c»,d", ",", false, false, true, {"a", "«b,c»", "d"}},
        {"a,„b,c”,d", ",", false, false, true, {"a", "„b,c”", "d"}},
        {"a,“b,c”,d", ",", false, false, true, {"a", "“b,c”", "d"}},
        {"a,‚b,c’,d", ",", false, false, true, {"a", "‚b,c’", "d"}},
        {"a,‹b,c›,d", ",", false, false, true, {"a", "‹b,c›", "d"}},
        {"a,»b,c,d", ",", false, false, true, {"a", "»b", "c", "d"}},  // a closing quote opens nothing
        {"a,\"b,c,d", ",", false, false, true, {"a", "\"b,c,d"}},      // unclosed: the rest is one piece
        {"x AND y and z", " AND ", false, false, true, {"x", "y and z"}},
        {"x AND y and z", " and ", false, false, false, {"x", "y", "z"}},
        {"а И б и в", " и ", false, false, false, {"а", "б", "в"}},
        {"a,,b, ", ",", true, false, true, {"a", "b"}},
        {"a,,b, ", ",", true, true, true, {"a", "", "b", ""}},
        {"ab", "abc", false, false, true, {"ab"}},
        {"a,b", "", false, false, true, {"a,b"}},
        {"", ",", false, false, true, {}},
    };
    for (const Case& c : cases) {
        TStrArray items{"stale"};
        EXPECT_EQ(SplitQuoted(c.text, items, c.delimiter, c.trim, c.keepEmpty, c.caseSensitive),
                  static_cast<int>(c.items.size()))
            << c.text;
        EXPECT_EQ(items, c.items) << c.text;
    }
}

TEST(SplitToInts, SkipsNonNumbersAndDuplicates) {
    TIntArray values{42};
    // Pieces that are no numbers, including the empty one after the last comma, are skipped
    // without a default. With the last argument false a repeated 3 is dropped and the first one
    // keeps its place; with true both stay.
    EXPECT_EQ(SplitToInts(" 3, x ,1,3, -2 ,", values, ",", false), 3);
    EXPECT_EQ(values, (TIntArray{3, 1, -2}));
    EXPECT_EQ(SplitToInts("3,1,3", values, ",", true), 3);
    EXPECT_EQ(values, (TIntArray{3, 1, 3}));
    // The prefix "ST" is skipped like any other non-number, and "05" is read as decimal 5.
    EXPECT_EQ(SplitToInts("ST:12:30:05", values, ":", false), 3);
    EXPECT_EQ(values, (TIntArray{12, 30, 5}));
    EXPECT_EQ(SplitToInts("", values, ",", true), 0);
}

TEST(SplitNullSeparated, TakesUpToThreeStringsAndNeverReadsPastTheBuffer) {
    std::string a, b, c;
    // The explicit length is needed because construction from the literal alone would stop at its
    // first zero byte. The 21 bytes hold four terminated strings, of which the fourth is ignored.
    const std::string buffer("one\0 two \0three\0four\0", 21);
    EXPECT_EQ(SplitNullSeparated(buffer, true, a, b, c), 3);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(c, "three");
    // An empty string ends the list, so "y" is not reached and the two remaining outputs are
    // cleared.
    EXPECT_EQ(SplitNullSeparated(std::string_view("x\0\0y\0", 5), false, a, b, c), 1);
    EXPECT_EQ(a, "x");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "");
    // The last string lacks its terminator inside the given length: it stops at the length.
    const char raw[] = {'a', '\0', 'b', 'c', 'X', 'X'};
    // Length 4 covers 'a', the zero, 'b' and 'c'. If an X showed up in the second string, the
    // function would have read beyond the view.
    EXPECT_EQ(SplitNullSeparated(std::string_view(raw, 4), false, a, b, c), 2);
    EXPECT_EQ(a, "a");
    EXPECT_EQ(b, "bc");
    // A default view has a null data pointer, so the length must be checked before any byte is
    // read.
    EXPECT_EQ(SplitNullSeparated(std::string_view(), false, a, b, c), 0);
}

TEST(Lookups, LineBreaksAndLists) {
    EXPECT_TRUE(HasLineBreak("\nabc"));
    EXPECT_TRUE(HasLineBreak("abc\r"));
    EXPECT_FALSE(HasLineBreak("abc"));

    // The text and the list may come in either order. Case is ignored, Cyrillic included, but the
    // whole item must match, so "hell" does not find "hello".
    EXPECT_TRUE(TextInArray("ПРИВЕТ", {"hello", "привет"}));
    EXPECT_TRUE(TextInArray({"hello", "привет"}, "Hello"));
    EXPECT_FALSE(TextInArray("hell", {"hello", "привет"}));
    const TStrArray list{"Alpha", "Бета"};
    EXPECT_TRUE(TextInList("бета", list));
    EXPECT_TRUE(TextInList("ALPHA", &list));
    // A null list counts as an empty one.
    EXPECT_FALSE(TextInList("alpha", nullptr));
    EXPECT_FALSE(TextInList("gamma", list));
}

TEST(Lookups, SetsAndPositions) {
    const TCharSet signs{U'+', U'-', U'№'};
    // The number sign takes three bytes in UTF-8 and must still count as a single character.
    EXPECT_TRUE(IsSingleCharOfSet("№", signs));
    EXPECT_TRUE(IsSingleCharOfSet("+", signs));
    EXPECT_FALSE(IsSingleCharOfSet("++", signs));
    EXPECT_FALSE(IsSingleCharOfSet("", signs));
    EXPECT_FALSE(IsSingleCharOfSet("x", signs));
    EXPECT_EQ(PosOfCharSet("ab-c+", signs), 3);
    EXPECT_EQ(PosOfCharSet("ж№", signs), 3);  // bytes: ж takes two
    EXPECT_EQ(PosOfCharSet("abc", signs), 0);

    // The order of the list decides, not the place in the text: "three" at 9 is returned although
    // "two" stands at 5.
    EXPECT_EQ(PosOfAny("one two three", {"three", "two"}), 9);
    // An empty item is passed over and does not match at the start.
    EXPECT_EQ(PosOfAny("one two three", {"", "four", "one"}), 1);
    EXPECT_EQ(PosOfAny("one", {"x"}), 0);

    // The start is the number of bytes to skip, and the result counts from there, not from the
    // beginning of the text. Skipping 3 bytes of "abcabc" leaves "abc", so "c" is at 3 and "a" at
    // 1. A caller has to add the start to get a position in the whole text.
    EXPECT_EQ(PosFrom("c", "abcabc", 0), 3);
    EXPECT_EQ(PosFrom("c", "abcabc", 3), 3);
    EXPECT_EQ(PosFrom("a", "abcabc", 3), 1);
    EXPECT_EQ(PosFrom("a", "abcabc", -5), 1);
    EXPECT_EQ(PosFrom("a", "abcabc", 4), 0);
    EXPECT_EQ(PosFrom("a", "abc", 99), 0);
    EXPECT_EQ(PosFrom("", "abc", 0), 0);
}

TEST(Lookups, CharactersByPosition) {
    // The index counts characters, so 'b' is the third although it is the fourth byte. Any index
    // outside the text, 0 and negative ones included, gives the fallback.
    EXPECT_EQ(CharAt("aжb", 1, U'?'), U'a');
    EXPECT_EQ(CharAt("aжb", 2, U'?'), U'ж');
    EXPECT_EQ(CharAt("aжb", 3, U'?'), U'b');
    EXPECT_EQ(CharAt("aжb", 4, U'?'), U'?');
    EXPECT_EQ(CharAt("aжb", 0, U'?'), U'?');
    EXPECT_EQ(CharAt("aжb", -1, U'?'), U'?');
    EXPECT_EQ(FirstChar("жук"), U'ж');
    EXPECT_EQ(FirstChar(""), U'\0');
}

TEST(Lookups, QuotePairs) {
    // Straight quotes open and close with the same character, the others need their own partner.
    // Two opening marks share the closing ’.
    const struct {
        char32_t open, close;
    } pairs[] = {{U'"', U'"'}, {U'\'', U'\''}, {U'‚', U'’'}, {U'‘', U'’'},
                 {U'„', U'”'}, {U'“', U'”'},   {U'‹', U'›'}, {U'«', U'»'}};
    for (const auto& p : pairs) {
        char32_t closing = 0;
        EXPECT_TRUE(ClosingQuote(p.open, closing));
        EXPECT_EQ(closing, p.close);
        EXPECT_TRUE(IsClosingQuote(p.close));
    }
    char32_t closing = U'x';
    EXPECT_FALSE(ClosingQuote(U'»', closing));
    EXPECT_FALSE(ClosingQuote(U'(', closing));
    EXPECT_FALSE(IsClosingQuote(U'«'));
    // A pair is exactly two characters, an opening mark followed directly by its closing one, so
    // text in between or the reverse order fails.
    EXPECT_TRUE(IsQuotePair("«»"));
    EXPECT_TRUE(IsQuotePair("\"\""));
    EXPECT_TRUE(IsQuotePair("‘’"));
    EXPECT_FALSE(IsQuotePair("»«"));
    EXPECT_FALSE(IsQuotePair("«x»"));
    EXPECT_FALSE(IsQuotePair("«"));
    EXPECT_FALSE(IsQuotePair(""));
}

TEST(Transformations, TrimAndUnquote) {
    // Both kinds of blank are removed in any mixture, so trimming one kind after the other in a
    // single pass would leave some behind. The blank inside stays.
    EXPECT_EQ(TrimEx(kNbsp + " \t a b " + kNbsp + "\r\n" + kNbsp), "a b");
    EXPECT_EQ(TrimEx(kNbsp + kNbsp), "");
    EXPECT_EQ(TrimEx("abc"), "abc");
    EXPECT_EQ(TrimEx(""), "");
    EXPECT_EQ(TrimEx("ж" + kNbsp), "ж");

    // The outer marks go only if they belong together and the closing mark does not occur in
    // between. A single quote character is too short to be both ends and stays as it is.
    const struct {
        std::string text, result;
    } cases[] = {
        {"\"abc\"", "abc"}, {"'abc'", "abc"},   {"«abc»", "abc"},
        {"„abc”", "abc"},   {"\"\"", ""},       {"\"a\"b\"", "\"a\"b\""},  // the closing quote inside: unchanged
        {"\"abc", "\"abc"}, {"abc\"", "abc\""}, {"«abc\"", "«abc\""},
        {"\"", "\""},       {"", ""},           {"(abc)", "(abc)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Unquote(c.text), c.result) << c.text;
}

TEST(Transformations, PadRepeatReplace) {
    EXPECT_EQ(PadLeft("7", 3, U'0'), "007");
    // Width counts characters: ж has two bytes but still needs two fill characters to reach 3.
    // Text already wide enough is not cut.
    EXPECT_EQ(PadLeft("ж", 3, U'·'), "··ж");
    EXPECT_EQ(PadLeft("1234", 3, U'0'), "1234");
    EXPECT_EQ(PadLeft("12", -1, U'0'), "12");
    EXPECT_EQ(RepeatText("-", 4), "----");
    EXPECT_EQ(RepeatText("ab", 3), "ababab");
    EXPECT_EQ(RepeatText("ab", 0), "");
    EXPECT_EQ(RepeatText("", 5), "");

    std::string result;
    int count = -1;
    // The flag chooses between replacing every occurrence and only the first, and the count tells
    // how many were replaced.
    StrReplaceCount("aaa", "a", "aa", result, true, count);
    EXPECT_EQ(result, "aaaaaa");  // the inserted text is never searched again
    EXPECT_EQ(count, 3);
    StrReplaceCount("a-b-c", "-", "+", result, false, count);
    EXPECT_EQ(result, "a+b-c");
    EXPECT_EQ(count, 1);
    // Empty search text matches nothing, but the result must still receive the source text.
    StrReplace("abc", "", "x", result, true);
    EXPECT_EQ(result, "abc");
    StrReplace("x<br>y<br>", "<br>", "\n", result, true);
    EXPECT_EQ(result, "x\ny\n");

    // A tab becomes one blank and is not expanded to a tab stop.
    EXPECT_EQ(TabsToSpaces("a\tb\t"), "a b ");
    // Only the pair CR LF is replaced, by a single no-break space; a lone LF stays.
    EXPECT_EQ(LineBreaksToNbsp("a\r\nb\nc\r\n"), "a" + kNbsp + "b\nc" + kNbsp);
}

TEST(Transformations, WrapText) {
    // Two rules add breaks. After the end of a sentence the blank is kept and a break follows,
    // even far below the width. Otherwise a break replaces the blanks at the first gap where the
    // line has reached the width: with 5, "aaa" is too short, so the break comes after "aaa bbb"
    // and lines may exceed the width. Blanks at the end or before an existing break add none, and
    // width 0 turns wrapping off.
    const struct {
        std::string text;
        int width;
        std::string result;
    } cases[] = {
        {"Done. Next one", 100, "Done. \r\nNext one"},
        {"Done! /path", 100, "Done! \r\n/path"},
        {"Готово. Дальше", 100, "Готово. \r\nДальше"},
        {"Done… next", 100, "Done… next"},  // lower case goes on
        {"1.5 mm", 100, "1.5 mm"},
        {"aaa bbb ccc ddd", 5, "aaa bbb\r\nccc ddd"},
        {"aaaaaa   bbb", 5, "aaaaaa\r\nbbb"},
        {"aaaaaa   ", 5, "aaaaaa   "},
        {"aaaaaa \r\nb", 5, "aaaaaa \r\nb"},
        {"abc def", 0, "abc def"},
        {"", 5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.result) << c.text;
}

TEST(Transformations, MalformedUtf8NeverOverreads) {
    // C3, E2 82 and F0 9F 98 announce more bytes than follow, and FF and FE do not occur in UTF-8
    // at all. A decoder that trusts the announced length would step past the end.
    const std::string bad[] = {"\xC3", "a\xE2\x82", "\xF0\x9F\x98", "\xFF;\xFE", "\xC2", "x\xC2"};
    for (const std::string& s : bad) {
        TStrArray items;
        // Several results are ignored on purpose: these calls only have to finish without reading
        // outside the text, which a memory checker can confirm.
        SplitQuoted(s, items, ";", true, true, false);
        SplitWords(s, items);
        SplitByCharSet(s, true, true, TCharSet{U';'}, items);
        EXPECT_LE(TrimEx(s).size(), s.size());
        EXPECT_EQ(Unquote(s), s);
        WrapText(s, 1);
        CharAt(s, 2, 0);
    }
}

}  // namespace
