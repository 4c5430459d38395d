/*
 * Checks the helpers that ask whether a form has a live window and that post one message to all
 * forms. The forms write into a shared list, which shows who was reached and in what order.
 */
#include "foundation/L_GLOBAL.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

constexpr MessageId kMsg = WM_APP + 1;

class Form : public MessageTarget {
public:
    Form(std::vector<int>& log, int n) : log_(log), n_(n) {}
    ~Form() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        // Joins form and parameter in one number: form 2 receiving 7 logs 207.
        if (msg == kMsg) log_.push_back(n_ * 100 + static_cast<int>(wParam));
        return 0;
    }

private:
    std::vector<int>& log_;
    int n_;
};

TEST(L_GLOBAL, MainFormAliveAsksForALiveWindow) {
    testsupport::CoreApp();
    std::vector<int> log;
    Form form(log, 1);
    EXPECT_FALSE(MainFormAlive(nullptr));
    EXPECT_FALSE(MainFormAlive(&form));  // no window yet
    form.CreateHandle();
    EXPECT_TRUE(MainFormAlive(&form));
    form.DestroyHandle();
    EXPECT_FALSE(MainFormAlive(&form));
}

TEST(L_GLOBAL, PostToAllFormsReachesEveryLiveFormInCreationOrder) {
    testsupport::CoreApp();
    std::vector<int> log;
    std::vector<std::unique_ptr<Form>> forms;
    for (int n = 1; n <= 4; ++n) {
        forms.push_back(std::make_unique<Form>(log, n));
        forms.back()->CreateHandle();
    }
    // Form 3 is gone before the post, so 307 must not appear.
    forms[2].reset();
    PostToAllForms(kMsg, 7, 0);
    // Posted messages arrive only while the loop runs, so the list is still empty before this.
    ASSERT_TRUE(pumpFor(10000, [&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<int>{107, 207, 407}));
}

}  // namespace
