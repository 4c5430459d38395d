/*
 * Checks the message counters, the summary built from them and the way that summary is logged and
 * shown. Counts are kept in shared program-wide state: CountMessageKind counts by letter, StatInc
 * raises a single field, and GetMessageStats turns both into text lines. Because the numbers
 * outlive a test, tests that expect exact values call ClearMessageStats first.
 */
#include "foundation/MessageStats.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/foundation/FreshLog.h"
#include "foundation/MessageBoxes.h"

namespace {

class MessageStatsFixture : public FreshLog {
protected:
    void SetUp() override {
        FreshLog::SetUp();
        // The log is left not ready here, so each test can choose whether its first lines wait in
        // the buffer or go straight to recorder.
        SetMessageBoxes(&boxes);
    }
    void TearDown() override {
        SetMessageBoxes(nullptr);
        FreshLog::TearDown();
    }
    TRecordedMessageBoxes boxes;
};

// Returns just the texts of the summary lines, without their heading flags.
std::vector<std::string> Summary() {
    std::vector<TMessageStatsLine> lines;
    GetMessageStats(&lines);
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l.text);
    return texts;
}

TEST_F(MessageStatsFixture, ClearingZeroesEveryNumberAndLogs) {
    MakeReady();
    CountMessageKind('S');
    StatInc(MessageStats.dealEntered);
    StatInc(MessageStats.received);
    ClearMessageStats();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Чистим статистику сообщений"});
    std::vector<TMessageStatsLine> lines;
    // One heading, nine kinds of message and a total make 11 lines; the return value is that
    // count.
    ASSERT_EQ(GetMessageStats(&lines), 11);
    EXPECT_EQ(lines[0].text, "• Торговые сообщения");
    EXPECT_TRUE(lines[0].heading);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"• Торговые сообщения", "Q =0 ", "R =0 ", "S =0/0/0 ", "C =0/0/0 ", "CE =0 ",
                                        "CD =0 ", "A =0/0/0 ", "AE =0 ", "AD =0 ", "TOTAL =0/0 "}));
    // Without a list to fill the count is 0, not 11.
    EXPECT_EQ(GetMessageStats(nullptr), 0);
}

TEST_F(MessageStatsFixture, CountersFillTheSummary) {
    ClearMessageStats();
    // The lower-case 'i' here and the 'I' below share one counter, hence 2 for either letter. That
    // counter has no line in the summary.
    for (char k : std::string("QQRSSSCAAi")) CountMessageKind(k);
    CountMessageKind('I');
    CountMessageKind('x');  // not counted
    StatInc(MessageStats.dealEntered);
    StatInc(MessageStats.orderEntered);
    StatInc(MessageStats.orderApplied);
    StatInc(MessageStats.orderSubE);
    StatInc(MessageStats.order2SubD);
    // Received twice and sorted once, which gives "TOTAL =2/1 ". The other fields fill the numbers
    // after the slashes and the CE and AD lines.
    StatInc(MessageStats.received);
    StatInc(MessageStats.received);
    StatInc(MessageStats.sorted);
    EXPECT_EQ(MessageKindCount('I'), 2);
    EXPECT_EQ(MessageKindCount('i'), 2);
    EXPECT_EQ(MessageKindCount('x'), 0);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"• Торговые сообщения", "Q =2 ", "R =1 ", "S =3/1/0 ", "C =1/1/1 ", "CE =1 ",
                                        "CD =0 ", "A =2/0/0 ", "AE =0 ", "AD =1 ", "TOTAL =2/1 "}));
}

TEST_F(MessageStatsFixture, CountersWrapAsSigned32Bits) {
    // A plain ++ on INT_MAX would be undefined behaviour in C++; StatInc promises the wrap to
    // INT_MIN.
    std::int32_t counter = INT_MAX;
    StatInc(counter);
    EXPECT_EQ(counter, INT_MIN);
}

TEST_F(MessageStatsFixture, ShowLogsTheSummaryAndShowsItInABox) {
    ClearMessageStats();
    MakeReady();
    ShowMessageStats(true);
    const auto texts = recorder.Texts();
    // 1 line from the clearing, an empty line, the title, 11 summary lines and a closing empty
    // line: 15.
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[0], "Чистим статистику сообщений");  // waited in the buffer
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "СТАТИСТИКА");
    EXPECT_EQ(texts[3], "• Торговые сообщения");
    EXPECT_EQ(texts[14], "");
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "СТАТИСТИКА");
    EXPECT_EQ(shown[0].type, MB_ICONINFORMATION);
    std::string expected;
    // In the box each line gets eight spaces and CR LF, which the logged lines do not have.
    for (const auto& line : Summary()) expected += line + "        \r\n";
    EXPECT_EQ(shown[0].text, expected);
    // 49 is a byte count: the UTF-8 heading takes 39, the spaces 8 and the line end 2.
    EXPECT_EQ(shown[0].text.substr(0, 49), "• Торговые сообщения        \r\n");
}

TEST_F(MessageStatsFixture, ServiceModeLogsWithoutABox) {
    MakeReady();
    {
        ServiceModeScope service;
        ASSERT_TRUE(ServiceMode());
        ShowMessageStats(true);
    }
    // 14 rather than 15, as nothing was cleared in this test.
    EXPECT_EQ(recorder.Lines().size(), 14u);
    EXPECT_TRUE(boxes.Shown().empty());
    // Service mode has ended with the scope, so here it is the argument false alone that keeps the
    // box away.
    ShowMessageStats(false);
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
