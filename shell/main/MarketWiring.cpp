#include "shell/main/MarketWiring.h"

#include "market/store/SharesStore.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/layout/TCInformer.h"

void InstallMarketWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    if (!on) {
        hooks.SharesStoreSetClosing = nullptr;
        hooks.SharesStoreCloseAll = nullptr;
        hooks.SharesStoreRestoreWindow = nullptr;
        hooks.SharesStoreRestoreDocking = nullptr;
        SharesStoreNotify = nullptr;
        SharesStoreDone();
        return;
    }
    SharesStoreInit();
    hooks.SharesStoreSetClosing = SharesStoreSetClosing;
    hooks.SharesStoreCloseAll = SharesStoreCloseAll;
    hooks.SharesStoreRestoreWindow = SharesStoreRestoreWindow;
    hooks.SharesStoreRestoreDocking = SharesStoreRestoreDocking;
    // The registry keeps nothing bound to the tables: the windows rebind themselves.
    SharesStoreNotify = [](WParam) {};
}
