// The small routines shared by the link and the session layer.

#include "net/tuz_shared.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/foundation/FreshLog.h"
#include "foundation/MessageBoxes.h"

namespace {

// Checks the shared text, bit and message-box routines against fixed inputs. The text and bit
// tests call plain functions on local data, and the split and number tests walk tables whose
// failures print the row's text. The box test needs the fixture further down, which swaps in
// recording message boxes for its duration and answers the question by itself.
TEST(TuzSharedTest, SplitKeepsInnerEmptyPiecesAndDropsATrailingOne) {
    struct Case {
        const char* text;
        const char* delimiters;
        int start;
        TStrArray pieces;
    };
    // Start positions count from 1: in "hdr:1;2" the fifth character is the first "1". A lone ","
    // yields one empty piece, since the piece before the delimiter stays and the trailing one
    // goes; a start past the end yields no pieces.
    const std::vector<Case> cases{
        {"a,,b,", ",", 1, {"a", "", "b"}},
        {"a,,b", ",", 1, {"a", "", "b"}},
        {"a b", " ", 1, {"a b"}},  // one blank means ","
        {"a b,c", " ", 1, {"a b", "c"}},
        {"x;y|z", ";|", 1, {"x", "y", "z"}},
        {"hdr:1;2", ";", 5, {"1", "2"}},                 // from the fifth character
        {"ключ;значение", ";", 2, {"люч", "значение"}},  // positions count characters
        {",", ",", 1, {""}},
        {"", ",", 1, {}},
        {"abc", ",", 9, {}},
        // Broken UTF-8 beside a delimiter: a cut sequence never takes the delimiter with it.
        {"a\xD0;\xE2\x82;b\x80", ";", 1, {"a\xD0", "\xE2\x82", "b\x80"}},
        {"\xD0;", ";", 1, {"\xD0"}},
        // Letters beyond ASCII as delimiters, alone and beside ASCII ones.
        {"раз№два;три", "№;", 1, {"раз", "два", "три"}},
        // A broken byte reads as the replacement character.
        {"a\xD0 b", "\xEF\xBF\xBD", 1, {"a", " b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tuz_split(c.text, c.delimiters, c.start), c.pieces) << c.text;
}

TEST(TuzSharedTest, BlankTests) {
    EXPECT_TRUE(tuz_str_empty(""));
    EXPECT_TRUE(tuz_str_empty(" \t\r\n\x01"));
    EXPECT_TRUE(tuz_str_empty("\u00A0 "));
    EXPECT_FALSE(tuz_str_empty(" a "));

    // Byte 0 holds the length and up to 17 characters follow, so an all-zero field has length 0
    // and is blank.
    std::array<std::uint8_t, 18> field{};
    EXPECT_TRUE(tuz_shortstr_empty(field));
    field[0] = 2, field[1] = ' ', field[2] = 'x';
    EXPECT_FALSE(tuz_shortstr_empty(field));
    // The 'x' is still in field[2]; the result is true because bytes past the length are not
    // looked at.
    field[0] = 1;  // only the blank counts
    EXPECT_TRUE(tuz_shortstr_empty(field));
    field[0] = 200, field[17] = 'z';  // a length beyond the field reads 17 characters
    EXPECT_FALSE(tuz_shortstr_empty(field));

    std::string s = "  Привет \t";
    // The string is trimmed in place and the result counts characters: 6 here, though the word
    // takes 12 bytes in UTF-8.
    EXPECT_EQ(tuz_trim_len(s), 6);
    EXPECT_EQ(s, "Привет");
}

TEST(TuzSharedTest, NumberPartReadsCharactersNineToSixteen) {
    struct Case {
        const char* text;
        const char* number;
    };
    // In the first row characters 9 to 16 are "00001234", giving 1234 without the zeros or the
    // tail. Text without a number there gives "0", but wholly blank text gives an empty string.
    for (const Case& c : {Case{"ORDER-1 00001234tail", "1234"}, Case{"ABCDEFGH-0000042", "-42"},
                          Case{"ABCDEFGHxyz", "0"}, Case{"short", "0"}, Case{"  \t ", ""}})
        EXPECT_EQ(tuz_number_part(c.text), c.number) << c.text;
}

TEST(TuzSharedTest, BitTestOverWords) {
    // Bit n is bit n % 32 of word n / 32, lowest first: 33 is bit 1 of word 1 (0x2), and 255 is
    // the top bit of word 7. Indexes below zero or past the span read as false.
    const std::uint32_t words[8] = {0x1, 0x2, 0, 0, 0, 0, 0, 0x80000000u};
    EXPECT_TRUE(tuz_bit_test(0, words));
    EXPECT_FALSE(tuz_bit_test(1, words));
    EXPECT_TRUE(tuz_bit_test(33, words));
    EXPECT_TRUE(tuz_bit_test(255, words));
    EXPECT_FALSE(tuz_bit_test(256, words));
    EXPECT_FALSE(tuz_bit_test(-1, words));
    EXPECT_FALSE(tuz_bit_test(40, std::span<const std::uint32_t>(words, 1)));
}

class TuzBoxes : public FreshLog {
protected:
    void SetUp() override {
        FreshLog::SetUp();
        SetMessageBoxes(&boxes);
        MakeReady();
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture, so it must be withdrawn before
        // the fixture is destroyed.
        SetMessageBoxes(nullptr);
        FreshLog::TearDown();
    }
    TRecordedMessageBoxes boxes{IDYES};
};

TEST_F(TuzBoxes, InformationAndQuestionBoxes) {
    // A blank caption is replaced by the default one, as the check of shown[0] expects.
    tuz_info_box(" ", "Соединение установлено");
    tuz_info_box("Связь", "Готово");
    EXPECT_TRUE(tuz_yes_no_box("Вопрос", "Переподключиться?"));
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "Информация");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(shown[1].caption, "Связь");
    EXPECT_EQ(shown[2].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(recorder.Lines().size(), 3u);
}

}  // namespace
