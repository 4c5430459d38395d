/*
 * Plays an exchange day as a sequence of records, driven by the time its caller passes in.
 * ReadDayPlan reads the day's timetable, the constructor turns it into sorted events, and Step
 * merges these with a steady flow of market records up to the given moment. Events change the
 * auctions in the table model and announce them; market records come from random quotes and deals
 * entered in the order desk, whose answers wait in a queue and leave one per slot. Records are
 * stamped with their planned time, not with the moment of the call, so a late Step still tells the
 * day as planned.
 */
#include "tests/appserver/DayEngine.h"

#include "tests/appserver/Script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace appserver {

namespace {

using std::chrono::milliseconds;

const char* const kShares = "tor_tab_share";
const char* const kAuctions = "tor_tab_share_aucs";

// Auction states, as the terminal names them: "(0) Ожидают открытия", "(5) Ввод заявок
// заказчика разрешён" (its countdown runs), "(6) Завершена обработка заявок".
constexpr char kWaiting = '0';
constexpr char kOpen = '5';
constexpr char kDone = '6';

constexpr std::int64_t kUnit = 10000;  // currency values are kept in ten-thousandths
// Quantities in whole lots of the instrument.
constexpr std::uint64_t kMaxLots = 20;
constexpr std::uint64_t kMaxDealLots = 5;
constexpr std::uint64_t kMaxSteps = 4;  // how far from the last price an order is put, in steps
constexpr std::size_t kFewOrders = 2;   // a side's own orders are kept between these two
constexpr std::size_t kManyOrders = 4;

// h:mm:ss, "-" before a time that was before the start.
milliseconds PlanTime(const std::string& text) {
    // The sign is taken off first and applied to the total, since an hour of "-0" would lose it:
    // "-0:10:00" is -600000 ms.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    long long parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // The last part takes all that is left, so a fourth part such as "1:02:03:04" stops the
        // number at a colon and raises.
        const std::size_t end = i < 2 ? digits.find(':', at) : digits.size();
        if (end == std::string_view::npos) throw std::runtime_error("нужно время h:mm:ss: " + text);
        const auto [stop, ec] = std::from_chars(digits.data() + at, digits.data() + end, parts[i]);
        // Minutes and seconds stay within 59, while the hours have no upper limit, so a plan may
        // run past 24 hours after its start.
        if (ec != std::errc() || stop != digits.data() + end || end == at || parts[i] < 0 || (i > 0 && parts[i] > 59))
            throw std::runtime_error("нужно время h:mm:ss: " + text);
        at = end + 1;
    }
    const milliseconds value{((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000};
    return negative ? -value : value;
}

// A currency value of the tables in ten-thousandths; raises for a text that is no number.
std::int64_t Money(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    // A finer fraction is refused rather than rounded, so that prices stay exact integers.
    if (fraction.size() > 4) throw std::runtime_error("больше четырёх знаков после точки: " + text);
    // Padding on the right makes the digits ten-thousandths: "12.5" has the fraction "5000" and
    // gives 12 * 10000 + 5000 = 125000.
    fraction.resize(4, '0');
    long long units = 0, parts = 0;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
    const auto [fend, fec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), parts);
    if (whole.empty() || ec != std::errc() || end != whole.data() + whole.size() || fec != std::errc() ||
        fend != fraction.data() + fraction.size())
        throw std::runtime_error("не число: " + text);
    return units * kUnit + (units < 0 ? -parts : parts);
}

// A missing field reads as an empty text. NamedRows leaves nulls out of its rows, so a null and an
// absent field look the same here.
std::string Field(const TableModel::NamedRow& row, const char* name) {
    const auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

// An absent or null amount counts as 0; a text that is present still has to read as a number.
std::int64_t MoneyField(const TableModel::NamedRow& row, const char* name) {
    const std::string text = Field(row, name);
    return text.empty() ? 0 : Money(text);
}

// The rows of a model table by field name.
std::vector<TableModel::NamedRow> NamedRows(const TableModel& model, const std::string& group, const char* name) {
    const Table table = model.Rows(group, name);
    std::vector<TableModel::NamedRow> rows;
    for (const TableRow& row : table.rows) {
        TableModel::NamedRow named;
        for (std::size_t i = 0; i < table.fields.size() && i < row.size(); ++i)
            if (row[i]) named[table.fields[i].name] = *row[i];
        rows.push_back(std::move(named));
    }
    return rows;
}

// hh:nn:ss of a span, for the time to the session's end.
std::string Span(milliseconds left) {
    // Parts of a second are dropped and a negative span shows as zero: 3725900 ms gives 01:02:05.
    const long long seconds = std::max<long long>(0, left.count() / 1000);
    char text[80];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// Span would show a time before the start as zero, so it gets the absolute value and the sign is
// put in front: -600000 ms reads "-00:10:00".
std::string PlanTimeText(milliseconds at) { return (at.count() < 0 ? "-" : "") + Span(at.count() < 0 ? -at : at); }

}  // namespace

// Reads the plan line by line, in whatever order its lines stand. Auction lines add up, while a
// repeated line of another kind replaces the one before. A known verb with the wrong number of
// words falls through to the same error as an unknown one, and an error inside a line is raised
// again with the file and line number in front.
DayPlan ReadDayPlan(std::string_view file) {
    std::istringstream in(ScenarioFileText(file));
    DayPlan plan;
    bool system = false, open = false, close = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = std::string(file) + ":" + std::to_string(number) + ": ";
        try {
            std::vector<std::string> w;
            for (ScriptWord& word : SplitScriptLine(line)) w.push_back(std::move(word.text));
            if (w.empty()) continue;
            const std::string& verb = w[0];
            if (verb == "system" && w.size() == 4) {
                unsigned code = 0;
                const auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), code);
                if (ec != std::errc() || end != w[2].data() + w[2].size() || code == 0 || code > 65535)
                    throw std::runtime_error("номер группы 1..65535: " + w[2]);
                if (w[3].size() != 1) throw std::runtime_error("сессия одной буквой: " + w[3]);
                plan.group = w[1];
                plan.serviceCode = static_cast<std::uint16_t>(code);
                plan.session = w[3];
                system = true;
            } else if (verb == "open" && w.size() == 3) {
                plan.open = PlanTime(w[1]);
                plan.openText = w[2];
                open = true;
            } else if (verb == "close" && w.size() == 3) {
                plan.close = PlanTime(w[1]);
                plan.closeText = w[2];
                close = true;
            } else if (verb == "announce" && w.size() == 2) {
                plan.announce = PlanTime(w[1]);
                if (plan.announce.count() <= 0) throw std::runtime_error("период больше нуля: " + w[1]);
            } else if (verb == "auction" && w.size() == 5) {
                DayAuction a{w[1], w[2], PlanTime(w[3]), PlanTime(w[4])};
                // The end has to lie after the start, so an auction that is open has time left to
                // count down.
                if (a.end <= a.start) throw std::runtime_error("аукцион кончается до начала: " + line);
                plan.auctions.push_back(std::move(a));
            } else if (verb == "market" && w.size() >= 2) {
                plan.shares.assign(w.begin() + 1, w.end());
            } else if (verb == "traders" && w.size() >= 2) {
                plan.traders.assign(w.begin() + 1, w.end());
            } else if (verb == "deals" && w.size() == 4) {
                plan.dealsMin = PlanTime(w[1]);
                plan.dealsMax = PlanTime(w[2]);
                plan.currency = w[3];
                // A minimum above zero makes each deal's time move on from the last one, and the
                // order of the two keeps the random range in MarketRecord from going negative.
                if (plan.dealsMin.count() <= 0 || plan.dealsMax < plan.dealsMin)
                    throw std::runtime_error("нужно 0 < MIN <= MAX: " + line);
            } else {
                throw std::runtime_error("нужно system, open, close, announce, auction, market, traders или deals: " +
                                         line);
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(where + e.what());
        }
    }
    // These checks concern several lines together, so they wait until the whole file has been
    // read.
    if (!system || !open || !close) throw std::runtime_error(std::string(file) + ": нужны строки system, open и close");
    if (plan.close <= plan.open) throw std::runtime_error(std::string(file) + ": сессия кончается до открытия");
    // A deals line cannot leave dealsMin at zero, so zero here means there was none. Random cannot
    // choose from an empty list of traders, so a market has to have them.
    if (!plan.shares.empty() && (plan.traders.empty() || plan.dealsMin.count() == 0))
        throw std::runtime_error(std::string(file) + ": рынку нужны строки traders и deals");
    return plan;
}

