// The table model's answers to "tabl"/"get1": the whole table in parts ("new" on the first,
// status 3 on the last), the rows changed since a vdat, "err1" for an unknown table; a change and
// an appended or generated row take a vdat later than any before; datetimes round-trip.

#include "tests/appserver/AppPacket.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/TableModel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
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
