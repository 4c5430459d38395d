#pragma once
// The exchange day the test server plays on its own clock (DayClock.h): a schedule (the
// session's opening and end, auctions that open, count down and end) and a seeded market (quotes
// that move, deals every few seconds), both read from a plan file of the scenarios. The engine is
// stepped with the clock's time and answers the "torg" records that fell due since, in order; the
// table model takes each change of the market when it is made, and its records follow one at a
// time, so a table asked for once they were sent (Settled) agrees with what was sent.
//
// Plan file (scenarios/FILE), one line each, times h:mm:ss after the server's start ("-" before
// a time that was before it), words as in the scripts:
//
//   system GROUP CODE SESSION     the trading system's service group, its number in the records
//                                 and the session letter of its instruments
//   open TIME TEXT                the session opens: the notice TEXT and the time to its end
//   close TIME TEXT               the session ends: the notice TEXT, no time left, the market stops
//   announce PERIOD               the session's end and the running countdowns told again
//   auction CODE MODE START END   an auction of tor_tab_share_aucs
//   market SHARE ...              the instruments whose quotes and deals move
//   traders CODE ...              the quoting codes of the market's orders
//   deals MIN MAX CURRENCY        a deal every MIN to MAX, priced in CURRENCY
//
// Records (bodies as the terminal's trading handlers read them): the notices are letter I, the
// time to the session's end letter K ("hh:nn:ss~" and the server's time of day); an auction's
// state is R "S" (waiting, open with its countdown, done), its countdown R "T" ("+" with the
// time left, "-" when it stops), its end R "D"; quotes are C, best quotes Z and their totals on
// the instrument 3; deals are S. The market's orders and deals are of whole lots of their
// instrument (its lot in tor_tab_share).
//
// The market sends `rate` records a second from the opening to the end, one after another at
// even times, whatever the steps; what it sends depends on the seed and the rate only, not on
// when it is stepped (and on the orders traders place meanwhile). Its quotes are orders of the
// order desk's one book per instrument (OrderDesk.h), the same book the traders' orders go to:
// it moves only orders of its own, keeps each side between two and four of them and never puts
// one across the other side's orders of its quoting codes, so that its orders trade only with
// the traders' resting ones, nor across an order of a fraction of a lot; a deal takes whole lots
// of the best order of a side, whoever's it is, at its price. The desk tells of
// every change as it tells of the traders' orders (C, S, Z and the totals 3) and keeps the
// model's tables with it.
//
// Used by one thread at a time (the server's thread once the server plays it).

#include "tests/appserver/AppRecord.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

struct DayAuction {
    std::string code;
    std::string mode;
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
};

struct DayPlan {
    std::string group;
    std::uint16_t serviceCode = 0;
    std::string session;
    std::chrono::milliseconds open{0};
    std::string openText;
    std::chrono::milliseconds close{0};
    std::string closeText;
    std::chrono::milliseconds announce{0};  // 0: told once
    std::vector<DayAuction> auctions;
    std::vector<std::string> shares;
    std::vector<std::string> traders;
    std::chrono::milliseconds dealsMin{0};
    std::chrono::milliseconds dealsMax{0};
    std::string currency;
};

// Reads the plan file; raises std::runtime_error naming the line on a mistake.
DayPlan ReadDayPlan(std::string_view file);

struct DayMarket {
    static constexpr std::uint64_t kDefaultSeed = 1214;
    static constexpr int kDefaultRate = 4;
    static constexpr int kMaxRate = 10000;
    std::uint64_t seed = kDefaultSeed;
    int rate = kDefaultRate;  // records a second, 1 to kMaxRate
};

class DayEngine {
public:
    using TimePoint = DayClock::TimePoint;

