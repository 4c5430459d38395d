#include "shell/main/RefdataWiring.h"

#include <memory>

#include "orders/OrderSlots.h"
#include "refdata/share/BaseShareList.h"
#include "refdata/share/ShareListMaker.h"
#include "refdata/share/ShareObjects.h"
#include "shell/main/MainWindowHooks.h"

namespace {

// The registrations while the client runs; the user-interface thread alone touches it.
std::unique_ptr<TShareListMaker>& ShareListMaker() {
    static std::unique_ptr<TShareListMaker> maker;
    return maker;
}

}  // namespace

void InstallRefdataWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    if (!on) {
        hooks.ShowBaseShareList = nullptr;
        hooks.ShowShareObjects = nullptr;
        OrderSlots().SelectShareObject = nullptr;
        ShareListMaker().reset();
        return;
    }
    ShareListMaker() = std::make_unique<TShareListMaker>();
    hooks.ShowBaseShareList = ShowBaseShareList;
    // The main window's command opens the window on its first trading object.
    hooks.ShowShareObjects = [] { ShowShareObjects({}, {}); };
    OrderSlots().SelectShareObject = SelectShareObject;
}
