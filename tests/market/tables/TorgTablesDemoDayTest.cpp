// The trading tables window in a terminal logged on to the test server's demo day, over the
// tables the store saved: the deals of the day and of the days before, their prices and indices.
// The demo day's dates are fixed, so the filters here are date ranges or the whole period.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "market/tables/TorgTables.h"
#include "market/tables/TorgTablesForm.h"
#include "market/tables/TorgTablesPropsForm.h"
#include "orders/OrderSlots.h"
#include "session/store/d_server.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/CoolBar.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');

// The rows of the trading system's stored table.
int ReplicaRows(const char* name) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(name, "TORG_COM/MAIN") : nullptr;
    if (!t || !t->has_dataset()) return -1;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    return t->get_dataset()->RecordCount();
}

class TorgTablesDemoDay : public demoday::Fixture {
protected:
    void TearDown() override {
        delete TorgTablesFormInstance();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        demoday::Fixture::TearDown();
    }

    // The terminal started and its tables saved, as at the end of work.
    TTorgTablesForm* OpenOnDeals(demoday::Terminal& terminal) {
        marketday::Start(terminal);
        if (testing::Test::HasFatalFailure()) return nullptr;
        tuz_database_xran()->save_tables();
        ShowTorgTablesSdels(kT, "VRN-FCA-YACH02-EL1-NAV");
        return TorgTablesFormInstance();
    }
};

// Opening for an instrument keeps the instrument but, with the switch off, shows every deal;
// the cells name the kind of deal and show its time; on the indices tab no chart opens.
TEST_F(TorgTablesDemoDay, OpeningForAShareWithTheSwitchOffShowsEveryDeal) {
    demoday::Terminal terminal;
    TTorgTablesForm* w = OpenOnDeals(terminal);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    const int deals = ReplicaRows("tor_tab_sdel_all");
    EXPECT_EQ(w->ActiveKind(), kTorgSdels);
    EXPECT_EQ(w->Sdels.share, "VRN-FCA-YACH02-EL1-NAV");
    EXPECT_FALSE(w->SdelsShareOn());
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), deals) << terminal.log.Dump();
    EXPECT_EQ(w->lbRecCount->text().toStdString(), "кол-во записей : " + std::to_string(deals));
    EXPECT_EQ(w->windowTitle().toStdString(), "Сделки");

    const struct {
        const char* sdel;
        const char* dat;
        const char* tip;
    } cells[] = {{"4903", "13.12.2026 00:00", "адресная сделка"},
                 {"4901", "11.12.2026 11:00", "станд. сделка"},
                 {"4902", "12.12.2026 23:59", "адресная сделка"}};
    for (const auto& c : cells) {
        ASSERT_TRUE(w->cdsSdels.Locate("sdel", Variant(std::string(c.sdel)))) << c.sdel;
        EXPECT_EQ(w->CellText(kTorgSdels, "DAT"), c.dat);
        EXPECT_EQ(w->CellText(kTorgSdels, "tip"), c.tip);
    }
    w->UpdateActions();
    EXPECT_TRUE(w->acSdelsChart->isEnabled() || !OrderSlots().ShowShareSdelsChart);

    w->pcTables->setCurrentIndex(2);
    EXPECT_EQ(w->TorgTable, kTorgIndex);
    EXPECT_EQ(w->RecordCountOf(kTorgIndex), ReplicaRows("tor_tab_index"));
    w->UpdateActions();
    for (QAction* a : {w->acCotirsChart, w->acSdelsChart, w->acCensChart, w->acIndexChart})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // A kind outside the two named ones filters but names nothing in the caption.
    ShowTorgTablesIndex("3");
    EXPECT_EQ(w->RecordCountOf(kTorgIndex), 1);
    EXPECT_EQ(w->windowTitle().toStdString(), "Индексы");
    ShowTorgTablesIndex("1");
    EXPECT_EQ(w->windowTitle().toStdString(), "Индексы:  КВР");
}

