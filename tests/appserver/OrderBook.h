#pragma once
// The order desk's book: the resting orders of every instrument (a session and a share), matched
// by price, then by time. An order that comes in meets the other side of its own instrument: a
// buy the lowest sells at or below its price, a sell the highest buys at or above it; at one
// price the order that rested first is filled first; every fill is at the resting order's price.
// What is not filled rests. Resting orders never meet one another: only an order that comes in
// is matched, so a crossed book never stands. Not locked: the desk that owns it serialises its use.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace appserver {

// Prices and quantities in 1/10000 units, as the order texts give them with four decimals.
using Amount = std::int64_t;

enum class Side : char { Buy = 'b', Sell = 's' };

struct BookOrder {
    std::string zav;  // the order's number
    std::string session;
    std::string share;
    Side side = Side::Buy;
    Amount price = 0;
    Amount quantity = 0;       // what rests (or is still to be filled)
    Amount executed = 0;       // filled so far
    std::string owner;         // the participant whose order it is
    std::string client;        // the client it is for (subclient), whose positions its deals move
    std::int64_t account = 0;  // the clearing account the order named; 0 when it named none
};

struct Fill {
    BookOrder resting;  // as the fill left it: its quantity is what still rests
    Amount quantity = 0;
    Amount price = 0;
};

class OrderBook {
public:
    // Puts an order in the book as it is, after every order there: the resting orders a day
    // starts with, in their time order.
    void Rest(BookOrder order);
    // Matches the order; answers the fills in order and rests what is not filled, unless `rest`
    // is false (the order's quantity and executed are left as the matching leaves them).
    std::vector<Fill> Enter(BookOrder& order, bool rest = true);
    // Takes a resting order out of the book; nothing when it does not rest.
    std::optional<BookOrder> Take(const std::string& zav);
    const BookOrder* Find(const std::string& zav) const;
    // The orders resting on a side of an instrument, best first.
    std::vector<BookOrder> Resting(const std::string& session, const std::string& share, Side side) const;
    // Whether the instrument's best buy is at or above its best sell: what matching never leaves.
    bool Crossed(const std::string& session, const std::string& share) const;
    // The best price of a side of an instrument and the quantity resting at that price.
    std::optional<std::pair<Amount, Amount>> Best(const std::string& session, const std::string& share,
                                                  Side side) const;

private:
    using Instrument = std::pair<std::string, std::string>;  // session, share
    // Best first: the price (negated for buys, so that the highest comes first), then the time.
    using Priority = std::pair<Amount, std::uint64_t>;
    using Queue = std::map<Priority, BookOrder>;
    struct Sides {
        Queue buys;
        Queue sells;
        Queue& Of(Side side) { return side == Side::Buy ? buys : sells; }
        const Queue& Of(Side side) const { return side == Side::Buy ? buys : sells; }
    };
    struct Place {
        Instrument instrument;
        Side side;
        Priority priority;
    };

    std::map<Instrument, Sides> books_;
    std::map<std::string, Place> places_;  // where each resting order is, by number
    std::uint64_t time_ = 0;               // the order of arrival
};

}  // namespace appserver
