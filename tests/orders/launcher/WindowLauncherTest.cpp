// The window launcher over a fixture store of one trading system: windows made by the makers the
// tests register, found again by the registry of table windows, run as modal choosers, and told
// an instrument's new price bounds.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "orders/launcher/RadioGroupSetIndex.h"
#include "orders/launcher/ShareBounds.h"
#include "orders/launcher/TablePickers.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/controls/TradeSession.h"

namespace {

using torgfixtures::kGroup;

// A table window as its library would make it: it records how the launcher bound it, takes the
// choice of a chooser and the bounds of a quote window, and runs the test's act once shown.
class TableWindow : public QWidget, public TTablePickerWindow, public TPriceBoundsWindow {
public:
    // Holds a reference to the fixture's function, not a copy, so an act set after the window was
    // made still reaches it when it is next shown. The function must outlive the window.
    explicit TableWindow(std::function<void(TableWindow&)>& whenShown) : whenShown_(whenShown) {}

    // Only the pointer is kept. Choose writes through it without a check, so a window may choose
    // only after a picker has bound it.
    void SetPickerChoice(TPickerChoice* choice) override { choice_ = choice; }
    void SetPriceBounds(Currency minimum, Currency maximum) override {
        // The raw amount counts ten-thousandths, so 90 is held as 900000 and written "90". The
        // integer division drops any fraction, which is enough for the whole bounds used here.
        bounds.push_back(std::to_string(minimum.raw / 10000) + "-" + std::to_string(maximum.raw / 10000));
    }
    // The user picks a row: its text is handed back and the window closes.
    void Choose(const std::string& text) {
        // The choice is filled in before close, because closing ends the picker's run and the
        // picker then reads it. A window closed without this leaves chosen unset, which counts as
        // a cancel.
        choice_->text = text;
        choice_->chosen = true;
        close();
    }