// Opened on the indices after a window that showed only the deals, every title and value shows
// whole: the kind's title, the mnemonics and the first digit of a value were cut, as the first
// window saved the widths of the indices' grid it never filled.
TEST_F(TorgTablesDemoDay, TheIndicesShowEveryTitleAndValueWhole) {
    demoday::Terminal terminal;
    TTorgTablesForm* first = OpenOnDeals(terminal);
    ASSERT_NE(first, nullptr) << terminal.log.Dump();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(TorgTablesFormInstance(), nullptr);
    ShowTorgTablesIndex("*");
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->ActiveKind(), kTorgIndex);
    ASSERT_GT(w->RecordCountOf(kTorgIndex), 0);
    const QFontMetrics metrics = w->dbgrdIndex->fontMetrics();
    const TDBGridColumns& columns = w->dbgrdIndex->Columns();
    const QHeaderView& titles = *w->dbgrdIndex->horizontalHeader();
    for (w->cdsIndex.First(); !w->cdsIndex.Eof(); w->cdsIndex.Next())
        for (int i = 0; i < columns.Count(); ++i) {
            const TColumn& column = *columns.Items(i);
            const QString text = QString::fromStdString(w->CellText(kTorgIndex, column.FieldName()));
            EXPECT_GE(titles.sectionSize(i), metrics.horizontalAdvance(text) + 6) << column.FieldName();
            EXPECT_GE(titles.sectionSize(i), metrics.horizontalAdvance(QString::fromStdString(column.TitleText())) + 6)
                << column.FieldName();
        }
}

// The dialog: defaults are kept without being applied; a range ends before the day after it,
// so a deal at that midnight stays out; the share switch takes the current row's instrument; OK
// applies and closes; the caption counts the records.
TEST_F(TorgTablesDemoDay, TheSelectionDialogAppliesKeepsDefaultsAndCounts) {
    demoday::Terminal terminal;
    TTorgTablesForm* w = OpenOnDeals(terminal);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    const int deals = w->RecordCountOf(kTorgSdels);
    TTorgTablesPropsForm dialog(w);
    std::string word = deals % 10 == 1 && deals % 100 != 11                                           ? "запись"
                       : deals % 10 >= 2 && deals % 10 <= 4 && (deals % 100 < 12 || deals % 100 > 14) ? "записи"
                                                                                                      : "записей";
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Отбор - сделки - " + std::to_string(deals) + " " + word);
    EXPECT_FALSE(dialog.btnApply->isEnabled());
    EXPECT_FALSE(dialog.chbShare->isChecked());

    dialog.rbRange->setChecked(true);
    dialog.dtpBegin->setDate(QDate(2026, 12, 12));
    dialog.dtpEnd->setDate(QDate(2026, 12, 12));
    EXPECT_TRUE(dialog.btnApply->isEnabled());
    dialog.btnDefault->click();
    EXPECT_EQ(w->DefSdels.dateType, 1);
    EXPECT_EQ(w->Sdels.dateType, 0);
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), deals);

    dialog.btnApply->click();
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), 1);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Отбор - сделки - 1 запись");
    EXPECT_FALSE(dialog.btnApply->isEnabled());

    // The one row left is the addressed deal of RST-FCA-PSH301-EL1-NAV a second before midnight.
    TTorgTablesPropsForm second(w);
    EXPECT_EQ(second.lbSession->text().toStdString(), "Сессия T");
    second.chbShare->setChecked(true);
    second.dtpEnd->setDate(QDate(2026, 12, 13));
    second.btnOK->click();
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_TRUE(w->SdelsShareOn());
    EXPECT_EQ(w->Sdels.share, "RST-FCA-PSH301-EL1-NAV");
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), 2);
    const std::string caption = w->windowTitle().toStdString();
    EXPECT_EQ(caption.rfind("Сделки:  ", 0), 0u) << caption;
    const std::string session = "; сессия T";
    EXPECT_EQ(caption.substr(caption.size() - session.size()), session) << caption;

    // The defaults kept above come back with the action.
    w->acDefParams->trigger();
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), 1);
    EXPECT_EQ(w->windowTitle().toStdString(), "Сделки");
}

