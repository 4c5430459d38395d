#pragma once
// The orders library's place in the program: its window launcher answers the registry of table
// windows, its openers fill the main window's hooks, its instrument picker serves the list
// options dialogs, the trade lists register their windows, the order form reaches the order
// templates, and the program's end closes the mass order deletion and stops and saves the
// templates. A main window action that opens a table window stays disabled while no
// library has registered that window's maker, whatever the rights enable; it follows the rights
// once the maker is there. Everything is undone when the wiring goes. User-interface thread
// only.

#include <QMetaObject>

#include <memory>
#include <string>
#include <vector>

#include "session/datamodule/TorgClientWindows.h"

class TMainActionList;
class TTradeListMakers;

class TOrdersWiring {
public:
    explicit TOrdersWiring(TMainActionList& actions);
    ~TOrdersWiring();
    TOrdersWiring(const TOrdersWiring&) = delete;
    TOrdersWiring& operator=(const TOrdersWiring&) = delete;

private:
    void WireTemplates();
    void UnwireTemplates();

    // Each watches one action's changes and turns it off again while its window has no maker.
    std::vector<QMetaObject::Connection> gates_;
    // The trade lists' windows registered with the launcher; made before the gates look.
    std::unique_ptr<TTradeListMakers> lists_;
};

// The data module's notices for the order forms, as the main window's answer to it forwards
// them: the open order forms in screen order, and the auction and instrument notices of one.
std::vector<TTradingFormRef> OrdersTradingForms();
void OrdersZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share);
void OrdersZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share);
