// The replica watcher: the terminal program itself (its main block, run without a display, with
// the profile on the command line) whose run, once the replica is whole, tells what arrives in
// it (ReplicaWatch.h) instead of ending. Test equipment: the shell's tests run copies of it, each
// in a folder of its own, as terminals of several users at once.
#include "crypto/acPGPCore.h"
#include "foundation/UnitInitialisation.h"
#include "shell/main/MainBlock.h"
#include "tests/replicawatch/ReplicaWatch.h"

int main(int argc, char** argv) {
    RegisterFoundationUnits(Units());
    RegisterPGPBindingUnit(Units());
    Units().StartUnits();
    const int result = MainBlock(argc, argv, "наблюдатель реплики", [] { return WatchReplica(stdout); });
    Units().EndUnits();
    return result;
}
