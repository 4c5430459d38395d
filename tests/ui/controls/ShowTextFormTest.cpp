// The text viewer: refilled while open, its step buttons and handlers, its comment line, and the
// mouse wheel's one-line steps through coalesced messages.
#include "ui/controls/ShowTextForm.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"

namespace {

class ShowTextFormTest : public uitest::WidgetTest {};

// Opens the viewer with text and runs act inside its loop; the act closes it.
void WithViewer(const std::function<void()>& open, const std::function<void(TShowTextForm*)>& act) {
    // The watch has to exist before open() runs, because open() comes back only after the viewer
    // has closed. Results must therefore be copied into the caller's locals from inside act.
    uitest::OnShown<TShowTextForm> watch([&](TShowTextForm* viewer) {
        act(viewer);
        viewer->acClose->trigger();
    });
    open();
    // One open must show exactly one viewer. A fatal failure here leaves this helper alone, so the
    // calling test goes on to its own checks.
    ASSERT_EQ(watch.Shown(), 1);
}

int OpenViewers() {
    int n = 0;
    // The cast gives null for other top-level windows, which ends the condition before visibility
    // is asked. A hidden viewer is not counted.
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<TShowTextForm*>(w) && w->isVisible() ? 1 : 0;
    return n;
}

void Wheel(QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel. The pixel
    // delta stays empty and the angle alone carries the movement.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the event may live on the stack.
    QApplication::sendEvent(target, &event);
}

TEST_F(ShowTextFormTest, ASecondShowTextRefillsTheOpenViewer) {
    std::string text, caption, comment;
    // Starts as true so that the false expected below has to come from the viewer.
    bool commentShown = true;
    int viewers = 0;
    // Used after the close for a null check alone: the object it pointed to is gone by then.
    TShowTextForm* first = nullptr;
    WithViewer([] { ShowText("первый текст", "Первый", "пояснение"); },
               [&](TShowTextForm* viewer) {
                   first = viewer;
                   EXPECT_EQ(viewer->ED_Comment->text().toStdString(), "пояснение");
                   EXPECT_EQ(viewer->ED_Comment->toolTip().toStdString(), "пояснение");
                   // Called while the first ShowText is still in its loop. It returns with the
                   // same viewer refilled, so the following lines can read the new content at
                   // once.
                   ShowText("второй текст", "Второй", "");
                   text = viewer->ED_Text->toPlainText().toStdString();
                   caption = viewer->windowTitle().toStdString();
                   comment = viewer->ED_Comment->text().toStdString();
                   commentShown = viewer->P_Comment->isVisible();
                   viewers = OpenViewers();
                   EXPECT_EQ(TShowTextForm::Current(), viewer);
               });
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(text, "второй текст");
    EXPECT_EQ(caption, "Второй");
    EXPECT_EQ(comment, "");
    EXPECT_FALSE(commentShown);  // an empty comment hides the comment line
    EXPECT_EQ(viewers, 1);
    EXPECT_EQ(TShowTextForm::Current(), nullptr);  // closing frees the viewer
}

TEST_F(ShowTextFormTest, AStepButtonShowsExactlyWhenItsHandlerIsSet) {
    // Never pressed here; what matters is whether a handler is present, so its answer is
    // irrelevant.
    const TShowTextStep step = [](std::int32_t&) { return false; };
    struct Case {
        bool prev, next;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        // Both start as the opposite of what is expected, so a case whose act did not run fails
        // instead of passing by chance.
        bool prevShown = !c.prev, nextShown = !c.next;
        WithViewer([&] { ShowTextEx("текст", "Заголовок", "", 0, c.prev ? step : nullptr, c.next ? step : nullptr); },
                   [&](TShowTextForm* viewer) {
                       // The button and its action are checked together, since one could be hidden
                       // while the other stays available.
                       prevShown = viewer->BT_PrevText->isVisible() && viewer->acPrevText->isVisible();
                       nextShown = viewer->BT_NextText->isVisible() && viewer->acNextText->isVisible();
                   });
        EXPECT_EQ(prevShown, c.prev) << c.prev << c.next;
        EXPECT_EQ(nextShown, c.next) << c.prev << c.next;
    }
}

TEST_F(ShowTextFormTest, TheStepButtonsWalkTheCallersEntriesThroughTheOpenViewer) {
    const std::vector<std::string> entries{"первая", "вторая", "третья"};
    // Declared empty first because the three callables refer to each other: prev and next call
    // show, and show hands prev and next to the viewer. The references stay valid because the
    // viewer closes before these locals go.
    std::function<bool(std::int32_t)> show;
    // The handler leaves its argument unchanged. The new position reaches the viewer through the
    // fourth argument of ShowTextEx, which is what UserValue reports afterwards.
    const TShowTextStep prev = [&](std::int32_t& at) { return show(at - 1); };
    const TShowTextStep next = [&](std::int32_t& at) { return show(at + 1); };
    show = [&](std::int32_t at) {
        // The size is cast to the signed type so that the comparison stays signed. A false answer
        // makes no ShowTextEx call, so text and position remain as they were.
        if (at < 0 || at >= static_cast<std::int32_t>(entries.size())) return false;
        ShowTextEx(entries[static_cast<std::size_t>(at)], "Запись", "", at, prev, next);
        return true;
    };
    std::vector<std::string> seen;
    WithViewer(
        [&] { show(0); },
        [&](TShowTextForm* viewer) {
            const auto click = [&](QToolButton* button) {
                QTest::mouseClick(button, Qt::LeftButton);
                // Text and position are recorded together, which shows that a step moves both or
                // neither.
                seen.push_back(viewer->ED_Text->toPlainText().toStdString() + "/" + std::to_string(viewer->UserValue));
            };
            click(viewer->BT_NextText);
            click(viewer->BT_NextText);
            click(viewer->BT_NextText);  // no fourth entry: the viewer stays
            click(viewer->BT_PrevText);
        });
    // From 0 the clicks ask for 1, 2, 3 and 1. The request for 3 is refused, so entry 2 is seen
    // twice, and the step back starts from 2, not from 3.
    EXPECT_EQ(seen, (std::vector<std::string>{"вторая/1", "третья/2", "третья/2", "вторая/1"}));
}

TEST_F(ShowTextFormTest, AWheelBurstScrollsOneLine) {
    std::string lines;
    // Enough lines to give the scroll bar room for the starting positions used below, the highest
    // being 10.
    for (int i = 1; i <= 300; ++i) lines += "строка " + std::to_string(i) + "\n";
    struct Case {
        int delta;  // one wheel event's angle; a burst is several before the queue is delivered
        int events;
        int from;
        int expected;
    } cases[] = {
        {-120, 1, 0, 1},  // towards the user: a line down
        {-120, 7, 0, 1},  // a burst: still one line
        {120, 5, 10, 9},  // away from the user: one line up
        {-15, 3, 4, 5},   // fine steps too
        {120, 1, 0, 0},   // nothing above the first line
    };
    // The outcomes are gathered and compared as a whole after the viewer has closed.
    std::vector<int> got;
    WithViewer([&] { ShowText(lines, "Протокол", ""); },
               [&](TShowTextForm* viewer) {
                   QScrollBar* bar = viewer->ED_Text->verticalScrollBar();
                   // A failure leaves the lambda alone: the viewer is still closed by WithViewer,
                   // and the empty result list then fails the final comparison.
                   ASSERT_GT(bar->maximum(), 20);
                   for (const Case& c : cases) {
                       // Set afresh so that a case does not depend on where the previous one
                       // ended.
                       bar->setValue(c.from);
                       for (int i = 0; i < c.events; ++i) Wheel(viewer->ED_Text->viewport(), c.delta);
                       EXPECT_EQ(bar->value(), c.from) << "the wheel only posts";
                       // Delivers the queued step; the burst's events have merged into one by now,
                       // so the bar moves by a single line.
                       ProcessMessages();
                       got.push_back(bar->value());
                   }
               });
    std::vector<int> expected;
    for (const Case& c : cases) expected.push_back(c.expected);
    EXPECT_EQ(got, expected);
}

TEST_F(ShowTextFormTest, TheFontIsTakenAndEscapeCloses) {
    QFont font("DejaVu Sans Mono", 13);
    int pointSize = 0;
    // WithViewer is not used because it closes through acClose, and here the Escape key itself
    // must end the loop.
    uitest::OnShown<TShowTextForm> watch([&](TShowTextForm* viewer) {
        pointSize = viewer->ED_Text->font().pointSize();
        // The key goes to the text field, so the viewer has to close even when the field is the
        // one receiving it.
        QTest::keyClick(viewer->ED_Text, Qt::Key_Escape);
    });
    ShowText("текст", "Шрифт", "", &font);
    EXPECT_EQ(watch.Shown(), 1);
    EXPECT_EQ(pointSize, 13);
    EXPECT_EQ(TShowTextForm::Current(), nullptr);
}

}  // namespace
