// The program's system monitor with its console shown, as the menu's start switch would leave
// it for a monitor standing alone: the address and port of the demo day's server filled in by
// the settings, a text to send and a test length. The console goes again when the window is
// hidden after the grab.
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <stdexcept>

#include "shell/monitor/SysMonitor.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// Hides the console once the monitor is hidden, then goes.
class HideConsoleOnHide : public QObject {
public:
    explicit HideConsoleOnHide(Tfor_main& monitor) : QObject(&monitor), monitor_(monitor) {
        monitor.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            monitor_.Panel_main->hide();
            deleteLater();
        }
        return false;
    }

private:
    Tfor_main& monitor_;
};

const screenshots::TScreenshot kConsole("Tfor_main.Console", [](const screenshots::TReplica&) -> QWidget* {
    auto* monitor = dynamic_cast<Tfor_main*>(SysMonitor());
    if (monitor == nullptr) throw std::runtime_error("у программы нет окна монитора");
    monitor->ed_message->setText("проверка связи");
    monitor->ed_test_len->setText("100");
    monitor->Panel_main->show();
    new HideConsoleOnHide(*monitor);
    monitor->ShowMonitor();
    return nullptr;  // the program's own: grabbed and hidden, never freed by the run
});

}  // namespace
