// The window utilities: a window hidden by region stays a shown, listed window that gets its
// messages and keeps its state, and shows again unchanged; monitors and centring.
#include "ui/controls/WindowUtils.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "platform/AppMessages.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ScreenForms.h"

namespace {

class WindowUtils : public uitest::WidgetTest {};

// A form that takes messages, with a little state of its own.
class MessageForm : public QWidget, public MessageTarget {
public:
    // The layout and edit are children of the form, so Qt deletes them with it and the destructor
    // has no need to.
    MessageForm() {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit("введённый текст", this);
        layout->addWidget(edit);
        resize(300, 120);
        // Gives the form the handle that the tests pass to HideWindowByRegion and PostMessage; the
        // destructor gives it up again.
        CreateHandle();
        RegisterScreenForm(this);
    }
    // Gives up the handle while the object is still a whole MessageForm: once this body ends,
    // virtual calls no longer reach HandleMessage above.
    ~MessageForm() override { DestroyHandle(); }
    QLineEdit* edit;
    // The wParam of each WM_APP_REFRESH_VIEWS received, in order of arrival; other messages leave
    // no trace.
    std::vector<WParam> got;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        if (msg == WM_APP_REFRESH_VIEWS) got.push_back(wParam);
        return 0;
    }
};

bool Listed(const QWidget* form) {
    // Begin and end must come from one container, so the list is taken into a local once.
    const auto forms = ScreenForms();
    return std::find(forms.begin(), forms.end(), form) != forms.end();
}

// Masked so that no pixel of the window is drawn.
bool DrawsNothing(const QWidget* form) {
    // An empty mask means no mask at all in Qt, so the window would be drawn whole; hence the
    // first check before the intersection.
    return !form->mask().isEmpty() && form->mask().intersected(form->rect()).isEmpty();
}

TEST_F(WindowUtils, AWindowHiddenByRegionStaysShownListedAndGetsItsMessages) {
    MessageForm form;
    form.show();
    // Position 3 is neither the start nor the end of the 15-character text, so finding it again
    // below shows that the state was kept.
    form.edit->setCursorPosition(3);
    HideWindowByRegion(form.Handle());
    EXPECT_TRUE(IsHiddenByRegion(&form));
    EXPECT_TRUE(form.property(kHiddenByRegionProperty).toBool());
    EXPECT_TRUE(DrawsNothing(&form));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(FormIsShown(&form));
    EXPECT_TRUE(Listed(&form));
    ASSERT_TRUE(PostMessage(form.Handle(), WM_APP_REFRESH_VIEWS, 7, 0));
    ASSERT_TRUE(PostMessage(form.Handle(), WM_APP_REFRESH_VIEWS, 8, 0));
    // Posted messages are queued, so events have to run before got fills; 7 before 8 shows that
    // the order is kept.
    ASSERT_TRUE(pumpFor(5000, [&] { return form.got.size() == 2; }));
    EXPECT_EQ(form.got, (std::vector<WParam>{7, 8}));

    RestoreForm(&form);
    EXPECT_FALSE(IsHiddenByRegion(&form));
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_EQ(form.edit->text().toStdString(), "введённый текст");
    EXPECT_EQ(form.edit->cursorPosition(), 3);
}

