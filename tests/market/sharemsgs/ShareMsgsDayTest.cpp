// The day's deal-message lines of an instrument from a saved deals file: the day's deals of the
// instrument alone, in time order, with their signs, prices and lots; the window that shows them
// keeps its lines while it is only hidden, and draws a line on the colour of its sign.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "foundation/mxUtils.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgClientParams.h"
#include "tests/support/TestSupport.h"
#include "ui/controls/VclColors.h"

namespace {

const TDateTime kDay = EncodeDate(2026, 12, 14);

struct Deal {
    const char* session;
    const char* share;
    TDateTime dat;
    std::int64_t summ;  // ten-thousandths
    std::int64_t kolich;
};

// A price as the line shows it: four decimals, grouped, the group separator also before the
// program's decimal separator.
std::string P(const char* whole, const char* fraction) {
    return std::string(whole) + " " + GetDecimalSeparator() + fraction;
}

TDateTime At(int dayOffset, int hour, int minute, int second = 0) {
    return kDay + dayOffset + EncodeTime(hour, minute, second, 0);
}

// The deals saved as the store saves tor_tab_sdel_all.
void SaveDeals(const std::string& file, const std::vector<Deal>& deals) {
    TClientDataSet ds;
    ds.FieldDefs().Add("sdel", ftString, 16);
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("session", ftString, 1);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("kolich", ftCurrency);
    ds.CreateDataSet();
    int n = 0;
    for (const Deal& d : deals) {
        ds.Append();
        ds.FieldByName("sdel").SetAsString(std::to_string(++n));
        ds.FieldByName("dat").SetAsDateTime(d.dat);
        ds.FieldByName("share").SetAsString(d.share);
        ds.FieldByName("session").SetAsString(d.session);
        ds.FieldByName("summ").SetAsCurrency(Currency::FromRaw(d.summ));
        ds.FieldByName("kolich").SetAsCurrency(Currency::FromRaw(d.kolich));
        ds.Post();
    }
    ds.SaveToFile(file);
}

class ShareMsgsDay : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAllCDSTableSources(); }

    std::vector<std::string> Lines(const std::string& share, std::int64_t rate = 20000) {
        TShareMsgsDay day;
        day.directory = dir.path().string();
        day.fileName = "TORG_COM_MAIN_tor_tab_sdel_all.CDS";
        day.session = "T";
        day.share = share;
        day.day = kDay + EncodeTime(12, 0, 0, 0);
        day.descr = "Пшеница";
        day.lot = 5000;
        day.rate = rate;
        return ShareMsgsDayLines(day);
    }

    testsupport::TempDir dir;
};

// Saved out of time order, around both midnights, with other instruments and sessions between.
TEST_F(ShareMsgsDay, TheDaysDealsOfTheShareInTimeOrderWithTheirSigns) {
    SaveDeals(dir.file("TORG_COM_MAIN_tor_tab_sdel_all.CDS"),
              {
                  {"T", "PSH4", At(0, 10, 10), 1530000, 10000},
                  {"T", "PSH4", At(-1, 23, 59, 59), 9990000, 10000},  // the day before
                  {"T", "PSH4", At(0, 0, 0), 1520000, 30000},         // first: compared with itself
                  {"T", "PSH4", At(0, 10, 5), 1520000, 15000000},     // the same price
                  {"T", "PSH3", At(0, 10, 7), 1000000, 10000},        // another instrument
                  {"G", "PSH4", At(0, 10, 8), 1000000, 10000},        // another session
                  {"T", "PSH4", At(0, 23, 59, 59), 1525000, 10000},   // fell, still the day
                  {"T", "PSH4", At(1, 0, 0), 1, 10000},               // the day after
              });
    EXPECT_EQ(Lines("PSH4"), (std::vector<std::string>{
                                 " 00:00 : Пшеница, " + P("152", "0000") + " (" + P("76", "0000") + "), 3 (6)",
                                 " 10:05 : Пшеница, " + P("152", "0000") + " (" + P("76", "0000") + "), 1 500 (3 000)",
                                 "+10:10 : Пшеница, " + P("153", "0000") + " (" + P("76", "5000") + "), 1 (2)",
                                 "-23:59 : Пшеница, " + P("152", "5000") + " (" + P("76", "2500") + "), 1 (2)",
                             }));
}

// Deals of one moment keep the order they were saved in, as the table's own indexes keep them.
TEST_F(ShareMsgsDay, DealsOfOneMomentKeepTheirSavedOrder) {
    SaveDeals(dir.file("TORG_COM_MAIN_tor_tab_sdel_all.CDS"), {
                                                                  {"T", "PSH4", At(0, 11, 0), 1530000, 10000},
                                                                  {"T", "PSH4", At(0, 10, 0), 1500000, 10000},
                                                                  {"T", "PSH4", At(0, 11, 0), 1510000, 10000},
                                                              });
    EXPECT_EQ(Lines("PSH4"), (std::vector<std::string>{
                                 " 10:00 : Пшеница, " + P("150", "0000") + " (" + P("75", "0000") + "), 1 (2)",
                                 "+11:00 : Пшеница, " + P("153", "0000") + " (" + P("76", "5000") + "), 1 (2)",
                                 "-11:00 : Пшеница, " + P("151", "0000") + " (" + P("75", "5000") + "), 1 (2)",
                             }));
}