// stream_ reads the group from the parameter, so the class has to declare it before plan_, whose
// initialiser moves the parameter away. A desk passed in stays the caller's and has to outlive the
// engine.
DayEngine::DayEngine(TableModel& model, DayPlan plan, DayMarket market, TimePoint start, std::int64_t startWall,
                     OrderDesk* desk)
    : model_(model),
      stream_(model, plan.group, plan.serviceCode),
      plan_(std::move(plan)),
      market_(market),
      start_(start),
      startWall_(startWall),
      random_(market.seed) {
    // MarketTime divides by the rate, so zero must not get through.
    if (market_.rate < 1 || market_.rate > DayMarket::kMaxRate)
        throw std::runtime_error("DayEngine: скорость рынка 1.." + std::to_string(DayMarket::kMaxRate) +
                                 " записей в секунду: " + std::to_string(market_.rate));

    using Kind = Event::Kind;
    // Auction moments at or before the opening get no event of their own, because playing Open
    // sends the state each auction has by then.
    events_.push_back({plan_.open, Kind::Open});
    for (std::size_t i = 0; i < plan_.auctions.size(); ++i) {
        const DayAuction& a = plan_.auctions[i];
        if (a.start > plan_.open) events_.push_back({a.start, Kind::AuctionStart, i});
        if (a.end > plan_.open) events_.push_back({a.end, Kind::AuctionEnd, i});
    }
    // Announcements stop short of the close, which sends the time left itself. With an opening at
    // 0:00:00, a close at 0:30:00 and a period of 0:10:00 they fall at 0:10:00 and 0:20:00.
    if (plan_.announce.count() > 0)
        for (milliseconds at = plan_.open + plan_.announce; at < plan_.close; at += plan_.announce)
            events_.push_back({at, Kind::Announce});
    events_.push_back({plan_.close, Kind::Close});
    // A stable sort keeps events of one moment in the order they were added: the opening first,
    // then auctions, announcements and the close.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

    // The market starts from the model's instruments; their quotes are the desk's book.
    const std::vector<TableModel::NamedRow> shareRows = NamedRows(model_, plan_.group, kShares);
    // An instrument of the plan has to be in the model under the plan's session as well as its
    // code; a missing one stops the engine from being built.
    for (const std::string& code : plan_.shares) {
        const auto row = std::find_if(shareRows.begin(), shareRows.end(), [&](const TableModel::NamedRow& r) {
            return Field(r, "session") == plan_.session && Field(r, "share") == code;
        });
        if (row == shareRows.end())
            throw std::runtime_error("DayEngine: нет инструмента " + plan_.session + "/" + code + " в " + kShares);
        // Prices and the lot are held in ten-thousandths, so a lot of 10 is 100000 and a price
        // step of 0.01 is 100.
        Share s;
        s.code = code;
        s.low = MoneyField(*row, "min_sum");
        s.high = MoneyField(*row, "max_sum");
        // With a step of at least one ten-thousandth, moving a price by steps always changes it
        // before the limits are applied.
        s.step = std::max<std::int64_t>(1, MoneyField(*row, "c_chag"));
        // std::clamp needs min_sum to be no greater than max_sum in the instrument's row.
        s.last = std::clamp(MoneyField(*row, "summt"), s.low, s.high);
        // The market trades whole lots; an instrument without one counts in units.
        s.lot = std::max<std::int64_t>(kUnit, MoneyField(*row, "lot") / kUnit * kUnit);
        shares_.push_back(std::move(s));
    }
    // The first deal falls due after the shortest pause, not at the opening itself.
    if (!shares_.empty()) nextDeal_ = At(plan_.open) + plan_.dealsMin;
    desk_ = desk;
    // Without a desk from the caller the engine makes one over the same model and owns it through
    // ownDesk_; the rest of the code uses desk_ in both cases.
    if (!desk_) {
        DeskSettings settings;
        settings.wservis = plan_.group;
        settings.serviceCode = plan_.serviceCode;
        ownDesk_ = std::make_unique<OrderDesk>(model_, std::move(settings));
        desk_ = ownDesk_.get();
    }
}

