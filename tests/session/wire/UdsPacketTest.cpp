// Dataset packets over the dataset engine: hand-made packets read and compared, round trips of
// every field type, the writer's limits and the reader's refusals of truncated and
// inconsistent packets.

#include "session/wire/uds_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/foundation/FreshLog.h"
#include "platform/dataset/ClientDataSet.h"

using namespace std::string_literals;

namespace {

// Pieces of packets written out by hand.
std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low byte goes out first, whatever the byte order of the host: 42 becomes 2A 00 00 00.
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// The bits are copied into an integer and shifted out low byte first, so the result does not
// depend on the host's byte order. 12.5 has the bits 0x4029000000000000 and gives six zero bytes,
// then 29 40.
std::string F64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(bits >> (8 * i)));
    return s;
}
// A structure entry: type, size, required, name.
std::string Entry(int type, unsigned size, bool required, const std::string& name) {
    // Five fixed bytes come before the name, so Entry(3, 0, false, "n") is 03 00 00 00 01 6E. The
    // name's length has one byte to fit in, which limits a name to 255 bytes.
    return std::string(1, static_cast<char>(type)) + U16(size) + std::string(1, required ? 1 : 0) +
           std::string(1, static_cast<char>(name.size())) + name;
}
// A value: its length and bytes; Null() is length -1 alone.
std::string Val(const std::string& bytes) { return U16(static_cast<unsigned>(bytes.size())) + bytes; }
// As a signed 16-bit length FF FF is -1. No bytes follow it, unlike a length of 0, which stands
// for a value that is present but empty.
std::string Null() { return "\xFF\xFF"; }

// A packet from its sections: the header's lengths and checksum are filled in, the checksum by
// the routine that the published vector tests.
std::string Pack(const std::string& text, const std::string* meta, const std::string* rows) {
    // A null pointer leaves its section out and declares length 0, which differs from passing a
    // section that holds nothing but its label. The fixed part is 10 + 2 + 2 + 4 + 8 = 26 bytes,
    // so the text starts at offset 26.
    std::string p = "=UDSstruc=" + U16(static_cast<unsigned>(text.size())) +
                    U16(meta ? static_cast<unsigned>(meta->size()) : 0) +
                    U32(rows ? static_cast<std::uint32_t>(rows->size()) : 0) + std::string(8, '\0') + text;
    if (meta) p += *meta;
    if (rows) p += *rows;
    // The sum is taken over the finished packet while its checksum bytes are still zero. The two
    // words then go in at 18, right after the label and the three lengths, and at 22.
    std::uint32_t w0 = 0, w1 = 0;
    uds_checksum(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), w0, w1);
    p.replace(18, 4, U32(w0));
    p.replace(22, 4, U32(w1));
    return p;
}

// The output starts with old content, so a writer that appended to it would spoil the comparisons.
// The check is an EXPECT because the fatal ASSERT macros work only in functions that return void.
std::string Write(int mode, const std::string& text, TClientDataSet* ds, TUdsResult expect = UDS_OK) {
    std::string packet = "stale";
    EXPECT_EQ(uds_packet_write(mode, text, ds, packet), expect);
    return packet;
}

// The size is passed beside the pointer because packets contain zero bytes. Tests reuse one ds
// over several reads, so what an earlier read left in it is still there when the next one starts.
TUdsResult Read(int mode, const std::string& packet, std::unique_ptr<TClientDataSet>& ds, std::string& text) {
    return uds_packet_read(mode, packet.data(), packet.size(), ds, text);
}

class UdsPacketTest : public FreshLog {
protected:
    void SetUp() override {
        FreshLog::SetUp();
        MakeReady();
    }
    // Error lines, without the traces of the locks.
    std::vector<std::string> Errors() const {
        // The texts are copied out on each call, so a test can count the errors before and after
        // one read and compare.
        std::vector<std::string> out;
        for (const auto& l : recorder.Lines())
            if (l.category == "error") out.push_back(l.text);
        return out;
    }
};

