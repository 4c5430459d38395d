// The table model's answers to "tabl"/"get1": the whole table in parts ("new" on the first,
// status 3 on the last), the rows changed since a vdat, "err1" for an unknown table; a change and
// an appended or generated row take a vdat later than any before; datetimes round-trip. A
// terminal that asks for the rows changed after the latest vdat it holds loses no change, however
// many changes and answers fall in one millisecond, and no vdat runs ahead of the day's clock.

#include "tests/appserver/AppPacket.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/TableModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace appserver;

namespace {

// A "tabl"/"get1" record of the table with a vdat in the packets' milliseconds (0: whole).
Record Get1(const std::string& table, std::int64_t vdatMs) {
    Packet p;
    p.Text("table", table).Text("wservis", "W");
    std::string bytes(8, '\0');
    const std::uint64_t raw = std::bit_cast<std::uint64_t>(static_cast<double>(vdatMs));
    std::memcpy(bytes.data(), &raw, 8);
    p.fields.push_back({"vdat", 11, 0, false});
    p.rows.front().push_back(bytes);
    Record r;
    r.clas = "tabl";
    r.tip = "get1";
    r.data = WritePacket(p);
    return r;
}

// Each answer record as "tip soprov rows".
std::vector<std::string> Parts(const std::vector<Action>& actions) {
    std::vector<std::string> out;
    for (const Action& a : actions)
        for (const Piece& piece : std::get<Transmission>(a).pieces) {
            const RecordSpec& rs = std::get<RecordSpec>(piece);
            Packet p;
            std::string fault;
            EXPECT_TRUE(ReadPacket(rs.Data(), p, fault)) << fault;
            out.push_back(rs.tip + " " + p.text + " " + std::to_string(p.rows.size()));
        }
    return out;
}

void Fill(TableModel& model) {
    model.Add("W", "T",
              ParseTable("field k integer\nfield v string 10\nfield vdat datetime\n"
                         "row 1 \"а\" \"2026-12-14 09:00:01\"\nrow 2 \"б\" \"2026-12-14 09:00:02\"\n"
                         "row 3 \"в\" \"2026-12-14 09:00:03\"\n"));
}

}  // namespace

TEST(TableModel, AnswersWholeTablesChangesAndUnknownTables) {
    TableModel model;
    Fill(model);
    EXPECT_EQ(Parts(model.Answer(Get1("T", 0), 2)), (std::vector<std::string>{"sen1 1;T;W;new 2", "sen1 3;T;W; 1"}));
    // The terminal's date-time 0 is 1899-12-30: a whole table too.
    EXPECT_EQ(Parts(model.Answer(Get1("T", DateTimeMs("1899-12-30")), 5)),
              (std::vector<std::string>{"sen1 3;T;W;new 3"}));
    const std::int64_t since = DateTimeMs("2026-12-14 09:00:03");
    EXPECT_EQ(Parts(model.Answer(Get1("T", since), 2)), (std::vector<std::string>{"sen1 3;T;W; 0"}));
    ASSERT_TRUE(model.Change("W", "T", "k", "1", "v", "я"));
    model.Append("W", "T", {"4", "г", std::nullopt});
    EXPECT_EQ(Parts(model.Answer(Get1("T", since), 5)), (std::vector<std::string>{"sen1 3;T;W; 2"}));
    // The whole table's parts are kept from the first answer; a changed row is in the next one.
    EXPECT_EQ(Parts(model.Answer(Get1("T", 0), 2)), (std::vector<std::string>{"sen1 1;T;W;new 2", "sen1 3;T;W; 2"}));
    ASSERT_TRUE(model.Change("W", "T", "k", "4", "v", "z"));
    Packet last;
    std::string fault;
    const std::vector<Action> whole = model.Answer(Get1("T", 0), 2);
    ASSERT_TRUE(ReadPacket(std::get<RecordSpec>(std::get<Transmission>(whole.at(0)).pieces.at(1)).Data(), last, fault))
        << fault;
    ASSERT_EQ(last.rows.size(), 2u);
    EXPECT_EQ(last.rows[1][1], "z");
    EXPECT_FALSE(model.Change("W", "T", "k", "99", "v", "x"));
    const std::vector<std::string> unknown = Parts(model.Answer(Get1("NONE", 0), 2));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].substr(0, 4), "err1");
}

