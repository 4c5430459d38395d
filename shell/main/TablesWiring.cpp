/*
 * Fills and empties the main window's hooks and the order windows' slots that lead to the trading
 * tables and commodity windows.
 */
#include "shell/main/TablesWiring.h"

#include "market/comminfo/CommInfoForm.h"
#include "market/tables/TorgTables.h"
#include "market/tables/TorgTablesForm.h"
#include "orders/OrderSlots.h"
#include "shell/main/MainWindowHooks.h"

void InstallTablesWiring(bool on) {
    TMainWindowHooks& hooks = MainWindowHooks();
    TOrderSlots& orderSlots = OrderSlots();
    if (!on) {
        hooks.ShowTorgTables = nullptr;
        hooks.CloseShareInfo = nullptr;
        orderSlots.ShowTorgTablesSdels = nullptr;
        orderSlots.ShowTorgTablesCens = nullptr;
        // The entries are emptied first, so none leads to a freed window; with no window built,
        // deleting null does nothing.
        delete TorgTablesFormInstance();
        return;
    }
    hooks.ShowTorgTables = ShowTorgTables;
    hooks.CloseShareInfo = [] {
        // Looked up at the call, as the window may not exist then.
        if (TCommInfoForm* window = CommInfoFormInstance()) window->close();
    };
    orderSlots.ShowTorgTablesSdels = ShowTorgTablesSdels;
    orderSlots.ShowTorgTablesCens = ShowTorgTablesCens;
}
