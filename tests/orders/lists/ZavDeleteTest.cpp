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
        CloseMassDelete();
        ProcessMessages();
        ListsTest::TearDown();
    }
    TClientDataSet& Orders() { return *zavs->memoryTable; }
};

std::string Number(int n) {
    char text[24];
    std::snprintf(text, sizeof text, "KVR/001/%8.8d", n);
    return text;
}

TEST_F(ZavDeleteTest, OnlyUnprocessedAndPostponedOrdersAreTaken) {
    AddOrder(Number(1), "y");
    AddOrder(Number(2), "n");
    ZavDeleteShow(&Orders());
    EXPECT_EQ(ZavDeleteForm(), nullptr);
    AddOrder(Number(4), "2");
    AddOrder(Number(3), "1");
    ZavDeleteShow(&Orders());
    ASSERT_NE(ZavDeleteForm(), nullptr);
    std::vector<std::string> listed;
    for (const TTCZavDeleteForm::Entry& e : ZavDeleteForm()->Entries()) listed.push_back(e.zav);
    EXPECT_EQ(listed, (std::vector<std::string>{Number(4), Number(3)}));
}

}  // namespace
