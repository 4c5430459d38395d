// The order form driven by keys and clicks, offscreen: the price step at leaving the price edit,
// the write's checks in their order, the press guard, the key rules and the modes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>

#include <functional>
#include <string>
#include <vector>

#include "foundation/FormatSettings.h"
#include "platform/MessageLoop.h"
#include "tests/orders/form/ZavFormFixture.h"
#include "ui/layout/TAction.h"

namespace {

using zavform::Fixture;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ZavFormStep : public Fixture {};

// 10.03 with a step of 0.05: the trader is told both prices, the edit shows 10.00; 10.05 passes.
TEST_F(ZavFormStep, LeavingThePriceOffTheStepCorrectsItDown) {
    Take(zavform::Good(0.05));
    Type(form->edSummRUR, "10.03");
    form->TuEditExit(form->edSummRUR);
    Settle();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Заявка по товару");
    EXPECT_TRUE(Contains(boxes.shown[0].text, "Цена не отвечает установленному шагу цены для товара."));
    EXPECT_TRUE(Contains(boxes.shown[0].text, "Ваша цена: 10")) << boxes.shown[0].text;
    EXPECT_TRUE(Contains(boxes.shown[0].text, "корректируется на: 10")) << boxes.shown[0].text;
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 10.00);
    EXPECT_EQ(form->Zav->summ.raw, 100000);

    Type(form->edSummRUR, "10.05");
    form->TuEditExit(form->edSummRUR);
    Settle();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(form->Zav->summ.raw, 100500);
    EXPECT_TRUE(Contains(form->meShareTotalResult->toPlainText().toStdString(), "Цена контракта: "));
}

