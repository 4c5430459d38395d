// The trading tables window and the deal-messages window on the test server's trading tables day
// (torg-tables): deals of three days around their midnights, day prices, indices of both named
// kinds and a third, and a lot of wheat listed under a code with a quote. The server changes the
// tables while the windows are open; the store saves them as at a reconnection, and the data
// module's refresh after the next change shows them.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/SharesStore.h"
#include "market/tables/TorgTables.h"
#include "market/tables/TorgTablesForm.h"
#include "platform/Clock.h"
#include "session/store/d_server.h"
#include "ui/grid/DBGrid.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

const char* const kMain = "TORG_COM/MAIN";
const TTorgChar kT = TTorgChar::Ascii('T');
// The lot listed under a code with a quote, beside the demo day's KRD-FCA-PSH401-EL1-NAV; long enough to be traded.
const std::string kQuoted = "KRD-FCA-PSH'4-EL1";

std::string DateTimeText(TDateTime t) { return FormatDateTime("yyyy\"-\"mm\"-\"dd hh\":\"nn\":\"ss", t); }

// The rows of the trading system's stored table whose field reads value.
int ReplicaRowsWith(const char* table, const char* field, const std::string& value) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(table, kMain) : nullptr;
    if (!t || !t->has_dataset()) return -1;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    TClientDataSet rows;
    rows.CloneCursor(*t->get_dataset(), true);
    int count = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) count += rows.FieldByName(field).AsString() == value;
    return count;
}

// The values of a field over the rows the window's table shows, in the table's order.
std::vector<std::string> Shown(TTorgTablesForm& w, TTorgTableKind kind, const char* field) {
    std::vector<std::string> values;
    TCDSTable& t = w.TableOf(kind);
    if (!t.Active()) return values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).AsString());
    return values;
}

std::vector<std::string> Sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

class TorgTablesScenario : public demoday::Fixture {
protected:
    void SetUp() override {
        model.Load("demo-day/model.list");
        model.Load("torg-tables/model.list");
        ListQuotedShare();
        // Today's deals of the lot, and of KRD-FCA-PSH401-EL1-NAV, on either side of last midnight;
        // the test's clock keeps today for the whole test.
        today_ = DateOf(ClockDateTime());
        PutDeal("7001", today_ - 1 + EncodeTime(23, 59, 59, 0), kQuoted, "15000", "1");
        PutDeal("7002", today_, kQuoted, "15100", "2");
        PutDeal("7003", today_ + EncodeTime(10, 0, 0, 0), "KRD-FCA-PSH401-EL1-NAV", "15500", "1");
        PutDeal("7004", today_ + EncodeTime(10, 30, 0, 0), kQuoted, "15050", "1");
        demoday::Fixture::SetUp();
    }

    void TearDown() override {
        delete TorgTablesFormInstance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }

    // The demo day's KRD-FCA-PSH401-EL1-NAV listed again under the code with a quote.
    void ListQuotedShare() {
        const appserver::Table shares = model.Rows(kMain, "tor_tab_share");
        const auto field = [&](const char* name) {
            for (std::size_t i = 0; i < shares.fields.size(); ++i)
                if (shares.fields[i].name == name) return i;
            throw std::runtime_error(std::string("tor_tab_share без поля ") + name);
        };
        const std::size_t share = field("share"), session = field("session"), name = field("name");
        for (appserver::TableRow row : shares.rows)
            if (row[share] == "KRD-FCA-PSH401-EL1-NAV" && row[session] == "T") {
                row[share] = kQuoted;
                row[name] = "Пшеница 4 класса, Краснодар, партия 2";
                model.Append(kMain, "tor_tab_share", row);
                return;
            }
        FAIL() << "в демонстрационном дне нет KRD-FCA-PSH401-EL1-NAV";
    }

    void PutDeal(const std::string& sdel, TDateTime dat, const std::string& share, const std::string& summ,
                 const std::string& kolich) {
        model.Put(kMain, "tor_tab_sdel_all", {"sdel"},
                  {{"sdel", sdel},
                   {"dat", DateTimeText(dat)},
                   {"share", share},
                   {"session", "T"},
                   {"tip", "1"},
                   {"valut", "RUB"},
                   {"mnem", share},
                   {"summ", summ},
                   {"kolich", kolich},
                   {"summ_cup", "0"}});
    }

    // The terminal started and its tables saved, as at the end of work.
    void StartAndSave(demoday::Terminal& terminal) {
        ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
        tuz_database_xran()->save_tables();
    }

