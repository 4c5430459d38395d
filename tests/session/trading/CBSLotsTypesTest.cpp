/*
 * Checks how a text of lots is parsed into lots with fixed-point sums and printed again, and how a
 * share's title and code parts are put together. The text joins a lot's fields with one no-break
 * space and the lots with two, and the TCBSLotObjects constructor parses it. The decimal separator
 * and the source of code names are set for the whole program, so the tests that change them reset
 * them before they end.
 */
#include "session/trading/CBSLotsTypes.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/FormatSettings.h"
#include "session/trading/TShareData.h"

namespace {

const std::string kNb = "\u00A0";

// An empty quantity drops its separator too, so Lot("B", "50") has two fields, not three.
std::string Lot(const std::string& name, const std::string& price, const std::string& quantity = {}) {
    return name + kNb + price + (quantity.empty() ? "" : kNb + quantity);
}

TEST(CBSLots, OnlyLotsWithAPositiveAmountCarryWeight) {
    TCBSLotObjects lots(Lot("A", "100.5", "2") + kNb + kNb + Lot("B", "50"));
    ASSERT_EQ(lots.Count(), 2);
    const TCBSLotObject& a = *lots.GetLot(0);
    const TCBSLotObject& b = *lots.GetLot(1);
    EXPECT_EQ(a.name, "A");
    // A Currency's raw value counts ten-thousandths: 100.5 is 1005000, and 100.5 * 2 gives the
    // amount 201.
    EXPECT_EQ(a.price, Currency::FromRaw(1005000));
    EXPECT_EQ(a.amount, Currency::FromInt(201));
    EXPECT_EQ(b.quantity, Currency());
    EXPECT_EQ(b.amount, Currency());
    // B has no quantity, so its amount is 0 and its price of 50 stays out of the total price.
    EXPECT_EQ(lots.totalPrice, Currency::FromRaw(1005000));
    EXPECT_EQ(lots.totalAmount, Currency::FromInt(201));
    EXPECT_DOUBLE_EQ(a.weight, 0.5);
    EXPECT_EQ(b.weight, 0);
    EXPECT_EQ(lots.GetLot(2), nullptr);
    EXPECT_EQ(lots.GetLot(-1), nullptr);
}

TEST(CBSLots, PiecesThatAreNoLots) {
    // A bad price loses the whole lot, while a bad quantity keeps the lot with quantity 0. Raw
    // 20000 is a quantity of 2.
    const struct Case {
        const char* name;
        std::string text;
        int lots;
        std::int64_t firstQuantity;
    } cases[] = {
        {"name only", "A", 0, 0},
        {"price not a number", Lot("A", "x", "2"), 0, 0},
        {"quantity not a number", Lot("A", "5", "x"), 1, 0},
        {"comma is no decimal separator here", Lot("A", "5,5", "1"), 0, 0},
        {"blank pieces and padding", kNb + kNb + "  " + Lot("A", " 5 ", "2") + kNb + kNb, 1, 20000},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        TCBSLotObjects lots(c.text);
        EXPECT_EQ(lots.Count(), c.lots) << c.name;
        if (lots.Count() > 0) {
            EXPECT_EQ(lots.GetLot(0)->quantity.raw, c.firstQuantity) << c.name;
        }
    }
}

TEST(CBSLots, TextsUseThePointWhateverTheProgramSeparator) {
    const char saved = FormatDecimalSeparator();
    SetFormatDecimalSeparator(',');
    TCBSLotObjects lots(Lot("Пшеница", "100.5", "2") + kNb + kNb + Lot("Рожь", "50", "1"));
    EXPECT_EQ(lots.GetShortText(), "100.5" + kNb + "50");
    EXPECT_EQ(lots.GetText(),
              "————————\r\nПшеница\r\nЦена: 100.5\r\nКоличество: 2\r\n————————\r\n"
              "Рожь\r\nЦена: 50\r\nКоличество: 1\r\n————————\r\n");
    EXPECT_EQ(lots.GetListText(),
              "Пшеница\r\nЦена: 100.5\r\nКоличество: 2\r\n\r\nРожь\r\nЦена: 50\r\nКоличество: 1\r\n\r\n");
    SetFormatDecimalSeparator(saved);
    EXPECT_EQ(TCBSLotObjects().GetText(), "");
    EXPECT_EQ(TCBSLotObjects().GetShortText(), "");
}

TEST(CBSLots, AnAmountBeyondSixtyFourBitsGivesNoText) {
    // Each number fits alone, as 9e14 is 9e18 in raw units, just under the 64-bit limit of about
    // 9.22e18. Their product, 8.1e29, does not. The constructor throws, and CBSLotsText gives an
    // empty text instead.
    const std::string huge = Lot("A", "900000000000000", "900000000000000");
    EXPECT_THROW(TCBSLotObjects{huge}, std::runtime_error);
    EXPECT_EQ(CBSLotsText(huge), "");
}

TEST(ShareDataTitle, KindWordsAndLot) {
    TShareData d;
    d.mnem = "ПШЕН";
    d.sha_tip = "3 класс";
    d.SetKlas('g');
    EXPECT_EQ(d.GetTitle(), "ПШЕН,товар,3 класс");
    d.lot = Currency::FromInt(10);
    EXPECT_EQ(d.GetTitle(), "ПШЕН,товар,3 класс,лот:10");
    d.lot = Currency();
    d.SetKlas('o');
    EXPECT_EQ(d.GetTitle(), "ПШЕН,объект,3 класс");
    d.SetKlas('f');
    d.dat_end = EncodeDate(2026, 3, 5);
    EXPECT_EQ(d.GetTitle(), "ПШЕН,фьючерс (05.03.2026),3 класс");
}

TEST(ShareDataTitle, CodePartsComeFromTheInstalledNames) {
    TShareData d;
    d.share = "MSK-001-ABCDEF-Z01-U01";
    EXPECT_EQ(d.GetCodeParts(), "");
    // The source refuses codes shorter than 14 characters, which leaves "SHORT" without parts. An
    // empty name keeps its place between the commas.
    SetShareCodeNamesSource([](const std::string& code, TShareCodeNames& names) {
        if (code.size() < 14) return false;
        names = {"Москва", "", "Завод", "Мешки"};
        return true;
    });
    EXPECT_EQ(d.GetCodeParts(), "Москва, , Завод, Мешки");
    d.share = "SHORT";
    EXPECT_EQ(d.GetCodeParts(), "");
    SetShareCodeNamesSource(nullptr);
}

}  // namespace
