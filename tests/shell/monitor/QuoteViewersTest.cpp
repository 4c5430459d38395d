// The trading-system viewer's lines and the quote-view control window over a store with one
// ready trading system: the lines of a system without quote tables, the instruments of the
// system, the window statuses appended at each showing, a quote window per quote type with the
// book's dataset, and the error lines of an unknown or unfinished system and of a book that is
// not ready.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/monitor/TFor_cotir_params.h"
#include "shell/monitor/Tfor_ApServ_view_cl.h"
#include "shell/monitor/Tfor_cotir_show.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/session/TorgFixtures.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
using TQuoteView = TCotirWindow_abstract::TQuoteView;

// The probes hold the zone and the clock still, so the expected text is the same on every machine.
// The bias comes out unchanged as "time_zone=-180". The .5 of the date is 12:00, which lies
// between the torg_begin and torg_end of the last expected line.
std::int32_t FixedBias() { return -180; }
TDateTime Noon() { return 46000.5; }

TEST(ApServViewLines, ASystemWithoutQuoteTablesGivesTheNilLines) {
    testsupport::CoreApp();
    set_time_zone_bias_probe(&FixedBias);
    set_local_now_source(&Noon);
    // No share or quote table is set on the item and its init state is left alone, which is what
    // leads to the three NIL lines and to init_complite=FALSE.
    TApserv_internal_data_item item;
    // Neighbouring fields get different values, so that two fields swapped in the text would show:
    // cen, cen_sdel and cen_sbor are 2.5, 3 and 4. brocer and trader come out joined as "BR01_7".
    item.wservis = "TORG_X/MAIN";
    item.name = "Демо";
    item.brocer = "BR01";
    item.trader = 7;
    item.vyzel = "N1";
    item.admin_client = "y";
    item.admin_money = "n";
    item.mon_client = "y";
    item.cen = 2.5;
    item.cen_sdel = 3;
    item.cen_sbor = 4;
    item.vb_sdel = true;
    item.BASE_VALUT = "RUB";
    item.REQUEST_PAUSE = 250;
    item.AUC_COMODE = "A";
    item.cotirbest = true;
    // The key is reported only as present, by "server_key=yes"; its text stands in none of the
    // lines.
    item.body_key = "k";
    const std::vector<std::string> expected = {
        "Клиент типа 1",
        "Система: TORG_X/MAIN init_complite=FALSE нет сообщений",
        "авторизация в процессе",
        "ТОРГОВЫЙ ВБС клиент",
        " pshare=NIL",
        " pcotir=NIL",
        " pcotir_best=NIL",
        "Brocer=BR01_7  yzel=N1  Демо",
        "admin_client='y'  admin_money='n'  mon_client='y' ",
        "cen=2.5  cen_sdel=3  cen_sbor=4",
        "SHARE_NOM_V=0  SHARE_NOM_C=0",
        "B_REFR_TIM=0  B_SHMON_TIM=0",
        "T_HISTTIME=0  RUB_USD=0",
        "BASE_VALUT=RUB",
        "TRADER_SQL_DUPL=FALSE",
        "CS_SYNC_PERIOD=0",
        "TR_BESTCOT_M=0",
        "AUC_VZ_SHABL=TRUE",
        "AUC_ZS_SHABL=FALSE",
        "AUC_SHABL_BLOCK=TRUE",
        "AUC_COMODE='A'",
        "REQUEST_PAUSE=250 ms",
        "НЕ доступны текущие котировки",
        "Доступны лучшие итоговые котировки",
        "server_key=yes",
        "time_zone=-180",
        "torg_begin=08:50:00  torg_end=18:30:00 torg=TRUE",
    };
    // The whole list is compared, so the order of the lines and the spaces inside them count too.
    // EXPECT rather than ASSERT lets a mismatch still reach the two resets below, without which
    // later tests would run with the fixed clock and zone.
    EXPECT_EQ(ApServViewLines(item), expected);
    set_local_now_source(nullptr);
    set_time_zone_bias_probe(nullptr);
}

// A book with a dataset of its own for every view, each with as many rows as its view's number
// plus one, so that the window shows which one it got.
class ViewBook : public torgfixtures::RecordingBook {
public:
    // View v gets the values 10, 9 and so on down to 10 - v: view 2 holds 10, 9, 8, three rows.
    // The index must carry the name IndexASC, because the quote window is expected to switch to it
    // by that name.
    ViewBook(std::vector<std::string>& heard, std::int32_t state) : RecordingBook(heard, state) {
        for (int v = 0; v < 7; ++v) {
            auto ds = NewDataSet({{"summ", ftInteger}});
            ds->AddIndex("IndexASC", "summ");
            for (int r = 0; r <= v; ++r) AddRow(*ds, {Variant(10 - r)});
            views_[static_cast<TQuoteView>(v)] = std::move(ds);
        }
    }
    // The book keeps ownership, so the pointer is good only while the book lives. at() throws for
    // a view outside the numbers 0 to 6 filled by the constructor.
    TClientDataSet* QuoteDataSet(TQuoteView view) override { return views_.at(view).get(); }

private:
    std::map<TQuoteView, std::unique_ptr<TClientDataSet>> views_;
};