// A model file changes fields of rows a file before it loaded: the template tests' auctions over
// the demo day.
TEST(TableModel, AModelFileChangesRowsLoadedBefore) {
    TableModel model;
    model.Load("demo-day/model.list");
    model.Load("order-desk/auction-panels.list");
    const Table shares = model.Rows("TORG_COM/MAIN", "tor_tab_share");
    std::map<std::string, std::string> panels;
    for (const TableRow& row : shares.rows) {
        std::map<std::string, std::string> named;
        for (std::size_t i = 0; i < shares.fields.size(); ++i)
            if (row[i]) named[shares.fields[i].name] = *row[i];
        if (!named["aucs_code"].empty())
            panels[named["share"]] = named["aucs_code"] + "/" + named["aucs_mode"] + "/" + named["razdel_torg"];
    }
    EXPECT_EQ(panels, (std::map<std::string, std::string>{{"RST-EXW-YACH01-EL1-MSH", "MSK/EXW/АУК001/1/u"},
                                                          {"RST-FCA-SOYA01", "MSK/EXW/АУК002/6/v"},
                                                          {"VRN-FCA-YACH02-EL1-NAV", "MSK/EXW/АУК001/1/n"}}));
    EXPECT_EQ(model.Rows("TORG_COM/MAIN", "tor_tab_share_aucs").rows.size(), 2u);
}

TEST(TableModel, GeneratedRowsAreUniqueAndLater) {
    TableModel model;
    Fill(model);
    model.Grow("W", "T", "k", 1000);
    const Table t = model.Rows("W", "T");
    ASSERT_EQ(t.rows.size(), 1003u);
    EXPECT_EQ(*t.rows[3][1], "а");
    EXPECT_NE(*t.rows[3][0], *t.rows[4][0]);
    EXPECT_GT(DateTimeMs(*t.rows[1002][2]), DateTimeMs(*t.rows[1001][2]));
}

TEST(TableModel, DateTimesRoundTrip) {
    for (const char* text :
         {"0001-01-01 00:00:00.000", "1899-12-30 00:00:00.000", "2024-02-29 23:59:59.999", "2026-12-14 09:00:01.000"})
        EXPECT_EQ(DateTimeText(DateTimeMs(text)), text);
}

namespace {

// A terminal's copy of the table "T" (k integer, v string): its rows by k and the latest vdat it
// holds, which it asks for the rows changed after, as the terminal's store does.
struct Replica {
    std::map<std::int32_t, std::string> rows;
    std::int64_t vdat = 0;

    void Ask(const TableModel& model) {
        for (const Action& a : model.Answer(Get1("T", vdat), 1000))
            for (const Piece& piece : std::get<Transmission>(a).pieces) {
                Packet p;
                std::string fault;
                ASSERT_TRUE(ReadPacket(std::get<RecordSpec>(piece).Data(), p, fault)) << fault;
                for (const PacketRow& row : p.rows) {
                    std::int32_t k = 0;
                    double ms = 0;
                    std::memcpy(&k, row.at(0)->data(), sizeof k);
                    std::memcpy(&ms, row.at(2)->data(), sizeof ms);
                    rows[k] = *row.at(1);
                    vdat = std::max<std::int64_t>(vdat, std::llround(ms));
                }
            }
    }
};

}  // namespace

