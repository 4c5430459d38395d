// Until the main block of the terminal exists, the program shows that it is built
// (its version and build time) and exits.
#include <cstdio>

#include "crypto/acPGPCore.h"
#include "foundation/UnitInitialisation.h"
#include "foundation/mxEH.h"
#include "platform/DateTime.h"

int main() {
    RegisterFoundationUnits(Units());
    RegisterPGPBindingUnit(Units());
    Units().StartUnits();
    // The main block's first step and its last: the crash log sees everything in between.
    InstallExceptionHandlers();
    std::printf("Торговый терминал, версия %s, собран %s %s\n", TORG_VERSION, __DATE__, __TIME__);
    std::printf("Запущен %s\n", FormatDateTime("dd.mm.yyyy hh:nn:ss", Now()).c_str());
    std::printf("Главное окно ещё не собрано: программа завершает работу.\n");
    RemoveExceptionHandlers();
    Units().EndUnits();
    return 0;
}