// The dataset has no fields and is never opened, but it still has to be passed: the writer answers
// a null dataset with UDS_NO_DATASET even in mode 0.
TEST_F(UdsPacketTest, TextOnlyPacket) {
    TClientDataSet ds;
    const std::string p = Write(0, "abc", &ds);
    // The checksum is the vector 0x97A98322, 0x6154EAD2 with each word's low byte first. "abc"
    // stays a separate string because its letters are hex digits and would be drawn into the
    // escape \x61 if written right after it.
    const std::string expected =
        std::string("=UDSstruc=") + U16(3) + U16(0) + U32(0) + "\x22\x83\xA9\x97\xD2\xEA\x54\x61" + "abc";
    EXPECT_EQ(p, expected);
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    EXPECT_EQ(Read(0, p, out, text), UDS_OK);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(out, nullptr);
    // Texts are 1251 on the wire.
    const std::string cyr = Write(0, "Ок", &ds);
    // Two letters take two bytes after the 26-byte header, although the UTF-8 string passed in has
    // four.
    EXPECT_EQ(cyr.substr(26), "\xCE\xEA");
    EXPECT_EQ(Read(0, cyr, out, text), UDS_OK);
    EXPECT_EQ(text, "Ок");
}

TEST_F(UdsPacketTest, HandMadePacketReadsIntoADataset) {
    // Values in the rows carry no field name or type, so their order in each row must follow the
    // order of these entries. Adding or moving an entry means changing both rows below.
    const std::string meta = "=UDS_meta=" + Entry(1, 10, false, "name") + Entry(3, 0, false, "qty") +
                             Entry(11, 0, false, "dat") + Entry(16, 0, false, "note") + Entry(5, 0, false, "ok") +
                             Entry(7, 0, false, "sum") + Entry(9, 0, false, "day") + Entry(10, 0, false, "tm");
    // Milliseconds with 0001-01-01 as day 1: 738960 * 86400000 + 45045123. The same day number and
    // time of day are used alone for the fields day and tm.
    const double when = 63846189045123.0;  // 2024-03-15 12:30:45.123
    // The s suffix keeps the zero byte that ends a string value, so "AB" has length 3. In row 2
    // the string is a lone zero byte and the memo has length 0; both are empty but not null,
    // unlike the values written with Null().
    const std::string rows = "=UDS_rset=" +
                             // Row 1: "AB" written with its trailing blanks removed, Cyrillic in 1251.
                             Val("AB\0"s) + Val(U32(42)) + Val(F64(when)) + Val("\xEF\xF0\xE8\xEC") + Val(U16(1)) +
                             Val(F64(12.5)) + Val(U32(738960)) + Val(U32(45045123)) +
                             // Row 2: nulls and empty values.
                             Val("\0"s) + Null() + Null() + Val("") + Val(U16(0)) + Null() + Null() + Null();
    const std::string p = Pack("\xEE\xF2\xE2\xE5\xF2", &meta, &rows);  // "ответ" in 1251
    std::unique_ptr<TClientDataSet> ds;
    std::string text;
    // A failed read leaves no dataset, so the test must stop here and not go on to use the
    // pointer.
    ASSERT_EQ(Read(2, p, ds, text), UDS_OK);
    EXPECT_EQ(text, "ответ");
    ASSERT_TRUE(ds);
    ASSERT_TRUE(ds->Active());
    ASSERT_EQ(ds->FieldCount(), 8);
    EXPECT_EQ(ds->RecordCount(), 2);
    // The reader leaves the cursor on the first record, and the checks of row 1 below rely on
    // that.
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->Fields(0).Size(), 10);
    EXPECT_EQ(ds->Fields(3).DataType(), ftMemo);
    EXPECT_EQ(ds->FieldByName("name").AsString(), "AB");
    EXPECT_EQ(ds->FieldByName("qty").AsInteger(), 42);
    // A TDateTime is a count of days in a double, so the time of day is inexact. Half a
    // millisecond is the tolerance; the whole day number further down is compared exactly.
    EXPECT_NEAR(ds->FieldByName("dat").AsDateTime(), EncodeDate(2024, 3, 15) + EncodeTime(12, 30, 45, 123),
                0.5 / kMSecsPerDay);
    EXPECT_EQ(ds->FieldByName("note").AsString(), "прим");
    EXPECT_TRUE(ds->FieldByName("ok").AsBoolean());
    // The raw currency value counts ten-thousandths: 12.5 * 10000 = 125000.
    EXPECT_EQ(ds->FieldByName("sum").AsCurrency().raw, 125000);
    EXPECT_EQ(ds->FieldByName("day").AsDateTime(), EncodeDate(2024, 3, 15));
    EXPECT_NEAR(ds->FieldByName("tm").AsDateTime(), EncodeTime(12, 30, 45, 123), 0.5 / kMSecsPerDay);
    ds->Next();
    // One zero byte reads as an empty string, not as null; the memo with length 0 below is
    // likewise not null.
    EXPECT_FALSE(ds->FieldByName("name").IsNull());
    EXPECT_EQ(ds->FieldByName("name").AsString(), "");
    EXPECT_TRUE(ds->FieldByName("qty").IsNull());
    EXPECT_TRUE(ds->FieldByName("dat").IsNull());
    EXPECT_FALSE(ds->FieldByName("note").IsNull());
    EXPECT_FALSE(ds->FieldByName("ok").AsBoolean());
    EXPECT_TRUE(ds->FieldByName("sum").IsNull());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(UdsPacketTest, StringsLoseTrailingBlanksAndEndInAZero) {
    TClientDataSet ds;
    ds.FieldDefs().Add("s", ftString, 10);
    ds.FieldDefs().Add("n", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("s").SetAsString("AB  ");
    ds.Post();
    const std::string p = Write(2, "", &ds);
    const std::string expected = "=UDS_rset=" + Val("AB\0"s) + Null();
    // Only the end of the packet is compared: the 10-byte label, 03 00 41 42 00 for the string and
    // FF FF for the integer that was never set.
    EXPECT_EQ(p.substr(p.size() - expected.size()), expected);
    std::unique_ptr<TClientDataSet> back;
    std::string text;
    ASSERT_EQ(Read(2, p, back, text), UDS_OK);
    // The two blanks do not come back, so a string with trailing blanks is not the same after a
    // round trip.
    EXPECT_EQ(back->FieldByName("s").AsString(), "AB");
    EXPECT_TRUE(back->FieldByName("n").IsNull());
}

TEST_F(UdsPacketTest, EveryFieldTypeRoundTrips) {
    TClientDataSet ds;
    ds.FieldDefs().Add("str", ftString, 12);
    ds.FieldDefs().Add("small", ftSmallint);
    ds.FieldDefs().Add("int", ftInteger);
    ds.FieldDefs().Add("word", ftWord);
    ds.FieldDefs().Add("bool", ftBoolean);
    ds.FieldDefs().Add("float", ftFloat);
    ds.FieldDefs().Add("money", ftCurrency);
    ds.FieldDefs().Add("bcd", ftBCD);
    ds.FieldDefs().Add("date", ftDate);
    ds.FieldDefs().Add("time", ftTime);
    ds.FieldDefs().Add("stamp", ftDateTime);
    ds.FieldDefs().Add("blob", ftBlob);
    ds.FieldDefs().Add("memo", ftMemo);
    ds.FieldDefs().Add("wide", ftWideString, 8);
    ds.FieldDefs().Add("large", ftLargeint);
    ds.FieldDefs().Add("auto", ftAutoInc);
    ds.CreateDataSet();
    // Each call appends and posts one row, with the fill function setting fields in between;
    // fields it does not touch stay unset.
    auto row = [&](auto fill) {
        ds.Append();
        fill();
        ds.Post();
    };
    row([&] {
        ds.FieldByName("str").SetAsString("Привет, мир");
        ds.FieldByName("small").SetAsInteger(-32768);
        ds.FieldByName("int").SetAsInteger(std::numeric_limits<std::int32_t>::min());
        ds.FieldByName("word").SetAsInteger(65535);
        ds.FieldByName("bool").SetAsBoolean(true);
        ds.FieldByName("float").SetAsFloat(-1.0e-300);
        // Raw values are ten-thousandths, so this is -1234567890.1234 and the next one is
        // 9999999999.9999. Digits that a 32-bit integer could not hold must survive.
        ds.FieldByName("money").SetAsCurrency(Currency::FromRaw(-12345678901234));
        ds.FieldByName("bcd").SetAsCurrency(Currency::FromRaw(99999999999999));
        // The first day of the wire's day count, number 1. The time below it is the last
        // millisecond of a day, and the stamp is a negative TDateTime because it lies before
        // 1899-12-30.
        ds.FieldByName("date").SetAsDateTime(EncodeDate(1, 1, 1));
        ds.FieldByName("time").SetAsDateTime(EncodeTime(23, 59, 59, 999));
        ds.FieldByName("stamp").SetAsDateTime(EncodeDate(1812, 9, 7) + EncodeTime(6, 0, 0, 0));
        // The length 10 is given explicitly because the data starts with a zero byte, which would
        // otherwise end the string at once.
        ds.FieldByName("blob").SetAsString(std::string("\0\x01\xFF\x80 bytes", 10));
        ds.FieldByName("memo").SetAsString("Заявка №5\r\nисполнена");
        // Omega has no place in code page 1251, so this value survives only if wide strings do not
        // pass through that code page.
        ds.FieldByName("wide").SetAsString("Ωmega€");
        ds.FieldByName("large").SetAsLargeInt(std::numeric_limits<std::int64_t>::min());
        ds.FieldByName("auto").SetAsInteger(7);
    });
    row([&] {  // every field null (the auto-increment field takes its next number)
    });
    // Empty strings, false and zeros must come back as values. Compared with the row of nulls
    // before it, this row shows that the two states stay apart.
    row([&] {
        ds.FieldByName("str").SetAsString("");
        ds.FieldByName("blob").SetAsString("");
        ds.FieldByName("memo").SetAsString("");
        ds.FieldByName("wide").SetAsString("");
        ds.FieldByName("bool").SetAsBoolean(false);
        ds.FieldByName("float").SetAsFloat(0);
        ds.FieldByName("stamp").SetAsDateTime(0);
    });
    const std::string p = Write(2, "все типы", &ds);
    std::unique_ptr<TClientDataSet> back;
    std::string text;
    ASSERT_EQ(Read(2, p, back, text), UDS_OK);
    // The loops below index both datasets by the same field number and step through both together,
    // so differing counts must end the test here.
    ASSERT_EQ(back->FieldCount(), ds.FieldCount());
    ASSERT_EQ(back->RecordCount(), 3);
    for (int f = 0; f < ds.FieldCount(); ++f) {
        EXPECT_EQ(back->Fields(f).FieldName(), ds.Fields(f).FieldName());
        EXPECT_EQ(back->Fields(f).DataType(), ds.Fields(f).DataType()) << f;
        EXPECT_EQ(back->Fields(f).Size(), ds.Fields(f).Size()) << f;
    }
    // Appending left ds on its last row, while the dataset just read already stands on its first.
    ds.First();
    for (int r = 1; r <= 3; ++r, ds.Next(), back->Next()) {
        for (int f = 0; f < ds.FieldCount(); ++f) {
            const TField& a = ds.Fields(f);
            const TField& b = back->Fields(f);
            EXPECT_EQ(b.IsNull(), a.IsNull()) << "row " << r << " " << a.FieldName();
            EXPECT_EQ(b.AsString(), a.AsString()) << "row " << r << " " << a.FieldName();
            // Floats must match exactly, down to -1.0e-300. Date-times go through whole
            // milliseconds on the wire, so they may differ by up to half of one.
            if (a.DataType() == ftFloat) {
                EXPECT_EQ(b.AsFloat(), a.AsFloat());
            }
            if (a.DataType() == ftDateTime) {
                EXPECT_NEAR(b.AsDateTime(), a.AsDateTime(), 0.5 / kMSecsPerDay);
            }
        }
    }
    // Written again, the dataset read back gives the same bytes.
    EXPECT_EQ(Write(2, "все типы", back.get()), p);
}

TEST_F(UdsPacketTest, ModesOfReading) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftInteger);
    ds.CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        ds.Append();
        ds.Fields(0).SetAsInteger(i);
        ds.Post();
    }
    const std::string p = Write(2, "t", &ds);
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    // Mode 1 builds the open dataset from the structure and passes over the rows that the packet
    // also holds. Mode 2 on the same bytes gives the three rows.
    ASSERT_EQ(Read(1, p, out, text), UDS_OK);
    ASSERT_TRUE(out && out->Active());
    EXPECT_EQ(out->FieldCount(), 1);
    EXPECT_EQ(out->RecordCount(), 0);
    EXPECT_FALSE(out->LogChanges());
    ASSERT_EQ(Read(2, p, out, text), UDS_OK);
    EXPECT_EQ(out->RecordCount(), 3);
    // Rows loaded from a packet are not counted as changes made to the dataset.
    EXPECT_EQ(out->ChangeCount(), 0);

    // The structure without rows: a mode-1 packet read in mode 2 has no rows section.
    const std::string structure = Write(1, "t", &ds);
    // Header 26, text "t" 1, label 10, and an entry of 5 fixed bytes plus the one-letter name: 43
    // bytes in all.
    EXPECT_EQ(structure.size(), 26u + 1 + 10 + 6);
    ASSERT_EQ(Read(1, structure, out, text), UDS_OK);
    // The dataset from the successful read before is gone after this failure, so a caller never
    // finds an old dataset beside an error.
    EXPECT_EQ(Read(2, structure, out, text), UDS_BAD_ROWS);
    EXPECT_EQ(out, nullptr);
    // A mode-0 packet has no structure, so asking for one fails, yet the text can still be used
    // after the error.
    EXPECT_EQ(Read(1, Write(0, "t", &ds), out, text), UDS_BAD_META);
    EXPECT_EQ(text, "t");
}

