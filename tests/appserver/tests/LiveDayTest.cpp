// The demo day as it is played live: the order desk refuses what the exchange refuses, the
// market's quotes and the traders' orders meet in one book per instrument that never stands
// crossed, a deal moves the traders' positions, and every time the server sends comes from the
// day's one clock, the machine's own time in whatever zone the machine is.

#include "platform/TextCodec.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"
#include "tests/appserver/tests/OrderSigner.h"
#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

using namespace appserver;

namespace {

const std::string kGroup = "TORG_COM/MAIN";
const std::string kWheat = "KRD-FCA-PSH401-EL1-NAV";   // band 14000 to 16500, step 50
const std::string kBarley = "VRN-FCA-YACH02-EL1-NAV";  // band 12000 to 14500

using Row = std::map<std::string, std::string>;

std::vector<Row> Rows(const TableModel& model, const std::string& table) {
    const Table t = model.Rows(kGroup, table);
    std::vector<Row> rows;
    for (const auto& values : t.rows) {
        Row& row = rows.emplace_back();
        for (std::size_t i = 0; i < t.fields.size(); ++i)
            if (values[i]) row[t.fields[i].name] = *values[i];
    }
    return rows;
}

std::optional<Row> Find(const TableModel& model, const std::string& table, const Row& key) {
    for (const Row& row : Rows(model, table)) {
        bool all = true;
        for (const auto& [field, value] : key) all = all && row.count(field) && row.at(field) == value;
        if (all) return row;
    }
    return std::nullopt;
}

Amount AmountOf(const std::optional<Row>& row, const std::string& field) {
    Amount amount = 0;
    if (row && row->count(field)) ParseAmount(row->at(field), amount);
    return amount;
}

char LetterOf(const RecordSpec& record) {
    for (const StreamTable& t : StreamTables())
        if (t.typeCode == record.typeCode) return t.letter;
    return record.typeCode > 900 ? static_cast<char>(record.typeCode - 900) : '?';
}

// The fields of a message body cut at its separator.
std::vector<std::string> Cut(const std::string& body, char separator) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : body) {
        if (c == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

// The demo day's model and its desk, trusting the crypto tests' first key, on the day's one clock.
struct Day {
    explicit Day(DayCalendar calendar = {}) {
        model.Load("demo-day/model.list");
        if (calendar.clock) {
            model.MoveToDay(calendar.startWall / kMsPerDay * kMsPerDay);
            model.UseCalendar(calendar);
        }
        DeskSettings settings = LoadDeskSettings("demo-day/desk.list");
        settings.trustedKeys = pgptest::KeyA().publicKey;
        settings.calendar = calendar;
        desk = std::make_unique<OrderDesk>(model, settings);
    }
    DeskAnswer Order(const std::string& text) const {
        static const apptest::OrderSigner signer(pgptest::KeyA());
        return desk->Call(kPlaceOrderProcedure, signer.Sign(text), "demo");
    }
    DeskAnswer Delete(const std::string& zav) const {
        static const apptest::OrderSigner signer(pgptest::KeyA());
        return desk->Call(kDeleteOrderProcedure, signer.Sign("'" + zav + "'"), "demo");
    }

    TableModel model;
    std::unique_ptr<OrderDesk> desk;
};

std::string NewOrder(const std::string& client, const std::string& share, const std::string& side,
                     const std::string& quantity, const std::string& price) {
    return apptest::OrderTextOf(kNewOrderNumber, client, share, side, quantity, price);
}

// What the exchange refuses, the desk refuses with a Russian text the form shows; nothing is
// placed and nothing is told. The band's own edges are taken.
TEST(LiveDayDesk, WhatTheExchangeRefusesIsRefusedAndPlacesNothing) {
    Day day;
    std::string unknownType = NewOrder("DEMO01", kBarley, "b", "1", "13000");
    const std::string standard = ",'1','',";
    unknownType.replace(unknownType.find(standard), standard.size(), ",'Z','',");
    const struct Case {
        const char* name;
        std::string text;
        const char* error;  // empty: taken
    } cases[] = {
        {"a sale above the band", NewOrder("DEMO01", kBarley, "s", "1", "20000"),
         "Заявка не принята: цена 20000 вне ценовых границ инструмента (от 12000 до 14500)"},
        {"a purchase below the band", NewOrder("DEMO01", kBarley, "b", "1", "11999.5"),
         "Заявка не принята: цена 11999.5 вне ценовых границ инструмента (от 12000 до 14500)"},
        {"an order type the terminal does not know", unknownType, "Заявка не принята: неизвестный тип заявки (Z)"},
        {"an order without a client", NewOrder("", kBarley, "b", "1", "13000"), "Заявка не принята: не задан клиент"},
        {"a sale at the band's top", NewOrder("DEMO01", kBarley, "s", "1", "14500"), ""},
        {"a purchase at the band's bottom", NewOrder("DEMO01", kBarley, "b", "1", "12000"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t quotes = Rows(day.model, "tor_tab_cotir").size();
        const std::size_t own = Rows(day.model, "tor_tab_zav").size();
        const DeskAnswer answer = day.Order(c.text);
        EXPECT_EQ(answer.error, c.error);
        if (*c.error) {
            EXPECT_TRUE(answer.broadcast.empty());
            EXPECT_EQ(Rows(day.model, "tor_tab_cotir").size(), quotes);
            EXPECT_EQ(Rows(day.model, "tor_tab_zav").size(), own);
        } else {
            EXPECT_EQ(answer.state, "1");
            EXPECT_EQ(Rows(day.model, "tor_tab_cotir").size(), quotes + 1);
        }
    }
}

// The hour the market plays (at DEMO_RATE records a second, the server's default without it),
// with a trader's orders: the book is never crossed after any step; a purchase that crosses
// the market's best offer trades with it at its price, and moves the buyer's positions; a
// purchase that rests as the best bid is traded with by the market; a resting order is deleted.
TEST(LiveDayDesk, OneBookHoldsTheMarketAndTheTradersAndIsNeverCrossed) {
    DayMarket market;
    if (const char* rate = std::getenv("DEMO_RATE"); rate && *rate) market.rate = std::atoi(rate);
    ManualDayClock clock;
    const DayCalendar calendar{&clock, clock.now(), DateTimeMs("2026-12-14 10:00:00")};
    Day day(calendar);
    const DayPlan plan = ReadDayPlan("demo-day/day.plan");
    DayEngine engine(day.model, plan, market, calendar.start, calendar.startWall, day.desk.get());
    std::vector<RecordSpec> told;
    const auto play = [&](std::chrono::seconds to) {
        for (auto at = clock.now(); at < calendar.start + to; at += std::chrono::seconds(1)) {
            clock.Set(at + std::chrono::seconds(1));
            for (RecordSpec& r : engine.Step(clock.now())) told.push_back(std::move(r));
            for (const std::string& share : plan.shares)
                ASSERT_FALSE(day.desk->Crossed("T", share))
                    << share << " после " << (clock.now() - calendar.start) / std::chrono::seconds(1) << " с";
        }
    };
    play(std::chrono::minutes(1));
    ASSERT_FALSE(HasFatalFailure());

    // A purchase of the market's whole best offer at its price.
    const std::vector<BookOrder> offers = day.desk->Resting("T", kWheat, Side::Sell);
    ASSERT_FALSE(offers.empty());
    const BookOrder offer = offers.front();
    const Amount before = AmountOf(Find(day.model, "tor_tab_spoz", {{"client", "DEMO01"}, {"share", kWheat}}), "kol");
    const Amount money = AmountOf(Find(day.model, "tor_tab_mpoz", {{"client", "DEMO01"}, {"vidopl", "1"}}), "summ");
    const DeskAnswer bought =
        day.Order(NewOrder("DEMO01", kWheat, "b", AmountText(offer.quantity), AmountText(offer.price)));
    ASSERT_EQ(bought.error, "");
    EXPECT_EQ(bought.state, "y");
    const std::optional<Row> deal = Find(day.model, "tor_tab_sdel_all", {{"zbuy", bought.zav}});
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->at("zsale"), offer.zav);
    EXPECT_EQ(deal->at("bsale"), offer.owner);
    EXPECT_EQ(deal->at("bbuy"), "DEMO01");
    EXPECT_EQ(AmountOf(deal, "summ"), offer.price);
    // The own deal names the buyer's client; the buyer's goods grow and its money shrinks.
    const std::optional<Row> mine = Find(day.model, "tor_tab_sdel", {{"zbuy", bought.zav}});
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->at("cbuy"), "DEMO01");
    EXPECT_EQ(mine->at("bsale"), "");
    EXPECT_EQ(AmountOf(Find(day.model, "tor_tab_spoz", {{"client", "DEMO01"}, {"share", kWheat}}), "kol"),
              before + offer.quantity);
    EXPECT_EQ(AmountOf(Find(day.model, "tor_tab_mpoz", {{"client", "DEMO01"}, {"vidopl", "1"}}), "summ"),
              money - offer.price * offer.quantity / 10000);
    // The offer left the book and every table that shows it.
    EXPECT_FALSE(Find(day.model, "tor_tab_cotir", {{"zav", offer.zav}}));
    EXPECT_FALSE(day.desk->Crossed("T", kWheat));

    // A purchase a step above the best bid and below the best offer rests as the best bid, and
    // the market sells to it.
    const std::vector<BookOrder> bids = day.desk->Resting("T", kWheat, Side::Buy);
    const std::vector<BookOrder> asks = day.desk->Resting("T", kWheat, Side::Sell);
    ASSERT_FALSE(bids.empty());
    ASSERT_FALSE(asks.empty());
    const Amount price = bids.front().price + 50 * 10000;
    ASSERT_LT(price, asks.front().price);
    // A lot of the wheat, which the market trades in whole lots.
    const DeskAnswer resting = day.Order(NewOrder("DEMO01", kWheat, "b", "60", AmountText(price)));
    ASSERT_EQ(resting.state, "1") << resting.error;
    const DeskAnswer second = day.Order(NewOrder("DEMO01", kWheat, "b", "1", "14000"));
    ASSERT_EQ(second.state, "1") << second.error;
    for (int minute = 2; minute <= 60 && !Find(day.model, "tor_tab_sdel_all", {{"zbuy", resting.zav}}); ++minute) {
        play(std::chrono::minutes(minute));
        ASSERT_FALSE(HasFatalFailure());
    }
    const std::optional<Row> sold = Find(day.model, "tor_tab_sdel_all", {{"zbuy", resting.zav}});
    ASSERT_TRUE(sold) << "рынок не продал по заявке трейдера";
    EXPECT_EQ(AmountOf(sold, "summ"), price);
    // The other one is deleted, and leaves the book.
    const DeskAnswer deleted = day.Delete(second.zav);
    EXPECT_EQ(deleted.state, "n") << deleted.error;
    EXPECT_FALSE(Find(day.model, "tor_tab_cotir", {{"zav", second.zav}}));
    play(std::chrono::hours(1));
    EXPECT_FALSE(told.empty());
}

// Sets the process's zone for a test and puts the one it had back.
class Zone {
public:
    explicit Zone(const char* name) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", name, 1);
        tzset();
    }
    ~Zone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<std::string> saved_;
};

// The machine's local time now as a datetime of the tables, read as a terminal reads its clock.
std::int64_t LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return DateTimeMs(text) +
           std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
}