DayEngine::TimePoint DayEngine::At(milliseconds sinceStart) const { return start_ + sinceStart; }

// Calendar time is the day's start plus the time played since, so a manual clock moves the dates
// and times in the records too.
std::int64_t DayEngine::WallMs(TimePoint at) const {
    return startWall_ + std::chrono::duration_cast<milliseconds>(at - start_).count();
}

std::string DayEngine::Wall(TimePoint at) const { return DateTimeText(WallMs(at)); }

// Skips the ten characters of the date and the blank: "2024-05-06 10:00:00.000" leaves
// "10:00:00.000".
std::string DayEngine::TimeOfDay(TimePoint at) const { return Wall(at).substr(11); }

// Works out the time of a record, counted from 1, from its number rather than by adding intervals,
// so rounding does not build up. At a rate of 3 the first record is due 333333333 ns after the
// opening and the third at exactly one second.
DayEngine::TimePoint DayEngine::MarketTime(std::uint64_t number) const {
    return At(plan_.open) + std::chrono::nanoseconds(static_cast<std::int64_t>(number * 1000000000ULL /
                                                                               static_cast<unsigned>(market_.rate)));
}

// Tells the caller how long it can wait, with TimePoint::max() when nothing is left. Its
// conditions for a market record have to match those in Step, or a caller would wake for nothing
// or sleep past a record.
DayEngine::TimePoint DayEngine::NextDue() const {
    TimePoint next = nextEvent_ < events_.size() ? At(events_[nextEvent_].at) : TimePoint::max();
    const TimePoint market = MarketTime(marketSent_ + 1);
    if (!shares_.empty() && market < At(plan_.close)) next = std::min(next, market);
    return next;
}

