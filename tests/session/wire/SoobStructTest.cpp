// The standard message layouts: their structure sections and a filled row of each, against bytes
// written out by hand from the layout tables.

#include "session/wire/soob_struct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/wire/uds_packet.h"

using namespace std::string_literals;

namespace {

// Low byte first: 258 becomes 02 01.
std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string F64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::string s;
    // Shifting the bits out from the lowest byte gives the same order on any host.
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(bits >> (8 * i)));
    return s;
}
// One field of the structure: type byte, two-byte size, a zero byte, name length in one byte, then
// the name without a terminator. Str(1, "tip") gives 01 01 00 00 03 and the three letters.
std::string Entry(int type, unsigned size, const std::string& name) {
    return std::string(1, static_cast<char>(type)) + U16(size) + std::string(1, '\0') +
           std::string(1, static_cast<char>(name.size())) + name;
}
std::string Str(int size, const std::string& name) { return Entry(1, static_cast<unsigned>(size), name); }
std::string Int(const std::string& name) { return Entry(3, 0, name); }
std::string Bool(const std::string& name) { return Entry(5, 0, name); }
std::string Stamp(const std::string& name) { return Entry(11, 0, name); }
std::string Blob(const std::string& name) { return Entry(15, 0, name); }
std::string Memo(const std::string& name) { return Entry(16, 0, name); }
// A value is its two-byte length and its bytes. For string fields the length counts the closing
// zero, so "TORG" is 05 00 and five bytes.
std::string Val(const std::string& bytes) { return U16(static_cast<unsigned>(bytes.size())) + bytes; }
// Stands where the length would be, with no bytes after it; fields that fill leaves unset are
// expected this way.
const std::string kNull = "\xFF\xFF";

struct Sections {
    std::string meta, rows;
};

// Writes the dataset in mode 2 and cuts the packet into its structure and rows sections.
Sections Packed(TClientDataSet& ds) {
    std::string p;
    // EXPECT is used because an ASSERT cannot return from a function that has a result.
    EXPECT_EQ(uds_packet_write(2, "", &ds, p), UDS_OK);
    TUdsHeader h;
    EXPECT_EQ(uds_read_header(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), h), UDS_OK);
    EXPECT_EQ(uds_verify_checksum(reinterpret_cast<const std::uint8_t*>(p.data()), h), UDS_OK);
    // The sections follow a 26-byte header and the text. With textLen 0 and structLen 40 the
    // structure is bytes 26 to 65 and the rows run from 66 to the end, so stray bytes after the
    // rows would fail the comparison.
    return {p.substr(26 + h.textLen, h.structLen), p.substr(26 + h.textLen + h.structLen)};
}

// Here meta and row leave out the section markers, which the test puts in front. A fill function
// sets only some fields, so the row shows both values and nulls.
struct LayoutCase {
    const char* name;
    std::function<std::unique_ptr<TClientDataSet>()> make;
    std::string meta;
    std::function<void(TClientDataSet&)> fill;
    std::string row;
};