// Without a step any price stands, and the arrows move by a hundredth.
TEST_F(ZavFormStep, AnInstrumentWithoutAStepTakesAnyPrice) {
    Take(zavform::Good(0));
    Type(form->edSummRUR, "10.03");
    QTest::keyClick(form->edSummRUR, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_EQ(form->Zav->summ.raw, 100300);
    QTest::keyClick(form->edSummRUR, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 10.04);
}

// Page Up / Down and the arrows step quantity by one lot (never below 0) and price by one step.
TEST_F(ZavFormStep, KeysStepQuantityAndPrice) {
    Take(zavform::Good(0.05));
    Type(form->edKolich, "2");
    QTest::keyClick(form->edKolich, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(form->edKolich->GetAsFloat(), 3);
    EXPECT_EQ(form->Zav->kolich.raw, Currency::FromInt(30).raw) << "three lots of 10";
    for (int i = 0; i < 5; ++i) QTest::keyClick(form->edKolich, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(form->edKolich->GetAsFloat(), 0);
    Type(form->edSummRUR, "10");
    QTest::keyClick(form->edSummRUR, Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 10.05);
    Type(form->edSummRUR, "0.03");
    QTest::keyClick(form->edSummRUR, Qt::Key_PageDown);
    EXPECT_DOUBLE_EQ(form->edSummRUR->GetAsFloat(), 0.03) << "no step below 0";
}

// The quantity of the contract total, the lot and the VAT rate read whole, grouped in threes,
// never cut to six digits nor put in exponent form ("1.575e+06" was a package of 1 575 000).
TEST_F(ZavFormStep, QuantityLotAndVatRateReadWhole) {
    // The program's separators for a blank and a point of the expected texts.
    const auto shown = [](std::string text) {
        std::string out;
        for (const char c : text)
            out += c == ' ' ? FormatThousandSeparator() : std::string(1, c == '.' ? FormatDecimalSeparator() : c);
        return out;
    };
    struct Case {
        std::int64_t lotRaw;  // the lot in ten-thousandths
        const char* lots;     // typed into the quantity of lots
        double vat;           // the instrument's VAT rate, a fraction
        std::string quantity, lot, rate;
    };
    const Case cases[] = {
        {10000, "1575000", 0.18, "1 575 000", "1", "18"},
        {12345670000, "1", 0.1, "1 234 567", "1 234 567", "10"},
        {25000, "3", 0.125, "7.5", "2.5", "12.5"},
        {1, "3", 0.2, "0.0003", "0.0001", "20"},
        {600000, "0", 0, "0", "60", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        auto share = zavform::Good(0);
        share->lot = Currency::FromRaw(c.lotRaw);
        share->sha_tip = "товар";
        share->NDS = c.vat;
        Take(std::move(share));
        Type(form->edKolich, c.lots);
        form->TuEditExit(form->edKolich);
        Settle();
        // The text as the form made it: the memo shows a no-break space as a blank.
        const std::string total = form->meShareTotalResult->toolTip().toStdString();
        EXPECT_TRUE(Contains(total, "Колич.: " + shown(c.quantity) + " ед. изм.")) << total;
        EXPECT_TRUE(Contains(total, "Ставка НДС: " + shown(c.rate) + "%")) << total;
        EXPECT_EQ(form->edShareLot->text().trimmed().toStdString(), shown(c.lot));
    }
}

// A write: the checks in their order, each one stopping it with its message.
struct WriteCase {
    const char* name;
    std::function<void(Fixture&, Tfor_ZavForm1&)> arrange;
    std::vector<int> answers;
    std::string message;  // the last box's text begins so
    std::string caption;
};

class ZavFormWrite : public Fixture, public ::testing::WithParamInterface<WriteCase> {};

// A complete order: client 1 of the participant prefix, 3 lots at 10.05, a purchase.
void Complete(Fixture& f, Tfor_ZavForm1& form) {
    f.Type(form.edClientNum, "1");
    f.Type(form.edKolich, "3");
    f.Type(form.edSummRUR, "10.05");
    form.rbBuy->setChecked(true);
}

TEST_P(ZavFormWrite, StopsAtItsCheck) {
    const WriteCase& c = GetParam();
    Take(zavform::Good(0.05));
    c.arrange(*this, *form);
    boxes.answers = c.answers;
    form->bt_WriteClick();
    Settle();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text.rfind(c.message, 0), 0u) << boxes.shown.back().text;
    EXPECT_EQ(boxes.shown.back().caption, c.caption);
    EXPECT_FALSE(form->WriteRunning);
}

const char* const kWarn = "Добавление/Редактирование заявки";

INSTANTIATE_TEST_SUITE_P(
    Checks, ZavFormWrite,
    ::testing::Values(WriteCase{"NoInstrument",
                                [](Fixture&, Tfor_ZavForm1& f) {
                                    f.ShareData.reset();
                                    f.LoadZav();
                                },
                                {},
                                "Не выбран товар для заявки",
                                kWarn},
                      WriteCase{"NoClient",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edClientNum->setText("");
                                },
                                {},
                                "Не указан или неверно указан счет клиента",
                                kWarn},
                      // A quantity of 0 is refused before the price is looked at.
                      WriteCase{"QuantityBeforePrice",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edKolich->setText("0");
                                    f.edSummRUR->setText("0");
                                },
                                {},
                                "Не задано количество",
                                kWarn},
                      WriteCase{"NoPrice",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edSummRUR->setText("0");
                                },
                                {},
                                "Не задана цена",
                                kWarn},
                      WriteCase{"OffStep",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edSummRUR->setText("10.03");
                                    // Left already: the write's own exit computation does not correct it.
                                    f.ED_Prim->setFocus();
                                },
                                {IDOK, IDOK},
                                "Цена не отвечает установленному шагу цены для товара.",
                                "Заявка по товару"},
                      // Above the maximum a purchase is asked about; No ends the write there.
                      WriteCase{"AboveMaximumAnsweredNo",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edSummRUR->setText("12.5");
                                },
                                {IDNO},
                                "Вы действительно желаете выставить заявку на покупку выше",
                                kWarn},
                      WriteCase{"BelowMinimumAnsweredNo",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.rbSale->setChecked(true);
                                    f.edSummRUR->setText("8.5");
                                },
                                {IDNO},
                                "Вы действительно желаете выставить заявку на продажу ниже",
                                kWarn},
                      WriteCase{"AddressedWithoutCounterparty",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.cbAddr->setChecked(true);
                                    f.cbBrocer2->setCurrentIndex(-1);
                                },
                                {},
                                "Не задан контрагент",
                                kWarn},
                      // Yes goes on to the send, which finds no order procedure here and leaves mode 'e'.
                      WriteCase{"AboveMaximumAnsweredYes",
                                [](Fixture& x, Tfor_ZavForm1& f) {
                                    Complete(x, f);
                                    f.edSummRUR->setText("12.5");
                                },
                                {IDYES},
                                "SendZav: ERROR",
                                "Чтение из БД: неверные данные в заявке"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZavFormWrite, AFailedSendLeavesEditModeAndTheOrderAsTyped) {
    Take(zavform::Good(0.05));
    Complete(*this, *form);
    form->cbAddr->setChecked(true);
    form->cbBrocer2->setCurrentIndex(form->cbBrocer2->findText("*"));
    Type(form->edSummObrat, "7");
    form->bt_WriteClick();
    EXPECT_EQ(form->EditMode, 'e');
    EXPECT_EQ(form->text_record_Status->text().toStdString(), "Редактирование");
    EXPECT_EQ(form->Zav->brocer2, "*");
    EXPECT_EQ(form->Zav->tip_dop, '6');
    EXPECT_EQ(form->Zav->summ_obr.raw, 70000);
    EXPECT_EQ(form->Zav->subclient, "KVR/001/00000001");
    EXPECT_EQ(form->Zav->kolich.raw, Currency::FromInt(30).raw);
    EXPECT_EQ(form->Zav->zav, "000/000/00000000");
    EXPECT_EQ(form->Zav->tip_op, 'b');

    // An order of type '1' goes with no reverse price, whatever the edit shows.
    form->cbAddr->setChecked(false);
    clock.Advance(std::chrono::milliseconds(1500));
    form->bt_WriteClick();
    EXPECT_EQ(form->Zav->tip_dop, '1');
    EXPECT_EQ(form->Zav->summ_obr.raw, 0);
    EXPECT_TRUE(form->Zav->brocer2.empty());
}