// Returns what has fallen due up to `now`, in time order, however long ago the last call was. The
// two counters only move forward, so nothing is sent twice and an earlier `now` gives an empty
// list.
std::vector<RecordSpec> DayEngine::Step(TimePoint now) {
    std::vector<RecordSpec> records;
    for (;;) {
        const TimePoint event = nextEvent_ < events_.size() ? At(events_[nextEvent_].at) : TimePoint::max();
        const TimePoint market = MarketTime(marketSent_ + 1);
        // The comparison with the event is strict, so at equal times the event goes first. At 2
        // records a second, an announcement one second after the opening comes before the second
        // market record.
        const bool marketDue = !shares_.empty() && market < At(plan_.close) && market <= now && market < event;
        if (marketDue) {
            ++marketSent_;
            records.push_back(MarketRecord(market));
        } else if (event <= now) {
            for (RecordSpec& r : Play(events_[nextEvent_++])) records.push_back(std::move(r));
        } else {
            return records;
        }
    }
}

// Hands the notes over and leaves the list empty, so each is reported once.
std::vector<std::string> DayEngine::TakeNotes() { return std::exchange(notes_, {}); }

// Carries out one event: it updates the model where an auction changes and builds the records that
// tell of it. Time left and time of day are taken at the event's planned moment.
std::vector<RecordSpec> DayEngine::Play(const Event& event) {
    const TimePoint at = At(event.at);
    std::vector<RecordSpec> out;
    const std::string when = "день " + PlanTimeText(event.at) + ": ";
    switch (event.kind) {
        case Event::Kind::Open:
            out.push_back(stream_.Message('I', plan_.openText));
            out.push_back(TimeLeft(at));
            for (const DayAuction& a : plan_.auctions) {
                // The end is tested first, since an auction that is over has also started. One
                // planned from -0:30:00 to 0:15:00 is open at an opening of 0:00:00, and its
                // countdown starts with 15 minutes.
                const char state = a.end <= event.at ? kDone : a.start <= event.at ? kOpen : kWaiting;
                out.push_back(AuctionState(a, state));
                if (state == kOpen) out.push_back(Countdown(a, at));
            }
            notes_.push_back(when + plan_.openText);
            break;
        case Event::Kind::Announce:
            out.push_back(TimeLeft(at));
            // The end is left out of the interval, so an auction ending at this very moment gets
            // no countdown.
            for (const DayAuction& a : plan_.auctions)
                if (a.start <= event.at && event.at < a.end) out.push_back(Countdown(a, at));
            break;
        case Event::Kind::AuctionStart: {
            const DayAuction& a = plan_.auctions[event.auction];
            out.push_back(AuctionState(a, kOpen));
            out.push_back(Countdown(a, at));
            notes_.push_back(when + "аукцион " + a.code + "/" + a.mode + " открыт");
            break;
        }
        case Event::Kind::AuctionEnd: {
            const DayAuction& a = plan_.auctions[event.auction];
            // Stops the countdown: a "-" and zeros stand where Countdown sends "+" and the time
            // left.
            out.push_back(stream_.Message('R', "T~" + a.code + "~" + a.mode + "~-~0~0~0~"));
            out.push_back(AuctionState(a, kDone));
            // The instruments that were traded in it leave it.
            model_.Clear(plan_.group, kShares, {{"aucs_code", a.code}, {"aucs_mode", a.mode}},
                         {"aucs_code", "aucs_mode"});
            out.push_back(stream_.Message('R', "D~" + a.code + "~" + a.mode + "~"));
            notes_.push_back(when + "аукцион " + a.code + "/" + a.mode + " окончен");
            break;
        }
        case Event::Kind::Close:
            out.push_back(stream_.Message('I', plan_.closeText));
            out.push_back(TimeLeft(at));
            // The count is final here, because market records before the close have already gone
            // out and later ones are not made.
            notes_.push_back(when + plan_.closeText + "; записей рынка: " + std::to_string(marketSent_));
            break;
    }
    return out;
}

