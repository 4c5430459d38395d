#pragma once
// An instrument's new price bounds, told to the windows that show it: its current-quotes and
// summary-quotes windows take the bounds, then every window that joined the observers (order
// forms, the instruments and own-orders lists, the commodity window) refreshes what it shows of
// the instrument. A window joins for as long as it holds its subscription. User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Currency.h"
#include "session/trading/TorgChar.h"

// A quote window implements this beside being a QWidget.
class TPriceBoundsWindow {
public:
    virtual ~TPriceBoundsWindow() = default;
    virtual void SetPriceBounds(Currency minimum, Currency maximum) = 0;
};

using TShareBoundsObserver = std::function<void(TTorgChar session, const std::string& share)>;

// A joined observer, until the handle goes.
class TShareBoundsSubscription {
public:
    TShareBoundsSubscription() = default;
    ~TShareBoundsSubscription();
    TShareBoundsSubscription(TShareBoundsSubscription&& other) noexcept;
    TShareBoundsSubscription& operator=(TShareBoundsSubscription&& other) noexcept;
    TShareBoundsSubscription(const TShareBoundsSubscription&) = delete;
    TShareBoundsSubscription& operator=(const TShareBoundsSubscription&) = delete;

private:
    friend TShareBoundsSubscription SubscribeShareBounds(TShareBoundsObserver observer);
    explicit TShareBoundsSubscription(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

// Joins the observers, after those that joined before.
[[nodiscard]] TShareBoundsSubscription SubscribeShareBounds(TShareBoundsObserver observer);

// The instrument's quote windows of the current trading system ('N' and 'I' with the session
// and share) take the bounds; then every observer is told, in the order they joined (one that
// leaves meanwhile is not). What a window or an observer raises is logged and the rest go on.
void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency minimum, Currency maximum);
