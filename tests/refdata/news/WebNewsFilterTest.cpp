// The news selection and the texts it keeps: the period and range bounds, the source and the
// annotation text, the history of texts and the numbered files of saved news.
#include "refdata/news/WebNewsFilter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

namespace {

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}

TEST(WebNewsBounds, SelectByPeriodRangeSourceAndText) {
    // The time of day is cut off, so today + 0.5 is noon today and today - 0.5 is noon yesterday.
    // Yesterday's noon must be refused even in a morning run, when it is less than 24 hours old:
    // the period goes by calendar day.
    const TDateTime today = DateOf(ClockDateTime());
    TWebNewsFilter lastDay;
    TWebNewsFilter noon;
    // DateType 1 makes the filter use DateRange. Its end belongs to the range: 12:00:00 is
    // accepted and 12:00:01 is not.
    noon.DateType = 1;
    noon.DateRange = {At(2026, 12, 14, 0, 0, 0), At(2026, 12, 14, 12, 0, 0)};
    // Copied from noon so that the source is the one difference; a refused "AKM" row then can't be
    // blamed on the date.
    TWebNewsFilter inter = noon;
    inter.Istoch = "INTER";
    TWebNewsFilter text;
    text.DatePeriod = 8;
    text.UseLikeName = true;
    text.LikeName = "ЯЧМЕНЬ";
    TWebNewsFilter textOff = text;
    // LikeName stays filled in. The row about wheat passes here and fails with text, which shows
    // that the flag, not the presence of a text, switches the search on.
    textOff.UseLikeName = false;
    const struct {
        const char* place;
        TWebNewsFilter filter;
        TDateTime vdat;
        const char* istoch;
        const char* name;
        bool shown;
    } cases[] = {
        {"today, in the last day", lastDay, today + 0.5, "INTER", "", true},
        {"yesterday, in the last day", lastDay, today - 0.5, "INTER", "", false},
        {"at the range's end", noon, At(2026, 12, 14, 12, 0, 0), "AKM", "", true},
        {"a second past the range's end", noon, At(2026, 12, 14, 12, 0, 1), "AKM", "", false},
        {"the source in lower case", inter, At(2026, 12, 14, 9, 15, 0), "inter", "", true},
        {"another source", inter, At(2026, 12, 14, 9, 15, 0), "AKM", "", false},
        {"the text in another case", text, At(2026, 12, 14, 9, 0, 0), "AKM", "Цены на ячмень стабильны", true},
        {"without the text", text, At(2026, 12, 14, 9, 0, 0), "AKM", "Цены на пшеницу", false},
        {"the text switched off", textOff, At(2026, 12, 14, 9, 0, 0), "AKM", "Цены на пшеницу", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildWebNewsBounds(c.filter).Accepts(c.vdat, c.istoch, c.name), c.shown) << c.place;
}

TEST(WebNewsSources, KnownCodesHaveTheirNamesInAnyCase) {
    EXPECT_EQ(WebNewsSourceName("INTER"), "ИНТЕРФАКС");
    EXPECT_EQ(WebNewsSourceName("akm"), "АКМ");
    EXPECT_EQ(WebNewsSourceName("PRAIM"), "ПРАЙМ-ТАСС");
    // A code without a name of its own comes back as it was given.
    EXPECT_EQ(WebNewsSourceName("БИРЖА"), "БИРЖА");
    EXPECT_EQ(WebNewsSourceCode("ПРАЙМ-ТАСС"), "PRAIM");
    EXPECT_EQ(WebNewsSourceCode("все"), "");
}

TEST(WebNewsHistory, TextsMoveToTheTopOnceAndTheSeventeenthPushesOutTheOldest) {
    std::vector<std::string> history;
    // New texts go to the front, so after the loop "текст 16" is first and "текст 1" last, with
    // the list exactly full.
    for (int i = 1; i <= 16; ++i) NewsHistoryAdd(history, "текст " + std::to_string(i));
    ASSERT_EQ(history.size(), 16u);
    // Texts are compared without regard to case. The old "текст 5" goes and the new spelling takes
    // the top, so the size stays 16 and "текст 1" is not pushed out yet.
    NewsHistoryAdd(history, "ТЕКСТ 5");
    EXPECT_EQ(history.size(), 16u);
    EXPECT_EQ(history.front(), "ТЕКСТ 5");
    EXPECT_EQ(std::count(history.begin(), history.end(), "текст 5"), 0);
    NewsHistoryAdd(history, "");
    EXPECT_EQ(history.front(), "ТЕКСТ 5");
    NewsHistoryAdd(history, "семнадцатый");
    EXPECT_EQ(history.size(), 16u);
    EXPECT_EQ(history.front(), "семнадцатый");
    // The new text was the seventeenth, so "текст 1" fell off the end and "текст 2" became the
    // last.
    EXPECT_EQ(history.back(), "текст 2");
    // Kept as texts each followed by a comma, read back at most 16 of 32 characters.
    const std::string kept = NewsHistoryToText(history);
    // rfind with position 0 can match at the start alone, so this checks how the text begins:
    // newest first.
    EXPECT_EQ(kept.rfind("семнадцатый,ТЕКСТ 5,", 0), 0u) << kept;
    EXPECT_EQ(NewsHistoryFromText(kept), history);
    EXPECT_EQ(NewsHistoryFromText(std::string(40, 'x') + ",").front(), std::string(32, 'x'));
}

TEST(WebNewsFiles, TheNextFileIsTheFirstFreeNumberUpTo999) {
    testsupport::TempDir folder;
    // The file name is appended to dir as it is, hence the slash at the end.
    const std::string dir = folder.path().string() + "/";
    EXPECT_EQ(NextNewsFileName(dir), dir + "News001.txt");
    // The stream is a temporary and closes at the end of the statement, so the file is on disk
    // before the next name is asked for.
    std::ofstream(dir + "News001.txt") << "1";
    std::ofstream(dir + "News003.txt") << "3";
    // With 001 and 003 taken the answer is 002: the gap is filled, and the count does not go on
    // from the highest number.
    EXPECT_EQ(NextNewsFileName(dir), dir + "News002.txt");
    char name[32];
    for (int i = 1; i <= 999; ++i) {
        // %3.3d pads to three digits, so 1 gives News001.txt and 42 gives News042.txt.
        std::snprintf(name, sizeof name, "News%3.3d.txt", i);
        std::ofstream(dir + name) << i;
    }
    // When no number is free the answer stays at 999, which here is the name of a file that
    // already exists.
    EXPECT_EQ(NextNewsFileName(dir), dir + "News999.txt");
}

}  // namespace