// A second press within a second only beeps: nothing is checked or written.
TEST_F(ZavFormWrite, ASecondPressWithinASecondOnlyBeeps) {
    form->bt_WriteClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Не выбран товар для заявки");
    EXPECT_TRUE(sounds.empty());
    clock.Advance(std::chrono::milliseconds(400));
    form->bt_WriteClick();
    EXPECT_EQ(boxes.shown.size(), 1u);
    const std::vector<TSound> twoBeeps{{TSound::Kind::Tone, 1300, 200, 0}, {TSound::Kind::Tone, 1000, 200, 0}};
    EXPECT_EQ(sounds, twoBeeps);
    clock.Advance(std::chrono::milliseconds(1000));
    form->bt_WriteClick();
    EXPECT_EQ(boxes.shown.size(), 2u);
}

// With the confirmation on, the question is asked and logged; No stops the write.
TEST_F(ZavFormWrite, TheConfirmationQuestionComesFirst) {
    TorgClientParams.cofirmzavoper = true;
    Take(zavform::Good(0.05));
    boxes.answers = {IDNO};
    form->bt_WriteClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Подтвердите операцию с заявкой");
    EXPECT_EQ(boxes.shown[0].caption, "Запрос на ввод заявки");
}

class ZavFormKeys : public Fixture {};

// The note and the extra terms take no quotes; ';' becomes ','.
TEST_F(ZavFormKeys, NoteAndExtraTermsReplaceQuotesAndSemicolons) {
    Take(zavform::Good());
    Type(form->ED_Prim, "a\"b'c;d");
    EXPECT_EQ(form->ED_Prim->text().toStdString(), "a`b`c,d");
    form->meCDop->setFocus();
    QTest::keyClicks(form->meCDop, "x'y;z");
    EXPECT_EQ(form->meCDop->toPlainText().toStdString(), "x`y,z");
}

// In a price a blank, ',', '/' and '\' become the decimal separator; letters are dropped; the
// quantity and period edits take digits only.
TEST_F(ZavFormKeys, PriceSeparatorsAndDigitsOnlyEdits) {
    Take(zavform::Good());
    const std::string sep(1, FormatDecimalSeparator());
    for (const char* typed : {"10 5", "10,5", "10/5", "10\\5"}) {
        Type(form->edSummRUR, typed);
        EXPECT_EQ(form->edSummRUR->text().trimmed().toStdString(), "10" + sep + "5") << typed;
    }
    Type(form->edSummRUR, "1a2");
    EXPECT_EQ(form->edSummRUR->text().trimmed().toStdString(), "12");
    Type(form->edKolich, "4.5x");
    EXPECT_EQ(form->edKolich->text().trimmed().toStdString(), "45");
    Type(form->edCSrPos, "12345");
    EXPECT_EQ(form->edCSrPos->text().trimmed().toStdString(), "1234") << "four digits at most";
}

class ZavFormModes : public Fixture {};

// A view of an order becomes an edit at the first change; Новая then Копия.
TEST_F(ZavFormModes, ViewTurnsToEditAtAChange) {
    Take(zavform::Good());
    form->Zav->zav = "001/001/00000001";
    form->Zav->state = '1';
    form->SetEditMode('b');
    form->LoadZav();
    EXPECT_FALSE(form->ZavWrite->isEnabled());
    EXPECT_FALSE(form->ZavCopy->isEnabled());
    EXPECT_EQ(form->windowTitle().toStdString(), "001/001/00000001 : н.обр");
    Type(form->ED_Prim, "x");
    EXPECT_EQ(form->EditMode, 'e');
    EXPECT_TRUE(form->ZavWrite->isEnabled());
    // A new order keeps the number of the one shown, so that it can be copied.
    form->SetEditMode('i');
    form->UpdateControls();
    EXPECT_TRUE(form->ZavCopy->isEnabled());
}

