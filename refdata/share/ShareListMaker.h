#pragma once
// The instruments window's part of the window launcher: its maker for tor_tab_share (the opener
// ShowShareList and the pickers SelectShare and SelectShareZ open it through the launcher) and
// its step of the trading windows' redraw. Held by the program's wiring while the client runs.
// User-interface thread only.

#include "orders/launcher/TradeTableStart.h"

class TShareListMaker {
public:
    TShareListMaker();
    ~TShareListMaker();
    TShareListMaker(const TShareListMaker&) = delete;
    TShareListMaker& operator=(const TShareListMaker&) = delete;

private:
    TTableWindowRegistration maker_;
};
