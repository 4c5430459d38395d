// The demo exchange day on the server's own clock: the schedule of the day's plan sends its
// session and auction records at their times, the seeded market repeats itself and keeps its
// rate however it is stepped, the model's tables agree with what was streamed, and a logged-on
// client receives the day over the loopback while a client that did not log on receives none.

#include "tests/appserver/AppServer.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/tests/LogonClient.h"
#include "tests/appserver/tests/RawClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/TextCodec.h"

using namespace appserver;
using std::chrono::milliseconds;

namespace {

const char* const kMarketLetters = "CZ3S";

milliseconds Hms(const char* text) {
    int h = 0, m = 0, s = 0;
    EXPECT_EQ(std::sscanf(text, "%d:%d:%d", &h, &m, &s), 3) << text;
    return milliseconds(((h * 60 + m) * 60 + s) * 1000);
}

// Fields of a body cut at a separator that ends each of them.
std::vector<std::string> Cut(const std::string& body, char separator) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : body) {
        if (c != separator) {
            field += c;
            continue;
        }
        fields.push_back(field);
        field.clear();
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

double Number(const std::string& text) { return text.empty() ? 0 : std::stod(text); }

// One record of the day as the terminal reads it: its letter (through the day's message-type
// table) and its body.
struct Said {
    char letter = 0;
    std::string body;
    bool Market() const { return std::string(kMarketLetters).find(letter) != std::string::npos; }
    std::string Text() const { return std::string(1, letter) + " " + body; }
};

class DayEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.Load("demo-day/model.list");
        plan = ReadDayPlan("demo-day/day.plan");
    }

    std::unique_ptr<DayEngine> Engine(TableModel& on, DayMarket market = {}) {
        auto engine = std::make_unique<DayEngine>(on, plan, market, clock.now(), DateTimeMs("2026-12-14 10:00:00"));
        const Table types = engine->TypeTable();
        for (const auto& row : types.rows) letters[static_cast<std::uint16_t>(std::stoi(*row[0]))] = (*row[2])[0];
        return engine;
    }

    std::vector<Said> Read(const std::vector<RecordSpec>& records) {
        std::vector<Said> out;
        for (const RecordSpec& r : records) {
            EXPECT_EQ(r.ver, 4);
            EXPECT_EQ(r.clas, "torg");
            EXPECT_EQ(r.serviceCode, plan.serviceCode);
            EXPECT_EQ(letters.count(r.typeCode), 1u) << r.typeCode;
            out.push_back({letters[r.typeCode], Cp1251ToUtf8(r.data)});
        }
        return out;
    }

    // Steps the engine to a time after the start and reads what it sent.
    std::vector<Said> StepTo(DayEngine& engine, milliseconds at) {
        clock.Set(DayClock::TimePoint{} + at);
        return Read(engine.Step(clock.now()));
    }

    std::string Status(const std::string& code, const std::string& mode) const {
        const Table t = model.Rows(plan.group, "tor_tab_share_aucs");
        for (const auto& row : t.rows)
            if (row[0] == code && row[1] == mode) return row[4].value_or("");
        return "нет";
    }

    TableModel model;
    DayPlan plan;
    ManualDayClock clock;
    std::map<std::uint16_t, char> letters;
};

