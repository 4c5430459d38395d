/*
 * Exercises the conversions between UTF-8 and the single-byte Cyrillic code pages 1251 and 866,
 * along with the UTF-8 helpers for case, comparison and counting. The tests share no state, and
 * each feeds literals in and compares the bytes that come out. Broken input is part of the
 * contract: it is stepped over or passed through.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, EveryByteOfBothCodePagesRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // 0x98 has no character in code page 1251, yet it must decode to something that encodes back
    // to 0x98; a question mark there would fail the comparison.
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    EXPECT_EQ(Utf8ToCp866(Cp866ToUtf8(all)), all);
}

TEST(TextCodec, KnownCharacters) {
    struct Case {
        unsigned char cp1251;
        const char* utf8;
    };
    const Case cases[] = {
        {0xC0, "А"}, {0xFF, "я"}, {0xA8, "Ё"}, {0xB8, "ё"}, {0xA0, "\u00A0"}, {0xAB, "«"},
        {0xBB, "»"}, {0x96, "–"}, {0x97, "—"}, {0xB9, "№"}, {0x88, "€"},
    };
    for (const Case& c : cases) {
        const std::string byte(1, static_cast<char>(c.cp1251));
        EXPECT_EQ(Cp1251ToUtf8(byte), c.utf8) << int(c.cp1251);
        EXPECT_EQ(Utf8ToCp1251(c.utf8), byte) << int(c.cp1251);
    }
    // Code page 866 splits the lower-case letters: 0xAF is the last of the first run and 0xE0
    // starts the second.
    EXPECT_EQ(Cp866ToUtf8("\x80\xAF\xE0\xF0\xF1"), "АпрЁё");
}

TEST(TextCodec, MissingCharactersBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\u4E2Db"), "a?b");
    EXPECT_FALSE(FitsCp1251("\u4E2D"));
    EXPECT_TRUE(FitsCp1251("Привет, мир №1 «ok»"));
    EXPECT_EQ(Utf8ToCp866("«"), "?");
}

TEST(TextCodec, MalformedUtf8NeverOverreads) {
    const std::string bad[] = {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xFF\xFE", "\xC0\x80", "\xED\xA0\x80"};
    for (const std::string& s : bad) {
        std::size_t pos = 0, steps = 0;
        // Ends only if Utf8Next moves on by at least one byte, even for a cut-off sequence.
        while (pos < s.size()) {
            Utf8Next(s, pos);
            ++steps;
        }
        EXPECT_EQ(pos, s.size());
        EXPECT_LE(steps, s.size());
    }
}

TEST(TextCodec, CaseMappingCoversCyrillic) {
    EXPECT_EQ(AnsiUpperCase("абвгдеёжзийклмнопрстуфхцчшщъыьэюя abc ґєії"),
              "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABC ҐЄІЇ");
    EXPECT_EQ(AnsiLowerCase("ЁЛКА Tree"), "ёлка tree");
    // Bytes that are no UTF-8 stay as they are between the letters mapped.
    EXPECT_EQ(AnsiUpperCase("a\xff\xd0"
                            "b\x80ж"),
              "A\xff\xd0"
              "B\x80Ж");
    EXPECT_TRUE(SameText("Заявка", "ЗАЯВКА"));
    EXPECT_LT(AnsiCompareText("абв", "АБГ"), 0);
    EXPECT_GT(AnsiCompareText("абвг", "АБВ"), 0);
}

TEST(TextCodec, CharacterCounting) {
    EXPECT_EQ(Utf8Length("Цена"), 4u);
    EXPECT_EQ(Utf8Left("Цена 10", 3), "Цен");
    EXPECT_EQ(Utf8Left("ab", 10), "ab");
    // The offset is in bytes: two Cyrillic letters of two bytes each give 4.
    EXPECT_EQ(Utf8Offset("Цена", 2), 4u);
}

}  // namespace
