// The trading main window over the screenshot program's running session: at work with the
// system initialised, with its extra menu open, and before the connection. The window shows the
// session as it is (the program logged on by itself): at work, the demo day's auctions and the
// session's last hour counting down as the day's notices tell them. The start of its first
// showing is off, and its close only hides it, since the session belongs to the program.
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/client/TApServerList.h"
#include "session/client/T_system_control.h"
#include "shell/main/AucsForm.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/TorgMainWindow.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// Eats the window's close: the grab's close must not end the program's session.
class CloseOnlyHides : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Close; }
};

// The workstation settings that keep the server list the session has logged; the program's own
// when it has them.
void ServerListLogged() {
    if (SystemControl() == nullptr) {
        static T_system_control settings;
        SetSystemControl(&settings);
    }
    LogApServers();
}

// The window over a core of its own, which goes with it.
TTorgMainWindow* MakeWindow(const screenshots::TReplica& replica) {
    auto* core = new Tfor_TorgClient_main;
    core->TorgSystem = replica.TradingSystem();
    auto* window = new TTorgMainWindow(*core);
    window->StartOnFirstShow = false;
    window->FadeOutMs = 0;
    window->installEventFilter(new CloseOnlyHides(window));
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    core->SetMainCaption();
    return window;
}

// How long the day's notices may take: the day of `make screenshots` tells them every second
// (demo-day/screenshots.plan); only a server that stopped telling them takes this long.
constexpr int kDayNoticesMs = 60000;

// Waits, pumping, until the trading stream's notices of the day, as the data module hands them
// on, have reached the window: an auction panel counts its period down and the session's end is
// known. Raises, naming what is missing, when they do not come in time.
void WaitForDayNotices(const Tfor_TorgClient_main& core) {
    const auto counting = [] {
        const std::vector<TAucsForm*>& panels = AucsPanelList();
        return std::any_of(panels.begin(), panels.end(), [](const TAucsForm* p) { return p->CountdownRunning; });
    };
    const auto sessionEnd = [&core] { return core.SessionEndTime() != 0; };
    if (pumpFor(kDayNoticesMs, [&] { return counting() && sessionEnd(); })) return;
    std::string missing;
    if (AucsPanelList().empty())
        missing = "нет панелей аукционов";
    else if (!counting())
        missing = "ни один аукцион не ведёт отсчёт";
    if (!sessionEnd()) missing += std::string(missing.empty() ? "" : ", ") + "не известно окончание сессии";
    throw std::runtime_error("извещения торгового дня не пришли за " + std::to_string(kDayNoticesMs / 1000) +
                             " с: " + missing);
}

// At work: the tables in, the trader's actions on, the demo day's auctions in the auction area
// and the session's countdown as the day tells them, the link and the clock in the status bar.
TTorgMainWindow* Working(const screenshots::TReplica& replica) {
    ServerListLogged();
    std::unique_ptr<TTorgMainWindow> window(MakeWindow(replica));
    Tfor_TorgClient_main& core = window->Core();
    EnableActionsByRights(core);
    core.SetAppState("Working_Init_Done");
    core.SetAppState("Working_Conn");
    RunHook(MainWindowHooks().CreateAucsPanels);
    WaitForDayNotices(core);
    core.SetStatusPanelText(0, "Conn");
    core.SetStatusPanelText(1, FormatDateTime("h:nn", ClockDateTime()));
    return window.release();
}

const screenshots::TScreenshot kWorking("Tfor_TorgClient_main", [](const screenshots::TReplica& replica) -> QWidget* {
    TTorgMainWindow* window = Working(replica);
    window->show();
    return window;
});

const screenshots::TScreenshot kBeforeConnect("Tfor_TorgClient_main.Before_Connect",
                                              [](const screenshots::TReplica& replica) -> QWidget* {
                                                  TTorgMainWindow* window = MakeWindow(replica);
                                                  Tfor_TorgClient_main& core = window->Core();
                                                  core.SetAppState("StartingApp");
                                                  DisableTradeActions(core);
                                                  core.SetAppState("Before_Connect");
                                                  window->show();
                                                  return window;
                                              });

// The extra menu dropped down from its button: the window and the open menu drawn together as
// the screen shows them, on a form named after the window's class.
const screenshots::TScreenshot kMenu(
    "Tfor_TorgClient_main.ExtendPopupMenu", [](const screenshots::TReplica& replica) -> QWidget* {
        std::unique_ptr<TTorgMainWindow> window(Working(replica));
        window->setObjectName(QStringLiteral("TorgMainWindowUnderMenu"));
        window->show();
        if (!pumpFor(10000, [&] { return window->isVisible() && window->windowHandle()->isExposed(); }))
            throw std::runtime_error("главное окно не показано");
        QToolButton* button = nullptr;
        for (QToolButton* b : window->ToolBar1->findChildren<QToolButton*>())
            if (b->defaultAction() != nullptr && b->defaultAction()->objectName() == "ExtendMenu") button = b;
        if (button == nullptr) throw std::runtime_error("нет кнопки ExtendMenu");
        QMenu* menu = window->ExtendPopupMenu;
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        menu->setActiveAction(window->Core().MainActionList.Action("PozList"));
        if (!pumpFor(10000, [&] { return menu->isVisible(); })) throw std::runtime_error("меню не открылось");
        ProcessMessages();
        const QRect windowRect = window->frameGeometry();
        const QRect menuRect = menu->geometry();
        const QRect all = windowRect.united(menuRect).adjusted(-8, -8, 8, 8);
        QPixmap picture(all.size());
        picture.fill(QColor(0x3a, 0x6e, 0xa5));
        QPainter canvas(&picture);
        canvas.drawPixmap(window->geometry().topLeft() - all.topLeft(), window->grab());
        canvas.drawPixmap(menuRect.topLeft() - all.topLeft(), menu->grab());
        canvas.end();
        menu->hide();
        window->hide();
        auto* form = new QLabel;
        form->setObjectName(QStringLiteral("Tfor_TorgClient_main"));
        form->setPixmap(picture);
        form->show();
        return form;
    });

}  // namespace
