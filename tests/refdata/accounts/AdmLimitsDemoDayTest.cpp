// The traders' money limits window, end to end on the demo day: the limit typed for the current
// client (the list's row or the client chosen) goes to the server as "tor_sp_set_money_client"
// and the window waits for the client's row; an amount too large is refused with a Russian box,
// one that cannot be read quietly; both send nothing and put the row's limit back; removal asks
// first.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "foundation/mxStrings.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/lists/ClientsList.h"
#include "platform/Variant.h"
#include "refdata/accounts/AdmLimits.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using accountsday::kHungMs;

class AdmLimitsDemoDay : public accountsday::Fixture {
protected:
    explicit AdmLimitsDemoDay(int answer = IDYES) : accountsday::Fixture(answer) {}
    Tfor_AdmLimits* Open() {
        ShowAdmLimits();
        Tfor_AdmLimits* form = nullptr;
        EXPECT_TRUE(pumpFor(kHungMs, [&] {
            form = accountsday::OpenWindow<Tfor_AdmLimits>();
            return form && form->frame_List_1_1->clidsCL1.Active();
        })) << ::testing::PrintToString(BoxTexts());
        return form;
    }
    // The client's limit in the window's list; -1 without a row.
    static std::int64_t ListedLimit(Tfor_AdmLimits& form, const std::string& client) {
        TClientDataSet look;
        look.CloneCursor(form.frame_List_1_1->clidsCL1, false, true);
        if (!look.Locate("client;vidopl", {Variant(client), Variant(std::string("1"))})) return -1;
        return look.FieldByName("summ").AsCurrency().raw;
    }
};

// The current client is the list's row (whatever its prefix) or the client chosen from the clients
// list; the number in the edit is not what goes. A negative amount goes as its size.
TEST_F(AdmLimitsDemoDay, TheCurrentClientsLimitReachesTheServerWhateverNumberIsTyped) {
    const struct {
        const char* row;     // the list's row made current; none: the client is chosen instead
        const char* chosen;  // the client picked in the clients list
        const char* amount;
        QAction* Tfor_AdmLimits::*action;
        const char* call;
        std::int64_t listed;  // the row's limit afterwards (ten-thousandths)
    } cases[] = {
        {"K1", nullptr, "1 500", &Tfor_AdmLimits::EditMoneyReg, "'u','K1','1',1500.0000", 15000000},
        {"KVR/001/00000042", nullptr, "-5", &Tfor_AdmLimits::EditMoneyReg, "'u','KVR/001/00000042','1',5.0000", 50000},
        {nullptr, "KVR/001/00000007", "12,5", &Tfor_AdmLimits::AddMoneyReg, "'a','KVR/001/00000007','1',12.5000",
         125000},
    };
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cbDepo->currentText().toStdString(), "KVR/001/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        if (c.row) {
            ASSERT_TRUE(form->frame_List_1_1->clidsCL1.Locate("client", Variant(std::string(c.row))));
        } else {
            uitest::OnShown<Tfor_ClientsList> pick([&](Tfor_ClientsList* list) {
                EXPECT_TRUE(list->frame_List_11->clidsCL1.Locate("client", Variant(std::string(c.chosen))));
                list->SelectClientExecute();
            });
            form->acSelectDepo->trigger();
            ASSERT_EQ(pick.Shown(), 1);
        }
        // A number typed that makes another client's code does not count.
        form->edDepo->setText("3");
        form->eSumm->setText(QString::fromUtf8(c.amount));
        (form->*c.action)->trigger();
        EXPECT_EQ(Calls("tor_sp_set_money_client").back(), c.call);
        const std::string client = c.row ? c.row : c.chosen;
        EXPECT_TRUE(pumpFor(kHungMs, [&] { return ListedLimit(*form, client) == c.listed; })) << terminal.log.Dump();
    }
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    form->close();
}

