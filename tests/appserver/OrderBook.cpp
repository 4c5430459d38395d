/*
 * Keeps the resting orders in one sorted queue per instrument and side, and matches an incoming
 * order against the opposite queue. A second index maps an order's number to its instrument, side
 * and queue key, so that finding or withdrawing an order needs no search by price. Rest writes
 * both; Enter and Take erase from both. The two must change together, or Find would look for a
 * queue entry that is gone.
 */
#include "tests/appserver/OrderBook.h"

#include <algorithm>

namespace appserver {

void OrderBook::Rest(BookOrder order) {
    const Instrument instrument{order.session, order.share};
    // A buy at 101.5000 gets the key -1015000 and a sell at that price 1015000, so begin() is the
    // best order on either side. The growing counter places a later order behind its equals and
    // keeps the keys unique.
    const Priority priority{order.side == Side::Buy ? -order.price : order.price, ++time_};
    places_[order.zav] = {instrument, order.side, priority};
    books_[instrument].Of(order.side).emplace(priority, std::move(order));
}

std::vector<Fill> OrderBook::Enter(BookOrder& order, bool rest) {
    std::vector<Fill> fills;
    Queue& other = books_[{order.session, order.share}].Of(order.side == Side::Buy ? Side::Sell : Side::Buy);
    while (order.quantity > 0 && !other.empty()) {
        BookOrder& resting = other.begin()->second;
        const bool crosses = order.side == Side::Buy ? resting.price <= order.price : resting.price >= order.price;
        if (!crosses) break;
        const Amount quantity = std::min(order.quantity, resting.quantity);
        order.quantity -= quantity;
        order.executed += quantity;
        resting.quantity -= quantity;
        resting.executed += quantity;
        // The fill takes a copy, after the quantities were moved and before the erase below:
        // `resting` refers into the queue.
        fills.push_back({resting, quantity, resting.price});
        if (resting.quantity == 0) {
            places_.erase(resting.zav);
            other.erase(other.begin());
        }
    }
    // Rest gets a copy, so the caller still reads what was left and executed from its own order.
    if (rest && order.quantity > 0) Rest(order);
    return fills;
}

std::optional<BookOrder> OrderBook::Take(const std::string& zav) {
    const auto place = places_.find(zav);
    if (place == places_.end()) return std::nullopt;
    Queue& queue = books_[place->second.instrument].Of(place->second.side);
    const auto it = queue.find(place->second.priority);
    BookOrder order = std::move(it->second);
    queue.erase(it);
    places_.erase(place);
    return order;
}

const BookOrder* OrderBook::Find(const std::string& zav) const {
    const auto place = places_.find(zav);
    if (place == places_.end()) return nullptr;
    // The pointer leads into the queue and holds only until this order is taken out or filled.
    return &books_.at(place->second.instrument).Of(place->second.side).at(place->second.priority);
}

std::vector<BookOrder> OrderBook::Resting(const std::string& session, const std::string& share, Side side) const {
    std::vector<BookOrder> orders;
    const auto book = books_.find({session, share});
    if (book == books_.end()) return orders;
    for (const auto& [priority, order] : book->second.Of(side)) orders.push_back(order);
    return orders;
}

bool OrderBook::Crossed(const std::string& session, const std::string& share) const {
    const auto buy = Best(session, share, Side::Buy);
    const auto sell = Best(session, share, Side::Sell);
    return buy && sell && buy->first >= sell->first;
}

std::optional<std::pair<Amount, Amount>> OrderBook::Best(const std::string& session, const std::string& share,
                                                         Side side) const {
    const auto book = books_.find({session, share});
    if (book == books_.end()) return std::nullopt;
    const Queue& queue = book->second.Of(side);
    if (queue.empty()) return std::nullopt;
    const Amount price = queue.begin()->second.price;
    Amount quantity = 0;
    for (auto it = queue.begin(); it != queue.end() && it->second.price == price; ++it) quantity += it->second.quantity;
    return std::make_pair(price, quantity);
}

}  // namespace appserver
