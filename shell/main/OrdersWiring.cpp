/*
 * Connects the orders library to the main window: the constructor fills the hooks, slots and
 * registries through which the library is reached, and the destructor empties them. One table of
 * openers drives both. An opener whose action exists also gets a gate, which keeps that action
 * disabled while its table has no window maker. The order templates are connected and disconnected
 * by their own pair of methods, and the free functions at the end pass notices on to the order
 * forms.
 */
#include "shell/main/OrdersWiring.h"

#include <QAction>
#include <QObject>

#include <functional>
#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/launcher/TablePickers.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "orders/launcher/TradeTableStart.h"
#include "orders/lists/PozList.h"
#include "orders/lists/TCZavDelete.h"
#include "orders/lists/TradeListMakers.h"
#include "orders/OrderSlots.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTMainWindow.h"
#include "orders/templates/ZavTUtils.h"
#include "shell/main/AucsForm.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "ui/layout/TCInformer.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

// One row ties a main window action to the hook it fills, the function that opens the window and
// the table whose maker must be registered. The hook is a pointer to member, so the same row
// serves to set it and to clear it.
struct TOpener {
    const char* action;
    std::function<void()> TMainWindowHooks::*hook;
    void (*open)();
    const char* table;
};

const TOpener kOpeners[] = {
    {"ShareList", &TMainWindowHooks::ShowShareList, ShowShareList, "tor_tab_share"},
    {"ZavsList", &TMainWindowHooks::ShowZavList, ShowZavList, "tor_tab_zav"},
    {"SdelsList", &TMainWindowHooks::ShowSdelsList, ShowSdelsList, "tor_tab_sdel"},
    {"PozList", &TMainWindowHooks::ShowPozList, ShowPozList, "tor_tab_mpoz"},
    {"AdmTraders", &TMainWindowHooks::ShowAdmClients, ShowAdmClients, "tor_tab_trader_client"},
    {"AdmTraderLimits", &TMainWindowHooks::ShowAdmLimits, ShowAdmLimits, "tor_tab_mpoz_client"},
};

}  // namespace

TOrdersWiring::TOrdersWiring(TMainActionList& actions) {
    InstallTradeTableLaunchers();
    lists_ = std::make_unique<TTradeListMakers>();
    TframeListOptions::SetSelectShare(SelectShare);
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.CloseMassDelete = CloseMassDelete;
    WireTemplates();
    // The action list is held by reference and asked at each call, so it must outlive this object;
    // the destructor empties the function. An action that is not found comes back as null in the
    // list.
    PozListMainActions() = [&actions] {
        return std::vector<QAction*>{actions.Action("AdmTraders"), actions.Action("AdmTraderLimits"),
                                     actions.Action("acAccDepo")};
    };
    for (const TOpener& opener : kOpeners) {
        hooks.*opener.hook = opener.open;
        QAction* action = actions.Action(opener.action);
        if (!action) continue;
        const std::string table = opener.table;
        // Disabling emits changed again, so the gate runs a second time inside itself, finds the
        // action disabled and stops. It never enables: if the rights turn on ZavsList while
        // tor_tab_zav has no maker, it goes off at once, and a maker registered later shows only
        // when the rights next enable the action.
        const auto gate = [action, table] {
            if (action->isEnabled() && !HasTableWindowMaker(table)) action->setEnabled(false);
        };
        gates_.push_back(QObject::connect(action, &QAction::changed, action, gate));
        // Run once by hand, since an action that is already enabled may send no change for a long
        // time.
        gate();
    }
}

TOrdersWiring::~TOrdersWiring() {
    for (const QMetaObject::Connection& gate : gates_) QObject::disconnect(gate);
    TMainWindowHooks& hooks = MainWindowHooks();
    for (const TOpener& opener : kOpeners) hooks.*opener.hook = nullptr;
    hooks.CloseMassDelete = nullptr;
    PozListMainActions() = nullptr;
    UnwireTemplates();
    // Freed here rather than with the members, which go after this body: the lists have to be gone
    // before the launchers they registered with are removed.
    lists_.reset();
    TframeListOptions::SetSelectShare(nullptr);
    RemoveTradeTableLaunchers();
}

void TOrdersWiring::WireTemplates() {
    TOrderSlots& orderSlots = OrderSlots();
    // The slots carry plain widgets; one that is null or not an order form becomes null here, and
    // that null is passed on to the template functions.
    const auto form = [](QWidget* widget) { return qobject_cast<Tfor_ZavForm1*>(widget); };
    orderSlots.ZavTAddFromForm = [form](QWidget* widget) { return ZavTAddFromForm(form(widget)); };
    orderSlots.ZavTUpdateFromForm = [form](QWidget* widget) { return ZavTUpdateFromForm(form(widget)); };
    orderSlots.ZavTAddFromFormQuiet = [form](const std::string& name, std::int32_t count, QWidget* widget) {
        return ZavTAddFromFormQuiet(name, count, form(widget));
    };
    ZavTMainNotify = ZavTMainTablesNotify;
    // The session comes as one character and is looked up as a one-character string, so 'A'
    // becomes "A".
    ZavTAucsFormOf = [](char session, const std::string& share) -> const void* {
        return GetAucsForm(std::string(1, session), share);
    };
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.StopZavTemplates = ZavTStopAll;
    hooks.CloseZavTemplates = ZavTMainClose;
    hooks.ShowZavTMain = orderSlots.ShowZavTMain = ShowZavTMain;
}

// The hooks are emptied first, so closing the window at the end cannot come back through them; the
// close is therefore called directly.
void TOrdersWiring::UnwireTemplates() {
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.StopZavTemplates = nullptr;
    hooks.CloseZavTemplates = nullptr;
    hooks.ShowZavTMain = OrderSlots().ShowZavTMain = nullptr;
    ZavTMainNotify = nullptr;
    ZavTAucsFormOf = nullptr;
    TOrderSlots& orderSlots = OrderSlots();
    orderSlots.ZavTAddFromForm = nullptr;
    orderSlots.ZavTUpdateFromForm = nullptr;
    orderSlots.ZavTAddFromFormQuiet = nullptr;
    // The window goes with the program's objects, its list saved.
    ZavTMainClose();
}

std::vector<TTradingFormRef> OrdersTradingForms() { return ZavFormsOnScreen(); }

void OrdersZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share) {
    ZavFormAucUpdate(form, session, share);
}

void OrdersZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share) {
    ZavFormShareRefresh(form, session, share);
}
