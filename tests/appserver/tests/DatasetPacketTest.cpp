/*
 * Checks the dataset packet byte for byte, from its fixed header to the optional text, field
 * structure and rows behind it. Tables come from inline text through ParseTable or by name through
 * LoadTable, and DatasetPacket turns them into the expected or tested bytes. The last test
 * compares packets built by the script parser with direct DatasetPacket calls, so it relies on the
 * layout tests before it.
 */
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/Script.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace appserver;

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Gives an empty string when the step doesn't throw, so a search for a message fragment then
// fails. Exceptions not derived from std::runtime_error pass through to the test framework.
std::string ErrorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// The text "abc" alone: the header's lengths and the checksum words of the format's own example.
TEST(DatasetPacket, TextAloneCarriesTheKnownChecksum) {
    const std::string p = DatasetPacket("abc", nullptr);
    // 10 bytes of tag, 8 of lengths and 8 of checksum make 26; the text adds 3.
    ASSERT_EQ(p.size(), 29u);
    EXPECT_EQ(p.substr(0, 10), "=UDSstruc=");
    EXPECT_EQ(p.substr(10, 8), Bytes({3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p.substr(18, 8), Bytes({0x22, 0x83, 0xA9, 0x97, 0xD2, 0xEA, 0x54, 0x61}));
    EXPECT_EQ(p.substr(26), "abc");
}

// A string that loses its trailing blanks, an integer, and a row of nulls, byte by byte.
TEST(DatasetPacket, StructureAndRowsFollowTheText) {
    const Table table = ParseTable(R"(field s string 4 required
field n integer
row "AB  " -2
row null null
)");
    const std::string p = DatasetPacket("", &table);
    const std::string meta = "=UDS_meta=" + Bytes({1, 4, 0, 1, 1}) + "s" + Bytes({3, 0, 0, 0, 1}) + "n";
    // The string's length counts a closing zero: "AB" is stored as 3, 0, then its two letters and
    // 0. The integer has length 4 and its bytes low first, and a null is FF FF with no data.
    const std::string rows = "=UDS_rset=" + Bytes({3, 0}) + "AB" + Bytes({0, 4, 0, 0xFE, 0xFF, 0xFF, 0xFF}) +
                             Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(p.size(), 26 + meta.size() + rows.size());
    // Here meta takes 22 bytes and rows 25; each is written as a single byte, which holds only
    // below 256.
    EXPECT_EQ(p.substr(10, 8), Bytes({0, 0, static_cast<int>(meta.size()), 0, static_cast<int>(rows.size()), 0, 0, 0}));
    EXPECT_EQ(p.substr(26, meta.size()), meta);
    EXPECT_EQ(p.substr(26 + meta.size()), rows);
    std::string zeroed = p;
    // The checksum is taken with its own eight bytes set to zero, then stored low byte first.
    zeroed.replace(18, 8, std::string(8, '\0'));
    const std::uint64_t sum = PacketChecksum(zeroed);
    std::string words;
    for (int i = 0; i < 8; ++i) words += static_cast<char>((sum >> (8 * i)) & 0xFF);
    EXPECT_EQ(p.substr(18, 8), words);
}

TEST(DatasetPacket, MistakesOfATableAreNamed) {
    struct Case {
        const char* text;
        const char* fragment;
    };
    const Case cases[] = {
        {"field a text", "строка 1: field: неизвестный тип text"},
        {"field a string", "строка 1: field: у строки нужен размер"},
        {"field a integer\nrow 1 2", "строка 2: row: значений 2, полей 1"},
        {"field a integer\nrow \"1", "строка 2: кавычка не закрыта"},
        {"row 1\nfield a integer", "строка 1: row: значений 1, полей 0"},
        {"table x", "строка 1: неизвестная команда table"},
    };
    for (const Case& c : cases)
        EXPECT_NE(ErrorOf([&] { ParseTable(c.text); }).find(c.fragment), std::string::npos) << c.text;

    // ParseTable accepts the bad integer; the error comes only when the packet is built.
    const Table bad = ParseTable("field a integer\nrow x");
    EXPECT_NE(ErrorOf([&] { DatasetPacket("", &bad); }).find("не целое число: x"), std::string::npos);
}

TEST(DatasetPacket, OnlyTheBareWordNullIsNone) {
    const Table table = ParseTable("field a string 8\nrow null\nrow \"null\"");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_FALSE(table.rows[0][0].has_value());
    // An empty optional would not equal "null", so this also proves that the value is present.
    EXPECT_EQ(table.rows[1][0], "null");
}

// A script's record takes its data from a scenario table, with the packet's text.
TEST(DatasetPacket, ScriptRecordsCarryScenarioTables) {
    const Table services = LoadTable("slis-basic");
    EXPECT_EQ(services.fields.size(), 4u);
    const Script script = ParseScript(
        "connect\n  record syst slis ver=3 table=slis-basic soprov=\"текст\"\n  send\n"
        "  record syst slis ver=3 soprov=abc\n  send\n");
    ASSERT_EQ(script.onConnect.size(), 2u);
    const auto& first = std::get<RecordSpec>(std::get<Transmission>(script.onConnect[0]).pieces.at(0));
    EXPECT_EQ(first.data, DatasetPacket("текст", &services));
    const auto& second = std::get<RecordSpec>(std::get<Transmission>(script.onConnect[1]).pieces.at(0));
    EXPECT_EQ(second.data, DatasetPacket("abc", nullptr));
    EXPECT_THROW(ParseScript("connect\n  record syst slis table=no-such-table\n  send\n"), std::runtime_error);
}
