// The instrument charts in a terminal logged on to the test server's demo day, opened as the
// lists open them (the share-window store): the quotes chart shows the day's book of the barley
// auction, the deals and price charts the deals and days of an instrument that the server tells
// the terminal; the frame's edits, zoom and double click, and the settings dialogs' live changes
// and Apply, driven by the mouse and keys; an open chart following the rows the server adds.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "market/charts/dated/ShareCensForm.h"
#include "market/charts/dated/ShareSdelsForm.h"
#include "market/charts/props/ShareChartPropsForm.h"
#include "market/charts/quotes/ShareCotirsForm.h"
#include "market/charts/widget/ChartWidget.h"
#include "market/store/SharesStore.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "session/store/d_server.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/market/charts/ChartDays.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/ui/UiTestSupport.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');
// The barley auction: one offer of 300 at 13400 and three bids of 300 (13350, 13650, 13700); a
// lot of 60.
const std::string kAuction = "RST-EXW-YACH01-EL1-MSH";
// The instrument whose deals and days the tests put on the server.
const std::string& kWheat = kAuction;

// The rows of the trading system's stored table.
int StoredRows(const std::string& name) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(name, "TORG_COM/MAIN") : nullptr;
    if (!t || !t->has_dataset()) return -1;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    return t->get_dataset()->RecordCount();
}

class ChartsDemoDay : public demoday::Fixture {
protected:
    template <class Form>
    Form* Open(QWidget* (*show)(TTorgChar, const std::string&), const std::string& share) {
        auto* w = qobject_cast<Form*>(show(kT, share));
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }
    // The keys of the settings file's [UserData] in their order.
    static std::vector<std::string> Keys(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> keys;
        std::string line;
        bool inSection = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.front() == '[') {
                inSection = line == "[UserData]";
                continue;
            }
            if (inSection && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
        }
        return keys;
    }
    // A move of the mouse without a button, as the pointer passing over the widget sends it.
    static void MoveMouse(QWidget* widget, const QPoint& at) {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &move);
    }
    // Runs put, which puts `count` rows on the server's table, and waits until the terminal's
    // store holds them.
    void PutRows(const std::string& table, int count, const std::function<void()>& put) {
        const int stored = StoredRows(table);
        put();
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [&] { return StoredRows(table) == stored + count; })) << table;
    }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(ChartsDemoDay, TheQuotesChartShowsTheAuctionsBookByPrice) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    auto* w = Open<TShareCotirsForm>(ShowShareCotirsChart, kAuction);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    EXPECT_EQ(w->windowTitle().toStdString().rfind("Котировки:  T/" + kAuction, 0), 0u);
    // Three bids of 5 lots: fifty intervals between the lowest and the highest.
    EXPECT_TRUE(w->Buy->Active());
    EXPECT_EQ(w->Buy->Count(), 50);
    EXPECT_DOUBLE_EQ(w->Side(true).lots, 15);
    EXPECT_DOUBLE_EQ(w->Side(true).lowest, 13350);
    EXPECT_DOUBLE_EQ(w->Side(true).highest, 13700);
    // The single offer gives its totals but no bar.
    EXPECT_FALSE(w->Sale->Active());
    EXPECT_DOUBLE_EQ(w->Side(false).quantity, 300);
    EXPECT_EQ(w->saleValues[3]->text().toStdString(), "13 400 .0000");
    EXPECT_TRUE(w->gbSale->isEnabled());
    EXPECT_TRUE(w->Chart->LeftAxis().Visible());

    // The mouse over the highest bid's bar names its price and lots in the bid colour.
    const double x = w->Chart->BottomAxis().CalcPosValue(13700);
    const double y = w->Chart->LeftAxis().CalcPosValue(2.5);
    MoveMouse(w->Chart, QPoint(static_cast<int>(x) - 1, static_cast<int>(y)));
    EXPECT_EQ(w->PanelText(0).toStdString(), " цена: 13 700 .0000");
    EXPECT_EQ(w->PanelText(1).toStdString(), " объём(лот): 5");
    EXPECT_EQ(w->Info().color[0], 0xFF80FF);

    // Smoothing on with no passes: the line is the bars.
    w->SetShow(TShareCotirsForm::kSmooth, true);
    w->SetSmoothParam(0);
    EXPECT_TRUE(w->BuySmooth->Active());
    EXPECT_EQ(w->BuySmooth->YValues(), w->Buy->YValues());
    w->SetIntervals(2);
    EXPECT_EQ(w->Buy->YValues(), (std::vector<double>{5, 10}));
}