// Writes the state to the model and builds the record of it in one call, so that the table and
// what is sent agree. Code and mode together identify the auction.
RecordSpec DayEngine::AuctionState(const DayAuction& auction, char state) {
    model_.Put(plan_.group, kAuctions, {"aucs_code", "aucs_mode"},
               {{"aucs_code", auction.code},
                {"aucs_mode", auction.mode},
                {"z_locked", "false"},
                {"z_status", std::string(1, state)}});
    return stream_.Message('R', "S~" + auction.code + "~" + auction.mode + "~0~" + std::string(1, state) + "~");
}

// Sends hours, minutes and seconds without leading zeros: 5400 seconds left become "1~30~0".
// Callers use it for auctions that are open at `at`, so the time left is positive.
RecordSpec DayEngine::Countdown(const DayAuction& auction, TimePoint at) {
    const long long left = std::chrono::duration_cast<std::chrono::seconds>(At(auction.end) - at).count();
    return stream_.Message('R', "T~" + auction.code + "~" + auction.mode + "~+~" + std::to_string(left / 3600) + "~" +
                                    std::to_string(left / 60 % 60) + "~" + std::to_string(left % 60) + "~");
}

RecordSpec DayEngine::TimeLeft(TimePoint at) {
    return stream_.Message('K',
                           Span(std::chrono::duration_cast<milliseconds>(At(plan_.close) - at)) + "~" + TimeOfDay(at));
}