std::int64_t TimeOfDayMs(const std::string& hhmmss) {
    return DateTimeMs("2000-01-01 " + hhmmss) - DateTimeMs("2000-01-01");
}

// A day played at four in the morning, before the hours its tables were written for: the rows it
// was written with changed before its start, and a new order and its deal are stamped with the
// day's clock, not after the written rows' times.
TEST(LiveDayClock, ADayPlayedBeforeTheHoursItWasWrittenForStampsItsChangesWithItsClock) {
    ManualDayClock clock;
    const std::string start = "2026-12-14 04:00:00.000";
    const DayCalendar calendar{&clock, clock.now(), DateTimeMs(start)};
    Day day(calendar);
    for (const char* table : {"tor_tab_zav", "tor_tab_sdel", "tor_tab_cotir", "tor_tab_sdel_all"}) {
        const std::vector<Row> rows = Rows(day.model, table);
        EXPECT_FALSE(rows.empty()) << table;
        for (const Row& row : rows) EXPECT_LT(row.at("vdat"), start) << table;
    }
    clock.Advance(std::chrono::seconds(7));
    const BookOrder offer = day.desk->Resting("T", kWheat, Side::Sell).front();
    const DeskAnswer bought = day.Order(NewOrder("DEMO01", kWheat, "b", "1", AmountText(offer.price)));
    ASSERT_EQ(bought.error, "");
    const std::int64_t now = calendar.Now();
    for (const char* table : {"tor_tab_zav", "tor_tab_sdel"}) {
        std::optional<Row> row = Find(day.model, table, {{"zav", bought.zav}});
        if (!row) row = Find(day.model, table, {{"zbuy", bought.zav}});
        ASSERT_TRUE(row) << table;
        const std::int64_t vdat = DateTimeMs(row->at("vdat"));
        EXPECT_GE(vdat, now) << table << " " << row->at("vdat");
        EXPECT_LE(vdat - now, 5000) << table << " " << row->at("vdat");
    }
}