TEST_F(ChartsDemoDay, TheIntervalsEditTakesDigitsWithinItsRange) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    auto* w = Open<TShareCotirsForm>(ShowShareCotirsChart, kAuction);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    struct Case {
        const char* typed;
        int stored;
    };
    for (const Case& c : {Case{"0", 2}, Case{"9999", 500}, Case{"", 50}, Case{"7", 7}}) {
        Type(w->edIntervals, QString::fromUtf8(c.typed));
        QTest::keyClick(w->edIntervals, Qt::Key_Return);
        EXPECT_EQ(w->Settings().Intervals, c.stored) << c.typed;
        EXPECT_EQ(w->edIntervals->text().toInt(), c.stored) << c.typed;
        EXPECT_EQ(w->Buy->Count(), c.stored) << c.typed;
    }
    Type(w->edIntervals, QStringLiteral("1a2b"));
    EXPECT_EQ(w->edIntervals->text().toStdString(), "12");
}

TEST_F(ChartsDemoDay, ADoubleClickOpensTheSettingsOrUndoesAZoomAndAnEmptyZoomSnapsBack) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    auto* w = Open<TShareCotirsForm>(ShowShareCotirsChart, kAuction);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    TChartWidget* chart = w->Chart;
    const QRect plot = chart->PlotRect();

    // A band over the middle heights holds no bar top: the zoom snaps back at once.
    QTest::mousePress(chart, Qt::LeftButton, {}, plot.topLeft() + QPoint(10, plot.height() / 3));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, plot.topLeft() + QPoint(plot.width() / 2, plot.height() / 2));
    EXPECT_FALSE(chart->Zoomed());

    // Unzoomed: the double click opens the settings dialog.
    int opened = 0;
    {
        uitest::OnShown<TShareCotirsPropsForm> close([&](TShareCotirsPropsForm* d) {
            ++opened;
            d->btnClose->click();
        });
        QTest::mouseDClick(chart, Qt::LeftButton, {}, plot.center());
    }
    EXPECT_EQ(opened, 1);

    // Zoomed over the bars: the double click only undoes the zoom.
    MoveMouse(chart, plot.center());
    QTest::mousePress(chart, Qt::LeftButton, {}, plot.topLeft());
    QTest::mouseRelease(chart, Qt::LeftButton, {}, plot.bottomRight());
    ASSERT_TRUE(chart->Zoomed());
    {
        uitest::OnShown<TShareCotirsPropsForm> close([&](TShareCotirsPropsForm* d) {
            ++opened;
            d->btnClose->click();
        });
        QTest::mouseDClick(chart, Qt::LeftButton, {}, plot.center());
    }
    EXPECT_FALSE(chart->Zoomed());
    EXPECT_EQ(opened, 1);

    // Floating, the pop-up offers no layout items.
    w->UpdatePopupItems();
    EXPECT_FALSE(w->acFormEdit->isVisible());
    EXPECT_FALSE(w->acFormSave->isVisible());
}

TEST_F(ChartsDemoDay, AFirstCloseWritesEveryKeyInItsOrder) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    struct Case {
        QWidget* (*show)(TTorgChar, const std::string&);
        std::vector<std::string> keys;
    };
    const std::vector<std::string> tail = {"ShowGrid",     "GridColor", "MarginTop", "MarginLeft", "MarginRight",
                                           "MarginBottom", "Dockable",  "DockState", "DockRect",   "UDLeft",
                                           "UDTop",        "UDWidth",   "UDHeight"};
    std::vector<std::string> quotes = {"UpPanelVis", "SmoothParam", "Intervals", "DockState",  "ShowBuy",
                                       "BuyColor",   "ShowSale",    "SaleColor", "ShowSmooth", "SmoothColor"};
    std::vector<std::string> deals = {"UpPanelVis",     "Intervals",  "DateType",   "DatePeriod",
                                      "DateRange",      "ShowSdels",  "SdelsColor", "ShowSdelsAver",
                                      "SdelsAverColor", "ShowVolume", "VolumeColor"};
    for (const std::string& k : tail) {
        // The quotes file names DockState twice and keeps it once.
        if (k != "DockState") quotes.push_back(k);
        deals.push_back(k);
        if (k == "GridColor") deals.push_back("ShowPoints");
    }
    for (const Case& c : {Case{ShowShareCotirsChart, quotes}, Case{ShowShareSdelsChart, deals}}) {
        auto* w = qobject_cast<TShareChartForm*>(c.show(kT, kWheat));
        ASSERT_NE(w, nullptr) << terminal.log.Dump();
        const std::string path = w->SettingsPath();
        QPointer<QWidget> alive(w);
        w->close();
        ASSERT_TRUE(pumpFor(marketday::kHungMs, [&] { return alive.isNull(); }));
        const std::vector<std::string> keys = Keys(path);
        EXPECT_EQ(keys, c.keys) << path;
        EXPECT_EQ(keys.size(), c.keys.size());
    }
}

