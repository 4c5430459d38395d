/*
 * Runs tables of inputs through small text helpers: splitting at a pipe, recognising blank or
 * wildcard text, choosing the Russian word for days, cutting tokens and naming edit modes. Several
 * helpers return text through reference arguments, so those are filled with a marker first to
 * prove they are overwritten.
 */
#include "ui/controls/TextRoutines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextRoutines, PartsAroundThePipe) {
    const struct {
        const char* text;
        const char* left;
        const char* right;
        bool found;
    } cases[] = {
        {" RUB | рубль ", "RUB", "рубль", true},
        {"USD", "USD", "", true},
        {"|только", "", "только", false},
        {"", "", "", false},
        {"a|b|c", "a", "b|c", true},
    };
    for (const auto& c : cases) {
        std::string left = "x", right = "x", part = "x";
        // The result tells whether the left part has text, not whether a pipe was found: "USD"
        // gives true without one, and "|только" gives false with one.
        EXPECT_EQ(SplitPipe(c.text, left, right), c.found) << c.text;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        BeforePipe(c.text, part);
        EXPECT_EQ(part, c.left);
    }
    // The comparison ignores outer spaces and letter case, Cyrillic included, and what follows the
    // pipe does not count.
    EXPECT_TRUE(SameBeforePipe("руб|один", " РУБ |другой"));
    EXPECT_FALSE(SameBeforePipe("руб|один", "руб1|один"));
}

TEST(TextRoutines, NoValueSigns) {
    for (char32_t c : {U' ', U'\t', U'\0', U'*'}) EXPECT_TRUE(IsNoValueChar(c)) << static_cast<int>(c);
    for (char32_t c : {U'!', U'a', U'0', U'Я'}) EXPECT_FALSE(IsNoValueChar(c)) << static_cast<int>(c);
    for (const char* t : {"", "  ", " * ", "*"}) EXPECT_TRUE(IsAllWildcard(t)) << t;
    // One star among spaces is a wildcard, but two stars are not.
    for (const char* t : {"**", "a*", "a"}) EXPECT_FALSE(IsAllWildcard(t)) << t;
}

TEST(TextRoutines, DaysAgreeWithTheCount) {
    const struct {
        int count;
        // The last digit chooses the word except for the teens: 22 takes the form of 2, while 112
        // ends in 12 and takes the form of 5.
        const char* word;
    } cases[] = {{1, "день"},  {2, "дня"},  {4, "дня"},    {5, "дней"}, {11, "дней"}, {12, "дней"},
                 {21, "день"}, {22, "дня"}, {112, "дней"}, {0, "дней"}, {101, "день"}};
    for (const auto& c : cases) {
        std::string word;
        DayWordEnding(c.count, word);
        EXPECT_EQ(word, c.word) << c.count;
    }
}

TEST(TextRoutines, TokensEndAtTheFirstDelimiterThatOccurs) {
    const struct {
        const char* text;
        const char* delimiters;
        const char* token;
        const char* rest;
    } cases[] = {
        {"a,b;c", ";,", "a,b", "c"},                            // the order of the delimiters decides
        {"a,b;c", ",;", "a", "b;c"}, {"abc", ";,", "abc", ""},  // no delimiter: all of it
        {"", ";", "", ""},           {"x\ty\tz", "\t", "x", "y\tz"},
        {";a", ";", "", "a"},        {"раз№два", "№", "раз", "два"},
        {"abc", "", "abc", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text, token = "x";
        // The text is both input and output: the token and its delimiter are cut off the front.
        // With ";," the semicolon is looked for first, so "a,b;c" yields "a,b" although the comma
        // comes earlier. The sign № takes several bytes in UTF-8 and must be removed whole.
        ExtractToken(text, c.delimiters, token);
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(TextRoutines, EditModeNames) {
    EXPECT_EQ(tuz_EditModeName('b'), "Просмотр");
    EXPECT_EQ(tuz_EditModeName('e'), "Редактирование");
    EXPECT_EQ(tuz_EditModeName('i'), "Добавление");
    // An unknown mode letter gets a fallback name instead of an empty one.
    EXPECT_EQ(tuz_EditModeName('x'), "Неопределен");
}

}  // namespace