// Draws once from the seeded generator and takes the remainder, so the result runs from 0 to below
// - 1 and `below` must not be zero. An added or removed call shifts the choices that follow it,
// which changes the day a given seed produces.
std::uint64_t DayEngine::Random(std::uint64_t below) { return random_() % below; }

// Picks out the orders this engine has placed. Numbers of orders that were dealt in full stay in
// own_ without effect, since the list starts from what the desk still has resting.
std::vector<BookOrder> DayEngine::Own(const Share& share, Side side) const {
    std::vector<BookOrder> orders = desk_->Resting(plan_.session, share.code, side);
    std::erase_if(orders, [&](const BookOrder& o) { return !own_.count(o.zav); });
    return orders;
}

std::int64_t DayEngine::Keep(const Share& share, Side side, std::int64_t price) const {
    // The other side's best order of the market's quoting codes, whoever placed it, or of a
    // fraction of a lot, which the market's whole lots would leave a fraction of a lot in a deal.
    for (const BookOrder& other : desk_->Resting(plan_.session, share.code, side == Side::Buy ? Side::Sell : Side::Buy))
        if (std::find(plan_.traders.begin(), plan_.traders.end(), other.owner) != plan_.traders.end() ||
            other.quantity % share.lot != 0) {
            // With a step of 100 and such an offer at 1000000, a buy meant for 1000200 is brought
            // down to 999900, one step short of a deal.
            price = side == Side::Buy ? std::min(price, other.price - share.step)
                                      : std::max(price, other.price + share.step);
            // The desk lists a side's best price first, so the first order that matches is the one
            // to stay clear of.
            break;
        }
    return std::clamp(price, share.low, share.high);
}

// Queues the broadcast records of the desk's answer and drops the rest of it. One entry may give
// several records, which then go out in successive market slots.
void DayEngine::Tell(DeskAnswer answer) {
    for (RecordSpec& record : answer.broadcast) ready_.push_back(std::move(record));
}

// Gives exactly one record for each slot. Records left over from an earlier choice go first, so a
// deal that falls due meanwhile waits until the queue is empty. A deal may yield no record, as
// when no orders rest; quotes are then tried until one does.
RecordSpec DayEngine::MarketRecord(TimePoint at) {
    if (ready_.empty()) {
        if (at >= nextDeal_) {
            ChooseDeal(at);
            // For pauses of 2 to 5 seconds this adds 2000 ms and a random 0 to 3000. The + 1 makes
            // the longest pause possible and keeps the range above zero when both limits are
            // equal.
            nextDeal_ = at + plan_.dealsMin +
                        milliseconds(static_cast<long long>(
                            Random(static_cast<std::uint64_t>((plan_.dealsMax - plan_.dealsMin).count()) + 1)));
        }
        while (ready_.empty()) ChooseQuote(at);
    }
    RecordSpec next = std::move(ready_.front());
    ready_.pop_front();
    return next;
}