TEST_F(DayEngineTest, TheScheduleSendsTheSessionAndItsAuctionsAtTheirTimes) {
    plan.announce = milliseconds(0);  // told once: the minutes' repeats have a test of their own
    const std::unique_ptr<DayEngine> engine = Engine(model);
    struct Due {
        const char* at;
        std::vector<std::string> records;
    };
    const std::vector<Due> day = {
        {"0:00:00",
         {"I Торговая сессия открыта", "K 01:00:00~10:00:00.000", "R S~MSK/EXW/АУК001~1~0~5~",
          "R T~MSK/EXW/АУК001~1~+~0~12~0~", "R S~MSK/EXW/АУК002~6~0~0~", "R S~MSK/EXW/АУК004~2~0~6~"}},
        {"0:02:59", {}},
        {"0:03:00", {"R S~MSK/EXW/АУК002~6~0~5~", "R T~MSK/EXW/АУК002~6~+~0~37~0~"}},
        {"0:12:00", {"R T~MSK/EXW/АУК001~1~-~0~0~0~", "R S~MSK/EXW/АУК001~1~0~6~", "R D~MSK/EXW/АУК001~1~"}},
        {"0:40:00", {"R T~MSK/EXW/АУК002~6~-~0~0~0~", "R S~MSK/EXW/АУК002~6~0~6~", "R D~MSK/EXW/АУК002~6~"}},
        {"1:00:00", {"I Торговая сессия закрыта", "K 00:00:00~11:00:00.000"}},
    };
    for (const Due& due : day) {
        std::vector<std::string> schedule;
        for (const Said& s : StepTo(*engine, Hms(due.at)))
            if (!s.Market()) schedule.push_back(s.Text());
        EXPECT_EQ(schedule, due.records) << due.at;
        // The auction table says what the last state records said.
        for (const DayAuction& a : plan.auctions) {
            std::string sent = "нет";
            for (const Due& before : day) {
                if (Hms(before.at) > Hms(due.at)) break;
                for (const std::string& r : before.records)
                    if (r.starts_with("R S~" + a.code + "~" + a.mode + "~")) sent = Cut(r.substr(2), '~')[4];
            }
            EXPECT_EQ(Status(a.code, a.mode), sent) << due.at << " " << a.code;
        }
    }
    EXPECT_EQ(engine->NextDue(), DayClock::TimePoint::max());
    EXPECT_TRUE(StepTo(*engine, Hms("2:00:00")).empty());
    const std::vector<std::string> notes = engine->TakeNotes();
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[1], "день 00:03:00: аукцион MSK/EXW/АУК002/6 открыт");
}

TEST_F(DayEngineTest, TheSessionEndAndTheRunningCountdownsAreToldAgainEveryTenSeconds) {
    const std::unique_ptr<DayEngine> engine = Engine(model);
    StepTo(*engine, Hms("0:00:00"));
    const auto schedule = [&](const char* at) {
        std::vector<std::string> texts;
        for (const Said& s : StepTo(*engine, Hms(at)))
            if (!s.Market()) texts.push_back(s.Text());
        return texts;
    };
    EXPECT_EQ(schedule("0:00:09"), std::vector<std::string>{});
    EXPECT_EQ(schedule("0:00:10"),
              (std::vector<std::string>{"K 00:59:50~10:00:10.000", "R T~MSK/EXW/АУК001~1~+~0~11~50~"}));
}

// The day of `make screenshots` is the demo day a quarter of an hour in, with its market: a
// terminal that logs on at the start finds the standard auction ended and the addressed one open
// in the auction table and the market's quarter of an hour played, and is told the session's end
// and the addressed auction's countdown every second, beside the market's records.
TEST_F(DayEngineTest, TheScreenshotsDayTellsALateTerminalTheSessionAndTheCountdownEverySecond) {
    plan = ReadDayPlan("demo-day/screenshots.plan");
    const std::unique_ptr<DayEngine> engine = Engine(model);
    std::size_t market = 0;
    const auto said = [&](const char* at) {
        std::vector<std::string> texts;
        for (const Said& s : StepTo(*engine, Hms(at)))
            if (s.Market())
                ++market;
            else
                texts.push_back(s.Text());
        return texts;
    };
    said("0:00:00");
    EXPECT_EQ(Status("MSK/EXW/АУК001", "1"), "6");
    EXPECT_EQ(Status("MSK/EXW/АУК002", "6"), "5");
    EXPECT_EQ(Status("MSK/EXW/АУК004", "2"), "6");
    EXPECT_EQ(market, 15u * 60u * DayMarket::kDefaultRate);
    // Each second the session's end and the running countdown, and the market's records.
    EXPECT_EQ(said("0:00:01"),
              (std::vector<std::string>{"K 00:44:59~10:00:01.000", "R T~MSK/EXW/АУК002~6~+~0~24~59~"}));
    EXPECT_EQ(said("0:00:02"),
              (std::vector<std::string>{"K 00:44:58~10:00:02.000", "R T~MSK/EXW/АУК002~6~+~0~24~58~"}));
    EXPECT_EQ(market, 15u * 60u * DayMarket::kDefaultRate + 2 * DayMarket::kDefaultRate);
}