TEST_F(ChartsDemoDay, TheDealsChartShowsTheDaysDealsOfItsWindow) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    const double today = DateOf(ClockDateTime());
    // A deal of another day, then prices 10 and 20 of 2 lots (120 pieces) each.
    ASSERT_NO_FATAL_FAILURE(PutRows("tor_tab_sdel_all", 3, [&] {
        chartdays::PutDeals(model, "T", kWheat,
                            {{today - 3 + 0.5, 99, 60}, {today + 0.40, 10, 120}, {today + 0.45, 20, 120}});
    }));
    auto* w = Open<TShareSdelsForm>(ShowShareSdelsChart, kWheat);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    ASSERT_EQ(w->Rows().size(), 2u) << terminal.log.Dump();
    EXPECT_EQ(w->Line1->YValues(), (std::vector<double>{10, 20}));
    EXPECT_FALSE(w->Line2->Active());
    EXPECT_EQ(w->PanelText(3).toStdString(), " объём(лот-руб):  4 (3 600)");
    w->SetShow(TShareDatedChartForm::kLine2, true);
    EXPECT_EQ(w->Line2->YValues(), (std::vector<double>{10, 15}));
    EXPECT_TRUE(w->Volume->Active());

    // The dialog's live changes: 700 intervals become 500 with one redraw, an unchanged edit
    // redraws nothing, a margin of 15 becomes 10; a colour chosen goes to its series.
    TShareSdelsPropsForm dialog(w);
    EXPECT_FALSE(dialog.btnApply->isEnabled());
    dialog.show();
    int redraws = w->RefreshCount();
    Type(dialog.edIntervals, QStringLiteral("700"));
    QTest::keyClick(dialog.edIntervals, Qt::Key_Return);
    EXPECT_EQ(w->Settings().Intervals, 500);
    EXPECT_EQ(dialog.edIntervals->text().toStdString(), "500");
    EXPECT_EQ(w->RefreshCount(), redraws + 1);
    redraws = w->RefreshCount();
    dialog.edIntervals->setFocus();
    dialog.marginEdits[0]->setFocus();
    EXPECT_EQ(w->RefreshCount(), redraws);
    Type(dialog.marginEdits[0], QStringLiteral("15"));
    QTest::keyClick(dialog.marginEdits[0], Qt::Key_Return);
    EXPECT_EQ(w->Settings().Margins[0], 10);
    EXPECT_EQ(w->Chart->MarginTop(), 10);
    dialogs.ScriptColor(0x00FF00);
    emit dialog.colorPanels[TShareDatedChartForm::kLine1]->doubleClicked();
    EXPECT_EQ(w->Line1->Color(), 0x00FF00);
    dialogs.ScriptColor(std::nullopt);
    emit dialog.colorPanels[TShareDatedChartForm::kLine1]->doubleClicked();
    EXPECT_EQ(w->Line1->Color(), 0x00FF00);

    // A range chosen but not applied leaves the window; applied backwards, it empties the chart.
    const double begin = w->WindowBegin(), end = w->WindowEnd();
    QTest::mouseClick(dialog.rbtnDateRange, Qt::LeftButton);
    EXPECT_TRUE(dialog.btnApply->isEnabled());
    dialog.dtpDateStart->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(today)));
    dialog.dtpDateEnd->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(today) - 1));
    EXPECT_EQ(w->WindowBegin(), begin);
    EXPECT_EQ(w->WindowEnd(), end);
    dialog.btnApply->click();
    EXPECT_FALSE(dialog.btnApply->isEnabled());
    EXPECT_TRUE(w->Rows().empty());
    EXPECT_FALSE(w->Line1->Active());
    EXPECT_FALSE(w->Chart->BottomAxis().Visible());
    // The whole period brings every deal of the instrument back.
    QTest::mouseClick(dialog.rbtnDatePeriod, Qt::LeftButton);
    dialog.cbDatePeriod->setCurrentIndex(8);
    dialog.btnApply->click();
    EXPECT_EQ(w->Rows().size(), 3u);
}