void DayEngine::ChooseQuote(TimePoint at) {
    const Share& share = shares_[Random(shares_.size())];
    const Side side = Random(2) == 0 ? Side::Buy : Side::Sell;
    // The number of own orders steers the choice below: under two a new one is put, from four on
    // one is changed or withdrawn, and between them all three can happen. Withdrawing one of two
    // leaves one until a later quote on that side adds another.
    const std::vector<BookOrder> own = Own(share, side);
    // 0 puts a new order, 1 changes one, 2 withdraws one.
    const std::uint64_t action = own.size() < kFewOrders ? 0 : own.size() >= kManyOrders ? 1 + Random(2) : Random(3);
    MarketOrder order;
    order.session = plan_.session;
    order.share = share.code;
    order.side = side;
    if (action == 0) {
        const std::int64_t away = share.step * static_cast<std::int64_t>(1 + Random(kMaxSteps));
        const std::int64_t last = desk_->LastPrice(plan_.session, share.code);
        // Until the desk has a last price for the instrument, the one read from the model stands
        // in.
        const std::int64_t from = last > 0 ? last : share.last;
        order.zav = std::to_string(nextOrder_++);
        // Buys go below the last price and sells above it: from 1000000 with a step of 100, three
        // steps away is 999700 for a buy, before Keep adjusts it.
        order.price = Keep(share, side, side == Side::Buy ? from - away : from + away);
        order.quantity = static_cast<std::int64_t>(1 + Random(kMaxLots)) * share.lot;
        order.trader = plan_.traders[Random(plan_.traders.size())];
        // Remembering the number lets later quotes change or withdraw this order, while orders
        // that others placed in the same book are left alone.
        own_.insert(order.zav);
    } else {
        // `own` is a copy of the desk's orders, so the reference stays valid while the desk and
        // own_ change.
        const BookOrder& chosen = own[Random(own.size())];
        if (action == 2) {
            own_.erase(chosen.zav);
            Tell(desk_->MarketWithdraw(chosen.zav, WallMs(at)));
            return;
        }
        // A change enters the order again under its own number and trader, with either a new
        // quantity or a price moved by one step; the other value is carried over.
        order.zav = chosen.zav;
        order.trader = chosen.owner;
        order.price = chosen.price;
        order.quantity = chosen.quantity;
        if (Random(2) == 0)
            order.quantity = static_cast<std::int64_t>(1 + Random(kMaxLots)) * share.lot;
        else
            order.price = Keep(share, side, order.price + (Random(2) == 0 ? share.step : -share.step));
    }
    Tell(desk_->MarketEnter(order, WallMs(at)));
}

void DayEngine::ChooseDeal(TimePoint at) {
    // A side of an instrument that has an order resting, whoever's it is.
    std::vector<std::pair<std::size_t, Side>> sides;
    // Only sides with orders are collected, so the draw below always lands on one that can be
    // dealt with.
    for (std::size_t i = 0; i < shares_.size(); ++i)
        for (const Side side : {Side::Buy, Side::Sell})
            if (!desk_->Resting(plan_.session, shares_[i].code, side).empty()) sides.emplace_back(i, side);
    // Leaves the queue empty, and MarketRecord fills the slot with a quote.
    if (sides.empty()) return;
    const auto [index, side] = sides[Random(sides.size())];
    // Taken as a copy, since entering the deal changes the book it comes from.
    const BookOrder best = desk_->Resting(plan_.session, shares_[index].code, side).front();
    // The market takes the best order of the side at its price: a buyer the lowest offer, a
    // seller the highest bid.
    MarketOrder taker;
    // Shares the numbering of the quotes but is not added to own_, so no later quote picks it to
    // change or withdraw.
    taker.zav = std::to_string(nextOrder_++);
    taker.session = plan_.session;
    taker.share = shares_[index].code;
    taker.side = side == Side::Buy ? Side::Sell : Side::Buy;
    taker.price = best.price;
    const Share& share = shares_[index];
    // The market deals whole lots. An order that holds a fraction of a lot (the day's own orders
    // entered before its start) is taken whole: the market's quotes never cross it, so it would
    // otherwise stand in front of the instrument's book, and no deal would be made there all day.
    const auto lots = static_cast<std::int64_t>(1 + Random(kMaxDealLots));
    // Takes no more than the resting order holds. With a lot of 100000, a resting 700000 is seven
    // lots: a draw of 5 deals 500000, while a resting 200000 would be taken whole.
    taker.quantity =
        best.quantity % share.lot != 0 ? best.quantity : std::min(best.quantity / share.lot, lots) * share.lot;
    taker.trader = plan_.traders[Random(plan_.traders.size())];
    taker.fillOnly = true;
    Tell(desk_->MarketEnter(taker, WallMs(at)));
}

Table DayEngine::TypeTable() const { return stream_.TypeTable("3IK"); }

Table DayEngine::ServiceTable() const { return stream_.ServiceTable(); }

}  // namespace appserver