// The terminal reads a record of version 4 by its numbers, through the day's message-type and
// service tables: they name every record the day sends as the day's engine names it (the
// message-type table names the other letters of the terminal's trading dispatch too).
TEST_F(DayEngineTest, TheDaysTablesNameItsRecordsMessageTypesAndService) {
    const std::unique_ptr<DayEngine> engine = Engine(model);
    std::set<std::string> sent;  // the message-type numbers of the whole day's records
    clock.Set(DayClock::TimePoint{} + Hms("2:00:00"));
    for (const RecordSpec& r : engine->Step(clock.now())) sent.insert(std::to_string(r.typeCode));
    EXPECT_EQ(sent.size(), std::string("CZ3SRIK").size());
    const auto fields = [](const Table& t) {
        std::vector<std::tuple<std::string, int, int>> out;
        for (const TableField& f : t.fields) out.emplace_back(f.name, f.type, f.size);
        return out;
    };
    const auto held = [&](const std::string& name) {
        for (const auto& [group, n] : model.Tables())
            if (n == name) return model.Rows(group, name);
        ADD_FAILURE() << name;
        return Table{};
    };
    const Table types = held("desc_tab_soob");
    const Table neededTypes = engine->TypeTable();
    EXPECT_EQ(fields(types), fields(neededTypes));
    for (const auto& row : neededTypes.rows) {
        if (sent.count(*row[0]) == 0) continue;
        EXPECT_NE(std::find(types.rows.begin(), types.rows.end(), row), types.rows.end()) << *row[0];
    }
    const Table services = held("desc_tab_soob_wservis");
    const Table neededServices = engine->ServiceTable();
    EXPECT_EQ(fields(services), fields(neededServices));
    EXPECT_EQ(services.rows, neededServices.rows);
}

// The market's records as they came.
std::vector<std::string> MarketStream(const std::vector<Said>& said) {
    std::vector<std::string> out;
    for (const Said& s : said)
        if (s.Market()) out.push_back(s.Text());
    return out;
}

TEST_F(DayEngineTest, OneSeedGivesOneStreamHoweverTheClockIsStepped) {
    TableModel second, third;
    second.Load("demo-day/model.list");
    third.Load("demo-day/model.list");
    const std::unique_ptr<DayEngine> evenly = Engine(model, {7, 20});
    const std::unique_ptr<DayEngine> unevenly = Engine(second, {7, 20});
    const std::unique_ptr<DayEngine> otherSeed = Engine(third, {8, 20});
    std::vector<Said> a, b, c;
    for (int ms = 0; ms <= 30000; ms += 100)
        for (const Said& s : StepTo(*evenly, milliseconds(ms))) a.push_back(s);
    for (const int ms : {0, 1, 49, 50, 51, 1999, 2000, 12345, 29999, 30000})
        for (const Said& s : StepTo(*unevenly, milliseconds(ms))) b.push_back(s);
    for (const Said& s : StepTo(*otherSeed, milliseconds(30000))) c.push_back(s);
    const std::vector<std::string> stream = MarketStream(a);
    EXPECT_EQ(stream.size(), 20u * 30u);
    EXPECT_EQ(MarketStream(b), stream);
    EXPECT_NE(MarketStream(c), stream);
    // Quotes move and deals are made.
    EXPECT_NE(std::count_if(stream.begin(), stream.end(), [](const std::string& s) { return s[0] == 'C'; }), 0);
    EXPECT_NE(std::count_if(stream.begin(), stream.end(), [](const std::string& s) { return s[0] == 'S'; }), 0);
}

