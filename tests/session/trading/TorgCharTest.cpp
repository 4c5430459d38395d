// One character of a trading text: made from a text whole, never past its end or inside a
// character, and compared and ordered by its bytes.

#include "session/trading/TorgChar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how torg_first_char cuts one UTF-8 character from a text and how the resulting letters
// compare. A malformed start is kept as a single byte: "\xD0" followed by "A" yields the lead byte
// alone, so the ASCII letter is not swallowed. The second test relies on the same function for its
// Cyrillic letters.
TEST(TorgChar, TheFirstCharacterOfATextIsKeptWhole) {
    const struct Case {
        const char* what;
        std::string text;
        std::string kept;
        bool alnum;
    } cases[] = {
        {"ASCII", "Bx", "B", true},
        {"a digit", "7", "7", true},
        {"a sign", "*", "*", false},
        {"two-byte Cyrillic", "ОСН", "О", true},
        {"three bytes", "№1", "№", false},
        {"four bytes", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80", false},
        {"a lead byte the text cuts short", "\xD0", "\xD0", false},
        {"a lead byte before an ASCII one",
         "\xD0"
         "A",
         "\xD0", false},
        {"a stray continuation byte", "\x80\x80", "\x80", false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        const TTorgChar letter = torg_first_char(c.text);
        EXPECT_EQ(letter.str(), c.kept) << c.what;
        EXPECT_EQ(letter.view().size(), c.kept.size()) << c.what;
        EXPECT_EQ(letter.empty(), c.kept.empty()) << c.what;
        EXPECT_EQ(letter.IsAlphaNumeric(), c.alnum) << c.what;
    }
}

// The order follows unsigned bytes: Latin z is 7A and Cyrillic О is D0 9E, so Latin comes first; Т
// (D0 A2) and Ф (D0 A4) differ in the second byte alone. A zero character equals the empty letter,
// and is() matches neither an empty letter nor the first byte of a longer one.
TEST(TorgChar, LettersCompareAndOrderByTheirBytes) {
    const TTorgChar latinO = TTorgChar::Ascii('O'), cyrillicO = torg_first_char("О");
    const TTorgChar te = torg_first_char("Т"), ef = torg_first_char("Ф");
    EXPECT_NE(latinO, cyrillicO) << "look-alikes are different letters";
    EXPECT_NE(te, ef) << "Т and Ф share their first byte";
    EXPECT_EQ(cyrillicO, torg_first_char("ОСН"));
    EXPECT_EQ(TTorgChar::Ascii('B'), torg_first_char("B"));
    EXPECT_EQ(TTorgChar::Ascii('\0'), TTorgChar());
    EXPECT_TRUE(TTorgChar().empty());
    EXPECT_LT(TTorgChar(), TTorgChar::Ascii('A'));
    EXPECT_LT(TTorgChar::Ascii('A'), TTorgChar::Ascii('B'));
    EXPECT_LT(TTorgChar::Ascii('z'), cyrillicO) << "Latin before Cyrillic";
    EXPECT_LT(te, ef);
    EXPECT_TRUE(TTorgChar::Ascii('*').is('*'));
    EXPECT_FALSE(cyrillicO.is('\xD0'));
    EXPECT_FALSE(TTorgChar().is('\0'));
}

}  // namespace