// A code holding a quote finds its own deals and no others'.
TEST_F(ShareMsgsDay, AShareWithAQuoteFindsItsOwnDeals) {
    SaveDeals(dir.file("TORG_COM_MAIN_tor_tab_sdel_all.CDS"),
              {{"T", "O'K", At(0, 9, 0), 10000, 10000}, {"T", "O'", At(0, 9, 1), 20000, 10000}});
    EXPECT_EQ(Lines("O'K"),
              (std::vector<std::string>{" 09:00 : Пшеница, " + P("1", "0000") + " (" + P("0", "5000") + "), 1 (2)"}));
    EXPECT_EQ(Lines("O' OR 1=1 OR share='"), std::vector<std::string>{});
}

TEST_F(ShareMsgsDay, WithoutARateTheConventionalPriceIsZero) {
    SaveDeals(dir.file("TORG_COM_MAIN_tor_tab_sdel_all.CDS"), {{"T", "PSH4", At(0, 9, 0), 1520000, 10000}});
    EXPECT_EQ(Lines("PSH4", 0),
              (std::vector<std::string>{" 09:00 : Пшеница, " + P("152", "0000") + " (" + P("0", "0000") + "), 1 (2)"}));
}

TEST_F(ShareMsgsDay, AMissingFileGivesNoLines) { EXPECT_TRUE(Lines("PSH4").empty()); }

// The line of one deal: the price shown divided by the multiplier (the conventional price is not),
// the lots of a lot that is not above 0 counted in units.
TEST(ShareMsgsDealLine, MultiplierAndLotOfNoSize) {
    EXPECT_EQ(ShareMsgsDealLine('-', At(0, 14, 30), "Ячмень", 1520000, 20000, 0, 10000, 100),
              "-14:30 : Ячмень, " + P("1", "5200") + " (" + P("152", "0000") + "), 2 (2)");
}

// The window alone (no trading system): closing hides it with its lines, and it reports whether
// it was shown since it was made or last closed.
class ShareMsgsWindow : public ::testing::Test {
protected:
    void SetUp() override { keep_ = TorgClientParams.sdelsautoload; }
    void TearDown() override { TorgClientParams.sdelsautoload = keep_; }

private:
    bool keep_ = true;
};

TEST_F(ShareMsgsWindow, ClosingKeepsTheLinesAndReportsNotShown) {
    auto w = std::make_unique<TShareMsgsForm>(TTorgChar::Ascii('T'), "PSH4");
    EXPECT_EQ(w->objectName().toStdString(), "ShareMsgsForm");
    EXPECT_FALSE(w->AppendShareMessage("+10:00 : первая"));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->AppendShareMessage("-10:01 : вторая"));
    EXPECT_EQ(w->LB_ShareMsgs->currentRow(), 1);
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->AppendShareMessage(" 10:02 : третья"));
    EXPECT_EQ(w->Lines(), (std::vector<std::string>{"+10:00 : первая", "-10:01 : вторая", " 10:02 : третья"}));
    w->show();
    EXPECT_TRUE(w->AppendShareMessage("*10:03 : четвёртая"));
    w->UpdateActions();
    EXPECT_TRUE(w->acDeleteMsg->isEnabled());
    w->acDeleteMsg->trigger();
    EXPECT_EQ(w->Lines().size(), 3u);
    w->acDeleteMsgs->trigger();
    w->UpdateActions();
    EXPECT_FALSE(w->acDeleteMsgs->isEnabled());
    EXPECT_FALSE(w->acDeleteMsg->isEnabled());
    EXPECT_FALSE(w->acTorgCotirsItog->isVisible());
}

// With the preference off the day's deals are not asked for: the lines stay as they are.
TEST_F(ShareMsgsWindow, WithAutoloadOffAllMessagesLeavesTheLines) {
    TorgClientParams.sdelsautoload = false;
    TShareMsgsForm w(TTorgChar::Ascii('T'), "PSH4");
    EXPECT_TRUE(w.Lines().empty());
    w.ShareMsgsAppendLine("+10:00 : пришла");
    w.acAllMsgs->trigger();
    EXPECT_EQ(w.Lines(), std::vector<std::string>{"+10:00 : пришла"});
}

// A line is drawn on the colour of its sign, without the sign; a blank sign on the list's own; the
// selected line keeps its colour.
TEST_F(ShareMsgsWindow, LinesAreDrawnOnTheColourOfTheirSign) {
    TShareMsgsForm w(TTorgChar::Ascii('T'), "PSH4");
    for (const char* line : {"+рост", "-падение", "*выделена", " ровно", "+последняя"}) w.ShareMsgsAppendLine(line);
    w.LB_ShareMsgs->setCurrentRow(1);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage image = w.LB_ShareMsgs->viewport()->grab().toImage();
    const auto colourOf = [&](int row) {
        const QRect r = w.LB_ShareMsgs->visualItemRect(w.LB_ShareMsgs->item(row));
        return image.pixelColor(r.right() - 2, r.center().y());
    };
    EXPECT_EQ(colourOf(0), ColorToQColor(clLime));
    EXPECT_EQ(colourOf(1), ColorToQColor(clRed));
    EXPECT_EQ(colourOf(2), ColorToQColor(clSilver));
    EXPECT_EQ(colourOf(3), w.LB_ShareMsgs->palette().color(QPalette::Base));
    EXPECT_EQ(w.LB_ShareMsgs->item(3)->text().toStdString(), " ровно");
}

}  // namespace
