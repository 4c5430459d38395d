// A modal run is a nested loop: the program's messages and timers go on inside it, and program
// end (SetApplicationTerminated) ends every modal run, the ones open and any shown later.

#include <QDialog>
#include <QTimer>

#include <thread>

#include "platform/MessageLoop.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr MessageId kPosted = WM_APP + 1;

class ModalRun : public uitest::WidgetTest {
protected:
    void TearDown() override { SetApplicationTerminated(false); }
};

// Counts its timer ticks and notes the modal window its posted message arrived in; at the second
// tick after that it ends the program from another thread.
class Watcher : public MessageTarget {
public:
    Watcher() { CreateHandle(); }
    ~Watcher() override { DestroyHandle(); }
    QWidget* postedIn = nullptr;
    int ticksAfterPost = 0;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == kPosted) postedIn = QApplication::activeModalWidget();
        if (msg == WM_TIMER && postedIn && ++ticksAfterPost == 2)
            std::thread([] { SetApplicationTerminated(true); }).join();
        return 0;
    }
};

TEST_F(ModalRun, MessagesGoOnAndProgramEndEndsEveryModalRun) {
    Watcher watcher;
    ASSERT_TRUE(SetTimer(watcher.Handle(), 1, 10));
    QDialog outer;
    QDialog inner(&outer);
    int innerResult = -1;
    QTimer::singleShot(0, &outer, [&] {
        QTimer::singleShot(0, &inner, [&] { PostMessage(watcher.Handle(), kPosted, 0, 0); });
        innerResult = inner.exec();
    });
    const int outerResult = outer.exec();
    EXPECT_EQ(watcher.postedIn, &inner);
    EXPECT_GE(watcher.ticksAfterPost, 2);
    EXPECT_EQ(innerResult, QDialog::Rejected);
    EXPECT_EQ(outerResult, QDialog::Rejected);
    EXPECT_FALSE(outer.isVisible());

    // After program end a modal window ends as soon as its run starts.
    QDialog late;
    EXPECT_EQ(late.exec(), QDialog::Rejected);
    KillTimer(watcher.Handle(), 1);
}

}  // namespace
