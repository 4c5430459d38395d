// The workstation settings dialog on the program's settings, opened as the logon dialog opens it
// (with "Установить"), once on its first page and once on each further page. Closing it takes
// nothing.
#include <QTabWidget>

#include <string>
#include <vector>

#include "session/client/T_system_control.h"
#include "shell/settings/Tfor_param.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// The page to open: its objectName, and the proxy page inside "Соединение" when one is named.
struct TParamPage {
    const char* shot;
    const char* page;
    int proxyPage;
};

const std::vector<TParamPage> kPages{{"Tfor_param", "tsConnection", 0},
                                     {"Tfor_param.HTTPProxy", "tsConnection", 0},
                                     {"Tfor_param.SOCKS5Proxy", "tsConnection", 1},
                                     {"Tfor_param.Paths", "tsPaths", 0},
                                     {"Tfor_param.Params", "tsParams", 0},
                                     {"Tfor_param.Protocol", "tsProtocol", 0},
                                     {"Tfor_param.Debug", "tsDebug", 0},
                                     {"Tfor_param.PGP", "tsPGP", 0},
                                     {"Tfor_param.Publication", "tsPublication", 0}};

std::vector<screenshots::TScreenshot> Register() {
    std::vector<screenshots::TScreenshot> shots;
    for (const TParamPage& page : kPages) {
        shots.emplace_back(page.shot, [page](const screenshots::TReplica&) -> QWidget* {
            // Without the program's settings a fresh set of defaults is shown; nothing is written.
            T_system_control defaults;
            T_system_control* live = SystemControl();
            Tfor_param form(live ? *live : defaults);
            form.ShowSetButton = true;
            form.pcParams->setCurrentWidget(form.pcParams->findChild<QWidget*>(page.page));
            form.pcProxy->setCurrentIndex(page.proxyPage);
            form.exec();
            return nullptr;  // modal: grabbed and closed inside its loop
        });
    }
    return shots;
}

const std::vector<screenshots::TScreenshot> kShots = Register();

}  // namespace
