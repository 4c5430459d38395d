// The template scheduler's entries: the scheduler file's lines as they read, the SID texts the
// fired orders carry, which entry is due and what keeps the scheduler on, a file written and read
// back unchanged; and the template window's timer tick on the program's clock.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/StartParams.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTShe.h"
#include "orders/templates/ZavTSheTypes.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

TDateTime At(int h, int m, int s) { return EncodeTime(h, m, s, 0); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ZavTSheFile, EachLineReadsAsTheGrammarSays) {
    struct Case {
        const char* line;
        bool reads;
        bool enabled = false;
        const char* sid = "";
        TZavTSheType type = TZavTSheType::ztsNone;
        const char* parameter = "";
        std::int32_t zcount = 0;
        const char* time = "";
    };
    const Case cases[] = {
        {"NT:1=10:30:00=Share=M|code=5", true, true, "NT", TZavTSheType::ztsShare, "M|code", 5, "10:30:00"},
        {"1=09:15:00=All==0", true, true, "", TZavTSheType::ztsAll, "", 0, "09:15:00"},
        {"0=09:15:00=ztsIdent=пшеница=2", true, false, "", TZavTSheType::ztsIdent, "пшеница", 2, "09:15:00"},
        {"N: 1 = 11:00:00 = 2 = рожь = x", true, true, "N", TZavTSheType::ztsIdent, "рожь", 0, "11:00:00"},
        {"1=12:00:00=0==3", true, true, "", TZavTSheType::ztsNone, "", 3, "12:00:00"},
        {"abc", false},
        {"1=09:15:00=zts7==0", false},
        {"1=09:15:00=4==0", false},
        {"1=noon=All==0", false},
        {"=", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TZavTSheItems items;
        ASSERT_EQ(items.AddFromLine(c.line), c.reads);
        if (!c.reads) {
            EXPECT_EQ(items.Count(), 0);
            continue;
        }
        const TZavTSheItem& item = *items.GetItem(0);
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_TRUE(item.pending);
        EXPECT_EQ(item.sid, c.sid);
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.parameter, c.parameter);
        EXPECT_EQ(item.zcount, c.zcount);
        EXPECT_EQ(item.timeText, c.time);
    }
    // A share entry splits its parameter into the session letter and the code.
    TZavTSheItems items;
    ASSERT_TRUE(items.AddFromLine("NT:1=10:30:00=Share=M|code=5"));
    EXPECT_EQ(items.GetItem(0)->session, 'M');
    EXPECT_EQ(items.GetItem(0)->share, "code");
    EXPECT_EQ(TZavTSheItems::LineOf(*items.GetItem(0)), "NT:1=10:30:00=Share=M|code=5");
}

TEST(ZavTSheFile, AFiredEntryHandsItsOrdersTheSidText) {
    const TDateTime today = EncodeDate(2026, 12, 15);
    const struct {
        const char* sid;
        const char* text;
    } cases[] = {{"N", "3"},
                 {"T", "10:30:00"},
                 {"D", "2026-12-15T10:30:00"},
                 {"NT", "3=10:30:00"},
                 {"nd", "3=2026-12-15T10:30:00"},
                 {"", ""},
                 {"X", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sid);
        TZavTSheItems items;
        items.AddItem(true, true, "", 0, "", TZavTSheType::ztsAll, At(9, 0, 0));
        items.AddItem(true, true, "", 0, "", TZavTSheType::ztsAll, At(9, 30, 0));
        TZavTSheItem& item = items.AddItem(true, true, c.sid, 0, "", TZavTSheType::ztsAll, At(10, 30, 0));
        items.SortByTime();
        EXPECT_EQ(item.SidText(today), c.text);
    }
}

// Entries already due when one fires stay on the list of what keeps the scheduler on: due ones
// fire one per tick in list order, disabled ones neither fire nor keep it on.
TEST(ZavTSheFile, DueEntriesFireInOrderAndOnlyEnabledPendingOnesKeepTheSchedulerOn) {
    TZavTSheItems items;
    TZavTSheItem& second = items.AddItem(true, true, "", 0, "", TZavTSheType::ztsAll, At(10, 0, 0));
    TZavTSheItem& off = items.AddItem(false, true, "", 0, "", TZavTSheType::ztsAll, At(9, 0, 0));
    TZavTSheItem& first = items.AddItem(true, true, "", 0, "", TZavTSheType::ztsAll, At(9, 0, 0));
    items.SortByTime();
    EXPECT_EQ(items.DueItem(At(8, 59, 59)), nullptr);
    EXPECT_EQ(items.PendingCount(), 2);
    // Switched on at 10:00:05, past both: they fire on consecutive ticks.
    ASSERT_EQ(items.DueItem(At(10, 0, 5)), &first);
    first.pending = false;
    EXPECT_EQ(items.PendingCount(), 1);
    ASSERT_EQ(items.DueItem(At(10, 0, 6)), &second);
    second.pending = false;
    EXPECT_EQ(items.PendingCount(), 0);
    EXPECT_EQ(items.DueItem(At(23, 0, 0)), nullptr);
    EXPECT_TRUE(off.pending);
}