TEST(SoobStructTest, StructureAndOneRowOfEveryLayout) {
    const double when = 63846189045123.0;  // 2024-03-15 12:30:45.123 in milliseconds from year 1
    // The same moment as a TDateTime, which counts days from 30.12.1899. It is 45366 days and
    // 45045123 ms; (45366 + 693594) * 86400000 + 45045123 gives the number above.
    const TDateTime whenValue = EncodeDate(2024, 3, 15) + EncodeTime(12, 30, 45, 123);
    const std::vector<LayoutCase> cases{
        {"conn", soob_struct_conn,
         Str(60, "user") + Str(60, "server") + Blob("password") + Str(60, "my_server") + Str(1, "tip") +
             Str(60, "appserver") + Int("thread_n") + Int("thread_a") + Bool("app_work") + Str(90, "version") +
             Str(10, "work") + Int("cipher"),
         [](TClientDataSet& ds) {
             // Each Cyrillic letter is one Windows-1251 byte in the packet, so the six letters and
             // the closing zero make a length of 7.
             ds.FieldByName("user").SetAsString("Иванов");
             ds.FieldByName("server").SetAsString("TORG");
             // The s suffix keeps the zero inside the literal, which would otherwise end there. A
             // blob is written without a closing zero: four bytes, length 4.
             ds.FieldByName("password").SetAsString("\x01\x02\x00\xFF"s);
             ds.FieldByName("tip").SetAsString("c");
             ds.FieldByName("thread_n").SetAsInteger(-1);
             ds.FieldByName("thread_a").SetAsInteger(258);
             // A boolean takes two bytes, 01 00 for true.
             ds.FieldByName("app_work").SetAsBoolean(true);
             ds.FieldByName("version").SetAsString("1.0.0.1");
             // An integer set to 0 is four zero bytes and stays distinct from a null.
             ds.FieldByName("cipher").SetAsInteger(0);
         },
         Val("\xC8\xE2\xE0\xED\xEE\xE2\0"s) + Val("TORG\0"s) + Val("\x01\x02\x00\xFF"s) + kNull + Val("c\0"s) + kNull +
             Val("\xFF\xFF\xFF\xFF") + Val("\x02\x01\x00\x00"s) + Val("\x01\x00"s) + Val("1.0.0.1\0"s) + kNull +
             Val("\0\0\0\0"s)},
        {"con5", soob_struct_con5,
         Bool("au") + Str(60, "login") + Str(1, "tip") + Str(60, "my_server") + Str(60, "appserver") + Int("thread_n") +
             Int("thread_a") + Blob("token") + Blob("trapa"),
         [](TClientDataSet& ds) {
             ds.FieldByName("au").SetAsBoolean(false);
             ds.FieldByName("login").SetAsString("trader");
             ds.FieldByName("token").SetAsString("tk");
         },
         Val("\0\0"s) + Val("trader\0"s) + kNull + kNull + kNull + kNull + kNull + Val("tk") + kNull},
        {"con7", soob_struct_con7, Str(60, "server") + Str(60, "my_server") + Str(60, "login") + Str(1, "tip"),
         [](TClientDataSet& ds) {
             ds.FieldByName("server").SetAsString("S");
             // The trailing spaces are not written: the expected value is "u" and its zero.
             ds.FieldByName("login").SetAsString("u  ");
         },
         Val("S\0"s) + kNull + Val("u\0"s) + kNull},
        {"reco", soob_struct_reco,
         Int("thread_n") + Int("thread_a") + Int("nomer_input") + Str(60, "user") + Str(60, "server") +
             Str(60, "my_server") + Str(1, "tip") + Stamp("dat"),
         [&](TClientDataSet& ds) {
             // 64000 is FA00 in hexadecimal, hence 00 FA 00 00.
             ds.FieldByName("nomer_input").SetAsInteger(64000);
             ds.FieldByName("dat").SetAsDateTime(whenValue);
         },
         kNull + kNull + Val("\x00\xFA\x00\x00"s) + kNull + kNull + kNull + kNull + Val(F64(when))},
        {"txt1", soob_struct_txt1, Str(255, "text") + Str(60, "server") + Str(60, "name"),
         [](TClientDataSet& ds) { ds.FieldByName("text").SetAsString("Привет"); },
         Val("\xCF\xF0\xE8\xE2\xE5\xF2\0"s) + kNull + kNull},
        {"get1", soob_struct_get1, Str(60, "table") + Str(60, "wservis") + Stamp("vdat"),
         [](TClientDataSet& ds) {
             ds.FieldByName("table").SetAsString("tor_tab_zav");
             // Day zero is a real value, not a null: 693594 days from year 1, in milliseconds.
             ds.FieldByName("vdat").SetAsDateTime(0);
         },
         Val("tor_tab_zav\0"s) + kNull + Val(F64(693594.0 * 86400000.0))},
        {"get2", soob_struct_get2, Str(60, "table") + Str(60, "wservis") + Memo("param") + Int("nomer"),
         [](TClientDataSet& ds) {
             ds.FieldByName("table").SetAsString("art_sp_zav_add");
             ds.FieldByName("wservis").SetAsString("TORG");
             // A memo keeps its line break and, like a blob, has no closing zero: 3 + 2 + 3 = 8
             // bytes.
             ds.FieldByName("param").SetAsString("a=1\r\nб=2");
             ds.FieldByName("nomer").SetAsInteger(7);
         },
         Val("art_sp_zav_add\0"s) + Val("TORG\0"s) + Val("a=1\r\n\xE1=2") + Val("\x07\0\0\0"s)},
        {"param", soob_struct_param, Str(255, "param"),
         [](TClientDataSet& ds) { ds.FieldByName("param").SetAsString(""); }, Val("\0"s)},
    };
    for (const LayoutCase& c : cases) {
        const auto ds = c.make();
        // Fatal, since the lines below dereference the dataset.
        ASSERT_TRUE(ds && ds->Active()) << c.name;
        EXPECT_EQ(ds->RecordCount(), 0) << c.name;
        EXPECT_FALSE(ds->LogChanges()) << c.name;
        // The structure is compared before and after the row is added, so it must not depend on
        // the rows.
        EXPECT_EQ(Packed(*ds).meta, "=UDS_meta=" + c.meta) << c.name;
        ds->Append();
        c.fill(*ds);
        ds->Post();
        const Sections s = Packed(*ds);
        EXPECT_EQ(s.meta, "=UDS_meta=" + c.meta) << c.name;
        EXPECT_EQ(s.rows, "=UDS_rset=" + c.row) << c.name;
        // With change logging off, the posted row leaves no pending change.
        EXPECT_EQ(ds->ChangeCount(), 0) << c.name;
    }
}

TEST(SoobStructTest, AServerRequestListsItsFieldsInOrder) {
    const auto ds = soob_struct_get2();
    // Fatal, because the loop below reads fields by index up to 3.
    ASSERT_EQ(ds->FieldCount(), 4);
    const char* names[] = {"table", "wservis", "param", "nomer"};
    const TFieldType types[] = {ftString, ftString, ftMemo, ftInteger};
    const int sizes[] = {60, 60, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ds->Fields(i).FieldName(), names[i]);
        EXPECT_EQ(ds->Fields(i).DataType(), types[i]);
        EXPECT_EQ(ds->Fields(i).Size(), sizes[i]);
        // No field is required, so a caller may post a row with some of them unset.
        EXPECT_FALSE(ds->Fields(i).Required());
    }
    // A caller that looks for a field the layout lacks finds none and skips it.
    EXPECT_EQ(soob_struct_con7()->FindField("cipher"), nullptr);
}

}  // namespace
