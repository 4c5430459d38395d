/*
 * Connects the account windows to the main window, the order form and the redraw steps by filling
 * callback slots, and empties those slots when switched off. The notification callbacks look their
 * window up at the time of the call and do nothing when there is none, so no window pointer is
 * kept here. Two maker objects live from the on call to the off call.
 */
#include "shell/main/AccountsWiring.h"

#include <QAction>

#include <memory>

#include "orders/OrderSlots.h"
#include "refdata/accounts/AccDepo.h"
#include "refdata/accounts/AccList.h"
#include "refdata/accounts/AccTrader.h"
#include "refdata/accounts/AdmClients.h"
#include "refdata/accounts/AccountRights.h"
#include "refdata/accounts/AdmLimits.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/DBGrid.h"
#include "ui/layout/TCInformer.h"

namespace {

// The launcher's registrations while the client runs; the user-interface thread alone touches
// them.
std::unique_ptr<TAdmLimitsMaker>& LimitsMaker() {
    // Built on first use; the off call frees the maker, so it does not linger until the statics
    // are destroyed at program end.
    static std::unique_ptr<TAdmLimitsMaker> maker;
    return maker;
}

std::unique_ptr<TAdmClientsMaker>& ClientsMaker() {
    static std::unique_ptr<TAdmClientsMaker> maker;
    return maker;
}

void SetAccDepoAction(bool enabled) {
    // Either lookup may answer null, and the change of state is then dropped.
    if (Tfor_TorgClient_main* main = for_TorgClient_main())
        if (QAction* action = main->MainActionList.Action("acAccDepo")) action->setEnabled(enabled);
}

}  // namespace

void InstallAccountsWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    // Off undoes each assignment and registration made below; a slot added there needs its
    // counterpart here, or it would go on calling into the windows after the wiring is gone.
    if (!on) {
        hooks.ShowAccTrader = nullptr;
        hooks.ShowAccDepo = nullptr;
        hooks.ShowAccList = nullptr;
        OrderSlots().ShowAccList = nullptr;
        AccListNotify = nullptr;
        UnregisterRedrawStep(TRedrawStepOrder::AccList);
        AccDepoNotify = nullptr;
        SetAccDepoCloser(nullptr);
        hooks.AccDepoAccess = nullptr;
        AccTraderNotify = nullptr;
        SetAccDepoAccessSink(nullptr);
        LimitsMaker().reset();
        ClientsMaker().reset();
        return;
    }
    LimitsMaker() = std::make_unique<TAdmLimitsMaker>();
    ClientsMaker() = std::make_unique<TAdmClientsMaker>();
    hooks.ShowAccTrader = ShowAccTrader;
    hooks.ShowAccDepo = ShowAccDepo;
    // The main window's list is a plain listing; the order form and the client accounts choose.
    hooks.ShowAccList = [] { ShowAccList(false, false, nullptr); };
    // The order form gets the function itself and so chooses the arguments, which the main
    // window's lambda fixes.
    OrderSlots().ShowAccList = ShowAccList;
    AccListNotify = [](WParam state) {
        if (TAccListForm* window = AccListWindow()) window->TablesNotify(state);
    };
    RegisterRedrawStep(TRedrawStepOrder::AccList, [](QWidget* form) {
        // The step receives a plain QWidget; a form of another class fails the cast and is left
        // alone.
        if (auto* list = qobject_cast<TAccListForm*>(form))
            RefreshGridsAndRecInfo({list->dbgrdAcc}, list->acRecInfoRefresh);
    });
    AccDepoNotify = [](WParam state) {
        if (TAccDepoForm* window = AccDepoWindow()) window->TablesNotify(state);
    };
    SetAccDepoCloser([] {
        if (TAccDepoForm* window = AccDepoWindow()) window->close();
    });
    AccTraderNotify = [](WParam state) {
        if (TAccTraderForm* window = AccTraderWindow()) window->TablesNotify(state);
    };
    // The main window asks as its tables' state changes; a right changed in the accounts'
    // windows reaches the action through the sink.
    hooks.AccDepoAccess = AccDepoUpdateAccess;
    // Set last here, while off clears it before the makers go.
    SetAccDepoAccessSink(SetAccDepoAction);
}