TEST_F(ChartsDemoDay, ThePriceChartShowsItsDaysByTheShowFlags) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    const double today = DateOf(ClockDateTime());
    std::vector<chartdays::Day> days;
    for (int d = 30; d >= 0; --d) days.push_back({today - d, 15000.0 + d * 10, 150, 14000.0 + d});
    ASSERT_NO_FATAL_FAILURE(PutRows("tor_tab_cen_day", 31, [&] { chartdays::PutDays(model, "T", kWheat, days); }));
    auto* w = Open<TShareCensForm>(ShowShareCensChart, kWheat);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    // Every stored day ("весь период"), the oldest first; 150 pieces are 2.5 lots.
    ASSERT_EQ(w->Line1->Count(), 31) << terminal.log.Dump();
    EXPECT_DOUBLE_EQ(w->Line1->YValues().front(), 15300);
    EXPECT_DOUBLE_EQ(w->Volume->YValues().front(), 2.5);
    EXPECT_FALSE(w->Line2->Active());
    EXPECT_FALSE(w->pnParams->isEnabled());
    // The price line off and the index on: the left axis stays for the index.
    w->SetShow(TShareDatedChartForm::kLine1, false);
    w->SetShow(TShareDatedChartForm::kLine2, true);
    EXPECT_TRUE(w->Chart->LeftAxis().Visible());
    EXPECT_FALSE(w->Line1->Active());
    EXPECT_DOUBLE_EQ(w->Line2->YValues().back(), 14000);
    // The volume off: the right axis goes at once.
    w->SetShow(TShareDatedChartForm::kVolume, false);
    EXPECT_FALSE(w->Chart->RightAxis().Visible());
    EXPECT_FALSE(w->Volume->Active());

    TShareCensPropsForm dialog(w);
    EXPECT_FALSE(dialog.gbParams->isVisibleTo(&dialog));
    // The date lists hold the table's days after the blank one.
    EXPECT_EQ(dialog.cbDateStart->count(), 32);
    // One day in the window: nothing is drawn.
    QTest::mouseClick(dialog.rbtnDateRange, Qt::LeftButton);
    dialog.dtpDateStart->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(today)));
    dialog.dtpDateEnd->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(today)));
    dialog.btnApply->click();
    EXPECT_EQ(w->Rows().size(), 1u);
    EXPECT_FALSE(w->Line2->Active());
    EXPECT_FALSE(w->Chart->BottomAxis().Visible());
}

// The store keeps the day's deals and prices in memory and writes their saved files only on a
// reconnect and at the end of work: the open charts show the rows the server adds at the refresh
// that the table's change brings, with nothing saved.
TEST_F(ChartsDemoDay, OpenChartsShowTheMarketsNewRowsAsTheyCome) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    const double today = DateOf(ClockDateTime());
    struct Case {
        const char* table;
        QWidget* (*show)(TTorgChar, const std::string&);
        std::function<void(double price, double dat)> put;
        double first, later;  // the rows' moments
    };
    int key = 0;
    const Case cases[] = {
        {"tor_tab_sdel_all", ShowShareSdelsChart,
         [&](double price, double dat) {
             chartdays::PutDeals(model, "T", kWheat, {{dat, price, 60}}, 710000 + ++key);
         },
         today + 0.5, today + 0.51},
        {"tor_tab_cen_day", ShowShareCensChart,
         [&](double price, double dat) {
             chartdays::PutDays(model, "T", kWheat, {{dat, price, 60, price}}, 910000 + ++key);
         },
         today - 1, today},
    };
    for (const Case& c : cases) {
        auto* w = qobject_cast<TShareDatedChartForm*>(c.show(kT, kWheat));
        ASSERT_NE(w, nullptr) << c.table << terminal.log.Dump();
        ASSERT_TRUE(w->Rows().empty()) << c.table;
        const auto prices = [&] {
            std::vector<double> shown;
            for (const TChartRow& r : w->Rows()) shown.push_back(r.price);
            return shown;
        };
        c.put(13500, c.first);
        EXPECT_TRUE(pumpFor(marketday::kHungMs, [&] { return prices() == std::vector<double>{13500}; }))
            << c.table << " " << prices().size() << terminal.log.Dump();
        c.put(13600, c.later);
        EXPECT_TRUE(pumpFor(marketday::kHungMs,
                            [&] {
                                return prices() == std::vector<double>{13500, 13600};
                            }))
            << c.table << " " << prices().size() << terminal.log.Dump();
        EXPECT_TRUE(w->Line1->Active()) << c.table;
        EXPECT_EQ(w->Line1->YValues(), (std::vector<double>{13500, 13600})) << c.table;
    }
}

}  // namespace