TEST_F(UdsPacketTest, NoRowsGiveTheRowsLabelAlone) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftString, 5);
    ds.FieldDefs().Add("b", ftFloat);
    ds.CreateDataSet();
    const std::string p = Write(2, "", &ds);
    TUdsHeader h;
    ASSERT_EQ(uds_read_header(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), h), UDS_OK);
    // The section is present and holds its label alone, 10 bytes. A rows length of 0 would mean no
    // section, which mode 2 refuses with UDS_BAD_ROWS.
    EXPECT_EQ(h.rowsLen, 10);
    EXPECT_EQ(p.substr(p.size() - 10), "=UDS_rset=");
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    ASSERT_EQ(Read(2, p, out, text), UDS_OK);
    EXPECT_EQ(out->RecordCount(), 0);
    EXPECT_EQ(out->FieldCount(), 2);
    EXPECT_EQ(out->Fields(1).DataType(), ftFloat);
}

TEST_F(UdsPacketTest, ChangedBytesAndExtraBytes) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftString, 5);
    ds.CreateDataSet();
    ds.Append();
    ds.Fields(0).SetAsString("xy");
    ds.Post();
    const std::string p = Write(2, "abc", &ds);
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    // The loop starts after the header and flips one bit per byte. Damage to a section's own label
    // also gives UDS_CHECKSUM_BAD, because the sum is checked before the sections are parsed.
    for (std::size_t i = 26; i < p.size(); ++i) {
        std::string changed = p;
        changed[i] ^= 0x20;
        EXPECT_EQ(Read(2, changed, out, text), UDS_CHECKSUM_BAD) << i;
        EXPECT_EQ(out, nullptr);
    }
    // A shorter declared text still lies inside the bytes: the sum then differs.
    std::string shorter = p;
    // Offset 10 is the low byte of the text length, 3 before the change. With 2 the declared
    // packet is one byte shorter than the buffer, so the length check passes and the sum has to
    // catch it.
    shorter[10] = 2;
    EXPECT_EQ(Read(2, shorter, out, text), UDS_CHECKSUM_BAD);
    std::string label = p;
    // This byte counts in the sum too, but the label is tested first and decides the result.
    label[3] = 'X';
    EXPECT_EQ(Read(2, label, out, text), UDS_BAD_LABEL);
    // Bytes past the declared length are ignored and do not enter the sum.
    ASSERT_EQ(Read(2, p + "trailing", out, text), UDS_OK);
    EXPECT_EQ(out->Fields(0).AsString(), "xy");
}