    // The day begins at `start` of the clock, which is `startWall` of the server's calendar (a
    // datetime of the tables, DateTimeMs): the records carry times of day from it. The plan's
    // instruments are read from the model, which must have the trading system's tables
    // tor_tab_share, tor_tab_share_aucs, tor_tab_cotir, tor_tab_cotir_best and tor_tab_sdel_all.
    // The market's orders go to the desk given, which must be the plan's trading system's and
    // outlive the engine; without one, to a desk of the engine's own over the model. Raises for
    // a rate out of bounds or an instrument the model lacks.
    DayEngine(TableModel& model, DayPlan plan, DayMarket market, TimePoint start, std::int64_t startWall,
              OrderDesk* desk = nullptr);

    // The records due at or before now, in the order they fall due.
    std::vector<RecordSpec> Step(TimePoint now);
    // When the next record falls due; TimePoint::max() once the day has nothing more.
    TimePoint NextDue() const;
    // One line for each event of the schedule sent since the last call, for the server's log.
    std::vector<std::string> TakeNotes();
    // Whether every change the market made so far has been sent: a change of the desk is told
    // by several records, which go out one at a time after it was made.
    bool Settled() const { return ready_.empty(); }

    // The message-type and service tables that let the terminal read the day's records.
    Table TypeTable() const;
    Table ServiceTable() const;

private:
    struct Event {
        enum class Kind { Open, Announce, AuctionStart, AuctionEnd, Close };
        std::chrono::milliseconds at;
        Kind kind;
        std::size_t auction = 0;
    };
    struct Share {
        std::string code;
        std::int64_t low = 0, high = 0, step = 0;  // bounds and price step, in ten-thousandths
        std::int64_t last = 0;                     // the last price before the day's first deal
        std::int64_t lot = 0;                      // the lot, in ten-thousandths of the unit
    };

    TimePoint At(std::chrono::milliseconds sinceStart) const;
    // The server's datetime at a time of the clock (DateTimeMs), its text and its time of day
    // hh:nn:ss.zzz.
    std::int64_t WallMs(TimePoint at) const;
    std::string Wall(TimePoint at) const;
    std::string TimeOfDay(TimePoint at) const;

    std::vector<RecordSpec> Play(const Event& event);
    RecordSpec AuctionState(const DayAuction& auction, char state);
    RecordSpec Countdown(const DayAuction& auction, TimePoint at);
    RecordSpec TimeLeft(TimePoint at);

    // The time the market's record `number` (from 1) falls due.
    TimePoint MarketTime(std::uint64_t number) const;
    // The next market record: one of the records of the changes the market chose, one at a time.
    RecordSpec MarketRecord(TimePoint at);
    void ChooseQuote(TimePoint at);
    void ChooseDeal(TimePoint at);
    // The market's own orders resting on a side of the share, best first.
    std::vector<BookOrder> Own(const Share& share, Side side) const;
    // A price for the market's order on a side: within the share's bounds, and short by a step
    // of the best order of the other side that one of the market's quoting codes placed or that
    // holds a fraction of a lot.
    std::int64_t Keep(const Share& share, Side side, std::int64_t price) const;
    void Tell(DeskAnswer answer);
    std::uint64_t Random(std::uint64_t below);

    TableModel& model_;
    TradingStream stream_;
    const DayPlan plan_;
    const DayMarket market_;
    const TimePoint start_;
    const std::int64_t startWall_;
    std::vector<Event> events_;  // the schedule, in time order
    std::size_t nextEvent_ = 0;
    std::vector<std::string> notes_;
    std::vector<Share> shares_;
    std::unique_ptr<OrderDesk> ownDesk_;  // the engine's own, when it was given none
    OrderDesk* desk_ = nullptr;
    std::set<std::string> own_;  // the numbers of the market's orders
    std::mt19937_64 random_;
    std::uint64_t marketSent_ = 0;
    // The records of the changes made and not yet sent.
    std::deque<RecordSpec> ready_;
    TimePoint nextDeal_;
    std::uint64_t nextOrder_ = 800001;
};

}  // namespace appserver