    std::string boundAs;  // instance and table of the bind routine
    std::vector<std::string> orders;
    // Counts the calls, which tells a list given an empty set of orders (1) from a list never
    // asked for any (0).
    int ordersSet = 0;
    std::vector<std::string> bounds;

protected:
    // Lets a test act inside a modal run that blocks its own code: the act is set beforehand and
    // started by the show itself.
    void showEvent(QShowEvent*) override {
        if (!whenShown_) return;
        // The zero timer puts the act off until the event loop runs again, after the show is
        // complete. The exchange empties the shared function, so one act serves one show, and a
        // window shown from within the act does not repeat it. With the window as the timer's
        // context, the act is dropped if the window is deleted first.
        QTimer::singleShot(0, this, [this, act = std::exchange(whenShown_, nullptr)] { act(*this); });
    }

private:
    // Shared by all windows of the fixture: whichever is shown first takes the act.
    std::function<void(TableWindow&)>& whenShown_;
    TPickerChoice* choice_ = nullptr;
};

// Sets up the session, the window registry, the launchers and scripted message boxes around each
// test. Windows are made by the real launcher through makers registered here, and the tests then
// read what each window recorded.
class WindowLauncher : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        OpenSession();
        // With this flag down the openers and pickers only put up a message box, so it is raised
        // for all tests and lowered by those that check the refusal.
        mainWindow->SetTablesInitDone(true);
        tuz_msg_storage_create();
        InstallTradeTableLaunchers();
        SetMessageDialogs(&dialogs);
    }
    // Undoes SetUp from the top down: the windows go first, while the registry, the launchers and
    // the data module they may use still exist.
    void TearDown() override {
        // A window the test has already deleted reads as null here, and deleting null does
        // nothing.
        for (const QPointer<TableWindow>& w : made) delete w.data();
        // Dropping a registration removes its maker. The makers capture the fixture, so they must
        // not stay registered after it.
        makers.clear();
        SetMessageDialogs(nullptr);
        RemoveTradeTableLaunchers();
        tuz_msg_storage_free();
        // The global pointer is cleared before the module is destroyed, so it never points at a
        // dead object.
        set_torg_data_module(nullptr);
        module.reset();
        TradeSession::TearDown();
    }

    // Registers a maker of TableWindow for the table (kind: the quote windows' letter); with
    // captioned the window takes the launcher's caption.
    void Register(const std::string& table, char kind = 0, bool captioned = true) {
        // The registration is kept for the whole test; as a temporary it would take its maker away
        // again at once.
        makers.push_back(RegisterTableWindowMaker(
            table,
            {.Create = [this, captioned](const std::string&, const std::string& caption) -> QWidget* {
                 // The window gets no parent and the fixture deletes it in TearDown. It is handed
                 // the fixture's onShown by reference, and made keeps only a guarded pointer.
                 auto* w = new TableWindow(onShown);
                 w->winId();  // made with its native window, as the framework's windows are
                 if (captioned) w->setWindowTitle(QString::fromStdString(caption));
                 made.emplace_back(w);
                 return w;
             },
             .PostCreateForm =
                 [](QWidget* w, const std::string& instance, const std::shared_ptr<Td_table_description>& t) {
                     // The cast holds because Create above returns nothing but TableWindow.
                     static_cast<TableWindow*>(w)->boundAs = instance + " " + t->name;
                 },
             .SetSortOrders =
                 [](QWidget* w, const std::vector<std::string>& orders) {
                     static_cast<TableWindow*>(w)->orders = orders;
                     ++static_cast<TableWindow*>(w)->ordersSet;
                 }},
            kind));
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(makers.back().Registered());
    }

    // Each list table gets the same three columns, whatever its name, and no rows.
    void AddListTable(const std::string& name) {
        AddTable(name, {{"session", ftString, 1}, {"share", ftString, 30}, {"name", ftString, 20}});
    }

    // The store's index descriptions of the trading system's tables.
    void AddIndexes(std::initializer_list<std::initializer_list<Variant>> rows) {
        // The same service name is given to the description table below, so both must be changed
        // together.
        tuz_database_xran()->systemWservis = "SYS";
        auto indexes = MemoryTable(
            "desc_tab_table_index",
            {{"servis", ftString, 20}, {"ntable", ftString, 40}, {"name", ftString, 40}, {"kod", ftString, 40}}, "SYS",
            "SYS_TABL");
        // Values follow the column order: service, table, shown name, code. The launcher joins the
        // last two, so "По номеру" and "zav_pk" become "По номеру [zav_pk]".
        for (const auto& row : rows) AddRow(*indexes->memoryTable, row);
        ActivateWithKey(*indexes, "");
        tuz_database_xran()->AddTable(indexes);
    }

    // The data module's instruments with their visibility to participants.
    void AddModuleShares(std::initializer_list<std::initializer_list<Variant>> rows) {
        // The module is owned by the fixture and published through a global pointer, which
        // TearDown clears again.
        module = std::make_unique<TdatmodTorgClient>();
        set_torg_data_module(module.get());
        TClientDataSet& shares = module->cdsShares;
        shares.FieldDefs().Add("session", ftString, 1);
        shares.FieldDefs().Add("share", ftString, 30);
        shares.FieldDefs().Add("show_broc", ftString, 1);
        // Builds the fields from the definitions above, so these must be complete before it and
        // the rows can come only after it.
        shares.CreateDataSet();
        for (const auto& row : rows) AddRow(shares, row);
    }

    // Gives the texts of the message boxes asked for so far, in the order they came.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const TMessageDlgRequest& r : dialogs.Asked()) texts.push_back(r.text);
        return texts;
    }

    LogLines log;
    TScriptedMessageDialogs dialogs;
    std::vector<TTableWindowRegistration> makers;
    // An entry stays when its window is deleted and merely turns null, so the size counts the
    // windows ever made, not those alive.
    std::vector<QPointer<TableWindow>> made;
    std::function<void(TableWindow&)> onShown;  // run on the next window shown
    std::unique_ptr<TdatmodTorgClient> module;
};