TEST_F(WindowUtils, ShowingOrRestoringClearsTheRegionAndTheMark) {
    // Two ways back take the form and two its handle; the last two start from a minimised form and
    // must undo that as well.
    struct Case {
        const char* name;
        void (*bringBack)(MessageForm&);
        bool minimiseFirst;
    } cases[] = {
        {"ShowMainFormByRegion", [](MessageForm& f) { ShowMainFormByRegion(&f); }, false},
        {"ShowWindowByRegion", [](MessageForm& f) { ShowWindowByRegion(f.Handle()); }, false},
        {"RestoreForm", [](MessageForm& f) { RestoreForm(&f); }, true},
        {"RestoreWindow", [](MessageForm& f) { RestoreWindow(f.Handle()); }, true},
    };
    for (const Case& c : cases) {
        MessageForm form;
        form.show();
        // Taken before the form is minimised or hidden, so the final check compares with the place
        // it was first shown at.
        const QRect placed = form.geometry();
        if (c.minimiseFirst) form.setWindowState(Qt::WindowMinimized);
        HideFormByRegion(&form);
        // Stops the test here, as the checks after bringBack prove nothing for a form that was
        // never hidden.
        ASSERT_TRUE(IsHiddenByRegion(&form)) << c.name;
        c.bringBack(form);
        EXPECT_FALSE(IsHiddenByRegion(&form)) << c.name;
        EXPECT_TRUE(form.mask().isEmpty()) << c.name;
        EXPECT_TRUE(form.isVisible()) << c.name;
        EXPECT_FALSE(form.windowState() & Qt::WindowMinimized) << c.name;
        EXPECT_EQ(form.geometry(), placed) << c.name << ": neither moved nor sized";
    }
}

TEST_F(WindowUtils, MissingFormsAndUnknownHandlesAreIgnored) {
    // These calls return nothing to check: getting through them without a crash is the test. No
    // form is created here that could own the handles.
    HideFormByRegion(nullptr);
    ShowMainFormByRegion(nullptr);
    RestoreForm(nullptr);
    CenterFormOnMonitor(nullptr, 0);
    HideWindowByRegion(0);
    ShowWindowByRegion(987654321);
    RestoreWindow(987654321);
    EXPECT_FALSE(IsHiddenByRegion(nullptr));
}

// The expected x is left + (monitor width - form width) div 2, with a negative sum raised to 0.
// For the second monitor that is 1920 + 880 div 2 = 2360; for the one on the left, -1280 + 440 =
// -840 becomes 0.
TEST(CenteredOnMonitor, IsTheMonitorsMiddleAndNeverNegative) {
    struct Case {
        QRect monitor;
        QSize form;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {800, 600}, {560, 240}},
        {{0, 0, 1920, 1080}, {801, 601}, {559, 239}},      // div truncates
        {{1920, 0, 1280, 1024}, {400, 300}, {2360, 362}},  // the second monitor
        {{1920, 0, 1280, 1024}, {1281, 1025}, {1920, 0}},  // -1 div 2 is 0
        {{0, 0, 1024, 768}, {1600, 1200}, {0, 0}},         // larger than the monitor: at 0
        {{-1280, 0, 1280, 1024}, {400, 300}, {0, 362}},    // left of the first: never negative
        {{0, 0, 1920, 1080}, {1920, 1080}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CenteredOnMonitor(c.monitor, c.form), c.expected) << c.monitor.x();
}

TEST_F(WindowUtils, MonitorsBeyondTheLastAreTheLastAndTheVirtualScreenBoundsThemAll) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    EXPECT_EQ(GetMonitorN(0), screens.first());
    EXPECT_EQ(GetMonitorN(-1), screens.first());
    EXPECT_EQ(GetMonitorN(static_cast<int>(screens.size()) + 5), screens.last());
    // Starts null, which united() passes over, so the origin is not drawn into the bounds when no
    // screen lies there.
    QRect all;
    for (const QScreen* s : screens) all = all.united(s->geometry());
    EXPECT_EQ(VirtualScreenWidth(), all.width());
    EXPECT_EQ(VirtualScreenHeight(), all.height());

    QWidget form;
    form.resize(320, 200);
    form.show();
    CenterFormOnMonitor(&form, 99);
    // The frame is what gets centred, not the client area, so the expected point is worked out
    // from frameGeometry().
    EXPECT_EQ(form.frameGeometry().topLeft(),
              CenteredOnMonitor(screens.last()->geometry(), form.frameGeometry().size()));
    EXPECT_EQ(form.size(), QSize(320, 200));
}

}  // namespace
