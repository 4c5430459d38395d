#include "orders/lists/TradeListSlots.h"

TTradeListSlots& TradeListSlots() {
    // Filled at start and read on the user-interface thread only.
    static TTradeListSlots slots;
    return slots;
}