// Every client of the day's limits is one of the day's clients: the list names each row's.
TEST_F(AdmLimitsDemoDay, TheListNamesEachRowsClient) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    std::map<std::string, std::string> names;
    TClientDataSet look;
    look.CloneCursor(form->frame_List_1_1->clidsCL1, false, true);
    for (look.First(); !look.Eof(); look.Next()) {
        const std::string client = TrimEx(look.FieldByName("client").AsString());
        module->GetClientName(client, names[client]);
    }
    EXPECT_EQ(names,
              (std::map<std::string, std::string>{{"K1", "ООО «Агроторг»"}, {"KVR/001/00000042", "СПК «Заречье»"}}));
    form->close();
}

// An amount that cannot be read puts the row's limit back without a word; one too large is told
// first. Neither sends anything.
struct BadInput {
    const char* amount;
    std::vector<std::string> boxes;
};

class AdmLimitsBadInput : public AdmLimitsDemoDay, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AdmLimitsBadInput, SendsNothingAndPutsTheRowsLimitBack) {
    const BadInput& c = GetParam();
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->frame_List_1_1->clidsCL1.Locate("client", Variant(std::string("KVR/001/00000042"))));
    const std::size_t before = boxes.Shown().size();
    form->eSumm->setText(QString::fromUtf8(c.amount));
    form->AddMoneyReg->trigger();
    EXPECT_EQ(BoxTexts(before), c.boxes);
    EXPECT_TRUE(Calls("tor_sp_set_money_client").empty());
    EXPECT_EQ(form->eSumm->text().remove(QChar(0xA0)).remove(QLatin1Char(' ')).toStdString(), "250000.0000");
    EXPECT_TRUE(form->AddMoneyReg->isEnabled()) << "the window is not left busy";
    form->close();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AdmLimitsBadInput,
    ::testing::Values(BadInput{"1000000000000000", {"Превышен максимально возможный размер лимита"}},
                      BadInput{"99999999999999999999", {"Превышен максимально возможный размер лимита"}},
                      BadInput{"12,5,3", {}}, BadInput{"сто", {}}));

// Typing into the amount: a blank, ',', '.', '/' and '\' give the decimal separator, letters and
// the minus are refused; a text that cannot be read puts the row's limit back at once.
TEST_F(AdmLimitsDemoDay, TheAmountEditTakesDecimalInputOnly) {
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {{"12 5", "12.5"}, {"12,5", "12.5"}, {"12/5", "12.5"}, {"12\\5", "12.5"}, {"1a-2", "12"}, {"7.", "7."}};
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->frame_List_1_1->clidsCL1.Locate("client", Variant(std::string("KVR/001/00000042"))));
    const char separator = FormatDecimalSeparator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        form->eSumm->setFocus();
        form->eSumm->clear();
        QTest::keyClicks(form->eSumm, QString::fromUtf8(c.keys));
        EXPECT_EQ(form->eSumm->text().toStdString(), QString::fromUtf8(c.shown).replace('.', separator).toStdString());
    }
    // A second separator makes a text that is no amount: the row's limit comes back.
    form->eSumm->clear();
    QTest::keyClicks(form->eSumm, "1.2.");
    EXPECT_EQ(form->eSumm->text().toStdString(), "250000.0000");
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    form->close();
}

class AdmLimitsAnsweredNo : public AdmLimitsDemoDay {
protected:
    AdmLimitsAnsweredNo() : AdmLimitsDemoDay(IDNO) {}
};

TEST_F(AdmLimitsAnsweredNo, RemovalAsksForTheCurrentClientAndNoSendsNothing) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->frame_List_1_1->clidsCL1.Locate("client", Variant(std::string("K1"))));
    form->edDepo->setText("42");
    form->DelMoneyReg->trigger();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Удалить лимит для счета K1 ?"});
    EXPECT_TRUE(Calls("tor_sp_set_money_client").empty());
    form->close();
}

TEST_F(AdmLimitsDemoDay, TheServersRefusalLeavesTheListAsItWas) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    form->SetClientCode("KVR/001/00000003");
    form->eSumm->setText("10");
    form->AddMoneyReg->trigger();
    EXPECT_EQ(Calls("tor_sp_set_money_client"), std::vector<std::string>{"'a','KVR/001/00000003','1',10.0000"});
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("Клиент не допущен к торгам"), std::string::npos) << boxes.Shown()[0].text;
    EXPECT_EQ(ListedLimit(*form, "KVR/001/00000003"), -1);
    form->close();
}

}  // namespace
