// The screenshot program of `make screenshots`: the terminal's main block with windows. It reads
// the logon profile as the main block does, logs on and loads the replica without windows
// (RunHeadless, printing the same lines), and once the replica is ready makes every registered
// window from it, grabs it into $TORG_SCREENSHOTS_DIR (build/screenshots by default) as
// NAME.png and closes it. Exit status 0 only when the logon succeeded and every window was
// written.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/acPGPCore.h"
#include "foundation/StartParams.h"
#include "foundation/UnitInitialisation.h"
#include "foundation/mxEH.h"
#include "platform/DateTime.h"
#include "session/logon/ClientLogon.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/HeadlessRun.h"
#include "shell/main/Privileges.h"
#include "tests/screenshots/Screenshots.h"

int main(int argc, char** argv) {
    RegisterFoundationUnits(Units());
    RegisterPGPBindingUnit(Units());
    Units().StartUnits();
    InstallExceptionHandlers();
    std::printf("Торговый терминал, снимки окон, собран %s %s\n", __DATE__, __TIME__);
    std::printf("Запущен %s\n", FormatDateTime("dd.mm.yyyy hh:nn:ss", Now()).c_str());
    const char* folderVariable = std::getenv("TORG_SCREENSHOTS_DIR");
    const std::string folder = folderVariable && *folderVariable ? folderVariable : "build/screenshots";
    int result = 2;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ReadStartParams(arguments);
    ReadClientLogon();
    EnableStartPrivileges();
    if (const TClientLogon* logon = ClientLogon()) {
        QApplication app(argc, argv);
        const screenshots::TReplica replica(logon->torgsystem);
        TApplicationObjects objects;
        result = RunHeadless(objects, stdout, 60, [&] { return screenshots::TakeScreenshots(replica, folder); });
    } else {
        std::printf("Ошибка: профиль входа не полон: нужны srvhost, srvport, srvname, username и torgsystem\n");
    }
    FreeClientLogon();
    std::fflush(stdout);
    RemoveExceptionHandlers();
    Units().EndUnits();
    return result;
}
