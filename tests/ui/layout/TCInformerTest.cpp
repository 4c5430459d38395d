// The tables-state informer: the news reaches the notifiers in their order and then every form,
// later than the change itself, every change in turn; nothing is announced without the informer.
#include "ui/layout/TCInformer.h"

#include <string>
#include <vector>

#include "platform/AppMessages.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/layout/LayoutTestForms.h"

using layouttest::MessageForm;

namespace {

class TCInformerTest : public uitest::WidgetTest {
protected:
    void TearDown() override {
        TCInformerDone();
        for (TTablesStateNotify* notify :
             {&ExpTablesNotify, &ZavTMainNotify, &AccListNotify, &AccDepoNotify, &AccTraderNotify, &SharesStoreNotify})
            *notify = nullptr;
    }
};

TEST_F(TCInformerTest, NothingIsAnnouncedBeforeTheInformerIsMadeOrAfterItIsFreed) {
    MessageForm form;
    InformTablesState(1);
    ProcessMessages();
    EXPECT_TRUE(form.got.empty());
    TCInformerInit();
    ASSERT_NE(TCInformer(), nullptr);
    TCInformerDone();
    EXPECT_EQ(TCInformer(), nullptr);
    InformTablesState(1);
    ProcessMessages();
    EXPECT_TRUE(form.got.empty());
}

TEST_F(TCInformerTest, TwoQuickChangesReachTheNotifiersInOrderAndThenEveryFormTwice) {
    MessageForm first, second;
    std::vector<std::string> heard;
    auto notifier = [&](const char* name) {
        return [&heard, &first, name](WParam state) {
            // The forms hear of a change only after every notifier did.
            heard.push_back(std::string(name) + std::to_string(state) + ":" + std::to_string(first.got.size()));
        };
    };
    ExpTablesNotify = notifier("Exp");
    ZavTMainNotify = notifier("ZavT");
    AccListNotify = notifier("AccList");
    AccDepoNotify = notifier("AccDepo");
    AccTraderNotify = notifier("AccTrader");
    SharesStoreNotify = notifier("Shares");
    TCInformerInit();

    InformTablesState(1);
    InformTablesState(0);
    EXPECT_TRUE(heard.empty());  // not inside the change
    ASSERT_TRUE(pumpFor(5000, [&] { return first.got.size() == 2 && second.got.size() == 2; }));

    // Both changes were queued at the informer before its first post to the forms.
    const std::vector<std::string> expected{"Exp1:0",       "ZavT1:0",    "AccList1:0",   "AccDepo1:0",
                                            "AccTrader1:0", "Shares1:0",  "Exp0:0",       "ZavT0:0",
                                            "AccList0:0",   "AccDepo0:0", "AccTrader0:0", "Shares0:0"};
    EXPECT_EQ(heard, expected);
    for (const MessageForm* form : {&first, &second})
        EXPECT_EQ(form->Got(WM_APP_TABLES_STATE), (std::vector<WParam>{1, 0}));
}

TEST_F(TCInformerTest, EmptyNotifiersAreSkippedAndFormsMadeLaterHearNothing) {
    TCInformerInit();
    MessageForm before;
    InformTablesState(1);
    ASSERT_TRUE(pumpFor(5000, [&] { return !before.got.empty(); }));
    MessageForm after;
    ProcessMessages();
    EXPECT_EQ(before.Got(WM_APP_TABLES_STATE), std::vector<WParam>{1});
    EXPECT_TRUE(after.got.empty());
}

}  // namespace