    // The store saves its tables as at a reconnection; then a change of one of the three tables
    // (the letter f's index row) makes the data module refresh the tables window.
    void SaveAndNudge() {
        tuz_database_xran()->save_tables();
        model.Put(kMain, "tor_tab_index", {"istoch", "tip"}, {{"istoch", "ДЕМО"}, {"tip", "I"}, {"ind_rez", "1013"}});
    }

    // The terminal's clock at noon of the day the test began: the deals of today and the windows
    // that show today's deals agree on the day even when the test runs across a midnight, and
    // time passes as it really does for everything that waits.
    ShiftedClock clock_{DateOf(ClockDateTime()) + EncodeTime(12, 0, 0, 0)};
    TDateTime today_ = 0;
};

// With the share switch on, each code finds its own rows, the code with a quote included, and
// no others: deals and day prices, all three days.
TEST_F(TorgTablesScenario, EachCodeFindsItsOwnRows) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    const struct {
        std::string share;
        std::vector<std::string> sdels;
        std::vector<std::string> censDays;
    } cases[] = {
        {kQuoted, {"6002", "6003", "6006"}, {"11.12.2026 00:00", "12.12.2026 00:00", "13.12.2026 00:00"}},
        {"KRD-FCA-PSH401-EL1-NAV", {"6001", "6004", "6005"}, {"11.12.2026 00:00", "12.12.2026 00:00"}},
        {"KRD-FCA-PSH", {}, {}},
    };
    for (const auto& c : cases) {
        ShowTorgTablesSdels(kT, c.share);
        TTorgTablesForm* w = TorgTablesFormInstance();
        ASSERT_NE(w, nullptr) << terminal.log.Dump();
        w->Sdels.useShare = true;
        w->Sdels.dateType = 1;
        w->Sdels.range = {EncodeDate(2026, 12, 11), EncodeDate(2026, 12, 13)};
        w->OpenDataSet(kTorgSdels, true);
        EXPECT_EQ(Sorted(Shown(*w, kTorgSdels, "sdel")), c.sdels) << c.share;
        EXPECT_EQ(w->RecordCountOf(kTorgSdels), static_cast<int>(c.sdels.size())) << c.share;
        EXPECT_EQ(w->lbRecCount->text().toStdString(), "кол-во записей : " + std::to_string(c.sdels.size()));

        ShowTorgTablesCens(kT, c.share);
        w->Cens.useShare = true;
        w->Cens.dateType = 1;
        w->Cens.range = {EncodeDate(2026, 12, 11), EncodeDate(2026, 12, 13)};
        w->OpenDataSet(kTorgCens, true);
        std::vector<std::string> days;
        TCDSTable& cens = w->TableOf(kTorgCens);
        for (cens.First(); !cens.Eof(); cens.Next()) {
            EXPECT_EQ(cens.FieldByName("share").AsString(), c.share);
            days.push_back(w->CellText(kTorgCens, "DAT"));
        }
        EXPECT_EQ(Sorted(days), c.censDays) << c.share;
    }
}

// A day's range takes the deal at its midnight and leaves the one a second before it to the day
// before; the cells name the kind of deal.
TEST_F(TorgTablesScenario, DaysSplitAtMidnight) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    ShowTorgTablesSdels(kT, kQuoted);
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    const struct {
        int first, last;  // December days
        bool useShare;
        std::vector<std::string> sdels;
    } cases[] = {
        {11, 11, true, {"6002"}},
        {12, 12, true, {"6003"}},
        {13, 13, true, {"6006"}},
        {11, 12, true, {"6002", "6003"}},
        {12, 12, false, {"6003", "6004", "6005"}},
        {13, 13, false, {"6006", "6007", "6008"}},
    };
    for (const auto& c : cases) {
        w->Sdels.useShare = c.useShare;
        w->Sdels.dateType = 1;
        w->Sdels.range = {EncodeDate(2026, 12, c.first), EncodeDate(2026, 12, c.last)};
        w->OpenDataSet(kTorgSdels, true);
        EXPECT_EQ(Sorted(Shown(*w, kTorgSdels, "sdel")), c.sdels) << c.first << "-" << c.last;
    }
    w->Sdels.useShare = false;
    w->Sdels.range = {EncodeDate(2026, 12, 12), EncodeDate(2026, 12, 12)};
    w->OpenDataSet(kTorgSdels, true);
    const std::map<std::string, std::pair<const char*, const char*>> cells = {
        {"6003", {"12.12.2026 00:00", "станд. сделка"}},
        {"6005", {"12.12.2026 23:59", "станд. сделка"}},
        {"6004", {"12.12.2026 12:00", "адресная сделка"}}};
    for (const auto& [sdel, texts] : cells) {
        ASSERT_TRUE(w->cdsSdels.Locate("sdel", Variant(sdel))) << sdel;
        EXPECT_EQ(w->CellText(kTorgSdels, "DAT"), texts.first);
        EXPECT_EQ(w->CellText(kTorgSdels, "TIP"), texts.second);
    }
}

