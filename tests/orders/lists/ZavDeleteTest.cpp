/*
 * Checks which orders the mass-delete window takes from an order table and that a second call
 * while it is open returns to the same window, which ZavDeleteForm gives, or null when there is
 * none.
 */
#include "orders/lists/TCZavDelete.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/MessageLoop.h"
#include "tests/orders/lists/ListsFixture.h"

namespace {

using liststest::ListsTest;

class ZavDeleteTest : public ListsTest {
protected:
    void TearDown() override {
        // The window outlives the test body, so it is closed and its messages are run before the
        // base takes the tables away.
        CloseMassDelete();
        ProcessMessages();
        ListsTest::TearDown();
    }
    TClientDataSet& Orders() { return *zavs->memoryTable; }
};

// Pads to eight digits, so 7 gives "KVR/001/00000007".
std::string Number(int n) {
    char text[24];
    std::snprintf(text, sizeof text, "KVR/001/%8.8d", n);
    return text;
}

TEST_F(ZavDeleteTest, OnlyLiveOrdersOutsideComplexLotsAreTakenAndReopeningKeepsTheList) {
    AddOrder(Number(1), "y");
    AddOrder(Number(2), "n");
    ZavDeleteShow(&Orders());
    EXPECT_EQ(ZavDeleteForm(), nullptr);
    AddOrder(Number(4), "2");
    AddOrder(Number(3), "1");
    // A part of a complex lot is withdrawn with its lot, not alone.
    AddOrder(Number(5), "1");
    // Last lands on the order just appended, number 5; a nonzero shlot_num makes it part of a lot.
    Orders().Last();
    Orders().Edit();
    Orders().FieldByName("shlot_num").SetAsInteger(7);
    Orders().Post();
    ZavDeleteShow(&Orders());
    TTCZavDeleteForm* form = ZavDeleteForm();
    ASSERT_NE(form, nullptr);
    const auto listed = [form] {
        std::vector<std::string> numbers;
        for (const TTCZavDeleteForm::Entry& e : form->Entries()) numbers.push_back(e.zav);
        return numbers;
    };
    // Table order, not number order: 4 was added before 3.
    EXPECT_EQ(listed(), (std::vector<std::string>{Number(4), Number(3)}));
    // Opened again while open: the same window, its list unchanged.
    AddOrder(Number(6), "1");
    ZavDeleteShow(&Orders());
    EXPECT_EQ(ZavDeleteForm(), form);
    EXPECT_EQ(listed(), (std::vector<std::string>{Number(4), Number(3)}));
}

}  // namespace
