#pragma once
// The widget application of the window tests, made on first use, and a watcher that acts on a
// window of a class as soon as it is shown (a modal dialog, from inside its own loop).

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/MessageLoop.h"
#include "ui/controls/ClientState.h"

namespace uitest {

// False when an earlier test of the process made a core application without widgets.
inline bool WidgetApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives to the end of the process
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Runs act once on the first window of class Window that is shown while the watcher lives; the
// act runs from the event loop after the showing, so inside a modal dialog's own loop.
template <class Window>
class OnShown : public QObject {
public:
    explicit OnShown(std::function<void(Window*)> act) : act_(std::move(act)) { qApp->installEventFilter(this); }
    ~OnShown() override { qApp->removeEventFilter(this); }
    int Shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<Window*>(watched)) {
                if (shown_++ == 0) {
                    QPointer<Window> target(window);
                    QTimer::singleShot(0, this, [this, target] {
                        if (target) act_(target.data());
                    });
                }
            }
        }
        return false;
    }

private:
    std::function<void(Window*)> act_;
    int shown_ = 0;
};

// A main window as the client-state routines read it; registered while it lives.
class FakeMainWindow : public MessageTarget, public TMainWindowState {
public:
    explicit FakeMainWindow(std::string state = "Working_Conn") : state_(std::move(state)) {
        CreateHandle();
        SetMainWindowState(this);
    }
    ~FakeMainWindow() override {
        SetMainWindowState(nullptr);
        DestroyHandle();
    }
    WindowHandle MainWindowHandle() const override { return Handle(); }
    std::string AppState() const override { return state_; }
    bool TablesInitDone() const override { return tablesInitDone_; }
    bool AfterConnectDone() const override { return afterConnectDone_; }
    void SetState(std::string state) { state_ = std::move(state); }
    void SetTablesInitDone(bool done) { tablesInitDone_ = done; }
    void SetAfterConnectDone(bool done) { afterConnectDone_ = done; }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }

private:
    std::string state_;
    bool tablesInitDone_ = false;
    bool afterConnectDone_ = false;
};

// A suite whose tests need the widget application.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WidgetApp()) GTEST_SKIP() << "an earlier test made a core application; run this one alone";
    }
};

}  // namespace uitest