struct RateCase {
    const char* name;
    int rate;
    int tickMs;
};

class DayRate : public DayEngineTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(DayRate, EveryTickSendsTheRecordsItsTimeIsWorth) {
    const RateCase& c = GetParam();
    const std::unique_ptr<DayEngine> engine = Engine(model, {DayMarket::kDefaultSeed, c.rate});
    std::size_t sent = 0;
    for (int ms = 0; ms <= 3000; ms += c.tickMs) {
        for (const Said& s : StepTo(*engine, milliseconds(ms))) sent += s.Market() ? 1 : 0;
        ASSERT_EQ(sent, static_cast<std::size_t>(static_cast<long long>(c.rate) * ms / 1000)) << ms << " мс";
    }
    const DayClock::TimePoint next = engine->NextDue();
    EXPECT_GT(next, clock.now());
    EXPECT_LE(next - clock.now(), std::chrono::nanoseconds(1000000000 / c.rate));
}

INSTANTIATE_TEST_SUITE_P(Table, DayRate,
                         ::testing::Values(RateCase{"Default_QuarterSecond", DayMarket::kDefaultRate, 250},
                                           RateCase{"Default_Second", DayMarket::kDefaultRate, 1000},
                                           RateCase{"Fifty_7ms", 50, 7}, RateCase{"Load_1ms", 10000, 1},
                                           RateCase{"Load_100ms", 10000, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a terminal that applied the day's records would hold: the quotes, best quotes, deals and
// the instruments' figures, from the model's tables at the start and the records' bodies as the
// trading handlers read them.
struct Replica {
    std::map<std::string, std::tuple<std::string, std::string, double, double>> quotes;  // zav: share, side, price, qty
    std::set<std::tuple<std::string, std::string, std::string, double, double>> best;
    std::map<std::string, std::tuple<std::string, double, double>> deals;  // sdel: share, price, quantity
    std::map<std::string, std::map<std::string, double>> shares;           // share: field: value

    static const std::vector<std::string>& ShareFields() {
        static const std::vector<std::string> fields = {
            "summt",     "summt1",    "sdel_min",  "sdel_max",   "kol_sdel",   "sdel_kol",   "sdel_mon",  "cot_s_kol",
            "cot_s_sum", "cot_b_kol", "cot_b_sum", "mcot_s_kol", "mcot_s_sum", "mcot_b_kol", "mcot_b_sum"};
        return fields;
    }

    static Replica Of(const TableModel& model, const std::string& group, const std::vector<std::string>& market) {
        Replica r;
        const auto rows = [&](const char* name) {
            const Table t = model.Rows(group, name);
            std::vector<std::map<std::string, std::string>> out;
            for (const auto& row : t.rows) {
                std::map<std::string, std::string> named;
                for (std::size_t i = 0; i < t.fields.size(); ++i) named[t.fields[i].name] = row[i].value_or("");
                out.push_back(named);
            }
            return out;
        };
        for (auto& q : rows("tor_tab_cotir"))
            r.quotes[q["zav"]] = {q["share"], q["tip_op"], Number(q["summ"]), Number(q["kolich"])};
        for (auto& b : rows("tor_tab_cotir_best"))
            r.best.insert({b["session"], b["share"], b["tip_op"], Number(b["summ"]), Number(b["kolich"])});
        for (auto& d : rows("tor_tab_sdel_all"))
            r.deals[d["sdel"]] = {d["share"], Number(d["summ"]), Number(d["kolich"])};
        for (auto& s : rows("tor_tab_share"))
            if (std::find(market.begin(), market.end(), s["share"]) != market.end())
                for (const std::string& f : ShareFields()) r.shares[s["share"]][f] = Number(s[f]);
        return r;
    }

    void Apply(const Said& s) {
        if (s.letter == 'C') {
            const std::vector<std::string> f = Cut(s.body.substr(2), ';');
            if (s.body[0] == 'D')
                quotes.erase(f[0]);
            else
                quotes[f[7]] = {f[3], f[4], Number(f[6]), Number(f[5])};
        } else if (s.letter == 'Z') {
            const std::vector<std::string> f = Cut(s.body, '~');
            std::erase_if(best, [&](const auto& b) {
                return std::get<0>(b) == f[1] && std::get<1>(b) == f[2] && std::get<2>(b) == f[3] &&
                       std::get<3>(b) == Number(f[4]);
            });
            if (f[0] != "d") best.insert({f[1], f[2], f[3], Number(f[4]), Number(f[5])});
        } else if (s.letter == '3') {
            const std::vector<std::string> f = Cut(s.body, '~');
            std::map<std::string, double>& share = shares[f[1]];
            share["cot_" + f[2] + "_kol"] = Number(f[4]);
            share["cot_" + f[2] + "_sum"] = Number(f[5]);
            share["mcot_" + f[2] + "_kol"] = Number(f[7]);
            share["mcot_" + f[2] + "_sum"] = Number(f[8]);
        } else if (s.letter == 'S') {
            const std::vector<std::string> f = Cut(s.body, '~');
            const double price = Number(f[4]), quantity = Number(f[7]);
            deals[f[0]] = {f[1], price, quantity};
            ASSERT_EQ(f[8], "1");
            std::map<std::string, double>& share = shares[f[1]];
            share["summt1"] = share["summt"];
            share["summt"] = price;
            if (share["sdel_min"] <= 0 || share["sdel_min"] > price) share["sdel_min"] = price;
            if (share["sdel_max"] <= 0 || share["sdel_max"] < price) share["sdel_max"] = price;
            share["kol_sdel"] += 1;
            share["sdel_kol"] += quantity;
            share["sdel_mon"] += price * quantity;
        }
    }
};

TEST_F(DayEngineTest, TheModelsTablesAreWhatWasStreamed) {
    // The tables as a terminal first reads them: once the desk has taken the day's orders.
    const std::unique_ptr<DayEngine> engine = Engine(model, {DayMarket::kDefaultSeed, 50});
    Replica replica = Replica::Of(model, plan.group, plan.shares);
    std::vector<double> dealTimes;
    const auto play = [&](milliseconds to) {
        for (const Said& said : StepTo(*engine, to)) {
            replica.Apply(said);
            // The deals the market takes on its schedule: a quoting code of its own takes the best
            // order of a side, one of its own or the day's own order resting before its start.
            const std::vector<std::string> f = Cut(said.body, '~');
            const auto market = [&](const std::string& code) {
                return std::find(plan.traders.begin(), plan.traders.end(), code) != plan.traders.end();
            };
            if (said.letter == 'S' && f.size() > 14 && (market(f[12]) || market(f[14]))) {
                const std::string time = f[9];
                dealTimes.push_back(std::stoi(time.substr(0, 2)) * 3600.0 + std::stoi(time.substr(3, 2)) * 60.0 +
                                    std::stod(time.substr(6)));
            }
        }
    };
    for (int s = 0; s <= 600; ++s) play(milliseconds(s * 1000));
    // And the records that the changes made by then still had to send, one at a time.
    for (milliseconds at{600000}; !engine->Settled() && at < milliseconds(601000);) play(at += milliseconds(20));
    ASSERT_TRUE(engine->Settled());
    const Replica now = Replica::Of(model, plan.group, plan.shares);
    EXPECT_EQ(now.quotes, replica.quotes);
    EXPECT_EQ(now.best, replica.best);
    EXPECT_EQ(now.deals, replica.deals);
    EXPECT_EQ(now.shares, replica.shares);
    // A deal every few seconds, as the plan says: 2 to 6, and later by the few records that a
    // change of quotes chosen before it still had to send.
    ASSERT_GT(dealTimes.size(), 600u / 6);
    for (std::size_t i = 1; i < dealTimes.size(); ++i) {
        EXPECT_GE(dealTimes[i] - dealTimes[i - 1], 2.0 - 1e-6) << i;
        EXPECT_LE(dealTimes[i] - dealTimes[i - 1], 6.0 + 5.0 / 50 + 1e-6) << i;
    }
}

// Every user of the day's logon is told the service list first, the record that follows the
// confirmation at once; an unknown user is refused with the server's text.
TEST(DayServer, EveryUserOfTheDayIsToldTheServiceListFirst) {
    AppServer server;
    server.Load(LoadScenario("demo-day/logon"));
    server.Start();
    for (const char* user : {"demo", "noquotes", "bestonly", "admin", "inform", "shots"}) {
        apptest::LogonClient client(server.Port(), user, "demo");
        const std::optional<Record> first = client.Receive();
        ASSERT_TRUE(first) << user;
        EXPECT_TRUE(first->Is("syst", "slis")) << user << ": " << RecordText(*first);
    }
    try {
        apptest::LogonClient stranger(server.Port(), "stranger", "demo");
        ADD_FAILURE() << "an unknown user logged on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "LogonClient: отказ: Неизвестный пользователь stranger");
    }
    server.Stop();
}

TEST(DayServer, ALoggedOnClientReceivesTheDayAndOneNotLoggedOnNone) {
    TableModel model;
    model.Load("demo-day/model.list");
    const DayPlan plan = ReadDayPlan("demo-day/day.plan");
    ManualDayClock clock;
    // The session opens a minute after the server starts, once the client has logged on; the
    // session's cipher takes its time for each record, so the test asks for few.
    DayEngine day(model, plan, {DayMarket::kDefaultSeed, 1}, clock.now() + std::chrono::minutes(1),
                  DateTimeMs("2026-12-14 10:00:00"));
    std::map<std::uint16_t, char> letters;
    for (const auto& row : day.TypeTable().rows) letters[static_cast<std::uint16_t>(std::stoi(*row[0]))] = (*row[2])[0];

    AppServer server;
    server.Load(LoadScenario("demo-day/logon"));
    server.AddRule(model.Get1Rule(500));
    server.PlayDay(day, clock);
    server.Start();
    apptest::LogonClient client(server.Port(), "demo", "demo");
    // The service list is what a session gets once it is authorised, before anything else.
    const std::optional<Record> services = client.Receive();
    ASSERT_TRUE(services);
    EXPECT_TRUE(services->Is("syst", "slis")) << RecordText(*services);
    apptest::RawClient idle(server.Port());
    ASSERT_TRUE(server.WaitConnection(2));
    const auto next = [&] {
        const std::optional<Record> r = client.Receive();
        EXPECT_TRUE(r) << "нет записи дня";
        if (!r) return Said{};
        EXPECT_TRUE(r->clas == "torg" && r->ver == 4) << RecordText(*r);
        EXPECT_EQ(r->serviceCode, plan.serviceCode);
        EXPECT_EQ(letters.count(r->typeCode), 1u) << r->typeCode;
        return Said{letters[r->typeCode], Cp1251ToUtf8(r->data)};
    };

    clock.Advance(std::chrono::minutes(1));
    server.DayClockMoved();
    std::vector<std::string> opening;
    for (int i = 0; i < 6; ++i) opening.push_back(next().Text());
    EXPECT_EQ(opening, (std::vector<std::string>{"I Торговая сессия открыта", "K 01:00:00~10:00:00.000",
                                                 "R S~MSK/EXW/АУК001~1~0~5~", "R T~MSK/EXW/АУК001~1~+~0~12~0~",
                                                 "R S~MSK/EXW/АУК002~6~0~0~", "R S~MSK/EXW/АУК004~2~0~6~"}));
    EXPECT_TRUE(server.Snapshot().Logged("день 00:00:00: Торговая сессия открыта"));
    // A second on, the market's first record.
    clock.Advance(std::chrono::seconds(1));
    server.DayClockMoved();
    EXPECT_TRUE(next().Market());

    // A probe to the idle connection comes first on it: no record of the day went before it.
    server.SendKeepAlive(2);
    const std::optional<Record> first = idle.Next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Is("tcp", "1")) << RecordText(*first);
    server.Stop();
}

}  // namespace
