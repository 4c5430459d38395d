// The messages window with the day's messages: deals of the barley and wheat instruments that rose,
// fell and stayed, on the deals page in their colours, and on the talk page a letter from another
// participant and the user's answer. The news window on the day's news of every date with the long
// text of the noon item shown, and its selection dialog.
#include <QTabWidget>

#include <memory>
#include <string>

#include "refdata/messages/MessagesPanel.h"
#include "refdata/news/WebNewsForm.h"
#include "refdata/news/WebNewsProps.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"

namespace {

// The deal lines and the news table find their trading system through the program's main window: a core of the
// replica's trading system while no main window is there, going with the window.
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

// A new window with the day's messages; the core goes with it.
Tfor_MessagesPanel* Filled(const screenshots::TReplica& replica) {
    MessagesPanelFree();
    Tfor_TorgClient_main* core = Core(replica).release();
    AddMessage('i', "Заявка 7201 выставлена");
    AddMessage('I', "Торговая сессия открыта");
    for (const char* deal :
         {"600950~KRD-FCA-PSH401-EL1-NAV~T~ПШ4-КРД~15300~RUB~+~120~1~10:15:00.000~0~Z1~AGRO~Z2~ZERNO~",
          "600951~VRN-FCA-YACH02-EL1-NAV~T~ЯЧМ-ВРН~13450,5~RUB~-~60~1~10:16:30.000~0~Z3~KOLOS~Z4~AGRO~",
          "600952~VRN-FCA-YACH02-EL1-NAV~T~ЯЧМ-ВРН~13450,5~RUB~ ~240~1~10:18:00.000~0~Z5~KOLOS~Z6~ZERNO~",
          "600953~KRD-FCA-PSH401-EL1-NAV~T~ПШ4-КРД~15350.25~RUB~+~180~1~10:21:10.000~0~Z7~AGRO~Z8~KOLOS~"})
        AddMessage('S', deal);
    AddMessage('B', "АГРО;Добрый день, предлагаем партию ячменя 300 т");
    AddMessage('B', "ОТПРАВЛЕНО;Спасибо, ждём условий поставки");
    Tfor_MessagesPanel* window = MessagesPanelInstance();
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->show();
    return window;
}

const screenshots::TScreenshot kMessages("Tfor_MessagesPanel", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_MessagesPanel* window = Filled(replica);
    window->pcMessages->setCurrentWidget(window->tsSdel);
    return window;
});

const screenshots::TScreenshot kTalk("Tfor_MessagesPanel.Talk", [](const screenshots::TReplica& replica) -> QWidget* {
    Tfor_MessagesPanel* window = Filled(replica);
    window->pcMessages->setCurrentWidget(window->tsTalk);
    return window;
});

// A news window on every day's news; the core goes with it.
TWebNewsForm* DayNews(const screenshots::TReplica& replica) {
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* window = new TWebNewsForm;
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    window->Settings.Cur.DatePeriod = 8;
    window->OpenDataSets(true, true);
    for (int i = 0; i < static_cast<int>(window->Items().size()); ++i)
        if (window->Items()[i].news == 4) window->SetCurrentIndex(i);
    return window;
}

const screenshots::TScreenshot kNews("TWebNewsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TWebNewsForm* window = DayNews(replica);
    window->show();
    return window;
});

const screenshots::TScreenshot kProps("TWebNewsPropsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TWebNewsForm* news = DayNews(replica);
    news->History = {"аукцион", "ячмень"};
    auto* dialog = new TWebNewsPropsForm(news);
    // The news window goes with its dialog.
    QObject::connect(dialog, &QObject::destroyed, news, [news] { news->deleteLater(); });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
});

}  // namespace
