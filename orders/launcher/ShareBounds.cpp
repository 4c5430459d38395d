/*
 * Passes an instrument's new price bounds first to its two quote windows, found through the window
 * registry, and then to a process-wide list of observers. Subscribing appends an observer under a
 * fresh id and returns a handle; destroying or overwriting that handle erases the entry with its
 * id. A notification walks a snapshot of ids and looks each one up again, so callbacks may join or
 * leave while it runs.
 */
#include "orders/launcher/ShareBounds.h"

#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "orders/launcher/TradeTableStart.h"
#include "session/datamodule/msg_proc.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ExceptionLog.h"

namespace {

struct TObserver {
    std::uint64_t id;
    TShareBoundsObserver tell;
};

// In joining order; user-interface thread only.
std::vector<TObserver>& Observers() {
    static std::vector<TObserver> observers;
    return observers;
}

// Incremented before use, so the first observer gets 1 and 0 is left to mean an empty handle.
std::uint64_t gNextId = 0;

// Returns a copy, so a running callback survives its own removal from the list and a reallocation
// of the vector.
std::optional<TShareBoundsObserver> ObserverOf(std::uint64_t id) {
    const std::vector<TObserver>& observers = Observers();
    const auto it = std::find_if(observers.begin(), observers.end(), [id](const TObserver& o) { return o.id == id; });
    return it == observers.end() ? std::nullopt : std::optional<TShareBoundsObserver>(it->tell);
}

void SetQuoteWindowBounds(char kind, TTorgChar session, const std::string& share, Currency minimum, Currency maximum) {
    Ttuz_msg_storage* registry = tuz_msg_storage();
    if (!registry) return;
    // The instance name is built in the order kind, session, share: 'N', "A" and "GOLD" give
    // "NAGOLD".
    const std::optional<Tlist_window_show_item> entry =
        registry->find_window(cur_torg_system_get(), "tor_tab_cotir", kind + session.str() + share);
    if (auto* window = entry ? dynamic_cast<TPriceBoundsWindow*>(entry->window.data()) : nullptr)
        window->SetPriceBounds(minimum, maximum);
}

}  // namespace

TShareBoundsSubscription::~TShareBoundsSubscription() {
    if (id_ == 0) return;
    std::vector<TObserver>& observers = Observers();
    observers.erase(
        std::remove_if(observers.begin(), observers.end(), [this](const TObserver& o) { return o.id == id_; }),
        observers.end());
}

TShareBoundsSubscription::TShareBoundsSubscription(TShareBoundsSubscription&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

TShareBoundsSubscription& TShareBoundsSubscription::operator=(TShareBoundsSubscription&& other) noexcept {
    if (this != &other) {
        // The temporary takes the old id and erases that observer at the end of this block, after
        // id_ has taken over the new one.
        TShareBoundsSubscription gone(std::move(*this));
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

TShareBoundsSubscription SubscribeShareBounds(TShareBoundsObserver observer) {
    // An empty function gets an empty handle and uses up no id, so the notification loop can call
    // what it finds without testing it.
    if (!observer) return {};
    Observers().push_back({++gNextId, std::move(observer)});
    return TShareBoundsSubscription(gNextId);
}

void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency minimum, Currency maximum) {
    for (const char kind : {kCurrentQuotesKind, kSummaryQuotesKind}) {
        try {
            SetQuoteWindowBounds(kind, session, share, minimum, maximum);
        } catch (const std::exception& e) {
            LogException("ShareBoundsChanged", e, true);
        }
    }
    // By id, so that an observer that leaves while another is told (its window closed) is
    // skipped, and one that joins meanwhile waits for the next change.
    std::vector<std::uint64_t> ids;
    for (const TObserver& o : Observers()) ids.push_back(o.id);
    for (const std::uint64_t id : ids) {
        const std::optional<TShareBoundsObserver> tell = ObserverOf(id);
        if (!tell) continue;
        try {
            (*tell)(session, share);
        } catch (const std::exception& e) {
            LogException("ShareBoundsChanged", e, true);
        }
    }
}
