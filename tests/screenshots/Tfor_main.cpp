// The program's system monitor with the protocol of the screenshot program's own demo-day run,
// and the same window with its connect panel as a link's wait shows it. The monitor belongs to
// the program: the makers only show it (its close only hides it), and the panel goes again
// when the window is hidden after the grab.
#include <QEvent>
#include <QFrame>
#include <QWidget>

#include <stdexcept>

#include "shell/monitor/SysMonitor.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/screenshots/Screenshots.h"

namespace {

Tfor_main& ProgramMonitor() {
    auto* monitor = dynamic_cast<Tfor_main*>(SysMonitor());
    if (monitor == nullptr) throw std::runtime_error("у программы нет окна монитора");
    return *monitor;
}

// Hides the connect panel once the monitor is hidden, then goes.
class HidePanelOnHide : public QObject {
public:
    explicit HidePanelOnHide(Tfor_main& monitor) : QObject(&monitor), monitor_(monitor) {
        monitor.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            monitor_.HideConnectPanel();
            deleteLater();
        }
        return false;
    }

private:
    Tfor_main& monitor_;
};

const screenshots::TScreenshot kProtocol("Tfor_main", [](const screenshots::TReplica&) -> QWidget* {
    ProgramMonitor().ShowMonitor();
    return nullptr;  // the program's own: grabbed and hidden, never freed by the run
});

const screenshots::TScreenshot kConnectPanel("Tfor_main.Pconnect", [](const screenshots::TReplica&) -> QWidget* {
    Tfor_main& monitor = ProgramMonitor();
    monitor.ShowConnectPanel("Ожидаем соединения с\r\nсервером приложений", "0 мин. 07 сек.");
    new HidePanelOnHide(monitor);
    monitor.ShowMonitor();
    return nullptr;
});

}  // namespace