TEST(TableModel, NoChangeIsLostAndNoneRunsAheadOfTheDaysClock) {
    const struct Case {
        const char* name;
        int changesPerMs;  // changes of the table in each millisecond of the day's clock
        int askEvery;      // the terminal asks for the changes after every so many changes
        int ms;            // milliseconds played
    } cases[] = {
        {"a change a millisecond, asked for after each", 1, 1, 500},
        {"ten changes a millisecond, asked for in each", 10, 10, 300},
        {"ten changes a millisecond, asked for between two of them", 10, 13, 300},
        {"the market at its highest rate, terminals asking two hundred times a second", 40, 200, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualDayClock clock;
        const DayCalendar calendar{&clock, clock.now(), DateTimeMs("2026-12-14 10:00:00")};
        TableModel model;
        Fill(model);
        model.UseCalendar(calendar);
        Replica terminal;
        terminal.Ask(model);
        std::mt19937 random(7);
        int changes = 0;
        for (int ms = 0; ms < c.ms; ++ms) {
            for (int i = 0; i < c.changesPerMs; ++i) {
                const std::string key = std::to_string(1 + random() % 20);
                const TableModel::NamedRow row =
                    model.Put("W", "T", {"k"}, {{"k", key}, {"v", std::to_string(++changes)}});
                ASSERT_LE(DateTimeMs(row.at("vdat")), calendar.Now() + 1000) << row.at("vdat");
                ASSERT_GE(DateTimeMs(row.at("vdat")), calendar.Now()) << row.at("vdat");
                if (changes % c.askEvery == 0) {
                    ASSERT_NO_FATAL_FAILURE(terminal.Ask(model));
                }
            }
            clock.Advance(std::chrono::milliseconds(1));
        }
        ASSERT_NO_FATAL_FAILURE(terminal.Ask(model));
        std::map<std::int32_t, std::string> held;
        for (const TableRow& row : model.Rows("W", "T").rows) held[std::stoi(*row[0])] = *row[1];
        EXPECT_EQ(terminal.rows, held);
    }
}

// A deal's row is stamped with the time the deal was made, however many deals that millisecond
// made, and a change after a terminal was told of the table's rows up to a time (a trading
// message it takes as the table's latest change) is later than that.
TEST(TableModel, AChangeTakesItsOwnTimeUnlessATerminalMayHoldALaterOne) {
    ManualDayClock clock;
    const DayCalendar calendar{&clock, clock.now(), DateTimeMs("2026-12-14 10:00:00")};
    TableModel model;
    Fill(model);
    model.UseCalendar(calendar);
    clock.Advance(std::chrono::seconds(5));
    const std::int64_t made = DateTimeMs("2026-12-14 10:00:03.250");
    for (const char* k : {"11", "12", "13"})
        EXPECT_EQ(model.Put("W", "T", {"k"}, {{"k", k}, {"v", "deal"}}, made).at("vdat"), "2026-12-14 10:00:03.250");
    model.Told("W", "T", made);
    EXPECT_EQ(model.Put("W", "T", {"k"}, {{"k", "14"}, {"v", "deal"}}, made).at("vdat"), "2026-12-14 10:00:03.251");
    // Without a time of its own, a change takes the day's clock.
    EXPECT_EQ(model.Put("W", "T", {"k"}, {{"k", "15"}, {"v", "x"}}).at("vdat"), "2026-12-14 10:00:05.000");
}

// The demo day's tables as the terminal reads and shows them: the exchange's notifications are
// read by their changes alone (the terminal tells the last notification of every part it
// receives, so a table read whole again every few minutes told one notification again and
// again), and the index row the indices page shows first, the latest, names its index and value.
TEST(TableModel, TheDemoDaysTablesReadAsTheTerminalShowsThem) {
    TableModel model;
    model.Load("demo-day/model.list");
    const auto named = [&](const std::string& wservis, const std::string& table) {
        const Table t = model.Rows(wservis, table);
        std::vector<std::map<std::string, std::string>> rows;
        for (const TableRow& row : t.rows) {
            std::map<std::string, std::string>& r = rows.emplace_back();
            for (std::size_t i = 0; i < t.fields.size() && i < row.size(); ++i)
                if (row[i]) r[t.fields[i].name] = *row[i];
        }
        return rows;
    };
    for (const auto& row : named("MAIN", "desc_tab_table"))
        if (row.at("ntable") == "tor_tab_vb_report") {
            EXPECT_EQ(row.at("t2"), "0") << row.at("servis");
            EXPECT_EQ(row.at("ref_soft"), "1") << row.at("servis");
            EXPECT_EQ(row.at("ref_hard"), "1") << row.at("servis");
        }
    for (const char* wservis : {"TORG_COM/MAIN", "TORG_GRN/MAIN"}) {
        SCOPED_TRACE(wservis);
        const auto rows = named(wservis, "tor_tab_index");
        ASSERT_FALSE(rows.empty());
        const auto latest = std::max_element(rows.begin(), rows.end(),
                                             [](const auto& a, const auto& b) { return a.at("vdat") < b.at("vdat"); });
        for (const char* field : {"dat", "tip", "mnem", "c_section", "value", "pr_close"})
            EXPECT_TRUE(latest->count(field)) << field;
    }
}
