#pragma once
// TCInformer: hands the news "the trader's tables are usable" (1) or "the connection is gone"
// (0) to the rest of the program. The main window posts WM_APP_TABLES_STATE to the informer when
// its tables-initialised flag changes; the informer, later, in its own message handling, tells
// the units that keep windows of their own (the notifiers below, in their order) and then posts
// the same message to every form of the screen. The double hop keeps every window's reaction
// out of the main window's state change. User-interface thread only.

#include <functional>

#include "platform/MessageLoop.h"

// A unit's notifier, given the state (0 or 1); each does nothing while its window is not open.
using TTablesStateNotify = std::function<void(WParam state)>;

// Filled by the export windows.
extern TTablesStateNotify ExpTablesNotify;
// Filled by the order-template windows.
extern TTablesStateNotify ZavTMainNotify;
// Filled by the account list window.
extern TTablesStateNotify AccListNotify;
// Filled by the client-account windows.
extern TTablesStateNotify AccDepoNotify;
// Filled by the trader-account windows.
extern TTablesStateNotify AccTraderNotify;
// Filled by the instrument windows' registry.
extern TTablesStateNotify SharesStoreNotify;

// The informer: a hidden message target, no form.
class TTCInformer : public MessageTarget {
public:
    TTCInformer();
    ~TTCInformer() override;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    void WMInform(WParam wParam, LParam lParam);
};

// Make and free the one informer (the unit's start and end).
void TCInformerInit();
void TCInformerDone();
// The informer; nullptr before TCInformerInit and after TCInformerDone.
TTCInformer* TCInformer();

// Posts WM_APP_TABLES_STATE (wParam state, lParam 0) to the informer when it exists;
// otherwise the change is not announced.
void InformTablesState(int state);