// The prices tab: the day prices of every instrument, the info line showing the current row's.
TEST_F(TorgTablesDemoDay, ThePricesTabShowsTheSavedDays) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    tuz_database_xran()->save_tables();
    ShowTorgTablesCens(kT, "RST-FCA-PSH301-EL1-NAV");
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ActiveKind(), kTorgCens);
    EXPECT_EQ(w->RecordCountOf(kTorgCens), ReplicaRows("tor_tab_cen_day"));
    // The four days of the file, the newest first.
    const std::vector<int> days = TorgTableDays("tor_tab_cen_day");
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days.front() - days.back(), 3);
    ASSERT_TRUE(w->cdsCens.Locate("kod", Variant(std::int32_t{5})));
    EXPECT_EQ(w->CellText(kTorgCens, "DAT"), "13.12.2026 00:00");
    EXPECT_EQ(w->CellText(kTorgCens, "SR_CENA"), w->CellText(kTorgCens, "M_OPEN")) << "64200 / 4 is the price";
    EXPECT_EQ(w->edObKol->text().toStdString(), FormatMoney(1, 2, 4));
    // Each instrument's code shows whole (it was cut at its title's width).
    const QFontMetrics metrics = w->dbgrdCens->fontMetrics();
    const int shareColumn = w->dbgrdCens->Columns().Count() - 1;
    ASSERT_EQ(w->dbgrdCens->Columns().Items(shareColumn)->FieldName(), "SHARE");
    for (w->cdsCens.First(); !w->cdsCens.Eof(); w->cdsCens.Next())
        EXPECT_GE(w->dbgrdCens->horizontalHeader()->sectionSize(shareColumn),
                  metrics.horizontalAdvance(QString::fromStdString(w->CellText(kTorgCens, "SHARE"))) + 6);
}

// The main window's "Таблицы..." (Ctrl+T) brings the window up on the tab last shown, over the
// run's own rows: nothing has been saved yet.
TEST_F(TorgTablesDemoDay, TheMainWindowsActionShowsTheWindowOverTheRunsOwnRows) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    QAction* action = terminal.main->MainActionList.Action("acTorgTables");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    TTorgTablesForm* w = TorgTablesFormInstance();
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ActiveKind(), kTorgSdels);
    const int deals = ReplicaRows("tor_tab_sdel_all");
    EXPECT_GT(deals, 0);
    EXPECT_EQ(w->RecordCountOf(kTorgSdels), deals) << terminal.log.Dump();
    // Today's rows lead, the days before follow: the store's order of the rows by change date.
    std::vector<double> vdats;
    for (w->cdsSdels.First(); !w->cdsSdels.Eof(); w->cdsSdels.Next())
        vdats.push_back(w->cdsSdels.FieldByName("vdat").AsDateTime());
    EXPECT_TRUE(std::is_sorted(vdats.rbegin(), vdats.rend()));
}

// Before the tables are initialised the window does not open, and the user and the log are told
// why.
TEST_F(TorgTablesDemoDay, BeforeTheTablesAreInitialisedTheRefusalIsToldAndLogged) {
    demoday::Terminal terminal;
    ShowTorgTables();
    EXPECT_EQ(TorgTablesFormInstance(), nullptr);
    ASSERT_TRUE(pumpFor(marketday::kHungMs, [this] { return !dialogs.Asked().empty(); }));
    EXPECT_EQ(dialogs.Asked().front().text, "Не проинициализированы таблицы.");
    EXPECT_EQ(terminal.log.Containing("Не проинициализированы таблицы."), 1) << terminal.log.Dump();
}

// The tool bar's band settings go to the window's settings file as it closes and come back with
// the next window: a band's row break that the user changed survives the window.
TEST_F(TorgTablesDemoDay, TheToolBarsBandsAreSavedAtCloseAndReadByTheNextWindow) {
    demoday::Terminal terminal;
    TTorgTablesForm* w = OpenOnDeals(terminal);
    ASSERT_NE(w, nullptr) << terminal.log.Dump();
    ASSERT_GE(w->cbMain->BandCount(), 1);
    const bool changed = !w->cbMain->Band(0).Break;
    w->cbMain->SetBandBreak(0, changed);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(terminal.log.Containing("SaveCoolBarBands"), 0) << terminal.log.Dump();

    ShowTorgTablesSdels(kT, "VRN-FCA-YACH02-EL1-NAV");
    TTorgTablesForm* again = TorgTablesFormInstance();
    ASSERT_NE(again, nullptr) << terminal.log.Dump();
    EXPECT_EQ(again->cbMain->Band(0).Break, changed);
}

}  // namespace
