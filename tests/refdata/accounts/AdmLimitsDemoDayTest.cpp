// The traders' money limits window, end to end on the demo day: the limit typed for the client
// whose number the administrator typed goes to the server as "tor_sp_set_money_client" and the
// window waits for the client's row; bad input is refused with a Russian box, sends nothing and
// keeps what was typed; removal asks first.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <string>
#include <vector>

#include "orders/launcher/TableWindowOpeners.h"
#include "platform/Variant.h"
#include "refdata/accounts/AdmLimits.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"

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

TEST_F(AdmLimitsDemoDay, TheTypedClientsLimitReachesTheServerAndItsRowComesBack) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cbDepo->currentText().toStdString(), "KVR/001/");
    // The list's row is selected, but the number typed is the one that counts.
    form->edDepo->setText("7");
    form->eSumm->setText("1 500");
    form->AddMoneyReg->trigger();
    EXPECT_EQ(Calls("tor_sp_set_money_client"), std::vector<std::string>{"'a','KVR/001/00000007','1',1500.0000"});
    EXPECT_TRUE(pumpFor(kHungMs, [&] { return ListedLimit(*form, "KVR/001/00000007") == 15000000; }))
        << terminal.log.Dump();
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    form->close();
}

struct BadInput {
    const char* number;
    const char* amount;
    const char* box;
};

class AdmLimitsBadInput : public AdmLimitsDemoDay, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AdmLimitsBadInput, IsRefusedInRussianSendsNothingAndKeepsWhatWasTyped) {
    const BadInput& c = GetParam();
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    const std::size_t before = boxes.Shown().size();
    form->edDepo->setText(c.number);
    form->eSumm->setText(QString::fromUtf8(c.amount));
    form->AddMoneyReg->trigger();
    EXPECT_EQ(BoxTexts(before), std::vector<std::string>{c.box});
    EXPECT_TRUE(Calls("tor_sp_set_money_client").empty());
    EXPECT_EQ(form->eSumm->text().toStdString(), c.amount);
    EXPECT_EQ(form->edDepo->text().toStdString(), c.number);
    EXPECT_TRUE(form->AddMoneyReg->isEnabled()) << "the window is not left busy";
    form->close();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AdmLimitsBadInput,
    ::testing::Values(BadInput{"7", "-5", "Размер лимита не может быть отрицательным"},
                      BadInput{"7", "1000000000000000", "Превышен максимально возможный размер лимита"},
                      BadInput{"7", "12,5,3", "Неверный размер лимита: «12,5,3»"},
                      BadInput{"7", "сто", "Неверный размер лимита: «сто»"},
                      BadInput{"0", "100",
                               "Неверный код клиента: префикс «KVR/001/» и номер «0» не составляют кода клиента"}));

class AdmLimitsAnsweredNo : public AdmLimitsDemoDay {
protected:
    AdmLimitsAnsweredNo() : AdmLimitsDemoDay(IDNO) {}
};

TEST_F(AdmLimitsAnsweredNo, RemovalAsksAndNoSendsNothing) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    form->edDepo->setText("42");
    form->eSumm->setText("25");
    form->DelMoneyReg->trigger();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Удалить лимит для счета KVR/001/00000042 ?"});
    EXPECT_TRUE(Calls("tor_sp_set_money_client").empty());
    form->close();
}

TEST_F(AdmLimitsDemoDay, TheServersRefusalLeavesTheListAsItWas) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_AdmLimits* form = Open();
    ASSERT_NE(form, nullptr);
    form->edDepo->setText("3");
    form->eSumm->setText("10");
    form->AddMoneyReg->trigger();
    EXPECT_EQ(Calls("tor_sp_set_money_client"), std::vector<std::string>{"'a','KVR/001/00000003','1',10.0000"});
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("Клиент не допущен к торгам"), std::string::npos) << boxes.Shown()[0].text;
    EXPECT_EQ(ListedLimit(*form, "KVR/001/00000003"), -1);
    form->close();
}

}  // namespace
