// The traffic statistics window, headless: each view shows its own list in first-seen order
// with the sums above it, counters past two gigabytes stay whole, and the timer refreshes it
// while it is open.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "foundation/FormatSettings.h"
#include "session/client/Tuser_cl_stat_all.h"
#include "shell/monitor/Tfor_client_stat.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The fixture fills a record by hand and gives the window a callback returning its address, so
// whatever a test adds later shows at the next refresh. The kinds "in", "on" and "tn" feed the
// input, output and table views; "it" adds the wire figures to the input row of the same name.
class ClientStatWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets exists";
        stats.add_stat("in", "tabl : get2", 100, 85);
        stats.add_stat("it", "tabl : get2", 120, 105);
        stats.add_stat("in", "syst : reco", 20, 5);
        stats.add_stat("on", "tcp  : 1   ", 15, 0);
        // 3 << 31 is 6442450944, more than 32 bits hold. The int64_t operand matters: a plain int
        // would overflow in the shift.
        stats.add_stat("tn", "ORDERS", std::int64_t{3} << 31, std::int64_t{3} << 30);
        window = std::make_unique<Tfor_client_stat>([this] { return &stats; });
    }
    std::string Cell(int row, int column) const { return window->Grid->item(row, column)->text().toStdString(); }

    // Declared before the window so that it is destroyed after it: the window's callback points
    // here.
    Tuser_cl_stat_all stats;
    std::unique_ptr<Tfor_client_stat> window;
};

TEST_F(ClientStatWindow, EachViewShowsItsListInFirstSeenOrderWithItsSums) {
    const std::string sep = FormatThousandSeparator();
    struct Case {
        QRadioButton* Tfor_client_stat::*button;
        std::vector<std::string> names;
        std::string total, wireTotal;
    };
    const Case cases[] = {
        {&Tfor_client_stat::rb_Input, {"tabl : get2", "syst : reco"}, "120", "120"},
        {&Tfor_client_stat::rb_Output, {"tcp  : 1   "}, "15", "0"},
        {&Tfor_client_stat::rb_Table, {"ORDERS"}, "6" + sep + "442" + sep + "450" + sep + "944", "0"},
    };
    window->Open();
    for (const Case& c : cases) {
        ((*window).*c.button)->click();
        // Stops the test on a wrong row count, since the next loop indexes the expected names by
        // the grid's rows.
        ASSERT_EQ(window->Grid->rowCount(), static_cast<int>(c.names.size()));
        for (int r = 0; r < window->Grid->rowCount(); ++r) EXPECT_EQ(Cell(r, 0), c.names[r]);
        // In the input view both sums come to 120: 100 + 20 from the two "in" calls, and 120 from
        // the single "it" call.
        EXPECT_EQ(window->lb_Total->text().toStdString(), c.total);
        EXPECT_EQ(window->lb_WireTotal->text().toStdString(), c.wireTotal);
    }
    // The table view was clicked last, so row 0 is now ORDERS, which was counted once.
    EXPECT_EQ(Cell(0, 2), "6" + sep + "442" + sep + "450" + sep + "944");
    EXPECT_EQ(Cell(0, 1), "1");
    // The table view has no wire counters: their columns go.
    EXPECT_TRUE(window->Grid->isColumnHidden(4));
    EXPECT_TRUE(window->Grid->isColumnHidden(5));
    window->rb_Input->click();
    EXPECT_FALSE(window->Grid->isColumnHidden(4));
    EXPECT_EQ(Cell(0, 4), "120");
    EXPECT_EQ(Cell(0, 3), "85");
    window->close();
}

TEST_F(ClientStatWindow, TheTimerRunsWhileOpenAndARefreshShowsTheRecordAsItIsNow) {
    window->Open();
    EXPECT_EQ(window->Timer->interval(), 5000);
    ASSERT_TRUE(window->Timer->isActive());
    stats.add_stat("in", "news : 1   ", 40, 30);
    window->bt_Refresh->click();
    // Two input names from the setup and the new one; the "it" call made no row of its own.
    EXPECT_EQ(window->Grid->rowCount(), 3);
    stats.Clear();
    window->bt_Refresh->click();
    EXPECT_EQ(window->Grid->rowCount(), 0);
    EXPECT_EQ(window->lb_Total->text().toStdString(), "0");
    window->close();
    EXPECT_FALSE(window->Timer->isActive());
}

TEST_F(ClientStatWindow, ThreeCountingThreadsAndTheRefreshShareTheRecord) {
    constexpr int kPerThread = 2000;
    std::atomic<int> running{3};
    std::vector<std::thread> threads;
    // The kind is captured by copy because the loop variable changes while the threads run; the
    // rest is shared by reference.
    for (const char* kind : {"in", "on", "tn"})
        threads.emplace_back([&, kind] {
            for (int i = 0; i < kPerThread; ++i) stats.add_stat(kind, "N" + std::to_string(i % 7), 10, 5);
            --running;
        });
    window->Open();
    // The threads may still be adding here, so no figures are compared. Only the test's own thread
    // touches the window.
    for (QRadioButton* view : {window->rb_Input, window->rb_Output, window->rb_Table, window->rb_Input}) {
        view->click();
        window->bt_Refresh->click();
    }
    // The total is exact only once the adding has ended, and the threads use this test's locals,
    // so they must finish first.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(running.load(), 0);
    window->rb_Table->click();
    std::int64_t count = 0;
    // 2000 calls spread over seven names give at most 286 a row, so no count reaches the thousand
    // separator, where stoll would stop reading.
    for (int r = 0; r < window->Grid->rowCount(); ++r) count += std::stoll(Cell(r, 1));
    // The table rows of the setup and of the thread.
    EXPECT_EQ(count, kPerThread + 1);
    window->close();
}

TEST(StatNumberText, GroupsDigitsByThree) {
    const std::string sep = FormatThousandSeparator();
    EXPECT_EQ(StatNumberText(0), "0");
    EXPECT_EQ(StatNumberText(999), "999");
    EXPECT_EQ(StatNumberText(1000), "1" + sep + "000");
    // The sign takes no part in the grouping: seven digits split as 1, 234 and 567 behind the
    // minus.
    EXPECT_EQ(StatNumberText(-1234567), "-1" + sep + "234" + sep + "567");
}

}  // namespace
