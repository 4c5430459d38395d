#pragma once
// An instrument's new price bounds, told to the windows that show it: its current-quotes and
// summary-quotes windows take the bounds, then every window that joined the observers (order
// forms, the instruments and own-orders lists, the commodity window) refreshes what it shows of
// the instrument. A window joins for as long as it holds its subscription. User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <string>

#include "orders/launcher/OwnedEntry.h"
#include "platform/Currency.h"
#include "session/trading/TorgChar.h"

// A quote window implements this beside being a QWidget.
class TPriceBoundsWindow {
public:
    virtual ~TPriceBoundsWindow() = default;
    virtual void SetPriceBounds(Currency minimum, Currency maximum) = 0;
};

using TShareBoundsObserver = std::function<void(TTorgChar session, const std::string& share)>;

// Takes an observer out of the list; its subscription calls it.
void LeaveShareBounds(std::uint64_t id);
// A joined observer, until the handle goes.
using TShareBoundsSubscription = TOwnedEntry<LeaveShareBounds>;

// Joins the observers, after those that joined before.
[[nodiscard]] TShareBoundsSubscription SubscribeShareBounds(TShareBoundsObserver observer);

// The instrument's quote windows of the current trading system ('N' and 'I' with the session
// and share) take the bounds; then every observer is told, in the order they joined (one that
// leaves meanwhile is not). What a window or an observer raises is logged and the rest go on.
void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency minimum, Currency maximum);
