/*
 * Registers the instruments window's maker and redraw step on construction, and takes the redraw
 * step off under the same key on destruction.
 */
#include "refdata/share/ShareListMaker.h"

#include "orders/lists/TradeListMakers.h"
#include "refdata/share/ShareList.h"
#include "ui/controls/TradingWindowsRedraw.h"

TShareListMaker::TShareListMaker() {
    maker_ = RegisterTableWindowMaker("tor_tab_share", TradeListWindowMaker<Tfor_ShareList>(true));
    RegisterTradeListRedraw<Tfor_ShareList>(TRedrawStepOrder::ShareList);
}

TShareListMaker::~TShareListMaker() { UnregisterRedrawStep(TRedrawStepOrder::ShareList); }