TEST(ZavTSheFile, AFileWrittenReadsBackAndIsWrittenAgainByteForByte) {
    testsupport::TempDir dir;
    const std::string first = dir.file("a.CFG");
    const std::string second = dir.file("b.CFG");
    TZavTSheItems items;
    items.AddItem(true, true, "NT", 5, "M|code", TZavTSheType::ztsShare, At(10, 30, 0));
    items.AddItem(false, true, "", 0, "", TZavTSheType::ztsAll, At(9, 15, 0));
    items.AddItem(true, true, "ND", 2, "пшеница", TZavTSheType::ztsIdent, At(9, 15, 0));
    items.SortByTime();
    ASSERT_TRUE(items.SaveToFile(first));
    // The program's settings-file form: Windows-1251 text, CR LF line ends.
    EXPECT_EQ(ReadAll(first),
              "[Items]\r\n0=09:15:00=All==0\r\nND:1=09:15:00=Ident=\xEF\xF8\xE5\xED\xE8\xF6\xE0=2\r\n"
              "NT:1=10:30:00=Share=M|code=5\r\n\r\n");
    TZavTSheItems read;
    ASSERT_TRUE(read.LoadFromFile(first));
    ASSERT_EQ(read.Count(), 3);
    ASSERT_TRUE(read.SaveToFile(second));
    EXPECT_EQ(ReadAll(second), ReadAll(first));
    EXPECT_FALSE(read.LoadFromFile(dir.file("none.CFG")));
}

// The template window's timer: its tick reads the program's clock, fires the due entry once and
// switches the scheduler off when nothing is left pending; a tick while an operation runs fires
// nothing and keeps the scheduler on.
class ZavTSheTimer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uitest::WidgetApp());
        saved_ = ProgramPath();
        SetProgramPath(dir_.file("torgclient"));
        form_.LoadSettings();
        form_.OpenDataSet(true);
    }
    void TearDown() override {
        form_.StopShe();
        ZavTSheClose();
        SetProgramPath(saved_);
    }
    testsupport::TempDir dir_;
    std::string saved_;
    TZavTMainForm form_;
};

// Shown, the list holds every column's whole text, the longest type text among them.
TEST_F(ZavTSheTimer, TheListShowsEveryColumnWhole) {
    TZavTSheForm& she = ShowZavTShe({"утро"}, {"T|PSH4"});
    she.Items().AddItem(true, true, "NT", 0, "", TZavTSheType::ztsAll, EncodeTime(9, 0, 0, 0));
    she.Items().AddItem(true, true, "N", 2, "утро", TZavTSheType::ztsIdent, EncodeTime(10, 30, 0, 0));
    she.Items().AddItem(true, true, "", 0, "T|PSH4", TZavTSheType::ztsShare, EncodeTime(12, 15, 0, 0));
    she.Items().SortByTime();
    she.Refresh();
    she.hide();
    she.resize(she.sizeHint());
    she.show();
    ASSERT_TRUE(pumpFor(60000, [&] { return she.isVisible(); }));
    ProcessMessages();
    QHeaderView* header = she.LV_She->header();
    const QFontMetrics metrics(she.LV_She->font());
    EXPECT_GE(header->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("Шаблоны заявок с именем ...")));
    EXPECT_LE(header->length(), she.LV_She->viewport()->width());
}

TEST_F(ZavTSheTimer, ATickOnTheProgramsClockFiresTheDueEntryOnceThenTheSchedulerGoesOff) {
    ManualClock clock;
    // Both entries within one day, whenever the test runs.
    if (TimeOf(ClockDateTime()) > 23.0 / 24) clock.Advance(std::chrono::hours(2));
    TZavTSheForm& she = ShowZavTShe({}, {});
    const TDateTime now = ClockDateTime();
    TZavTSheItem& due = she.Items().AddItem(true, true, "T", 0, "", TZavTSheType::ztsAll, now);
    TZavTSheItem& ahead =
        she.Items().AddItem(true, true, "", 0, "", TZavTSheType::ztsAll, ZavTSheTimeOfDay(now) + 120.0 / 86400);
    she.Items().SortByTime();
    form_.StartShe();

    // An operation running: the tick leaves everything for later.
    form_.SetOperState(TZavTOperation::Removing);
    form_.SheTimerTimer(ClockDateTime());
    EXPECT_TRUE(due.pending);
    EXPECT_TRUE(form_.SheRunning());
    form_.SetOperState(TZavTOperation::None);

    // The timer's own message: the tick takes the clock's time.
    ASSERT_TRUE(PostMessage(form_.CreateHandle(), WM_TIMER, kZavTSheTimerId, 0));
    ASSERT_TRUE(pumpFor(60000, [&] { return !due.pending; }));
    EXPECT_TRUE(ahead.pending);
    EXPECT_TRUE(form_.SheRunning());

    clock.Advance(std::chrono::seconds(121));
    ASSERT_TRUE(PostMessage(form_.Handle(), WM_TIMER, kZavTSheTimerId, 0));
    ASSERT_TRUE(pumpFor(60000, [&] { return !ahead.pending; }));
    EXPECT_FALSE(form_.SheRunning());
}

}  // namespace
