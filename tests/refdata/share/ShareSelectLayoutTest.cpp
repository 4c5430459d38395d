// The instruments filter dialog keeps its size and place in the layout store whichever way it
// ends: OK, Cancel or the window's own close.

#include <gtest/gtest.h>

#include <QAction>

#include <functional>

#include "refdata/share/ShareSelect.h"
#include "tests/orders/lists/ListsFixture.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// Each pass shows the dialog, moves it and ends it one way, then opens a second dialog and
// compares its bounds with those the first one had. The layout store is the only link between the
// two, so the forms control has to be up before a form is built. The fixture starts it after the
// base fixture and stops it first on the way out.
class ShareSelectLayout : public liststest::ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here.
        if (IsSkipped()) return;
        ASSERT_TRUE(InitFormsControl());
    }
    void TearDown() override {
        TermFormsControl();
        ListsTest::TearDown();
    }
};

TEST_F(ShareSelectLayout, OkCancelAndCloseEachSaveTheDialogsPlace) {
    const struct {
        const char* way;
        std::function<void(TShareSelectForm&)> end;
        QRect bounds;
    } cases[] = {
        {"OK", [](TShareSelectForm& form) { form.acOK->trigger(); }, QRect(40, 50, 520, 430)},
        {"Cancel", [](TShareSelectForm& form) { form.acCancel->trigger(); }, QRect(60, 70, 540, 440)},
        {"close", [](TShareSelectForm& form) { form.close(); }, QRect(80, 90, 560, 450)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        QRect moved;
        {
            // The block destroys this dialog before the next one is built. The three rectangles
            // differ, so an ending that saved nothing would leave the previous case's place and
            // fail.
            TShareSelectForm form;
            form.show();
            ASSERT_NE(FindActiveForm(form.Handle()), nullptr) << "registered when shown";
            MoveFormBounds(&form, c.bounds.left(), c.bounds.top(), c.bounds.width(), c.bounds.height());
            // Read back from the window, so the comparison does not depend on the request being
            // taken to the pixel.
            moved = FormBounds(&form);
            c.end(form);
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(FindActiveForm(form.Handle()), nullptr) << "unregistered when it ended";
        }
        // The next dialog opens where this one was left.
        TShareSelectForm next;
        next.show();
        EXPECT_EQ(FormBounds(&next), moved);
        next.reject();
    }
}

}  // namespace
