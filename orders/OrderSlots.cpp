/*
 * Keeps the slots in a function-local static, built on first use.
 */
#include "orders/OrderSlots.h"

TOrderSlots& OrderSlots() {
    static TOrderSlots all;
    return all;
}