class CotirParams : public torgfixtures::TorgStore {
protected:
    void SetUp() override {
        // Qt allows one application object per process and widgets need the widget kind, so after
        // a plain core application the test is skipped, before the store is built.
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets exists";
        TorgStore::SetUp();
        // The earlier cotir_main goes first, so that the new one makes its books with this
        // factory. The lambda reads loadedState when a book is made, not here, which lets a test
        // change the state in its own body.
        cotir_main_free();
        cotir_main_create([this] { return std::make_unique<ViewBook>(heard, loadedState); });
        // The order of the rows matters: a form placed on the last row stands on SHR2 of session
        // B.
        AddRow(*share->memoryTable, {Variant("A"), Variant("SHR1")});
        AddRow(*share->memoryTable, {Variant("B"), Variant("SHR2")});
    }
    void TearDown() override {
        // The form goes before the store whose share table its instruments follow. Deleting a null
        // pointer does nothing, so a test may already have deleted the form itself.
        delete For_cotir_params();
        TorgStore::TearDown();
    }
    // Reads one column of whatever dataset the grid shows now. The form must exist and show a
    // dataset, since both pointers are dereferenced unchecked.
    static std::vector<std::string> Shown(const char* field) { return Column(*For_cotir_params()->Shown(), field); }
};

TEST_F(CotirParams, AnUnknownOrUnfinishedSystemLeavesTheGridEmptyAndLogs) {
    struct Case {
        bool known;
        const char* line;
    };
    const Case cases[] = {
        {false, "error|TCotirWindow.LoadAll: не известна торговая система "},
        {true, "error|TCotirWindow.LoadAll: не закончена инциализация торговой системы: "},
    };
    // Both rounds run with the system unfinished, but the first passes no system at all and so
    // must report the unknown system instead.
    torg->init = false;
    for (const Case& c : cases) {
        // Counting from this mark keeps lines logged earlier out of the result.
        const std::size_t mark = log.Size();
        ShowCotirParams(c.known ? torg : nullptr);
        // Without a usable system there is no dataset at all, rather than one with no rows.
        EXPECT_EQ(For_cotir_params()->Shown(), nullptr);
        EXPECT_EQ(log.Containing(c.line, mark), 1) << c.line;
        // Each round starts from a new form, so nothing the first one left can decide the second.
        delete For_cotir_params();
    }
}

TEST_F(CotirParams, TheInstrumentsAreTheSystemsAndTheFirstTypeIsChosen) {
    ShowCotirParams(torg);
    TFor_cotir_params* form = For_cotir_params();
    EXPECT_EQ(form->windowTitle().toStdString(), "Управление просмотром котировок");
    // The pointers are compared: the grid shows the instruments' dataset itself, not a copy with
    // equal rows.
    ASSERT_EQ(form->Shown(), form->Instruments());
    EXPECT_EQ(Shown("share"), (std::vector<std::string>{"SHR1", "SHR2"}));
    EXPECT_EQ(form->rg_TypeButtons->checkedId(), 0);
    // A row the table gets later reaches the clone.
    AddRow(*share->memoryTable, {Variant("C"), Variant("SHR3")});
    EXPECT_EQ(Shown("share"), (std::vector<std::string>{"SHR1", "SHR2", "SHR3"}));
}

TEST_F(CotirParams, WindowStatusesShownTwiceListEveryWindowTwice) {
    int current = 0, summary = 0;
    // SHR1 gets only a current window and SHR2 only a summary one, so each status row below has
    // one column loaded and the other absent, in opposite order.
    cotir_main()->work_cotirwindow('A', 'C', &current, "SHR1", "A", torgfixtures::kGroup);
    cotir_main()->work_cotirwindow('A', 'I', &summary, "SHR2", "B", torgfixtures::kGroup);
    ShowCotirParams(torg);
    TFor_cotir_params* form = For_cotir_params();
    // setChecked emits its signal before it returns, so the shown dataset can be read at once.
    form->cb_Statuses->setChecked(true);
    EXPECT_EQ(Shown("share"), (std::vector<std::string>{"SHR1", "SHR2"}));
    EXPECT_EQ(Shown("wind_cur"), (std::vector<std::string>{"загружена", "отсутствует"}));
    EXPECT_EQ(Shown("wind_itog"), (std::vector<std::string>{"отсутствует", "загружена"}));
    EXPECT_EQ(Shown("status"), (std::vector<std::string>{"3", "3"}));
    // Unchecking puts the instruments back but keeps the status rows already collected; the next
    // check appends to them, 2 + 2 = 4 rows.
    form->cb_Statuses->setChecked(false);
    EXPECT_EQ(form->Shown(), form->Instruments());
    form->cb_Statuses->setChecked(true);
    EXPECT_EQ(Shown("share"), (std::vector<std::string>{"SHR1", "SHR2", "SHR1", "SHR2"}));
}