// In every zone the day is dated the day it is played, and each row and message the server sends
// carries the time of the day's one clock, which is the machine's local time: a terminal on the
// machine, which compares the server's time of day with its own (more than 3 seconds apart is
// its clock error), finds no difference; the trading parameters declare the zone.
TEST(LiveDayClock, EveryRowAndMessageCarriesTheDaysClockInEveryZone) {
    const struct Case {
        const char* zone;
        std::int32_t bias;  // TIME_SERVER_ZONE: minutes to add for UTC
    } cases[] = {{"UTC", 0}, {"Europe/Moscow", -180}, {"Asia/Kathmandu", -345}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const Zone zone(c.zone);
        EXPECT_EQ(LocalZoneBias(), c.bias);
        const std::int64_t local = LocalNow();
        EXPECT_NEAR(static_cast<double>(ServerWallNow()), static_cast<double>(local), 2000.0);

        ManualDayClock clock;
        const DayCalendar calendar{&clock, clock.now(), ServerWallNow()};
        Day day(calendar);
        DayEngine engine(day.model, ReadDayPlan("demo-day/day.plan"), DayMarket{}, calendar.start, calendar.startWall,
                         day.desk.get());
        const std::string today = DateTimeText(local).substr(0, 10);
        // The day's tables are today's: its deals of the day before stay the day before.
        EXPECT_EQ(Find(day.model, "tor_tab_sdel_all", {{"sdel", "5001"}})->at("dat").substr(0, 10), today);
        EXPECT_EQ(Find(day.model, "tor_tab_sdel_all", {{"sdel", "4901"}})->at("dat").substr(0, 10),
                  DateTimeText(DateTimeMs(today) - 3 * kMsPerDay).substr(0, 10));

        // The opening's time left and server time: the local time of day of the day's start.
        clock.Advance(std::chrono::seconds(5));
        std::optional<std::string> serverTime;
        for (const RecordSpec& r : engine.Step(clock.now()))
            if (LetterOf(r) == 'K') serverTime = Cut(Cp1251ToUtf8(r.data), '~').at(1);
        ASSERT_TRUE(serverTime);
        EXPECT_EQ(*serverTime, DateTimeText(calendar.startWall).substr(11));
        const std::int64_t apart = std::abs(TimeOfDayMs(*serverTime) - local % kMsPerDay);
        EXPECT_LE(std::min(apart, kMsPerDay - apart), 3000) << *serverTime;

        // An order and its deal: the rows' times and the messages' are the day's clock's.
        clock.Advance(std::chrono::seconds(7));
        std::string seeded;  // the latest change of the own orders the day was written with
        for (const Row& row : Rows(day.model, "tor_tab_zav")) seeded = std::max(seeded, row.at("vdat"));
        const BookOrder offer = day.desk->Resting("T", kWheat, Side::Sell).front();
        const DeskAnswer bought = day.Order(NewOrder("DEMO01", kWheat, "b", "1", AmountText(offer.price)));
        ASSERT_EQ(bought.error, "");
        const std::string now = DateTimeText(calendar.Now());
        const std::optional<Row> order = Find(day.model, "tor_tab_zav", {{"zav", bought.zav}});
        ASSERT_TRUE(order);
        // Changed when it was entered; the changes the day was written with all came before its
        // start, whatever the time of day it is played at.
        EXPECT_LT(seeded, DateTimeText(calendar.startWall));
        EXPECT_GE(order->at("vdat"), now);
        EXPECT_LE(DateTimeMs(order->at("vdat")) - calendar.Now(), 5000) << order->at("vdat");
        const std::optional<Row> deal = Find(day.model, "tor_tab_sdel_all", {{"zbuy", bought.zav}});
        ASSERT_TRUE(deal);
        EXPECT_EQ(deal->at("dat"), now);
        for (const RecordSpec& r : bought.broadcast) {
            const std::string body = Cp1251ToUtf8(r.data);
            if (LetterOf(r) == 'S') {
                EXPECT_EQ(Cut(body, '~').at(9), now.substr(11)) << body;
            }
            if (LetterOf(r) == 'C' && body[0] == 'E') {
                EXPECT_EQ(Cut(body.substr(2), ';').at(1), now.substr(11)) << body;
            }
        }

        // Every user's trading parameters declare the machine's zone.
        const Script logon = LoadScenario("demo-day/logon");
        int declared = 0;
        for (const Rule& rule : logon.rules) {
            if (rule.name != "art_sp_torg_param" || !rule.respond) continue;
            Record request;
            request.clas = "tabl";
            request.tip = "get2";
            for (const Action& action : rule.respond(request))
                if (const Transmission* t = std::get_if<Transmission>(&action))
                    for (const Piece& piece : t->pieces)
                        if (const RecordSpec* record = std::get_if<RecordSpec>(&piece)) {
                            Packet packet;
                            std::string fault;
                            ASSERT_TRUE(ReadPacket(record->data, packet, fault)) << fault;
                            EXPECT_EQ(packet.IntOf("TIME_SERVER_ZONE", 9999), c.bias);
                            ++declared;
                        }
        }
        EXPECT_GE(declared, 7);
    }
}

