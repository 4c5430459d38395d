/*
 * Checks the quote window's rules as plain functions, from values alone and without making a
 * window: which pages it offers, which side and type a new order gets, and the texts of titles,
 * hints and the sender column. The tests are independent of each other; only the last one changes
 * shared state, the account prefix, and puts it back.
 */
#include "market/quotes/TorCotirsN.h"

#include <gtest/gtest.h>

#include <string>

#include "session/client/TTorgClientParams.h"

namespace {

// The initial page is '3' whenever the addressed page is offered, otherwise '1', and 0 when there
// is no page at all. In section u with mode '6' the right to addressed orders alone decides
// between the last two outcomes.
TEST(CotirsNRules, PageTable) {
    struct Case {
        char razdel, aucMode;
        bool addrZav, standard, addressed;
        char initial;
    } cases[] = {
        {'u', '1', true, true, false, '1'}, {'v', '1', false, true, false, '1'}, {'u', '2', false, true, true, '3'},
        {'v', 'A', true, true, true, '3'},  {'u', '6', true, false, true, '3'},  {'u', '6', false, false, false, 0},
        {'n', '6', true, true, true, '3'},  {'n', 0, false, true, false, '1'},
    };
    for (const Case& c : cases) {
        const TCotirsNPages p = CotirsNPages(c.razdel, c.aucMode, c.addrZav);
        EXPECT_EQ(p.standard, c.standard) << c.razdel << c.aucMode << c.addrZav;
        EXPECT_EQ(p.addressed, c.addressed) << c.razdel << c.aucMode << c.addrZav;
        EXPECT_EQ(p.initial, c.initial) << c.razdel << c.aucMode << c.addrZav;
    }
}

// Sections u and v fix the side by the customer's role and ignore the focused grid; in section n
// the grid decides, left for buying and right for selling. The page then gives the type: '1' stays
// '1', '3' gives '6', and '2' gives 'd' for a buy or 'c' for a sale.
TEST(CotirsNRules, NewOrderSideBySectionAndCustomer) {
    struct Case {
        char razdel;
        bool customer;
        char focused, page, side, view, tip_dop;
    } cases[] = {
        {'u', true, 'L', '1', 's', 'R', '1'},   // the customer sells in section u, whatever grid
        {'u', false, 'R', '1', 'b', 'L', '1'},  // everybody else buys
        {'v', true, 0, '1', 'b', 'L', '1'},     // the customer buys in section v
        {'v', false, 'L', '3', 's', 'R', '6'},  // addressed
        {'n', false, 'L', '2', 'b', 'L', 'd'},  // condition page, left grid
        {'n', true, 'R', '2', 's', 'R', 'c'},  {'n', false, 0, '1', 0, 0, 0},  // no grid focused: nothing
    };
    for (const Case& c : cases) {
        const TCotirsNNewOrder o = CotirsNAddZavSide(c.razdel, c.customer, c.focused, c.page);
        EXPECT_EQ(o.side, c.side) << c.razdel << c.customer << c.focused;
        EXPECT_EQ(o.view, c.view) << c.razdel << c.customer << c.focused;
        EXPECT_EQ(o.tip_dop, c.tip_dop) << c.razdel << c.customer << c.focused;
    }
}

TEST(CotirsNRules, AddressedTitleShowsTheShownShare) {
    // The share appears only when part of the rows is hidden: 2 of 3 is 66.7, shown as 67. With 0
    // of 0 there is no percentage and no division by zero.
    EXPECT_EQ(CotirsNAddrTitle(4, 4), "Купить - АДРЕСНЫЕ- Продать");
    EXPECT_EQ(CotirsNAddrTitle(0, 0), "Купить - АДРЕСНЫЕ- Продать");
    EXPECT_EQ(CotirsNAddrTitle(2, 3), "Купить - АДРЕСНЫЕ (67 %) - Продать");
}

TEST(CotirsNRules, HintTexts) {
    TCotirsNHintRow row;
    row.zav = "000123";
    row.time = EncodeDate(2024, 3, 5) + EncodeTime(10, 7, 9, 0);
    row.br_cot = "12-3";
    row.node = "MSK";
    // The sender is the node followed by br_cot; the participant below is the same text cut before
    // the hyphen.
    EXPECT_EQ(CotirsNHintText(row), "заявка: 000123\r\nвремя: 05.03.2024 10:07:09\r\nот: MSK12-3");
    EXPECT_EQ(CotirsNHintParticipant(row), "MSK12");
    // For an own addressed quote the recipient replaces the sender, and the client account and
    // contact lines are added.
    row.own = true;
    row.subclient = "КЛ1";
    row.addressed = true;
    row.ownQuote = true;
    row.brocer2 = "KVR00000002";
    row.telef = "123";
    row.mnem = "Брокер";
    row.name = "ООО Брокер";
    EXPECT_EQ(CotirsNHintText(row),
              "заявка: 000123\r\nклиент.счет: КЛ1\r\nвремя: 05.03.2024 10:07:09\r\nдля: KVR00000002\r\nтлф: 123\r\n"
              "сокр: Брокер\r\nполн: ООО Брокер");
    EXPECT_EQ(CotirsNHintParticipant(row), "KVR00000002");
}

// «От кого» on the addressed page names a participant by its code as the grids show codes: the
// number of a code of the exchange's form, nothing for any other code (such a quote's column
// reads "от:" alone).
TEST(CotirsNRules, AddressedFromText) {
    // The prefix is global to the program, so it is restored at the end. EXPECT does not leave the
    // test on a failure, so the restoring line is still reached.
    const std::string kept = TorgClientParams.schetprefix;
    TorgClientParams.schetprefix = "KVR/001/";
    const struct Case {
        const char *brocer, *brocer2, *user, *text;
    } cases[] = {
        {"KVR/001/00000042", "KVR/001/00000007", "KVR/001/00000007", "от:  00000042 "},
        {"KVR/001/00000042", "*", "KVR/001/00000007", "от:  00000042 (*)"},
        {"ZERNO", "DEMO01", "DEMO01", "от:   "},
        {"", "*", "KVR/001/00000007", "(*)"},
        {"", "KVR/001/00000042", "KVR/001/00000007", ""},
        {"KVR/001/00000007", "KVR/001/00000042", "KVR/001/00000007", "для: 00000042"},
        {"KVR/001/00000007", "*", "KVR/001/00000007", "для: (*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CotirsNAddrFromText(c.brocer, c.brocer2, c.user), c.text) << c.brocer << " " << c.brocer2;
    TorgClientParams.schetprefix = kept;
}

}  // namespace