TEST_F(WindowLauncher, ASecondOpenBringsTheSameWindowForward) {
    Register("tor_tab_zav");
    AddListTable("tor_tab_zav");
    ShowZavList();
    ShowZavList();
    ASSERT_EQ(made.size(), 1u) << log.Dump();
    EXPECT_TRUE(made[0]->isVisible());
    // The list openers use the instance name "NORMAL"; together with group and table it is the key
    // under which the registry finds the window again.
    EXPECT_EQ(made[0]->boundAs, "NORMAL tor_tab_zav");
    EXPECT_EQ(made[0]->windowTitle().toStdString(), "Заявки");
    const std::optional<Tlist_window_show_item> entry = tuz_msg_storage()->find_window(kGroup, "tor_tab_zav", "NORMAL");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->window, made[0].data());
    EXPECT_EQ(tuz_msg_storage()->WindowCount(), 1u);
    // Closed and gone, the next open makes a new one.
    delete made[0].data();
    // The count reaches 2 only if the registry has let go of the deleted window; the entry of the
    // first one remains in made.
    ShowZavList();
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(WindowLauncher, SortOrdersComeFromTheIndexDescriptionsOfTheListsThatChooseOne) {
    // Two rows belong to the orders list and must come back in row order, which is not
    // alphabetical. The row of tor_tab_share must not leak into any list, and the one of
    // tor_tab_mpoz shows that a list without a choice ignores its indexes.
    AddIndexes({{"TOR_REPL", "tor_tab_zav", "По номеру", "zav_pk"},
                {"TOR_REPL", "tor_tab_share", "По коду", "share_pk"},
                {"TOR_REPL", "tor_tab_zav", "По времени", "vdat_ix"},
                {"TOR_REPL", "tor_tab_mpoz", "По счёту", "acc_ix"}});
    struct Case {
        const char* table;
        char kind;
        std::function<void()> open;
        std::vector<std::string> orders;
        int asked;
        std::string caption;
    };
    // tor_tab_sdel has no index row, yet its window is still handed an empty set once. The last
    // three lists are never asked, hence 0.
    const std::vector<Case> cases = {
        {"tor_tab_zav", 0, ShowZavList, {"По номеру [zav_pk]", "По времени [vdat_ix]"}, 1, "Заявки"},
        {"tor_tab_sdel", 0, ShowSdelsList, {}, 1, "Сделки"},
        {"tor_tab_mpoz", 0, ShowPozList, {}, 0, "Позиции"},
        {"tor_tab_trader_client", 0, ShowAdmClients, {}, 0, "Адм. управление клиентами трейдеров"},
        {"tor_tab_mpoz_client", 0, ShowAdmLimits, {}, 0, "Адм. управление лимитами трейдеров"},
    };
    for (const Case& c : cases) {
        Register(c.table, c.kind);
        AddListTable(c.table);
        c.open();
        ASSERT_FALSE(made.empty()) << c.table << log.Dump();
        EXPECT_EQ(made.back()->orders, c.orders) << c.table;
        EXPECT_EQ(made.back()->ordersSet, c.asked) << c.table;
        EXPECT_EQ(made.back()->windowTitle().toStdString(), c.caption) << c.table;
    }
}

TEST_F(WindowLauncher, AWindowWithoutACaptionIsNamedByServiceTableAndInstance) {
    // With captioned false the maker leaves the title empty, which makes the launcher put in its
    // own: group, table and instance joined by bars.
    Register("tor_tab_mpoz", 0, false);
    AddListTable("tor_tab_mpoz");
    ShowPozList();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->windowTitle().toStdString(), std::string(kGroup) + "|tor_tab_mpoz|NORMAL");
}

