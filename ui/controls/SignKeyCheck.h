#pragma once
// The check that an order-signing key is configured before an operation that must sign (order
// sending, the order window's write button, the order-template window). Without one the
// trader may open the settings at their signing-key page through the main window's Options
// action, which the main window registers here while it lives. User-interface thread only.

class QAction;

// The main window's Options action; nullptr before it goes.
void SetSignKeyOptionsAction(QAction* options);

// True when the trader preferences name an order-signing key. Otherwise logs the refusal under
// "error" and, when offer is set and not in service mode, asks whether to open the settings:
// OK puts 1 as the Options action's tag (its data) and triggers it. Answers false then.
bool CheckSignKey(bool offer);
