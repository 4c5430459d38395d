// The terminal's entry: the units' initialisation around the main block (MainBlock.h).
#include "crypto/acPGPCore.h"
#include "foundation/UnitInitialisation.h"
#include "shell/main/MainBlock.h"

int main(int argc, char** argv) {
    RegisterFoundationUnits(Units());
    RegisterPGPBindingUnit(Units());
    Units().StartUnits();
    const int result = MainBlock(argc, argv, TORG_VERSION ", собран " __DATE__ " " __TIME__);
    Units().EndUnits();
    return result;
}