// The mode's word in the status line stands clear of the window's bottom edge, as far from it as
// the fields from the side edges.
TEST_F(ZavFormModes, TheStatusLineStandsClearOfTheBottomEdge) {
    Take(zavform::Good());
    form->adjustSize();
    form->show();
    ASSERT_TRUE(pumpFor(60000, [&] { return form->isVisible(); }));
    EXPECT_EQ(form->text_record_Status->text().toStdString(), "Добавление");
    const QRect status = form->findChild<QStatusBar*>("StatusBar1")->geometry();
    const QRect prim = form->ED_Prim->geometry();
    EXPECT_GE(form->height() - 1 - status.bottom(), 4);
    EXPECT_GE(prim.left(), 4);
    const QRect text(form->text_record_Status->mapTo(form.data(), QPoint(0, 0)), form->text_record_Status->size());
    EXPECT_GE(text.height(), form->text_record_Status->fontMetrics().height());
    EXPECT_LE(text.bottom(), status.bottom());
}

// A final order is shown with its groups disabled; the sale label follows the operation.
TEST_F(ZavFormModes, AFinalOrderIsReadOnly) {
    Take(zavform::Good());
    form->Zav->state = 'y';
    form->LoadZav();
    EXPECT_FALSE(form->gbAmounts->isEnabled());
    EXPECT_FALSE(form->ZavWrite->isEnabled());
    form->Zav->state = 'W';
    form->Zav->tip_op = 'b';
    form->LoadZav();
    EXPECT_EQ(form->L_TipOp->text().toStdString(), "КУПИТЬ");
    QTest::mouseDClick(form->L_TipOp, Qt::LeftButton);
    EXPECT_EQ(form->L_TipOp->text().toStdString(), "ПРОДАТЬ");
    EXPECT_TRUE(form->rbSale->isChecked());
}

// Auctions: the operation is fixed by the section and the user's role.
struct AuctionCase {
    const char* name;
    char section;
    bool customer;
    bool sale;
};

class ZavFormAuction : public Fixture, public ::testing::WithParamInterface<AuctionCase> {};

TEST_P(ZavFormAuction, OperationFixedAndLocked) {
    const AuctionCase& c = GetParam();
    auto share = zavform::Good();
    share->razdel_torg = c.section;
    share->br_emit = c.customer ? 1 : 0;
    form->BrEmit = c.customer;
    form->RazdelTorg = c.section;
    Take(std::move(share));
    EXPECT_TRUE(ZavFormIsAuction(form));
    EXPECT_EQ(form->rbSale->isChecked(), c.sale);
    EXPECT_FALSE(form->z_tipop->isEnabled());
    EXPECT_FALSE(form->cbBrocer2->isEnabled());
    EXPECT_FALSE(form->cbLocked->isEnabled());
    EXPECT_FALSE(form->cbAddr->isEnabled());
    EXPECT_TRUE(form->edKolich->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Sections, ZavFormAuction,
                         ::testing::Values(AuctionCase{"CustomerSellsInU", 'u', true, true},
                                           AuctionCase{"OthersBuyInU", 'u', false, false},
                                           AuctionCase{"CustomerBuysInV", 'v', true, false},
                                           AuctionCase{"OthersSellInV", 'v', false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The indivisible box follows the instrument and the operation.
struct NodrobCase {
    const char* name;
    bool nodrobSale, nodrobBuy, nodrobEdit;
    bool sale;
    bool checked, enabled;
};

class ZavFormNodrob : public Fixture, public ::testing::WithParamInterface<NodrobCase> {};

TEST_P(ZavFormNodrob, FollowsTheInstrument) {
    const NodrobCase& c = GetParam();
    auto share = zavform::Good();
    share->nodrob_sale = c.nodrobSale;
    share->nodrob_buy = c.nodrobBuy;
    share->nodrob_edit = c.nodrobEdit;
    Take(std::move(share));
    (c.sale ? form->rbSale : form->rbBuy)->click();
    EXPECT_EQ(form->CB_nodrob_zav->isChecked(), c.checked);
    EXPECT_EQ(form->CB_nodrob_zav->isEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ZavFormNodrob,
                         ::testing::Values(NodrobCase{"ForcedForSale", true, false, true, true, true, false},
                                           NodrobCase{"FreedForPurchase", true, false, true, false, false, true},
                                           NodrobCase{"ForcedForPurchase", false, true, false, false, true, false},
                                           NodrobCase{"NoChoice", false, false, false, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