// The times a record of the day carries, by its letter: an order's time and entry time (C), a
// deletion's time, a deal's time (S), the time of day with the time left (K).
std::vector<std::string> TimesOf(const RecordSpec& r) {
    const std::string body = Cp1251ToUtf8(r.data);
    switch (LetterOf(r)) {
        case 'C': {
            const std::vector<std::string> f = Cut(body.substr(2), ';');
            return body[0] == 'E' ? std::vector<std::string>{f.at(0), f.at(1)} : std::vector<std::string>{f.at(1)};
        }
        case 'S': return {Cut(body, '~').at(9)};
        case 'K': return {Cut(body, '~').at(1)};
        default: return {};
    }
}

// The market played at any rate, records a second, however the server steps it: no time a
// record carries, and no vdat of the tables it changed, is ahead of the day's clock by more than
// a second when it is sent; a record carries the time of the change it tells, which at a low
// rate may have been made a few records before; the market quotes and trades whole lots of each
// instrument, but for the day's own orders of a fraction of a lot, which it takes whole; every deal's message leads
// with the price's move, so that the terminal's line shows its whole time.
TEST(LiveDayClock, TheMarketAtAnyRateSendsTheDaysTimeAndWholeLots) {
    const struct Case {
        int rate;
        std::chrono::seconds played;
        std::chrono::milliseconds step;  // how often the server steps the day
        std::int64_t behindMs;           // how long before it is sent a told change may be made
    } cases[] = {
        {DayMarket::kDefaultRate, std::chrono::seconds(300), std::chrono::milliseconds(250), 2500},
        {200, std::chrono::seconds(60), std::chrono::milliseconds(40), 1000},
        {DayMarket::kMaxRate, std::chrono::seconds(3), std::chrono::milliseconds(7), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        ManualDayClock clock;
        const DayCalendar calendar{&clock, clock.now(), DateTimeMs("2026-12-14 10:00:00")};
        Day day(calendar);
        const DayPlan plan = ReadDayPlan("demo-day/day.plan");
        DayEngine engine(day.model, plan, DayMarket{DayMarket::kDefaultSeed, c.rate}, calendar.start,
                         calendar.startWall, day.desk.get());
        std::map<std::string, Amount> lots;
        for (const Row& share : Rows(day.model, "tor_tab_share")) lots[share.at("share")] = AmountOf(share, "lot");
        // The day's orders of a fraction of a lot, resting before the market starts.
        std::set<std::string> fractions;
        for (const Row& quote : Rows(day.model, "tor_tab_cotir"))
            if (AmountOf(quote, "kolich") % lots.at(quote.at("share")) != 0) fractions.insert(quote.at("zav"));
        std::size_t deals = 0, quotes = 0;
        for (auto at = calendar.start; at < calendar.start + c.played; at += c.step) {
            clock.Set(at + c.step);
            const std::int64_t now = calendar.Now() % kMsPerDay;
            for (const RecordSpec& r : engine.Step(clock.now())) {
                for (const std::string& time : TimesOf(r)) {
                    ASSERT_LE(TimeOfDayMs(time) - now, 1000)
                        << LetterOf(r) << " " << Cp1251ToUtf8(r.data) << " в " << DateTimeText(calendar.Now());
                    ASSERT_LE(now - TimeOfDayMs(time), c.behindMs)
                        << LetterOf(r) << " " << Cp1251ToUtf8(r.data) << " в " << DateTimeText(calendar.Now());
                }
                const std::string body = Cp1251ToUtf8(r.data);
                if (LetterOf(r) == 'C' && body[0] == 'E') {
                    const std::vector<std::string> f = Cut(body.substr(2), ';');
                    Amount quantity = 0;
                    ASSERT_TRUE(ParseAmount(f.at(5), quantity)) << body;
                    if (std::find(plan.traders.begin(), plan.traders.end(), f.at(9)) != plan.traders.end()) {
                        ++quotes;
                        ASSERT_EQ(quantity % lots.at(f.at(3)), 0) << body;
                    }
                } else if (LetterOf(r) == 'S') {
                    const std::vector<std::string> f = Cut(body, '~');
                    Amount quantity = 0;
                    ASSERT_TRUE(ParseAmount(f.at(7), quantity)) << body;
                    if (quantity % lots.at(f.at(1)) != 0) {
                        ASSERT_GT(f.size(), 13u) << body;
                        ASSERT_TRUE(fractions.count(f.at(11)) || fractions.count(f.at(13))) << body;
                    }
                    ASSERT_TRUE(f.at(6) == "+" || f.at(6) == "-" || f.at(6) == " ") << body;
                    ++deals;
                }
            }
            for (const char* table : {"tor_tab_cotir", "tor_tab_cotir_best", "tor_tab_share", "tor_tab_sdel_all"})
                for (const Row& row : Rows(day.model, table))
                    ASSERT_LE(DateTimeMs(row.at("vdat")), calendar.Now() + 1000) << table << " " << row.at("vdat");
        }
        EXPECT_GT(quotes, 0u);
        if (c.played >= std::chrono::seconds(60)) {
            EXPECT_GT(deals, 0u);
        }
    }
}

// A trader's purchase that takes two offers makes two deals of one millisecond: each deal's row
// shows the time it was made. Its money moves on the client's money position, held on the
// clearing account the client's trades are booked on: the one the order named, the client's link
// of the session, the participant's default client account; a position held keeps its account.
TEST(LiveDayDesk, ADealShowsItsTimeAndMovesTheClientsMoneyOnItsAccount) {
    const struct Case {
        const char* name;
        std::string client;
        std::string named;  // the account the order names; "0" for none
        std::string account;
    } cases[] = {
        {"a client of no account", "ДЕМ/002/00042", "0", "102"},
        {"an order naming its account", "KVR/001/00000007", "106", "106"},
        {"a client linked to an account in the session", "KVR/001/00000042", "0", "103"},
        {"a position held on an account", "K1", "0", "105"},
        {"the participant's own position", "DEMO01", "0", "101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualDayClock clock;
        const DayCalendar calendar{&clock, clock.now(), DateTimeMs("2026-12-14 10:00:00")};
        Day day(calendar);
        day.model.Put(kGroup, "clr_tab_account_depo", {"nomer"},
                      {{"nomer", "2"},
                       {"account", "103"},
                       {"status", "1"},
                       {"brocer", "DEMO01"},
                       {"client", "KVR/001/00000042"},
                       {"session", "T"}});
        clock.Advance(std::chrono::milliseconds(7250));
        const std::vector<BookOrder> offers = day.desk->Resting("T", kWheat, Side::Sell);
        ASSERT_GE(offers.size(), 1u);
        // Two offers: the day's and one a step above it, of another quoting code.
        const BookOrder& first = offers.front();
        day.desk->MarketEnter({"900001", "T", kWheat, Side::Sell, first.price + 50 * 10000, 60 * 10000, "KOLOS"},
                              calendar.Now());
        const Amount money = AmountOf(Find(day.model, "tor_tab_mpoz", {{"client", c.client}, {"vidopl", "1"}}), "summ");
        std::string text = NewOrder(c.client, kWheat, "b", AmountText(first.quantity + 60 * 10000),
                                    AmountText(first.price + 50 * 10000));
        const std::string noAccount = ",'',0,0,0.0000,";
        text.replace(text.find(noAccount), noAccount.size(), ",''," + c.named + ",0,0.0000,");
        const DeskAnswer bought = day.Order(text);
        ASSERT_EQ(bought.error, "");
        const std::string now = DateTimeText(calendar.Now());
        std::vector<Row> made;
        for (const Row& deal : Rows(day.model, "tor_tab_sdel"))
            if (deal.at("zbuy") == bought.zav) made.push_back(deal);
        ASSERT_EQ(made.size(), 2u);
        Amount paid = 0;
        for (const Row& deal : made) {
            EXPECT_EQ(deal.at("dat"), now);
            EXPECT_EQ(deal.at("vdat"), now);
            paid += AmountOf(deal, "summ") * AmountOf(deal, "kolich") / 10000;
        }
        // The second deal, a step dearer than the first, is told as a rise.
        std::vector<std::string> signs;
        for (const RecordSpec& r : bought.broadcast)
            if (LetterOf(r) == 'S') signs.push_back(Cut(Cp1251ToUtf8(r.data), '~').at(6));
        ASSERT_EQ(signs.size(), 2u);
        EXPECT_EQ(signs[1], "+");
        const std::optional<Row> position = Find(day.model, "tor_tab_mpoz", {{"client", c.client}, {"vidopl", "1"}});
        ASSERT_TRUE(position);
        EXPECT_EQ(position->at("account"), c.account);
        EXPECT_EQ(AmountOf(position, "summ"), money - paid);
    }
}

// An own order the day's lists show active, which the exchange's order table lacks, is in the
// desk's book: it can be deleted, and is told as deleted.
TEST(LiveDayDesk, TheDaysActiveOwnOrdersAreInTheBook) {
    Day day;
    for (const char* zav : {"7001", "7006"}) {
        SCOPED_TRACE(zav);
        EXPECT_TRUE(Find(day.model, "tor_tab_cotir", {{"zav", zav}}));
        const DeskAnswer deleted = day.Delete(zav);
        EXPECT_EQ(deleted.error, "");
        EXPECT_EQ(deleted.state, "n");
        EXPECT_EQ(Find(day.model, "tor_tab_zav", {{"zav", zav}})->at("state"), "n");
        EXPECT_FALSE(Find(day.model, "tor_tab_cotir", {{"zav", zav}}));
    }
    // A postponed one is not active.
    EXPECT_NE(day.Delete("7005").error, "");
}

}  // namespace
