#include "shell/main/MarketWiring.h"

#include <memory>

#include "market/comminfo/CommInfoForm.h"
#include "market/current/TorgCotirsN.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/layout/TCInformer.h"

namespace {

// The current-quotes window's registrations while the wiring is installed.
std::unique_ptr<TCotirsNRegistration> gCotirsN;
// The summary-quotes window's registrations while the wiring is installed.
std::unique_ptr<TCotirsItogRegistration> gCotirsItog;
// The commodity-information window's slot and price-bounds observer while the wiring is installed.
std::unique_ptr<TCommInfoRegistration> gCommInfo;
// The deal-messages window's maker and order slot while the wiring is installed.
std::unique_ptr<TShareMsgsRegistration> gShareMsgs;

}  // namespace

void InstallMarketWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    if (!on) {
        hooks.SharesStoreSetClosing = nullptr;
        hooks.SharesStoreCloseAll = nullptr;
        hooks.SharesStoreRestoreWindow = nullptr;
        hooks.SharesStoreRestoreDocking = nullptr;
        SharesStoreNotify = nullptr;
        gCotirsN.reset();
        gCotirsItog.reset();
        gCommInfo.reset();
        gShareMsgs.reset();
        SharesStoreDone();
        return;
    }
    SharesStoreInit();
    gCotirsN = std::make_unique<TCotirsNRegistration>();
    gCotirsItog = std::make_unique<TCotirsItogRegistration>();
    gCommInfo = std::make_unique<TCommInfoRegistration>();
    gShareMsgs = std::make_unique<TShareMsgsRegistration>();
    hooks.SharesStoreSetClosing = SharesStoreSetClosing;
    hooks.SharesStoreCloseAll = SharesStoreCloseAll;
    hooks.SharesStoreRestoreWindow = SharesStoreRestoreWindow;
    hooks.SharesStoreRestoreDocking = SharesStoreRestoreDocking;
    // The registry keeps nothing bound to the tables: the windows rebind themselves.
    SharesStoreNotify = [](WParam) {};
}

std::vector<TTradingFormRef> MarketTradingForms() {
    std::vector<TTradingFormRef> forms;
    for (Tfor_TorgCotirsN* w : CotirsNWindows())
        if (!w->WindowKey().empty())
            forms.push_back({w->Handle(), TTradingFormKind::TorgCotirsN, w->Session(), w->Share()});
    return forms;
}

void MarketCotirsNAucNotify(WindowHandle form, TTorgChar session, const std::string& share, const std::string& zav) {
    if (Tfor_TorgCotirsN* w = CotirsNWindowOf(form)) w->CotirsNAucNotify(session, share, zav);
}

void MarketCotirsNAucTimer(WindowHandle form, TTorgChar session, const std::string& share, const std::string& sign,
                           TDateTime time) {
    if (Tfor_TorgCotirsN* w = CotirsNWindowOf(form)) w->CotirsNAucTimer(session, share, sign, time);
}

void MarketCotirsNAucState(WindowHandle form, TTorgChar session, const std::string& share, const std::string& locked,
                           const std::string& status) {
    if (Tfor_TorgCotirsN* w = CotirsNWindowOf(form)) w->CotirsNAucState(session, share, status, locked);
}