TEST_F(UdsPacketTest, TruncatedPacketsAreRefused) {
    TClientDataSet ds;
    ds.FieldDefs().Add("a", ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.Post();
    const std::string p = Write(2, "text", &ds);
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    // Every proper prefix is tried. Up to 25 bytes the header itself is incomplete; from 26 on it
    // can be read, and its lengths ask for more than is there.
    for (std::size_t n = 0; n < p.size(); ++n) {
        const TUdsResult r = uds_packet_read(2, p.data(), n, out, text);
        EXPECT_EQ(r, n <= 25 ? UDS_SHORT : UDS_TRUNCATED) << n;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(uds_packet_read(2, nullptr, 0, out, text), UDS_SHORT);
    EXPECT_FALSE(Errors().empty());
}

// Packets whose header and checksum are right but whose sections disagree with themselves.
TEST_F(UdsPacketTest, InconsistentSectionsAreRefused) {
    // A missing or wrong section label has its own result, UDS_BAD_META or UDS_BAD_ROWS; faults in
    // the contents after a good label give UDS_CONVERT.
    struct Case {
        const char* name;
        std::string meta;
        std::string rows;
        TUdsResult result;
    };
    const std::string label = "=UDS_meta=";
    const std::string rset = "=UDS_rset=";
    const std::string intField = Entry(3, 0, false, "n");
    // Each case breaks one rule. A name length of 9 is followed by 3 bytes, 0xFFFE is the length
    // -2, and 86400000 is the first millisecond past the end of a day. Without fields no row can
    // use up the bytes that follow the label.
    const std::vector<Case> cases{
        {"meta label", "=UDS_mota=" + intField, rset, UDS_BAD_META},
        {"meta shorter than its label", "=UDS", rset, UDS_BAD_META},
        {"rows label", label + intField, "=UDS_rsex=", UDS_BAD_ROWS},
        {"entry cut in its header", label + intField + "\x03\x00"s, rset, UDS_CONVERT},
        {"name beyond the section", label + "\x03\x00\x00\x00\x09"s + "abc", rset, UDS_CONVERT},
        {"unsupported type", label + Entry(12, 4, false, "bytes"), rset, UDS_CONVERT},
        {"unknown type", label + Entry(77, 0, false, "x"), rset, UDS_CONVERT},
        {"empty name", label + Entry(3, 0, false, ""), rset, UDS_CONVERT},
        {"value beyond the rows", label + intField, rset + U16(4) + "\x01\x00", UDS_CONVERT},
        {"length cut", label + intField, rset + "\x04", UDS_CONVERT},
        {"length below -1", label + intField, rset + U16(0xFFFE), UDS_CONVERT},
        {"integer of 2 bytes", label + intField, rset + Val(U16(5)), UDS_CONVERT},
        {"row cut short", label + intField + Entry(3, 0, false, "m"), rset + Val(U32(1)), UDS_CONVERT},
        {"string longer than its field", label + Entry(1, 3, false, "s"), rset + Val("abcd\0"s), UDS_CONVERT},
        {"time beyond the day", label + Entry(10, 0, false, "t"), rset + Val(U32(86400000)), UDS_CONVERT},
        {"rows without fields", label, rset + Null(), UDS_CONVERT},
        {"required value missing", label + Entry(3, 0, true, "n"), rset + Null(), UDS_CONVERT},
        {"not a date-time", label + Entry(11, 0, false, "d"), rset + Val(F64(std::numeric_limits<double>::quiet_NaN())),
         UDS_CONVERT},
    };
    for (const Case& c : cases) {
        // Pack computes a correct sum for the broken sections, so the reader gets past the header
        // and the refusal comes from the section parsing.
        const std::string p = Pack("", &c.meta, &c.rows);
        std::unique_ptr<TClientDataSet> out;
        std::string text;
        const std::size_t before = Errors().size();
        EXPECT_EQ(Read(2, p, out, text), c.result) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        // A refusal logs exactly one error line, not one for each level it passes through.
        EXPECT_EQ(Errors().size(), before + 1) << c.name;
    }
}

TEST_F(UdsPacketTest, BlobFamilyTypesAreKeptAsBlobsAndMemos) {
    // Several wire types fold into two: 17 and 30 come back as ftBlob, 18 as ftMemo. The original
    // type code is therefore not kept.
    const std::string meta = "=UDS_meta=" + Entry(17, 0, false, "pic") + Entry(18, 0, false, "fmt") +
                             Entry(39, 0, false, "wide") + Entry(30, 0, false, "ora");
    // The decoding depends on the type: the first value stays raw bytes, C4 E0 is 1251 text, and
    // 16 04 00 00 is the UTF-16 letter U+0416 followed by a zero unit that is dropped.
    const std::string rows = "=UDS_rset=" + Val("\x89PNG") + Val("\xC4\xE0") + Val("\x16\x04\x00\x00"s) + Null();
    std::unique_ptr<TClientDataSet> out;
    std::string text;
    const std::string p = Pack("", &meta, &rows);
    ASSERT_EQ(Read(2, p, out, text), UDS_OK);
    EXPECT_EQ(out->Fields(0).DataType(), ftBlob);
    EXPECT_EQ(out->Fields(0).AsString(), "\x89PNG");
    EXPECT_EQ(out->Fields(1).DataType(), ftMemo);
    EXPECT_EQ(out->Fields(1).AsString(), "Да");
    EXPECT_EQ(out->Fields(2).AsString(), "Ж");
    EXPECT_EQ(out->Fields(3).DataType(), ftBlob);
    EXPECT_TRUE(out->Fields(3).IsNull());
}

TEST_F(UdsPacketTest, WriterRefusesWhatTheFormatCannotSay) {
    std::string packet;
    EXPECT_EQ(uds_packet_write(0, "abc", nullptr, packet), UDS_NO_DATASET);
    EXPECT_TRUE(packet.empty());
    TClientDataSet ds;
    ds.FieldDefs().Add("m", ftMemo);
    ds.CreateDataSet();
    Write(0, std::string(64000, 'x'), &ds);
    // One byte over the limit of 64000. A text that is too long shares its result code with a
    // missing dataset, so the code alone does not tell the two apart.
    Write(0, std::string(64001, 'x'), &ds, UDS_NO_DATASET);
    // The limit counts 1251 bytes: 32000 Cyrillic letters are 64000 bytes, not 64000 characters.
    std::string cyr;
    // In the UTF-8 string 32001 letters take 64002 bytes, above the limit, but in 1251 they take
    // 32001, so the write succeeds.
    for (int i = 0; i < 32001; ++i) cyr += "я";
    Write(0, cyr, &ds);
    Write(3, "", &ds, UDS_CONVERT);

    ds.Append();
    // 32767 is the largest length a signed 16-bit prefix can hold. One byte more would read back
    // as a negative length, and the writer must refuse it.
    ds.Fields(0).SetAsString(std::string(32767, 'v'));
    ds.Post();
    const std::string fits = Write(2, "", &ds);
    std::unique_ptr<TClientDataSet> back;
    std::string text;
    ASSERT_EQ(Read(2, fits, back, text), UDS_OK);
    EXPECT_EQ(back->Fields(0).AsString().size(), 32767u);
    ds.Edit();
    ds.Fields(0).SetAsString(std::string(32768, 'v'));
    ds.Post();
    // Old content is put in first, so the empty string after the failure shows that the writer
    // clears its output.
    packet = "stale";
    EXPECT_EQ(uds_packet_write(2, "", &ds, packet), UDS_CONVERT);
    EXPECT_TRUE(packet.empty());

    TClientDataSet wide;
    // The names have 252 to 254 bytes, so none is cut. With 5 fixed bytes each, the 300 entries
    // and the label come to 77600 bytes, more than the 16-bit structure length can state.
    for (int i = 0; i < 300; ++i) wide.FieldDefs().Add("f" + std::to_string(i) + std::string(250, 'n'), ftInteger);
    wide.CreateDataSet();
    Write(1, "", &wide, UDS_CONVERT);
    EXPECT_GE(Errors().size(), 4u);
}

TEST_F(UdsPacketTest, LongNamesAreCutTo255Bytes) {
    TClientDataSet ds;
    ds.FieldDefs().Add(std::string(300, 'n'), ftInteger);
    ds.CreateDataSet();
    const std::string p = Write(1, "", &ds);
    // The text is empty, so the entry starts at 26 + 10, and its name length follows the type,
    // size and required bytes. The cast matters where char is signed, since 255 would compare as
    // -1.
    EXPECT_EQ(static_cast<unsigned char>(p[26 + 10 + 4]), 255);
    std::unique_ptr<TClientDataSet> back;
    std::string text;
    ASSERT_EQ(Read(1, p, back, text), UDS_OK);
    EXPECT_EQ(back->Fields(0).FieldName(), std::string(255, 'n'));
}

}  // namespace
