// The commodity-information window over a caller's dataset: the delivery and payment periods in
// their word forms, an instrument that is not described, a refill of the open window that leaves
// it as it stands, and a caller's dataset that goes before the window.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include <memory>
#include <string>

#include "market/comminfo/CommInfoForm.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');

// A quote view's row with the terms the window reads.
std::unique_ptr<TClientDataSet> TermsRow(std::int32_t deliveryDays, std::int32_t paymentDays, const std::string& dop) {
    auto ds = std::make_unique<TClientDataSet>();
    TFieldDefs& d = ds->FieldDefs();
    d.Add("summ", ftCurrency);
    d.Add("c_dop", ftString, 40);
    d.Add("c_st_pos", ftString, 20);
    d.Add("c_st_opl", ftString, 20);
    d.Add("c_sr_pos", ftInteger);
    d.Add("c_sr_opl", ftInteger);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("summ").SetAsCurrency(Currency::FromInt(100));
    ds->FieldByName("c_dop").SetAsString(dop);
    ds->FieldByName("c_sr_pos").SetAsInteger(deliveryDays);
    ds->FieldByName("c_sr_opl").SetAsInteger(paymentDays);
    ds->Post();
    return ds;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

class CommInfo : public ::testing::Test {
protected:
    void TearDown() override { delete CommInfoFormInstance(); }
};

struct DaysCase {
    std::int32_t days;
    const char* delivery;
};

class CommInfoDays : public CommInfo, public ::testing::WithParamInterface<DaysCase> {};

TEST_P(CommInfoDays, ThePeriodsAgreeWithTheirDays) {
    auto row = TermsRow(GetParam().days, GetParam().days, "");
    ShowCommInfo(kT, "PSH4", row.get());
    TCommInfoForm* w = CommInfoFormInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(w->edCSrPos), GetParam().delivery);
    EXPECT_EQ(Text(w->edCSrOpl),
              "Срок оплаты: " + std::string(GetParam().delivery).substr(sizeof("Срок поставки: ") - 1));
}

INSTANTIATE_TEST_SUITE_P(Days, CommInfoDays,
                         ::testing::Values(DaysCase{1, "Срок поставки: 1 день"}, DaysCase{3, "Срок поставки: 3 дня"},
                                           DaysCase{11, "Срок поставки: 11 дней"},
                                           DaysCase{21, "Срок поставки: 21 день"},
                                           DaysCase{25, "Срок поставки: 25 дней"}));

// Nothing describes the instrument (no trading system here): every description stays empty, the
// goods page shows the bare price line and the row's terms.
TEST_F(CommInfo, AnUndescribedShareLeavesTheDescriptionEmpty) {
    auto row = TermsRow(3, 5, "с элеватора");
    ShowCommInfo(kT, "NOSUCH", row.get());
    TCommInfoForm* w = CommInfoFormInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), "Информация по товару:   T/NOSUCH");
    EXPECT_EQ(w->PC_Share->currentWidget(), w->TS_TorShare);
    for (QLineEdit* e : {w->edCCRegion, w->edCCBasis, w->edCCZavod, w->edCCUpack, w->edCDescr})
        EXPECT_EQ(Text(e), "") << e->objectName().toStdString();
    EXPECT_EQ(Text(w->edCUnit), "Цена:  @ Ед.изм: ");
    EXPECT_EQ(w->meCDop->toPlainText().toStdString(), "с элеватора");
}

// Opening again while the window is open refills it and leaves it hidden or shown as it was.
TEST_F(CommInfo, ARefillOfTheOpenWindowDoesNotShowIt) {
    auto first = TermsRow(1, 1, "первый");
    ShowCommInfo(kT, "PSH4", first.get());
    TCommInfoForm* w = CommInfoFormInstance();
    ASSERT_NE(w, nullptr);
    w->hide();
    auto second = TermsRow(3, 3, "второй");
    ShowCommInfo(kT, "PSH3", second.get());
    EXPECT_EQ(CommInfoFormInstance(), w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->Share(), "PSH3");
    EXPECT_EQ(w->meCDop->toPlainText().toStdString(), "второй");
    EXPECT_EQ(Text(w->edCSrPos), "Срок поставки: 3 дня");

    // A bounds change of another instrument leaves it; of its own refills it.
    CommInfoShareChanged(w, "T", "PSH4");
    EXPECT_EQ(w->windowTitle().toStdString(), "Информация по товару:   T/PSH3");
}

// The quote window's view goes first: the window lets go of it and keeps what it shows.
TEST_F(CommInfo, TheCallersDatasetGoingFirstKeepsTheTexts) {
    auto row = TermsRow(21, 2, "условия");
    ShowCommInfo(kT, "PSH4", row.get());
    TCommInfoForm* w = CommInfoFormInstance();
    ASSERT_NE(w, nullptr);
    row.reset();
    EXPECT_EQ(w->DataSet(), nullptr);
    CommInfoShareChanged(w, "T", "PSH4");
    EXPECT_EQ(w->meCDop->toPlainText().toStdString(), "условия");
    EXPECT_EQ(Text(w->edCSrPos), "Срок поставки: 21 день");
    EXPECT_EQ(Text(w->edCSrOpl), "Срок оплаты: 2 дня");
}

TEST(BlankControlChars, LineBreaksAndTabsBecomeBlanks) {
    EXPECT_EQ(BlankControlChars("Ячмень\r\nфураж\tГОСТ"), "Ячмень  фураж ГОСТ");
    EXPECT_EQ(BlankControlChars(""), "");
}

}  // namespace
