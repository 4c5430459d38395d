#pragma once
// The trade lists' place in the program: the launcher's makers of the own-orders, deals,
// positions and clients windows (tables tor_tab_zav, tor_tab_sdel, tor_tab_mpoz and
// dep_tab_client_br) and their redraw steps, held while the object lives. User-interface thread
// only.

#include <vector>

#include "orders/launcher/TradeTableStart.h"

class TTradeListMakers {
public:
    TTradeListMakers();
    ~TTradeListMakers();
    TTradeListMakers(const TTradeListMakers&) = delete;
    TTradeListMakers& operator=(const TTradeListMakers&) = delete;

private:
    std::vector<TTableWindowRegistration> makers_;
};