// Each index kind shows its own rows; the two named kinds name themselves in the caption, a third
// kind and all kinds do not.
TEST_F(TorgTablesScenario, IndexKinds) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    // All kinds: every stored row, the letter f's among them.
    const int all = ReplicaRowsWith("tor_tab_index", "istoch", "ДЕМО");
    const struct {
        const char* kind;
        int rows;
        const char* caption;
    } cases[] = {{"1", 3, "Индексы:  КВР"}, {"2", 3, "Индексы:  RUX"}, {"3", 1, "Индексы"}, {"*", all, "Индексы"}};
    for (const auto& c : cases) {
        ShowTorgTablesIndex(c.kind);
        TTorgTablesForm* w = TorgTablesFormInstance();
        ASSERT_NE(w, nullptr) << terminal.log.Dump();
        EXPECT_EQ(w->ActiveKind(), kTorgIndex);
        EXPECT_EQ(w->RecordCountOf(kTorgIndex), c.rows) << c.kind;
        for (const std::string& tip : Shown(*w, kTorgIndex, "tip"))
            if (std::string(c.kind) != "*") {
                EXPECT_EQ(tip, c.kind);
            }
        EXPECT_EQ(w->windowTitle().toStdString(), c.caption);
    }
}

// The indices grid is read only, so its kind's pick list shows as hints: each row's kind cell the
// text of its value (a kind the list does not name, none), the kind's title the whole list.
TEST_F(TorgTablesScenario, EachIndexKindsCellHintsItsPickListText) {
    // The fourth kind, which the day's indices lack.
    model.Put(kMain, "tor_tab_index", {"istoch", "tip"},
              {{"istoch", "ДЕМО"},
               {"dat", "2026-12-13 09:00:00"},
               {"tip", "4"},
               {"tip_v", "C"},
               {"ind_rez", "1000"},
               {"mnem", "БАЗ-ЗЕРНО"},
               {"c_section", "ЗЕР"},
               {"value", "1000"},
               {"vdat", "2026-12-13 09:00:00"}});
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    ShowTorgTablesIndex("*");
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    const std::map<std::string, std::string> texts = {{"1", "’1’ – индекс открытия "},
                                                      {"2", "’2’ – индекс закрытия "},
                                                      {"3", "’3’ – текущий индекс "},
                                                      {"4", "’4’- база для формирования индекса"},
                                                      {"I", ""}};
    TDBGrid* grid = w->dbgrdIndex;
    int tip = -1;
    for (int c = 0; c < grid->Columns().Count(); ++c)
        if (QString::fromStdString(grid->Columns().Items(c)->FieldName()).compare("tip", Qt::CaseInsensitive) == 0)
            tip = c;
    ASSERT_GE(tip, 0);
    // What the grid shows as a hint over a point of one of its viewports.
    const auto hover = [](QWidget* viewport, QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &help);
        return QToolTip::text().toStdString();
    };
    std::set<std::string> seen;
    ASSERT_EQ(grid->model()->rowCount(), w->RecordCountOf(kTorgIndex));
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex cell = grid->model()->index(row, tip);
        grid->scrollTo(cell);
        const std::string kind = cell.data().toString().trimmed().toStdString();
        SCOPED_TRACE(kind);
        ASSERT_EQ(texts.count(kind), 1u);
        seen.insert(kind);
        const QPoint at = grid->visualRect(cell).center();
        EXPECT_EQ(w->IndexTipHint(at, false), texts.at(kind));
        if (!texts.at(kind).empty()) {
            EXPECT_EQ(hover(grid->viewport(), at), texts.at(kind));
        }
    }
    EXPECT_EQ(seen.size(), texts.size());
    QHeaderView* titles = grid->horizontalHeader();
    const QPoint title(titles->sectionViewportPosition(tip) + titles->sectionSize(tip) / 2, titles->height() / 2);
    const std::string all =
        "’1’ – индекс открытия \n’2’ – индекс закрытия \n’3’ – текущий индекс \n’4’- база для формирования индекса";
    EXPECT_EQ(w->IndexTipHint(title, true), all);
    EXPECT_EQ(hover(titles->viewport(), title), all);
}

