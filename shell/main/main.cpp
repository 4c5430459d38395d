// The terminal's main block. With a logon profile (the profile's keys as name=value arguments:
// srvhost, srvport, srvname, username, userpass, torgsystem, ...; or a profile file beside the
// program) it logs on without windows and loads the replica of the server's tables
// (HeadlessRun.h); without one it shows that it is built (its version and build time) and exits,
// until the main window exists.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/acPGPCore.h"
#include "foundation/StartParams.h"
#include "foundation/UnitInitialisation.h"
#include "foundation/mxEH.h"
#include "platform/DateTime.h"
#include "session/logon/ClientLogon.h"
#include "shell/main/HeadlessRun.h"
#include "shell/main/Privileges.h"

int main(int argc, char** argv) {
    RegisterFoundationUnits(Units());
    RegisterPGPBindingUnit(Units());
    Units().StartUnits();
    // The main block's first step and its last: the crash log sees everything in between.
    InstallExceptionHandlers();
    std::printf("Торговый терминал, версия %s, собран %s %s\n", TORG_VERSION, __DATE__, __TIME__);
    std::printf("Запущен %s\n", FormatDateTime("dd.mm.yyyy hh:nn:ss", Now()).c_str());
    int result = 0;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ReadStartParams(arguments);
    ReadClientLogon();
    EnableStartPrivileges();
    if (const TClientLogon* logon = ClientLogon()) {
        QCoreApplication app(argc, argv);
        result = RunHeadless(*logon, stdout);
    } else if (arguments.empty()) {
        std::printf("Главное окно ещё не собрано: программа завершает работу.\n");
    } else {
        std::printf("Ошибка: профиль входа не полон: нужны srvhost, srvport, srvname, username и torgsystem\n");
        result = 2;
    }
    FreeClientLogon();
    std::fflush(stdout);
    RemoveExceptionHandlers();
    Units().EndUnits();
    return result;
}