TEST_F(WindowLauncher, RefusedTablesAndInstancesAreLoggedAndMakeNothing) {
    Register("tor_tab_cotir", kCurrentQuotesKind);
    // Builds a description outside the store; kind is its storage type, and withData decides
    // whether it has a data set.
    const auto table = [](const char* name, int kind, bool withData) {
        auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", kGroup);
        t->tip_xran = kind;
        if (withData) t->memoryTable = NewDataSet({{"zav", ftString, 20}});
        return t;
    };
    struct Case {
        std::shared_ptr<Td_table_description> t;
        std::string instance;
        std::string logged;
    };
    // Each case fails one check further on. The first also lacks data, but the storage type is
    // reported, so that is tested before the data set. A quote table needs an instance that starts
    // with a known kind letter, so "XAWHEAT" and "" are refused like an unknown table. The last
    // table is known but has no maker.
    const std::vector<Case> cases = {
        {table("tor_tab_zav", 2, false), "NORMAL", "error|TradeTableStart: неверен тип хранения"},
        {table("tor_tab_zav", 1, false), "NORMAL", "error|TradeTableStart: отсутствует ClientDataSet"},
        {table("tor_tab_orders", 1, true), "NORMAL", "error|TradeTableStart: неизвестное значение table_name"},
        {table("tor_tab_cotir", 1, true), "XAWHEAT", "error|TradeTableStart: неизвестное значение table_name"},
        {table("tor_tab_cotir", 1, true), "", "error|TradeTableStart: неизвестное значение table_name"},
        {table("tor_tab_zav", 1, true), "NORMAL",
         "error|TradeTableStart: окно таблицы не построено: tor_tab_zav NORMAL"},
    };
    for (const Case& c : cases) {
        // Several cases log the same text, so the growth by one is checked rather than the mere
        // presence of the line.
        const int before = log.Count(c.logged);
        EXPECT_EQ(TradeTableStart(c.t, c.instance), nullptr) << c.logged;
        EXPECT_EQ(log.Count(c.logged), before + 1) << log.Dump();
    }
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(tuz_msg_storage()->WindowCount(), 0u);
    // Not initialised: the user is told and nothing is made.
    mainWindow->SetTablesInitDone(false);
    // This instance starts with the letter of the registered maker and has data, so only the
    // lowered flag can stop it. The two entry points word their boxes differently, which shows
    // which one answered.
    EXPECT_EQ(TradeTableStart(table("tor_tab_cotir", 1, true), "NAWHEAT"), nullptr);
    ShowZavList();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Не проинициализированы таблицы\r\n", "Не проинициализированы таблицы."}));
    EXPECT_TRUE(made.empty());
}

TEST_F(WindowLauncher, MakersAreRegisteredOncePerWindowOfTheList) {
    Register("tor_tab_cotir", kSummaryQuotesKind);
    // A complete maker apart from the sort routine, which is optional: the same maker is accepted
    // for tor_tab_zav below.
    const TTableWindowMaker any{
        .Create = [](const std::string&, const std::string&) -> QWidget* { return nullptr; },
        .PostCreateForm = [](QWidget*, const std::string&, const std::shared_ptr<Td_table_description>&) {},
        .SetSortOrders = {}};
    // Refused in turn: a taken table and kind, an unknown kind letter, a table outside the list,
    // and a maker without its routines.
    EXPECT_FALSE(RegisterTableWindowMaker("tor_tab_cotir", any, kSummaryQuotesKind).Registered());
    EXPECT_FALSE(RegisterTableWindowMaker("tor_tab_cotir", any, 'X').Registered());
    EXPECT_FALSE(RegisterTableWindowMaker("tor_tab_orders", any).Registered());
    EXPECT_FALSE(RegisterTableWindowMaker("tor_tab_zav", TTableWindowMaker{}).Registered());
    // The refused registrations above have already been destroyed; doing so must not remove the
    // maker that was there first.
    EXPECT_TRUE(HasTableWindowMaker("tor_tab_cotir", kSummaryQuotesKind));
    EXPECT_FALSE(HasTableWindowMaker("tor_tab_cotir", kCurrentQuotesKind));
    {
        // The maker lives as long as this handle, so it is gone at the end of the block.
        const TTableWindowRegistration zav = RegisterTableWindowMaker("tor_tab_zav", any);
        EXPECT_TRUE(HasTableWindowMaker("tor_tab_zav"));
    }
    EXPECT_FALSE(HasTableWindowMaker("tor_tab_zav"));
}

