/*
 * Ties the trade list windows to the launcher and to the common redraw, from construction to
 * destruction of one object.
 */
#include "orders/lists/TradeListMakers.h"

#include "orders/lists/ClientsList.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "orders/lists/ZavList.h"

TTradeListMakers::TTradeListMakers() {
    makers_.push_back(RegisterTableWindowMaker("tor_tab_zav", TradeListWindowMaker<Tfor_ZavList>(true)));
    makers_.push_back(RegisterTableWindowMaker("tor_tab_sdel", TradeListWindowMaker<Tfor_SdelsList>(true)));
    // The positions list is given no sort orders, so it falls back on its first frame's index
    // list.
    makers_.push_back(RegisterTableWindowMaker("tor_tab_mpoz", TradeListWindowMaker<Tfor_PozList>(false)));
    makers_.push_back(RegisterTableWindowMaker("dep_tab_client_br", TradeListWindowMaker<Tfor_ClientsList>(true)));
    RegisterTradeListRedraw<Tfor_ZavList>(TRedrawStepOrder::ZavList);
    RegisterTradeListRedraw<Tfor_SdelsList>(TRedrawStepOrder::SdelsList);
    RegisterTradeListRedraw<Tfor_PozList>(TRedrawStepOrder::PozList);
}

TTradeListMakers::~TTradeListMakers() {
    // Redraw steps are removed by their order value, while the launcher's registrations are held
    // in makers_.
    for (TRedrawStepOrder order : {TRedrawStepOrder::ZavList, TRedrawStepOrder::SdelsList, TRedrawStepOrder::PozList})
        UnregisterRedrawStep(order);
}