// Deals, day prices and indices the server adds while the window is open appear on its tabs
// once the store has saved them and the data module refreshes the window.
TEST_F(TorgTablesScenario, ChangesOfTheServerAppearAfterTheRefresh) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    ShowTorgTablesSdels(kT, kQuoted);
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    w->Sdels.useShare = true;
    w->Sdels.dateType = 1;
    w->Sdels.range = {EncodeDate(2026, 12, 13), EncodeDate(2026, 12, 13)};
    w->OpenDataSet(kTorgSdels, true);
    ASSERT_EQ(Shown(*w, kTorgSdels, "sdel"), std::vector<std::string>{"6006"});

    PutDeal("6009", EncodeDate(2026, 12, 13) + EncodeTime(23, 59, 59, 0), kQuoted, "15400", "1");
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return ReplicaRowsWith("tor_tab_sdel_all", "sdel", "6009") == 1; }))
        << terminal.log.Dump();
    SaveAndNudge();
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [w] { return w->RecordCountOf(kTorgSdels) == 2; })) << terminal.log.Dump();
    EXPECT_EQ(Sorted(Shown(*w, kTorgSdels, "sdel")), (std::vector<std::string>{"6006", "6009"}));

    // The prices tab: a day price of the lot on a fourth day.
    ShowTorgTablesCens(kT, kQuoted);
    w->Cens.useShare = true;
    w->Cens.dateType = 0;
    w->Cens.datePeriod = 8;
    w->OpenDataSet(kTorgCens, true);
    const int cens = w->RecordCountOf(kTorgCens);
    model.Put(kMain, "tor_tab_cen_day", {"kod"},
              {{"kod", "17"},
               {"dat", "2026-12-14 00:00:00"},
               {"session", "T"},
               {"share", kQuoted},
               {"m_open", "15400"},
               {"m_close", "15400"},
               {"cur_max", "15400"},
               {"cur_min", "15400"},
               {"ob_kol", "1"},
               {"ob_sum", "15400"},
               {"kol_sdel", "1"},
               {"ind_sred", "1011"}});
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return ReplicaRowsWith("tor_tab_cen_day", "kod", "17") == 1; }))
        << terminal.log.Dump();
    SaveAndNudge();
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [w, cens] { return w->RecordCountOf(kTorgCens) == cens + 1; }))
        << terminal.log.Dump();

    // The indices tab: a closing index of that day.
    ShowTorgTablesIndex("2");
    EXPECT_EQ(w->RecordCountOf(kTorgIndex), 3);
    model.Put(kMain, "tor_tab_index", {"istoch", "dat", "tip"},
              {{"istoch", "ДЕМО"},
               {"dat", "2026-12-14 18:00:00"},
               {"tip", "2"},
               {"tip_v", "C"},
               {"mnem", "RUX-ЗЕРНО"},
               {"c_section", "ЗЕР"},
               {"value", "1011"},
               {"pvalue", "1010"}});
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return ReplicaRowsWith("tor_tab_index", "value", "1011") == 1; }))
        << terminal.log.Dump();
    SaveAndNudge();
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [w] { return w->RecordCountOf(kTorgIndex) == 4; })) << terminal.log.Dump();
    EXPECT_EQ(w->windowTitle().toStdString(), "Индексы:  RUX");
}

// The deal-messages window of the lot with a quote: today's deals of that code alone, from the
// midnight on, with their signs; a deal of today the server adds shows once the store has saved
// it and the window is asked for all its messages.
TEST_F(TorgTablesScenario, TheDealMessagesOfTheQuotedCodeAreTodaysOwn) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(StartAndSave(terminal));
    auto* w = qobject_cast<TShareMsgsForm*>(ShowShareMsgs(kT, kQuoted));
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    const auto heads = [w] {
        std::vector<std::string> out;
        for (const std::string& line : w->Lines()) out.push_back(line.substr(0, 6));
        return out;
    };
    ASSERT_EQ(heads(), (std::vector<std::string>{" 00:00", "-10:30"})) << terminal.log.Dump();
    EXPECT_NE(w->Lines().front().find(", 2 ("), std::string::npos) << w->Lines().front();

    PutDeal("7005", today_ + EncodeTime(11, 0, 0, 0), kQuoted, "15200", "3");
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [] { return ReplicaRowsWith("tor_tab_sdel_all", "sdel", "7005") == 1; }))
        << terminal.log.Dump();
    tuz_database_xran()->save_tables();
    w->acAllMsgs->trigger();
    EXPECT_EQ(heads(), (std::vector<std::string>{" 00:00", "-10:30", "+11:00"})) << terminal.log.Dump();
    EXPECT_EQ(w->LB_ShareMsgs->currentRow(), 2);
}

}  // namespace