TEST_F(WindowLauncher, APickerHandsBackTheChoiceAndASecondOneIsRefusedMeanwhile) {
    Register("tor_tab_share");
    AddListTable("tor_tab_share");
    // Starts as true, so a false afterwards proves that the second picker was really called and
    // refused.
    bool secondAnswered = true;
    int windowsDuringRun = 0;
    // Runs inside the event loop of the outer SelectShare, so the captured locals are still alive
    // and the second call is truly nested.
    onShown = [&](TableWindow& list) {
        std::string session = "x", share = "y";
        secondAnswered = SelectShareZ(session, share);
        windowsDuringRun = static_cast<int>(made.size());
        EXPECT_EQ(session + share, "xy");
        // The first character is the session; the rest, less its leading spaces, is the share. The
        // text before the filler has 20 characters, so a cut at 255 leaves 235 of the 300 z's, and
        // the spaces inside the share stay.
        list.Choose("Д  MSK-001-PSHEN1   " + std::string(300, 'z'));
    };
    std::string session = "x", share = "y";
    ASSERT_TRUE(SelectShare(session, share)) << log.Dump();
    EXPECT_FALSE(secondAnswered);
    EXPECT_EQ(windowsDuringRun, 1);
    EXPECT_EQ(session, "Д");
    // The choice is cut at 255 characters.
    EXPECT_EQ(share, "MSK-001-PSHEN1   " + std::string(255 - 20, 'z'));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->boundAs, "SELECT tor_tab_share");
    // Closing only hides the window, and the picker takes its modality off again, so it can be
    // reused.
    EXPECT_FALSE(made[0]->isVisible());
    EXPECT_FALSE(made[0]->isModal());
    // Over, the flag is down: the next picker runs (and the registry gives the same window).
    onShown = [](TableWindow& list) { list.Choose("AMSK-001-OVES01"); };
    // No space is needed after the session: "AMSK-001-OVES01" splits into "A" and
    // "MSK-001-OVES01".
    ASSERT_TRUE(SelectShare(session, share));
    EXPECT_EQ(session + "/" + share, "A/MSK-001-OVES01");
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(WindowLauncher, ACancelledOrEndedPickerLeavesTheOutputs) {
    Register("tor_tab_share");
    Register("dep_tab_client_br");
    AddListTable("tor_tab_share");
    AddListTable("dep_tab_client_br");
    std::string session = "x", share = "y", client = "c";
    onShown = [](TableWindow& list) { list.close(); };
    EXPECT_FALSE(SelectShareZ(session, share));
    EXPECT_EQ(session + share, "xy");
    ASSERT_EQ(made.size(), 1u);
    // SelectShareZ opens the same table as SelectShare under an instance name of its own.
    EXPECT_EQ(made[0]->boundAs, "SELECTZ tor_tab_share");
    // The program's end ends the run, as it ends every modal run.
    onShown = [](TableWindow&) { SetApplicationTerminated(true); };
    EXPECT_FALSE(SelectClient(client));
    // The flag is global; left up, it would end the next picker's run and reach into later tests.
    SetApplicationTerminated(false);
    EXPECT_EQ(client, "c");
    // Blanks on both sides are trimmed, so "  0012345 " comes back as "0012345", leading zeros
    // kept.
    onShown = [](TableWindow& list) { list.Choose("  0012345 "); };
    ASSERT_TRUE(SelectClient(client));
    EXPECT_EQ(client, "0012345");
    EXPECT_EQ(made.back()->boundAs, "SELECT dep_tab_client_br");
}

TEST_F(WindowLauncher, WithoutItsWindowOrItsTablesAPickerAnswersFalse) {
    AddListTable("tor_tab_share");
    std::string session = "x", share = "y", client = "c";
    // The table exists here but its maker does not, while the client list lacks both. Either way
    // the answer is false without a message box.
    EXPECT_FALSE(SelectShare(session, share));
    EXPECT_FALSE(SelectClient(client));
    EXPECT_TRUE(dialogs.Asked().empty());
    mainWindow->SetTablesInitDone(false);
    Register("tor_tab_share");
    EXPECT_FALSE(SelectShare(session, share));
    EXPECT_FALSE(SelectClient(client));
    // Both pickers refuse with a box of their own wording, in the order they were called.
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Не проинициализированы таблицы.", "Не проинициализированы таблицы\r\n"}));
    EXPECT_EQ(session + share + client, "xyc");
    EXPECT_TRUE(made.empty());
}

TEST_F(WindowLauncher, AQuoteWindowOpensOnlyForAnInstrumentShownToParticipants) {
    Register("tor_tab_cotir", kCurrentQuotesKind);
    Register("tor_tab_cotir", kSummaryQuotesKind);
    AddListTable("tor_tab_cotir");
    // The third column decides: a row with "1" opens a window and one with "6" does not, although
    // both instruments are in the table.
    AddModuleShares({{"A", "WHEAT", "1"}, {"A", "HIDDEN", "6"}});
    OpenCotirsWindow('N', "A", "HIDDEN");
    EXPECT_TRUE(made.empty());
    OpenCotirsWindow('I', "A", "WHEAT");
    OpenCotirsWindow('N', "A", "WHEAT");
    ASSERT_EQ(made.size(), 2u) << log.Dump();
    // The instance is kind letter, session and share run together: 'I', "A" and "WHEAT" give
    // "IAWHEAT". The letter also picks the maker, so one table can have both windows for the same
    // instrument.
    EXPECT_EQ(made[0]->boundAs, "IAWHEAT tor_tab_cotir");
    EXPECT_EQ(made[0]->windowTitle().toStdString(), "Итоговые котировки");
    EXPECT_EQ(made[1]->boundAs, "NAWHEAT tor_tab_cotir");
    EXPECT_EQ(made[1]->windowTitle().toStdString(), "Текущие котировки");
}