TEST_F(CotirParams, EachQuoteTypeShowsItsDatasetOfTheBook) {
    // The position in this table is at once the id of the type button and the number of the book's
    // view.
    const char* suffixes[] = {"Buy Common", "Sale Common", "Buy Condition", "Sale Condition",
                              "Buy Addres", "Sale Addres", "Itog"};
    ShowCotirParams(torg);
    TFor_cotir_params* form = For_cotir_params();
    // Moves the cursor to SHR2 of session B, the row that the labels of each quote window are
    // checked against.
    form->Instruments()->Last();
    for (int type = 0; type < 7; ++type) {
        form->rg_TypeButtons->button(type)->click();
        // The window is destroyed after it is closed. A QPointer then turns null by itself, where
        // a plain pointer would dangle.
        QPointer<Tfor_cotir_show> shown = form->ShowQuotes();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowTitle().toStdString(), std::string("Котировки: ") + suffixes[type]);
        EXPECT_EQ(shown->lb_Share->text().toStdString(), "Код ЦБ: SHR2");
        EXPECT_EQ(shown->lb_Session->text().toStdString(), "Сессия: B");
        shown->bt_Count->click();
        // The row count tells which view the window got: type 2, "Buy Condition", must show 3.
        EXPECT_EQ(shown->lb_Count->text().toStdString(), "Кол-во=" + std::to_string(type + 1));
        shown->bt_IndexAsc->click();
        EXPECT_EQ(shown->DataSet()->IndexName(), "IndexASC");
        shown->bt_Close->click();
        // The window goes only while events are processed, so the loop is pumped until the pointer
        // is null, and the next type starts with the old window gone.
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return shown.isNull(); }));
    }
    // One book for the instrument, its trading window being this one.
    ASSERT_NE(cotir_main()->find_book(torgfixtures::kGroup, "SHR2", TTorgChar::Ascii('B')), nullptr);
    EXPECT_TRUE(cotir_main()->find_book(torgfixtures::kGroup, "SHR2", TTorgChar::Ascii('B'))->torg_window);
}

TEST_F(CotirParams, ASystemTheSessionLetGoIsNoLongerUsed) {
    ShowCotirParams(torg);
    ASSERT_EQ(For_cotir_params()->Torg(), torg);
    // From here torg points at a system that no longer exists, so the checks go through the form
    // and never touch it.
    apserv_internal_data_free();
    EXPECT_EQ(For_cotir_params()->Torg(), nullptr);
    EXPECT_EQ(For_cotir_params()->ShowQuotes(), nullptr);
    const std::size_t mark = log.Size();
    // Loading again must report the same line as a form that was given no system.
    For_cotir_params()->LoadAll();
    EXPECT_EQ(log.Containing("error|TCotirWindow.LoadAll: не известна торговая система ", mark), 1);
}

TEST_F(CotirParams, ABookNotReadyShowsNothingAndLogs) {
    // Set before the form asks for a book, since the factory passes the state on at the moment it
    // makes one.
    loadedState = 1;
    ShowCotirParams(torg);
    const std::size_t mark = log.Size();
    EXPECT_EQ(For_cotir_params()->ShowQuotes(), nullptr);
    EXPECT_EQ(log.Containing("error|get_cotir_dataset: не инициализировано окно", mark), 1);
}

TEST_F(CotirParams, TheTradingSystemViewerListsTheSystemAndOpensItsQuoteControl) {
    ShowApServView();
    Tfor_ApServ_view_cl* view = For_ApServ_view_cl();
    // ASSERT, because the next line dereferences item 0.
    ASSERT_EQ(view->lb_Torg->count(), 1);
    EXPECT_EQ(view->lb_Torg->item(0)->text().toStdString(), torgfixtures::kGroup);
    EXPECT_EQ(view->lb_Detail->count(), 0);
    view->lb_Torg->setCurrentRow(0);
    view->ShowDetails();
    // Guards the access to item 4. In the list of a system without tables that position holds "
    // pshare=NIL"; here the store has a share table, so its status stands there.
    ASSERT_GT(view->lb_Detail->count(), 5);
    EXPECT_EQ(view->lb_Detail->item(4)->text().toStdString(), " pshare.status=a");
    view->bt_Cotir->click();
    EXPECT_EQ(For_cotir_params()->Torg(), torg);
    EXPECT_TRUE(For_cotir_params()->isVisible());
    // Showing it again lists afresh, without details.
    view->hide();
    ShowApServView();
    EXPECT_EQ(view->lb_Detail->count(), 0);
    // The fixture's TearDown deletes only the quote control, so the viewer is deleted here.
    delete view;
}

}  // namespace
