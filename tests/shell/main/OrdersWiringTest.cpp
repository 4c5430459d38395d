// The orders library's wiring: the main window's table-window actions follow their windows'
// makers, the openers fill the hooks while the wiring lives, and the data module's bounds notice
// reaches the library's observers.

#include "shell/main/OrdersWiring.h"

#include <gtest/gtest.h>

#include <QAction>

#include <memory>
#include <string>
#include <vector>

#include "orders/launcher/ShareBounds.h"
#include "orders/launcher/TradeTableStart.h"
#include "session/datamodule/msg_proc.h"
#include "shell/main/MainTorgClientWindows.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Follows one wiring from its making to its end, over an action list that outlives it. Inside the
// block it registers window makers, enables actions and sends a bounds notice; after the block it
// checks that the hooks, the launchers and the hold on actions are gone. The makers and hooks are
// reached through global functions, so the block's scope is what limits their life.
class OrdersWiring : public uitest::WidgetTest {};

struct Opener {
    const char* action;
    // A pointer to member, so one loop can test each hook by name on whichever hooks object
    // MainWindowHooks() returns.
    std::function<void()> TMainWindowHooks::*hook;
    const char* table;
};
const Opener kOpeners[] = {
    {"ShareList", &TMainWindowHooks::ShowShareList, "tor_tab_share"},
    {"ZavsList", &TMainWindowHooks::ShowZavList, "tor_tab_zav"},
    {"SdelsList", &TMainWindowHooks::ShowSdelsList, "tor_tab_sdel"},
    {"PozList", &TMainWindowHooks::ShowPozList, "tor_tab_mpoz"},
    {"AdmTraders", &TMainWindowHooks::ShowAdmClients, "tor_tab_trader_client"},
    {"AdmTraderLimits", &TMainWindowHooks::ShowAdmLimits, "tor_tab_mpoz_client"},
};

TEST_F(OrdersWiring, AListActionWaitsForItsWindowsMakerAndTheHooksLastWithTheWiring) {
    TMainActionList actions;
    const TTableWindowMaker maker{
        .Create = [](const std::string&, const std::string&) -> QWidget* { return nullptr; },
        .PostCreateForm = [](QWidget*, const std::string&, const std::shared_ptr<Td_table_description>&) {},
        .SetSortOrders = {}};
    {
        // Registered before the wiring, so PozList is expected enabled as soon as the wiring
        // exists. Locals end in reverse order, so this registration also outlasts the wiring.
        const TTableWindowRegistration positions = RegisterTableWindowMaker("tor_tab_mpoz", maker);
        const TOrdersWiring wiring(actions);
        EXPECT_TRUE(actions.Action("PozList")->isEnabled());
        for (const Opener& o : kOpeners) {
            EXPECT_TRUE(MainWindowHooks().*o.hook) << o.action;
            // The rights enable every one; only those whose window has a maker stay on.
            actions.Action(o.action)->setEnabled(true);
            // Enabling is a request the wiring may undo: PozList stays on through tor_tab_mpoz,
            // while AdmTraders goes off again until its maker is registered below.
            EXPECT_EQ(actions.Action(o.action)->isEnabled(), HasTableWindowMaker(o.table)) << o.action;
        }
        EXPECT_FALSE(actions.Action("AdmTraders")->isEnabled());
        const TTableWindowRegistration traders = RegisterTableWindowMaker("tor_tab_trader_client", maker);
        // Asked again because the earlier request was turned down before the maker existed.
        actions.Action("AdmTraders")->setEnabled(true);
        EXPECT_TRUE(actions.Action("AdmTraders")->isEnabled());
        // Not tied to a table window in the list above, so no maker is needed.
        actions.Action("acExport")->setEnabled(true);
        EXPECT_TRUE(actions.Action("acExport")->isEnabled());
        EXPECT_NE(table_window_launchers(), nullptr);

        std::vector<std::string> told;
        // The subscription is held in a local so that it is still alive when the notice is sent;
        // its callback writes to told, which is declared first and so outlives it.
        const TShareBoundsSubscription watcher = SubscribeShareBounds(
            [&](TTorgChar session, const std::string& share) { told.push_back(session.str() + "/" + share); });
        TMainTorgClientWindows windows;
        windows.ShareBoundsChanged(torg_first_char("Т"), "WHEAT", Currency::FromInt(1), Currency::FromInt(2));
        // One notice gives exactly one entry, session and share joined by a slash; the bounds 1
        // and 2 are not handed to the observer.
        EXPECT_EQ(told, std::vector<std::string>{"Т/WHEAT"});
    }
    for (const Opener& o : kOpeners) EXPECT_FALSE(MainWindowHooks().*o.hook) << o.action;
    EXPECT_EQ(table_window_launchers(), nullptr);
    // Gone, it no longer holds an action back.
    actions.Action("SdelsList")->setEnabled(true);
    // No maker for tor_tab_sdel was registered here, so staying enabled depends on the wiring
    // being gone.
    EXPECT_TRUE(actions.Action("SdelsList")->isEnabled());
}

}  // namespace
