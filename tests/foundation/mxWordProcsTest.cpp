/*
 * Checks the Russian texts built around numbers: words that agree with a count, durations, and
 * digits in groups of three. The functions write into an output string, which the tests reuse from
 * call to call, so each call has to replace the old text. Grouping depends on the shared decimal
 * separator, which the last test sets itself and restores.
 */
#include "foundation/mxWordProcs.h"

#include "foundation/mxUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Plural(std::int64_t count) {
    std::string out;
    // The endings are joined to the stem in the order zero, one, then after the count few and
    // many. The star marks the zero form, which would otherwise look like the many form.
    PluralWord("запис", "ей*", "ь", count, "и", "ей", out);
    return out;
}

// The last two digits are looked at before the last one: 111 ends in 11 and takes the many form,
// while 101 ends in 01 and takes the singular.
TEST(mxWordProcs, PluralWordAgreesByTheLastTwoDigits) {
    struct Case {
        std::int64_t count;
        const char* word;
    };
    const Case cases[] = {
        {0, "записей*"},                                       // the zero form
        {1, "запись"},   {21, "запись"},   {101, "запись"},    // one
        {11, "записей"}, {12, "записей"},  {111, "записей"},   // 10-19 by the last two digits
        {2, "записи"},   {23, "записи"},   {104, "записи"},    // few
        {5, "записей"},  {25, "записей"},  {1000, "записей"},  // many
        {-1, "запись"},  {-12, "записей"}, {-3, "записи"},     // the sign is not a digit
    };
    for (const Case& c : cases) EXPECT_EQ(Plural(c.count), c.word) << c.count;
}

TEST(mxWordProcs, CountedWords) {
    std::string out;
    RecordsWord(out, 3);
    EXPECT_EQ(out, "3 записи");
    RecordsWord(out, 0);
    EXPECT_EQ(out, "0 записей");
    RecordsWord(out, 21);
    EXPECT_EQ(out, "21 запись");
    // Whole words are passed here instead of a stem with endings, in the same order around the
    // count.
    CountWithWord("Добавлено ", "заявок", "заявка", 2, "заявки", "заявок", out);
    EXPECT_EQ(out, "Добавлено 2 заявки");

    // 31 agrees like 1 and takes the feminine singular, while 11 and 0 take the neuter form.
    const std::pair<std::int64_t, const char*> arrived[] = {{11, "Поступило"}, {31, "Поступила"}, {0, "Поступило"}};
    for (const auto& [count, word] : arrived) {
        ArrivedWord(out, count);
        EXPECT_EQ(out, word) << count;
    }
    DeletedWord(out, 1);
    EXPECT_EQ(out, "Удалена");
    DeletedWord(out, 4);
    EXPECT_EQ(out, "Удалено");
}

TEST(mxWordProcs, DurationText) {
    // A TDateTime counts days, so a second is 1/86400 of one.
    constexpr double kSecond = 1.0 / 86400.0;
    struct Case {
        bool withDays;
        bool withMs;
        TDateTime duration;
        const char* text;
    };
    // Units that come to zero are left out, and the sign is ignored: minus 300 seconds reads as
    // five minutes.
    const Case cases[] = {
        {true, false, 1.5, "1 день 12 часов"},
        {false, false, 1.5, "12 часов"},  // whole days left out
        {true, false, 90 * kSecond, "1 минуту 30 секунд"},
        {true, false, 0.4 * kSecond, ""},  // below a second without milliseconds
        {true, true, 0.4 * kSecond, "400 миллисекунд"},
        {true, true, 2 + 3.0 / 24 + 22 * 60 * kSecond + 1.001 * kSecond,
         "2 дня 3 часа 22 минуты 1 секунду 1 миллисекунду"},
        {true, false, -(5 * 60 * kSecond), "5 минут"},
    };
    for (const Case& c : cases) {
        // The old text must vanish even when the duration yields an empty string.
        std::string out = "old";
        DurationText(c.withDays, c.withMs, out, c.duration);
        EXPECT_EQ(out, c.text) << c.duration;
    }
}

TEST(mxWordProcs, RemoveBlanksAndGroupDigits) {
    std::string out;
    RemoveBlanks("1 234\u00A0567 ,5", out);
    EXPECT_EQ(out, "1234567,5");

    // Fixed first because GroupDigits finds the fraction by this separator. The integer part is
    // grouped and a blank precedes the fraction, whose digits stay together: "1234.5000" becomes
    // "1 234 .5000".
    const char old = SetDecimalSeparator('.');
    struct Case {
        const char* text;
        const char* grouped;
    };
    const Case cases[] = {
        {"1234567", "1 234 567"},
        {"123", "123"},
        {"1 2", "12"},  // three digits or fewer: only the blanks go
        {"", ""},
        {"1234.5000", "1 234 .5000"},
        {"-1234567", "-1 234 567"},
        {"-123456", "-123 456"},  // no separator between the sign and its digits
    };
    for (const Case& c : cases) {
        GroupDigits(c.text, out);
        EXPECT_EQ(out, c.grouped) << c.text;
    }
    // An empty group separator leaves the digits unbroken.
    GroupDigitsSep("1234567", "", out);
    EXPECT_EQ(out, "1234567");
    GroupDigitsSep("1234567", "'", out);
    EXPECT_EQ(out, "1'234'567");

    SetDecimalSeparator(',');
    GroupDigits("1234,5", out);
    EXPECT_EQ(out, "1 234 ,5");
    SetDecimalSeparator(old);

    IntToGroupedText(out, -9876543210LL);
    EXPECT_EQ(out, "-9 876 543 210");
    // The separator is a string, as a no-break space takes two bytes in UTF-8.
    IntToGroupedTextSep("\u00A0", out, 1000);
    EXPECT_EQ(out, "1\u00A0000");
}

}  // namespace
