// The clearing-account list on the demo day: its three openings and their filters, an account
// typed that the list does not hold, the choice handed back to the client-account window, and
// the money list's column widths kept in its settings file.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "orders/OrderSlots.h"
#include "platform/Variant.h"
#include "refdata/accounts/AccList.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"

namespace {

using accountsday::kHungMs;

class AccListDemoDay : public accountsday::Fixture {
protected:
    TAccListForm* Open(bool choose, bool uncontrolled, QWidget* caller) {
        OrderSlots().ShowAccList(choose, uncontrolled, caller);
        TAccListForm* form = AccListWindow();
        // An EXPECT and not an ASSERT, because gtest's fatal assertions work only in functions
        // returning void. Callers must check the pointer themselves.
        EXPECT_NE(form, nullptr) << ::testing::PrintToString(BoxTexts());
        if (form) {
            EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->cdsAcc.Active(); }));
        }
        return form;
    }
    // The accounts the list shows, in its order.
    static std::vector<std::int32_t> Listed(TAccListForm& form) {
        std::vector<std::int32_t> accounts;
        TClientDataSet& ds = form.cdsAcc;
        // Walks the form's own dataset, so the cursor is left at the end; a test that needs a
        // current account afterwards has to locate it again.
        for (ds.First(); !ds.Eof(); ds.Next()) accounts.push_back(ds.FieldByName("account").AsInteger());
        return accounts;
    }
};

struct Opening {
    // True when the list is opened to pick an account, which changes the caption and shows the
    // select action.
    bool choose;
    // True when accounts under control are to be left out.
    bool uncontrolled;
    const char* caption;
    std::vector<std::int32_t> accounts;
};

class AccListOpenings : public AccListDemoDay, public ::testing::WithParamInterface<Opening> {};

TEST_P(AccListOpenings, ListActiveOwnAccountsByTheOpeningsFilter) {
    const Opening& c = GetParam();
    demoday::Terminal terminal;
    Start(terminal);
    QWidget caller;
    // Only an opening for a choice has a window to hand the result back to; the plain list gets
    // null.
    TAccListForm* form = Open(c.choose, c.uncontrolled, c.choose ? &caller : nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Listed(*form), c.accounts) << "trust accounts and closed ones never";
    EXPECT_EQ(form->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(form->acSelect->isVisible(), c.choose);
    form->close();
}

// The first two openings differ in caption and select action but list the same accounts. The third
// drops 106, the account that AccDepoDemoDayTest.cpp expects to be refused for lack of rights.
INSTANTIATE_TEST_SUITE_P(Modes, AccListOpenings,
                         ::testing::Values(Opening{false, false, "Список клиринговых счетов", {101, 102, 103, 106}},
                                           Opening{true, false, "Выбор клирингового счёта", {101, 102, 103, 106}},
                                           Opening{true, true, "Выбор клирингового счёта", {101, 102, 103}}));

TEST_F(AccListDemoDay, AnAccountTypedThatIsNotListedIsHintedAndChosenWithoutName) {
    demoday::Terminal terminal;
    Start(terminal);
    QWidget caller;
    TAccListForm* form = Open(true, false, &caller);
    ASSERT_NE(form, nullptr);
    form->cdsAcc.Locate("account", Variant(101));
    // The money positions follow the current account only once events run, and the checks below
    // read the selected position, so the single row is awaited first.
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return form->lvMpoz->topLevelItemCount() == 1; }));
    EXPECT_EQ(form->edSelVidopl->text().toStdString(), "1");
    EXPECT_EQ(form->Choice().vidopl, '1') << "the selected money position's, its panel hidden";
    EXPECT_EQ(form->edSelAcc->toolTip().toStdString(), "Собственный счёт");
    // setText emits textChanged just as typing does. The hint and the emptied money list are
    // checked without pumping, so the form has to react within this call.
    form->edSelAcc->setText("999");
    EXPECT_EQ(form->edSelAcc->toolTip().toStdString(), "*** не найден ***");
    EXPECT_EQ(form->lvMpoz->topLevelItemCount(), 0);
    const AccountChoice choice = form->Choice();
    // The typed number is still handed back, but the name and session must not linger from account
    // 101, which was current before.
    EXPECT_EQ(choice.account, 999);
    EXPECT_TRUE(choice.name.empty());
    EXPECT_TRUE(choice.session.empty());
    form->close();
}

TEST_F(AccListDemoDay, TheMoneyListsWidthsComeFromTheSettingsBeyondItsColumnsIgnored) {
    const std::string dir = ProgramDir() + "CONFIG/FORMS/";
    // An ofstream does not create directories; without this the file would silently not be written
    // and the widths would stay at their defaults.
    std::filesystem::create_directories(dir);
    // The temporary stream is flushed and closed at the end of the statement, so the settings are
    // on disk before the terminal starts and the form opens.
    std::ofstream(dir + "AccList.ini") << "[COMMON]\nlvwidths=50,60,70,80,90,100,110,\nmpozheight=120\n";
    demoday::Terminal terminal;
    Start(terminal);
    TAccListForm* form = Open(false, false, nullptr);
    ASSERT_NE(form, nullptr);
    std::vector<int> widths;
    for (int i = 0; i < form->lvMpoz->columnCount(); ++i) widths.push_back(form->lvMpoz->columnWidth(i));
    // The file holds seven widths and a trailing comma, but the list has five columns: 50 to 90
    // are applied, while 100, 110 and the empty last piece have no effect.
    EXPECT_EQ(widths, (std::vector<int>{50, 60, 70, 80, 90}));
    form->close();
}

}  // namespace
