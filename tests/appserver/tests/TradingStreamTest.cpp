// The trading stream: a stream file changes the model's quote, addressed-order, best-quote and
// position rows and answers the "torg" records that tell of each change (version 4, the
// message type of the letter, the body in code page 1251), with malformed bodies as written;
// the message-type table names every letter.

#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/TextCodec.h"

using namespace appserver;

namespace {

const std::string kGroup = "TORG_COM/MAIN";

// "letter body" of each record.
std::vector<std::string> Texts(const std::vector<RecordSpec>& records) {
    std::vector<std::string> out;
    for (const RecordSpec& r : records) {
        char letter = '?';
        for (const StreamTable& t : StreamTables())
            if (t.typeCode == r.typeCode) letter = t.letter;
        if (letter == '?') letter = static_cast<char>(r.typeCode - 900);
        EXPECT_EQ(r.ver, 4);
        EXPECT_EQ(r.clas, "torg");
        EXPECT_EQ(r.serviceCode, 7);
        out.push_back(std::string(1, letter) + " " + Cp1251ToUtf8(r.data));
    }
    return out;
}

std::vector<std::string> Column(const TableModel& model, const std::string& table, const std::string& field) {
    const Table t = model.Rows(kGroup, table);
    std::size_t f = 0;
    while (f < t.fields.size() && t.fields[f].name != field) ++f;
    std::vector<std::string> out;
    for (const auto& row : t.rows) out.push_back(f < row.size() && row[f] ? *row[f] : "null");
    return out;
}

TEST(TradingStream, ADayOfChangesBecomesItsMessages) {
    TableModel model;
    model.Load("trading-stream/model.list");
    TradingStream stream(model, kGroup, 7);
    const std::vector<RecordSpec> records = stream.Play("trading-stream/day.stream");
    const std::vector<std::string> texts = Texts(records);
    ASSERT_EQ(texts.size(), 12u);
    // The order enters and changes: the whole row each time, its time the one the model gave it
    // (without a day's clock, a millisecond after the table's latest).
    EXPECT_EQ(texts[0].substr(0, 40), "C E;09:00:03.001;09:00:03.001;О;PSH4;B;");
    EXPECT_NE(texts[0].find(";10;15210;Q4;L;"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(";TRADER1;"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(";4;15210;Q4;L;"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "C D;Q2;09:00:02.000;");
    EXPECT_EQ(texts[3].substr(0, 9), "A E;P1;*;");
    EXPECT_EQ(texts[4], "Z a~О~PSH4~B~15210~4~");
    EXPECT_EQ(texts[5], "Z d~О~PSH4~S~15300~8~");
    EXPECT_EQ(texts[6], "n tor_tab_mpoz_client~x~CL1~1~");
    EXPECT_EQ(texts[7], "D Z~О~YACH~*~*~");
    EXPECT_EQ(texts[8], "C E;10:00:00.000;x;О;");
    EXPECT_EQ(texts[9], "Z a~О~PSH4~B~много~1");
    EXPECT_EQ(texts[11], "D ");
    // The model followed.
    EXPECT_EQ(Column(model, "tor_tab_cotir", "zav"), (std::vector<std::string>{"Q1", "Q4"}));
    EXPECT_EQ(Column(model, "tor_tab_cotir", "kolich"), (std::vector<std::string>{"12", "4"}));
    EXPECT_EQ(Column(model, "tor_tab_zavaddr", "zav"), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(Column(model, "tor_tab_cotir_best", "summ"), (std::vector<std::string>{"15200", "15210"}));
    EXPECT_EQ(Column(model, "tor_tab_mpoz_client", "client"), std::vector<std::string>{"CL2"});
}

// A deal's message leads its seventh field with the price's move, which the terminal's line of
// the deal takes as its colour and does not draw: a deal told without one leads with a blank.
TEST(TradingStream, ADealsMessageLeadsWithThePricesMove) {
    const struct Case {
        StreamRow told;
        const char* leads;
    } cases[] = {{{}, " "}, {{{"sign", "+"}}, "+"}, {{{"sign", "-"}}, "-"}};
    TableModel model;
    model.Load("trading-stream/model.list");
    model.Add(kGroup, "tor_tab_sdel_all",
              ParseTable("field sdel string 16\nfield share string 24\nfield session string 1\nfield summ currency\n"
                         "field kolich currency\nfield tip string 1\nfield dat datetime\nfield vdat datetime\n"));
    TradingStream stream(model, kGroup, 7);
    int number = 0;
    for (const Case& c : cases) {
        const RecordSpec record = stream.Put("tor_tab_sdel_all",
                                             {{"sdel", std::to_string(++number)},
                                              {"share", "PSH4"},
                                              {"session", "О"},
                                              {"summ", "15000"},
                                              {"kolich", "60"},
                                              {"tip", "1"},
                                              {"dat", "2026-12-14 13:15:00"}},
                                             DateTimeMs("2026-12-14 13:15:00"), c.told);
        const std::string body = Cp1251ToUtf8(record.data);
        std::vector<std::string> fields;
        for (std::size_t at = 0, end; (end = body.find('~', at)) != std::string::npos; at = end + 1)
            fields.push_back(body.substr(at, end - at));
        ASSERT_GE(fields.size(), 10u) << body;
        EXPECT_EQ(fields[6], c.leads) << body;
        EXPECT_EQ(fields[9], "13:15:00.000") << body;
    }
}

TEST(TradingStream, TheTypeTableNamesEveryLetter) {
    TableModel model;
    TradingStream stream(model, kGroup, 7);
    const Table types = stream.TypeTable("XKY");
    std::vector<std::string> letters;
    for (const auto& row : types.rows) letters.push_back(*row[2]);
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, (std::vector<std::string>{"A", "C", "D", "E", "K", "R", "S", "X", "Y", "Z", "f", "n"}));
    EXPECT_EQ(*stream.ServiceTable().rows.front()[1], kGroup);
    EXPECT_EQ(TradingStream::TypeCode('C'), 201);
    EXPECT_THROW(stream.Put("tor_tab_other", {}), std::runtime_error);
}

}  // namespace
