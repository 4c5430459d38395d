// The crypto-context viewer: rows built from the cache's occupied slots with their slot numbers,
// the eight sorts, the search that keeps the row when it misses, the server list of a slot, and
// the test text that arrives at the server enciphered when protection is asked for and plain
// when not.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

#include "foundation/ThreadSafety.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "shell/monitor/TCryptoContextsForm.h"
#include "tests/session/AutorizeFixtures.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/grid/DBGrid.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

// What one cache entry is begun with. The logins are deliberately out of alphabetical order, so a
// sort by login can be told from the order of the slots.
struct Entry {
    char kind;
    const char* login;
    const char* usersName;
    const char* server;
};

// Opens the viewer on a cache of three entries begun in a known order. The tests change entries
// through the items kept here, or drive the window's controls, and then read the outcome from the
// form's dataset, whose current row is the one the search and the server list work with.
class CryptoContextsView : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets exists";
        autorizefixtures::BindEngine();
        const Entry entries[] = {
            {'s', "zeta", "Борис", "APSERV"},
            {'c', "xray", "Анна", ""},
            {'s', "yank", "Вера", "TORGSERV"},
        };
        for (const Entry& e : entries) {
            std::string error;
            const std::int32_t slot = cache.begin_user_work(0, 0, 'C', e.kind, e.login, e.usersName, {}, {}, e.server,
                                                            "APP", 7, 9, "секрет", error);
            ASSERT_GE(slot, 0) << error;
            // Kept in slot order, so items[0] to items[2] stand behind the rows numbered 1 to 3.
            items.push_back(cache.get_item(slot));
        }
        // The cache has to be installed before the viewer opens, because the opening call is given
        // none and lists the rows at once.
        SetAutorizeWorkCesh(&cache);
        ShowCryptoContexts();
        form = CryptoContextsForm();
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        // The window goes first, while the cache it shows is still installed and alive. If no
        // window is open, deleting null does nothing.
        delete CryptoContextsForm();
        SetAutorizeWorkCesh(nullptr);
    }
    TClientDataSet& Data() { return *form->DataSet(); }
    std::string Current(const char* field) { return Data().FieldByName(field).AsString(); }
    // Walks the whole dataset and so moves its cursor: a test that needs a certain current row
    // must position it again afterwards.
    std::vector<std::string> Column(const char* field) {
        std::vector<std::string> values;
        for (Data().First(); !Data().Eof(); Data().Next()) values.push_back(Current(field));
        return values;
    }

    Tautorize_work_cesh cache{'c', "trader"};
    std::vector<TAutorizeItem> items;
    TCryptoContextsForm* form = nullptr;
};

TEST_F(CryptoContextsView, RowsCarryTheirSlotNumbersAndARemovedEntryStaysListed) {
    // Written straight into the shared entry, so the cache sees it at once, while the grid shows
    // it only after the refresh.
    items[1]->status = 'd';
    form->bt_Refresh->click();
    EXPECT_EQ(Column("N"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column("status"), (std::vector<std::string>{"0", "d", "0"}));
    EXPECT_EQ(Column("tip"), (std::vector<std::string>{"s", "c", "s"}));
    EXPECT_EQ(Column("appserver"), (std::vector<std::string>{"APP", "APP", "APP"}));
    EXPECT_EQ(Column("IP"), (std::vector<std::string>{"", "", ""}));

    // "В&ыход" lets the window go; the next opening makes a new one in the first sort.
    form->SetSort(2);
    form->bt_Exit->click();
    // The window goes away only as messages are pumped, not within the click. From here the old
    // form pointer must not be used until it is read anew.
    ASSERT_TRUE(pumpFor(kHungMs, [] { return CryptoContextsForm() == nullptr; }));
    ShowCryptoContexts();
    form = CryptoContextsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Sort(), 1);
    // The entry marked 'd' is listed by the new window as well.
    EXPECT_EQ(form->DataSet()->RecordCount(), 3);
}

TEST_F(CryptoContextsView, EachSortOrdersByItsFieldAndChecksOnlyItsItem) {
    struct Case {
        int choice;
        std::vector<std::string> logins;
    };
    // Sorts by the empty columns keep the order of the slots.
    const Case cases[] = {
        {2, {"xray", "zeta", "yank"}}, {6, {"xray", "yank", "zeta"}}, {1, {"zeta", "xray", "yank"}},
        {3, {"zeta", "xray", "yank"}}, {5, {"zeta", "xray", "yank"}}, {8, {"zeta", "xray", "yank"}},
        {4, {"zeta", "xray", "yank"}}, {7, {"zeta", "xray", "yank"}},
    };
    // Choices 2 and 6 come first, so choice 1 then has to bring back the slot order zeta, xray,
    // yank from the login order xray, yank, zeta.
    for (const Case& c : cases) {
        // Choices count from 1 and the menu items from 0: choice 6 triggers mi_Sort[5].
        form->mi_Sort[c.choice - 1]->trigger();
        EXPECT_EQ(form->Sort(), c.choice);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(form->mi_Sort[i]->isChecked(), i == c.choice - 1) << c.choice;
        EXPECT_EQ(Column("login"), c.logins) << c.choice;
        // A refresh keeps the sort.
        form->Refresh();
        EXPECT_EQ(Column("login"), c.logins) << c.choice;
    }
}