TEST_F(WindowLauncher, NewBoundsReachTheQuoteWindowsAndEveryObserver) {
    Register("tor_tab_cotir", kCurrentQuotesKind);
    Register("tor_tab_cotir", kSummaryQuotesKind);
    AddListTable("tor_tab_cotir");
    AddModuleShares({{"A", "WHEAT", "1"}, {"A", "OATS", "1"}});
    OpenCotirsWindow('N', "A", "WHEAT");
    OpenCotirsWindow('I', "A", "WHEAT");
    OpenCotirsWindow('N', "A", "OATS");
    ASSERT_EQ(made.size(), 3u) << log.Dump();
    std::vector<std::string> told;
    // Declared after told, so the subscriptions are dropped before the list their callbacks write
    // to.
    TShareBoundsSubscription form, list, panel;
    form =
        SubscribeShareBounds([&](TTorgChar s, const std::string& share) { told.push_back("form " + s.str() + share); });
    // Drops a subscription in the middle of a notification: panel comes next in order and must no
    // longer be told, without upsetting the walk through the others.
    list = SubscribeShareBounds([&](TTorgChar, const std::string&) {
        told.push_back("list");
        panel = {};  // a window told first closes another one
    });
    panel = SubscribeShareBounds([&](TTorgChar, const std::string&) { told.push_back("panel"); });
    // Both WHEAT windows, current and summary, get the bounds; the OATS window of the same session
    // gets none.
    ShareBoundsChanged(torg_first_char("A"), "WHEAT", Currency::FromInt(90), Currency::FromInt(110));
    EXPECT_EQ(made[0]->bounds, (std::vector<std::string>{"90-110"}));
    EXPECT_EQ(made[1]->bounds, (std::vector<std::string>{"90-110"}));
    EXPECT_TRUE(made[2]->bounds.empty());
    EXPECT_EQ(told, (std::vector<std::string>{"form AWHEAT", "list"}));
    told.clear();
    // Assigning an empty handle unsubscribes. With panel gone since the first round, only list is
    // left to be told.
    form = {};
    ShareBoundsChanged(torg_first_char("A"), "OATS", Currency::FromInt(1), Currency::FromInt(2));
    EXPECT_EQ(made[2]->bounds, (std::vector<std::string>{"1-2"}));
    EXPECT_EQ(told, (std::vector<std::string>{"list"}));
}

TEST_F(WindowLauncher, ARadioGroupTakesItsIndexAndTheFocusWhenEnabled) {
    QGroupBox box;
    auto* layout = new QVBoxLayout(&box);
    QButtonGroup group;
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::number(i), &box);
        layout->addWidget(button);
        group.addButton(button, i);
    }
    box.show();
    box.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus checks below would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    RadioGroupSetIndex(&group, 2, true);
    EXPECT_EQ(group.checkedId(), 2);
    EXPECT_TRUE(group.button(2)->hasFocus());
    // Index -1 clears the choice. An exclusive button group does not let its checked button be
    // unchecked, so exclusivity must be lifted for that and be back afterwards, as checked below.
    RadioGroupSetIndex(&group, -1, false);
    EXPECT_EQ(group.checkedId(), -1);
    EXPECT_TRUE(group.exclusive());
    // Disabling the box disables its buttons too: the index must still change, but the focus must
    // not be taken even though it is asked for.
    box.setEnabled(false);
    group.button(0)->clearFocus();
    RadioGroupSetIndex(&group, 1, true);
    EXPECT_EQ(group.checkedId(), 1);
    EXPECT_FALSE(group.button(1)->hasFocus());
}

}  // namespace