TEST_F(CryptoContextsView, ASearchFindsByTheSortFieldAndAMissKeepsTheRowAndLogs) {
    LogLines log;
    // Sort 6 is by login, so the searches below look in the logins: "an" is found inside yank, and
    // "ra" inside xray, which lies above the current row. Blank text neither moves the row nor
    // counts as a miss.
    form->SetSort(6);
    struct Case {
        const char* text;
        const char* login;  // the current row after the search
        bool logged;
    };
    const Case cases[] = {
        {"an", "yank", false}, {"нет такой", "yank", true}, {"   ", "yank", false}, {"X", "yank", true},  // case counts
        {"ra", "xray", false},
    };
    for (const Case& c : cases) {
        // Only lines logged after this mark are counted, so an earlier miss cannot pass for this
        // one.
        const std::size_t mark = log.Size();
        form->ed_Search->setText(QString::fromUtf8(c.text));
        form->bt_Search->click();
        EXPECT_EQ(Current("login"), c.login) << c.text;
        EXPECT_EQ(log.Containing("не найдена строка " + std::string(c.text), mark), c.logged ? 1 : 0) << c.text;
    }
}

TEST_F(CryptoContextsView, ADoubleClickShowsTheSlotsServersAndAMoveClearsThem) {
    {
        // The entry's own lock is held while its server list is replaced.
        MutexLock<T_CRITICAL_SECTION> guard(items[2]->CRIT);
        // The separator is part of the second element; the label expected below is the two strings
        // simply joined.
        items[2]->server_list = {"APSERV", ";TORGSERV"};
    }
    form->show();
    // The clicks need a laid-out, visible grid, as their position is taken from the row's
    // rectangle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const QModelIndex third = form->DBGrid1->model()->index(2, 0);
    const QPoint at = form->DBGrid1->visualRect(third).center();
    // A real double click begins with a plain click on the row, so one is sent first.
    QTest::mouseClick(form->DBGrid1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->DBGrid1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Current("login"), "yank");
    EXPECT_EQ(form->lb_Servers->text().toStdString(), "APSERV;TORGSERV");
    // Moving the cursor off yank must empty the label, which would otherwise show one slot's
    // servers beside another's row.
    form->DataSet()->First();
    EXPECT_TRUE(form->lb_Servers->text().isEmpty());
}

// The demo trader's session: the application server's slot carries the text to the server.
using CryptoContextsSend = demoday::Fixture;

TEST_F(CryptoContextsSend, ProtectionCheckedArrivesEncipheredUncheckedPlain) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn") << terminal.log.Dump();
    ShowCryptoContexts();
    TCryptoContextsForm* form = CryptoContextsForm();
    ASSERT_NE(form, nullptr);
    TClientDataSet& data = *form->DataSet();
    // Finding the row also makes it current, and the sending below goes through the current row's
    // slot.
    ASSERT_TRUE(data.Locate("tip", Variant(std::string("s"))));
    const std::string target = data.FieldByName("server").AsString();
    struct Case {
        const char* text;
        bool protect;
    };
    const Case cases[] = {{"под защитой", true}, {"открытым текстом", false}};
    for (const Case& c : cases) {
        // The journal keeps earlier texts too, so the wait below is for growth past this count;
        // the last text is then the one just sent.
        const std::size_t before = server.Snapshot().texts.size();
        form->chk_Crypt->setChecked(c.protect);
        form->cb_Text->setEditText(QString::fromUtf8(c.text));
        form->bt_Send->click();
        EXPECT_EQ(form->lb_Servers->text().toStdString(), "Отправляем сообщение: " + target + " (-1--1)");
        ASSERT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return j.texts.size() > before; }))
            << terminal.log.Dump();
        const appserver::ReceivedText got = server.Snapshot().texts.back();
        EXPECT_EQ(got.fault, "");
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.name, "demo");
        // The readable text is the same in both cases; only this flag shows that the check box
        // decided how it travelled.
        EXPECT_EQ(got.enciphered, c.protect) << c.text;
    }
    // Both texts went to the top of the history, once each.
    EXPECT_EQ(form->cb_Text->count(), 2);
    // The text sent last stands first.
    EXPECT_EQ(form->cb_Text->itemText(0).toStdString(), "открытым текстом");
    // This fixture does not close the viewer itself, so it is deleted here, while the terminal
    // whose session it shows still exists.
    delete form;
}

}  // namespace
