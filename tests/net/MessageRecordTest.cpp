// Message records: golden bytes of every format version written out by hand from the record
// layout, the builders' limits, the readers' refusals of malformed records, the header dump and
// the sequence numbers.

#include "net/TTCP_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/foundation/FreshLog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds fixtures piece by piece: raw bytes, ASCII text, little-endian numbers, zeros and the
// 18-byte address names (length byte, characters, zero fill).
struct Fixture {
    // The chained calls return a reference to the Fixture, so ending a chain in `.b` copies the
    // bytes out before the temporary dies at the end of the statement.
    Bytes b;
    // Keeps the low eight bits of each int, which lets callers write hex and decimal values
    // without casts.
    Fixture& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Fixture& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Low byte first: 300 becomes 0x2C, 0x01, as in the N of Version4.
    Fixture& u16(unsigned v) { return raw({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF)}); }
    // Shifting happens on the unsigned value, so a negative number has a defined result: -1 gives
    // four bytes 0xFF.
    Fixture& i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return raw({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
    }
    Fixture& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Takes at most 17 bytes: the fill is an unsigned 17 - size, which would wrap to a huge count
    // for a longer name. "TORG" gives the byte 4, four letters and 13 zeros, 18 bytes together.
    Fixture& shortstr(const std::string& s) {
        raw({static_cast<int>(s.size())});
        text(s);
        return zeros(17 - s.size());
    }
};

// Copies the whole record into a vector, so that one comparison covers both its size and its
// contents.
Bytes Of(const TMessageRecord& r) { return Bytes(r.Data(), r.Data() + r.Size()); }

// Builds a record straight from the bytes, without going through tuz_message_check. That is how
// the tests can hand the readers a record whose `len` or data length is false.
PMessageRecord Record(const Bytes& b) { return std::make_unique<TMessageRecord>(b.data(), b.size()); }

// Version 2: "tabl"/"sen2", N 7, wservis "TORG", server "APP1", three data bytes.
Bytes Version2() {
    // The header takes bytes 0 to 14 and the two names 15 to 50; the data length stands at 51 and
    // the data at 55, so `len` is 55 + 3 = 58. The `len` values of these fixtures are typed in, so
    // a change to the data needs a new `len` too.
    return Fixture{}
        .raw({2, 0, 15})
        .u16(58)
        .u16(7)
        .text("tabl")
        .text("sen2")
        .shortstr("TORG")
        .shortstr("APP1")
        .i32(3)
        .text("xyz")
        .b;
}
// Version 3 as the client builds it (cl and sour left zero): "tabl"/"get2", data "abc".
Bytes Version3() {
    // Names at 15 and 33, 34 zero bytes from 51, the data length at 85 and the data at 89: 89 + 3
    // = 92.
    return Fixture{}
        .raw({3, 0, 15})
        .u16(92)
        .u16(0)
        .text("tabl")
        .text("get2")
        .shortstr("wserv")
        .shortstr("server1")
        .zeros(34)
        .i32(3)
        .text("abc")
        .b;
}
// Version 4: codes 12 and 7, server "S1", thread_n 5, thread_a 6, data "D".
Bytes Version4() {
    // Two 16-bit codes fill bytes 11 to 14, where versions 1 to 3 keep four characters. No data
    // length is stored: the data runs from 41 to the end of the record, here 42 - 41 = 1 byte.
    return Fixture{}
        .raw({4, 0, 15})
        .u16(42)
        .u16(300)
        .text("torg")
        .u16(12)
        .u16(7)
        .shortstr("S1")
        .i32(5)
        .i32(6)
        .text("D")
        .b;
}
// Version 5: codes 513 and 2, data "QQ" right after the header.
Bytes Version5() { return Fixture{}.raw({5, 0, 15}).u16(17).u16(64000).text("torg").u16(513).u16(2).text("QQ").b; }
// Version 6 from a server (sour -1, -1), text data "hello".
Bytes Version6() {
    // The third name stands at 59, between two pairs of numbers. The data length is at 85 and one
    // type byte at 89, so the data starts at 90 and `len` is 90 + 5 = 95.
    return Fixture{}
        .raw({6, 0x01, 15})
        .u16(95)
        .u16(1)
        .text("syst")
        .text("txt1")
        .shortstr("TORG")
        .shortstr("CLIENT")
        .i32(-1)
        .i32(-1)
        .shortstr("SRV")
        .i32(-1)
        .i32(-1)
        .i32(5)
        .raw({1})
        .text("hello")
        .b;
}

TEST(MessageRecordTest, CreateMessageFillsTheCommonHeader) {
    const auto r = create_message(0, "syst", "end0", 1, 0);
    ASSERT_TRUE(r);
    // In order: version, flags, header length 15, `len` 15 in two bytes, then N, which stays 0
    // until set_N is called.
    EXPECT_EQ(Of(*r), (Fixture{}.raw({0x01, 0x00, 0x0F, 0x0F, 0x00, 0, 0}).text("syst").text("end0").b));
}

TEST(MessageRecordTest, KindAndCodeAreBlankPaddedOrCutToFourCharacters) {
    struct Case {
        const char* clas;
        const char* tip;
        const char* storedClas;
        const char* storedTip;
    };
    for (const Case& c :
         {Case{"tcp", "1", "tcp ", "1   "}, Case{"tabless", "", "tabl", "    "}, Case{"", "get2", "    ", "get2"}}) {
        const auto r = create_message(2, c.clas, c.tip, 5, 0x20);
        ASSERT_TRUE(r);
        // The 15 header bytes plus the two data bytes asked for.
        EXPECT_EQ(r->Size(), 17u);
        // The stored kind has no terminating zero, so the string is built from exactly four bytes:
        // the kind at offset 7, the code at 11.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Data()) + 7, 4), c.storedClas) << c.clas;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Data()) + 11, 4), c.storedTip) << c.tip;
        EXPECT_EQ(r->flags(), 0x20);
    }
}

TEST(MessageRecordTest, CreateMessageRefusesBadVersionsSizesAndOverlongRecords) {
    EXPECT_THROW(create_message(0, "syst", "end0", 0, 0), std::runtime_error);
    EXPECT_THROW(create_message(0, "syst", "end0", 7, 0), std::runtime_error);
    // The throw itself is asserted just above; this block compares the wording, which ends in the
    // refused version number.
    try {
        create_message(0, "a", "b", 7, 0);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TTCP_message.create_message: неизвестная версия формата сообщения:7");
    }
    // A negative data size is answered with null, while an unknown version throws, so a caller has
    // to handle both.
    EXPECT_EQ(create_message(-1, "syst", "end0", 1, 0), nullptr);
    // The longest record fits `len` exactly; one byte more would wrap it to 0.
    const auto longest = create_message(65520, "tabl", "get2", 1, 0);
    // 65520 data bytes and the 15 of the header make 65535, the largest value a 16-bit `len` can
    // hold.
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->len(), 65535);
    EXPECT_THROW(create_message(65521, "tabl", "get2", 1, 0), std::runtime_error);
}

TEST(MessageRecordTest, VersionThreeBuilderWritesTheAddressBlock) {
    TTCP_message factory;
    const auto r = factory.create_message3_from_array("tabl", "get2", 3, "abc", "wserv", "server1");
    ASSERT_TRUE(r);
    EXPECT_EQ(Of(*r), Version3());

    // Size 0 goes with a null data pointer. The record then ends right after the data length at 85
    // to 88, which is written as 0.
    const auto empty = factory.create_message3_from_array("syst", "conn", 0, nullptr, "?", "srv");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 89u);
    EXPECT_EQ(empty->I32(85), 0);

    // A longer name is cut to 17 characters; Cyrillic names travel as 1251 bytes.
    const auto cut = factory.create_message3_from_array("tabl", "get2", 1, "x", "Торговая_система_1", "сервер");
    ASSERT_TRUE(cut);
    // The name has 18 characters, so the final "1" is dropped. The length byte counts 1251 bytes,
    // one for a Cyrillic letter, not the two that UTF-8 takes.
    EXPECT_EQ(cut->U8(15), 17);
    EXPECT_EQ(cut->ShortStr(15), "Торговая_система_");
    // The second name begins 18 bytes after the first, at 33, with its first character at 34.
    EXPECT_EQ(cut->U8(33), 6);
    EXPECT_EQ(cut->U8(34), 0xF1);  // 'с' in 1251
}

TEST(MessageRecordTest, VersionThreeBuilderRefusals) {
    TTCP_message factory;
    factory.version = 5;  // the builder makes version 3 whatever the factory's version
    // Size and pointer have to agree: a size without data, data with size 0 and a negative size
    // are all answered with null, not with an exception.
    EXPECT_EQ(factory.create_message3_from_array("tabl", "get2", 3, nullptr, "w", "s"), nullptr);
    EXPECT_EQ(factory.create_message3_from_array("tabl", "get2", 0, "abc", "w", "s"), nullptr);
    EXPECT_EQ(factory.create_message3_from_array("tabl", "get2", -5, "abc", "w", "s"), nullptr);
    // A server name of nothing but blanks throws, unlike the mismatched data above.
    EXPECT_THROW(factory.create_message3_from_array("tabl", "get2", 3, "abc", "w", " \t"), std::runtime_error);
    // 65447 data bytes after an 89-byte header would need a `len` of 65536, one more than 16 bits
    // hold; the 65446 bytes of `fits` reach exactly 65535.
    const std::string big(65535 - 89 + 1, 'x');
    EXPECT_THROW(
        factory.create_message3_from_array("tabl", "get2", static_cast<std::int32_t>(big.size()), big.data(), "w", "s"),
        std::runtime_error);
    const std::string fits(65535 - 89, 'x');
    const auto r = factory.create_message3_from_array("tabl", "get2", static_cast<std::int32_t>(fits.size()),
                                                      fits.data(), "w", "s");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ver(), 3);
    EXPECT_EQ(r->len(), 65535);
}

TEST(MessageRecordTest, FactoryBuildersUseItsVersionAndFlags) {
    TTCP_message factory;
    // A new factory makes version 1 records with no flags; both the kind and the code are padded
    // with blanks to four characters.
    const auto ping = factory.create_spetial_message("tcp", "2");
    EXPECT_EQ(Of(*ping), (Fixture{}.raw({1, 0, 15}).u16(15).u16(0).text("tcp 2   ").b));

    const auto text = factory.create_text_message("Привет");
    // The six letters take twelve bytes in UTF-8 but six in 1251, hence `len` 15 + 6 = 21. Reading
    // the text back below converts it to UTF-8 again.
    EXPECT_EQ(Of(*text),
              (Fixture{}.raw({1, 0, 15}).u16(21).u16(0).text("txt     ").raw({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}).b));
    EXPECT_EQ(tuz_get_message_text(text.get()), "Привет");

    // Flags set on the factory go into the records it makes from then on.
    factory.flags = 0x10;
    EXPECT_EQ(factory.new_message(4, "tabl", "sen1")->flags(), 0x10);

    // After this call the factory makes no more records: new_message answers null, and the
    // builders below throw instead of passing a null on. The builds above therefore have to come
    // first.
    factory.BeforeDestruction();
    EXPECT_EQ(factory.new_message(0, "tcp", "1"), nullptr);
    EXPECT_EQ(TTCP_message::new_message(nullptr, 0, "tcp", "1"), nullptr);
    EXPECT_THROW(factory.create_spetial_message("tcp", "1"), std::runtime_error);
    EXPECT_THROW(factory.create_text_message("x"), std::runtime_error);
    EXPECT_THROW(factory.create_text_message(std::string(65521, 'x')), std::runtime_error);
}

TEST(MessageRecordTest, DataOfEveryVersion) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t offset;
        std::string data;
    };
    const std::vector<Case> cases{
        {"v1", Fixture{}.raw({1, 0, 15}).u16(18).u16(1).text("txt     abc").b, 15, "abc"},
        {"v2", Version2(), 55, "xyz"},
        {"v3", Version3(), 89, "abc"},
        {"v4", Version4(), 41, "D"},
        {"v5", Version5(), 15, "QQ"},
        {"v6", Version6(), 90, "hello"},
    };
    for (const Case& c : cases) {
        const auto r = Record(c.bytes);
        // -9 is a value no case expects, so an output the reader fails to set shows up in the
        // comparisons.
        std::int32_t length = -9, offset = -9;
        const std::uint8_t* p = tuz_get_message_param(r.get(), length, offset);
        // Stops the test on null, because the string below is built from this pointer.
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), length), c.data) << c.name;
        // The answer points into the record's own buffer and is not a copy, so it is good only as
        // long as the record lives.
        EXPECT_EQ(p, r->Data() + offset) << c.name;
    }
}

TEST(MessageRecordTest, EmptyDataIsAnsweredByVersion) {
    std::int32_t length = -9, offset = -9;
    // Version 1: the data position even without data.
    const auto v1 = create_message(0, "tcp", "1", 1, 0);
    EXPECT_EQ(tuz_get_message_param(v1.get(), length, offset), v1->Data() + 15);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(offset, 15);
    // Version 4 without data: nothing, length 0, offset 41.
    Bytes b4 = Version4();
    // Dropping the data byte leaves 41 bytes, and the low byte of `len` has to follow from 42 to
    // 41. Otherwise the record would claim more bytes than it has and be refused instead of
    // counting as empty.
    b4.pop_back();
    b4[3] = 41;
    const auto v4 = Record(b4);
    length = offset = -9;
    EXPECT_EQ(tuz_get_message_param(v4.get(), length, offset), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(offset, 41);
    // No record: outputs untouched.
    length = offset = -9;
    EXPECT_EQ(tuz_get_message_param(static_cast<TMessageRecord*>(nullptr), length, offset), nullptr);
    EXPECT_EQ(length, -9);
    EXPECT_EQ(offset, -9);
    // A negative data length of version 3 is no data.
    Bytes b3 = Version3();
    // Four bytes 0xFF at 85 are the data length -1. It is reported as it stands, not turned into
    // 0, together with a null pointer.
    b3[85] = 0xFF, b3[86] = 0xFF, b3[87] = 0xFF, b3[88] = 0xFF;
    const auto v3 = Record(b3);
    EXPECT_EQ(tuz_get_message_param(v3.get(), length, offset), nullptr);
    EXPECT_EQ(length, -1);
}

// Records whose lengths do not agree with their bytes are refused, never read beyond.
TEST(MessageRecordTest, ReadersRefuseMalformedRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Takes the record by value and changes `len` in that copy, low byte at 3 and high byte at 4,
    // so the fixture passed in stays as it was.
    auto withLen = [](Bytes b, unsigned len) {
        b[3] = static_cast<std::uint8_t>(len & 0xFF);
        b[4] = static_cast<std::uint8_t>(len >> 8);
        return b;
    };
    // Overwrites the four-byte data length at `at`: 51 in version 2, 85 in versions 3 and 6.
    // memcpy uses the machine's byte order, which matches the record's on a little-endian host.
    auto withL = [](Bytes b, std::size_t at, std::int32_t l) {
        std::memcpy(b.data() + at, &l, 4);
        return b;
    };
    // Both records are cut inside the part before their data, version 2 to 40 of 55 bytes and
    // version 6 to 89 of 90. withLen then makes `len` agree with the cut, so the short address
    // block is the one thing wrong.
    Bytes shortV2 = Version2();
    shortV2.resize(40);
    Bytes shortV6 = Version6();
    shortV6.resize(89);
    // The data lengths probe the edge: 4 where version 2 has 3 bytes left, 6 where version 6 has
    // 5. With 0x7FFFFFFF, adding the offset 89 would overflow a signed 32-bit sum, so a bound
    // check done by that addition would let it pass.
    const std::vector<Case> cases{
        {"len beyond the bytes", withLen(Version5(), 200)},
        {"len shorter than a header", withLen(Version5(), 14)},
        {"v2 shorter than its address block", withLen(shortV2, 40)},
        {"v6 shorter than its address block", withLen(shortV6, 89)},
        {"v2 l beyond the record", withL(Version2(), 51, 4)},
        {"v3 l beyond the record", withL(Version3(), 85, 1000)},
        {"v3 huge l", withL(Version3(), 85, 0x7FFFFFFF)},
        {"v6 l beyond the record", withL(Version6(), 85, 6)},
        {"unknown version", Fixture{}.raw({9, 0, 15}).u16(15).u16(0).text("tabltabl").b},
    };
    for (const Case& c : cases) {
        const auto r = Record(c.bytes);
        std::int32_t length = 0, offset = 0;
        EXPECT_THROW(tuz_get_message_param(r.get(), length, offset), std::runtime_error) << c.name;
        // The header dump has to cope with the same records without throwing, since it also
        // describes records that the other readers refuse.
        EXPECT_NO_THROW(tuz_message_header_text(r.get())) << c.name;
    }
    EXPECT_THROW(tuz_copy_message(Record(withLen(Version5(), 200)).get()), std::runtime_error);
    try {
        const auto r = Record(Fixture{}.raw({9, 0, 15}).u16(15).u16(0).text("tabltabl").b);
        std::int32_t length = 0, offset = 0;
        tuz_get_message_param(r.get(), length, offset);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "tuz_get_message_param: неизвестный формат сообщения 9");
    }
}

class MessageRecordLog : public FreshLog {
protected:
    // The override replaces the base's SetUp, so that one is called by hand, and before MakeReady.
    void SetUp() override {
        FreshLog::SetUp();
        MakeReady();
    }
};

TEST_F(MessageRecordLog, RecordsFromTheWireAreCheckedFirst) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool good;
    };
    Bytes v5 = Version5();
    // One byte is appended while `len` still says 17: a record from the wire has to be exactly as
    // long as it claims, not merely long enough.
    Bytes lenMismatch = v5;
    lenMismatch.push_back(0);
    Bytes badHlen = v5;
    badHlen[2] = 14;
    Bytes v0 = v5;
    v0[0] = 0;
    Bytes v7 = v5;
    v7[0] = 7;
    const std::vector<Case> cases{
        {"v5", v5, true},
        {"v6", Version6(), true},
        {"fourteen bytes", Bytes(v5.begin(), v5.begin() + 14), false},
        {"extra byte", lenMismatch, false},
        {"hlen 14", badHlen, false},
        {"version 0", v0, false},
        {"version 7", v7, false},
    };
    for (const Case& c : cases) {
        std::string error;
        // The check and tuz_message_from_bytes must agree on each case, and `error` is filled
        // exactly when the record is refused.
        EXPECT_EQ(tuz_message_check(c.bytes.data(), c.bytes.size(), error), c.good) << c.name;
        EXPECT_EQ(error.empty(), c.good) << c.name;
        EXPECT_EQ(tuz_message_from_bytes(c.bytes.data(), c.bytes.size()) != nullptr, c.good) << c.name;
    }
    // Five of the seven cases are bad and two calls are made for each, yet there are five lines: a
    // refused record is logged once.
    EXPECT_EQ(recorder.Lines().size(), 5u);
    EXPECT_EQ(recorder.Lines()[0].category, "error");
}

TEST_F(MessageRecordLog, TextsOfRecords) {
    // Text comes out of a version 6 "syst"/"txt1" record and out of version 1 records of the kinds
    // "txt" and "text". The "tabl" records below get the fixed answer, and nothing is logged for
    // them.
    EXPECT_EQ(tuz_get_message_text(Record(Version6()).get()), "hello");
    EXPECT_EQ(tuz_get_message_text(Record(Fixture{}.raw({1, 0, 15}).u16(17).u16(0).text("text    ok").b).get()), "ok");
    EXPECT_EQ(tuz_get_message_text(Record(Version2()).get()), "text not define");
    EXPECT_EQ(tuz_get_message_text(Record(Fixture{}.raw({1, 0, 15}).u16(17).u16(0).text("tabl    ok").b).get()),
              "text not define");
    EXPECT_TRUE(recorder.Lines().empty());
    Bytes bad = Version6();
    // Raises the data length from 5 to 200, far past the end of the record. The refusal does not
    // reach the caller as an exception: the answer is the fixed text, and one error line is
    // logged.
    bad[85] = 200;
    EXPECT_EQ(tuz_get_message_text(Record(bad).get()), "text not define");
    ASSERT_EQ(recorder.Lines().size(), 1u);
    EXPECT_EQ(recorder.Lines()[0].category, "error");
    EXPECT_EQ(TTCP_message::get_message_text(nullptr), "text not define");
}

TEST(MessageRecordTest, HeaderDumpOfEveryVersion) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* dump;
    };
    // Flags are printed as five digits: 0x01 gives 10000 and 0x21 gives 10100. Versions 4 and 5
    // show their codes as two numbers, because bytes 11 to 14 hold no characters there.
    const std::vector<Case> cases{
        {"v1", Fixture{}.raw({1, 0x21, 15}).u16(15).u16(12).text("syst").text("end0").b,
         "clas=syst tip=end0 ver=1 10100 N:12 len=15"},
        {"v2", Version2(), "clas=tabl tip=sen2 ver=2 00000 N:7 len=58 server=APP1 wservis=TORG l=3"},
        {"v3", Version3(), "clas=tabl tip=get2 ver=3 00000 N:0 len=92 (cl=0-0) sour=(0-0)"},
        {"v4", Version4(), "clas=torg tip=12 7 ver=4 00000 N:300 len=42 server=S1 thread a(n)=6(+5) "},
        {"v5", Version5(), "clas=torg tip=513 2 ver=5 00000 N:64000 len=17"},
        {"v6", Version6(), "clas=syst tip=txt1 ver=6 10000 N:1 len=95 (cl=-1--1) sour=SRV(-1--1) tip=1 : hello"},
    };
    for (const Case& c : cases) EXPECT_EQ(tuz_message_header_text(Record(c.bytes).get()), c.dump) << c.name;
    EXPECT_EQ(tuz_message_header_text(nullptr), "пустое сообщение");
    EXPECT_EQ(tuz_message_tip_text(nullptr), "пустое сообщение");
}

TEST(MessageRecordTest, EncipheredRecordsAreDumpedWithoutTheirAddressBlock) {
    for (Bytes b : {Version2(), Version3(), Version4(), Version6()}) {
        // With flag 0x80 the dump has to stop after `len`, leaving out the names and numbers that
        // it prints for these same records without the flag.
        b[1] = 0x80;
        const std::string dump = tuz_message_header_text(Record(b).get());
        const std::string tail = " len=" + std::to_string(b.size());
        // Guards the subtraction below, which is unsigned: a dump shorter than the tail would make
        // it wrap.
        ASSERT_GE(dump.size(), tail.size());
        EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
        EXPECT_NE(dump.find(" 00001 "), std::string::npos) << dump;
    }
    Bytes b = Version3();
    // tuz_message_is_cript_telo answers to flag 0x10, a different bit from the 0x80 used above.
    b[1] = 0x10;
    EXPECT_TRUE(tuz_message_is_cript_telo(Record(b).get()));
    EXPECT_FALSE(tuz_message_is_cript_telo(Record(Version3()).get()));
}

TEST(MessageRecordTest, CopyTakesTheFirstLenBytes) {
    const auto original = Record(Version6());
    const auto copy = tuz_copy_message(original.get());
    ASSERT_TRUE(copy);
    // The copy has a buffer of its own, so it can outlive the original.
    EXPECT_NE(copy->Data(), original->Data());
    EXPECT_EQ(Of(*copy), Version6());
    EXPECT_EQ(tuz_copy_message(nullptr), nullptr);
}

TEST(MessageRecordTest, SequenceNumbersWrapFrom64000ToOne) {
    struct Case {
        std::uint16_t n, next;
    };
    // Numbers above 64000 restart at 1 as well, and none of these values leads to 0, the N that a
    // newly built record carries.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{63999, 64000}, Case{64000, 1}, Case{64001, 1}, Case{65535, 1}})
        EXPECT_EQ(TTCP_message::next_number(c.n), c.next) << c.n;

    // A sender numbering its records across the wrap.
    TTCP_message factory;
    factory.last_out_N = 63998;
    std::vector<std::uint16_t> sent;
    for (int i = 0; i < 4; ++i) {
        auto r = factory.create_spetial_message("tcp", "1");
        // The number is advanced first and then stamped, so last_out_N holds the number of the
        // last record numbered: from 63998 the first one gets 63999.
        factory.last_out_N = TTCP_message::next_number(factory.last_out_N);
        r->set_N(factory.last_out_N);
        // N is read from bytes 5 and 6 of the record, low byte first, which checks what set_N
        // really stored.
        sent.push_back(static_cast<std::uint16_t>(r->Data()[5] | (r->Data()[6] << 8)));
    }
    EXPECT_EQ(sent, (std::vector<std::uint16_t>{63999, 64000, 1, 2}));
}

TEST(MessageRecordTest, StatisticsLineAndClear) {
    TTCP_message factory;
    factory.in_count = 3;
    factory.in_bytes = 300;
    factory.in_data_bytes = 255;
    factory.out_count = 1;
    factory.out_bytes = 15;
    factory.version = 3;
    factory.last_in_N = 9;
    // Each group reads count, bytes, data bytes. The outgoing data bytes were not set and show as
    // 0.
    EXPECT_EQ(factory.stat_text(), "IN:3:300:255  OU:1:15:0");
    // Clear resets more than the counters: the version goes back to 1 and the last incoming number
    // to 0.
    factory.Clear();
    EXPECT_EQ(factory.stat_text(), "IN:0:0:0  OU:0:0:0");
    EXPECT_EQ(factory.version.load(), 1);
    EXPECT_EQ(factory.last_in_N.load(), 0);
}

}  // namespace

// Records made on one thread and freed on another, as the link and the dispatcher do: small
// ones live inside the record, large ones outside it, and none shares bytes with another.
TEST(MessageRecordLifetime, RecordsHandedBetweenThreadsKeepTheirOwnBytes) {
    constexpr int kRounds = 20;
    constexpr int kPerRound = 500;
    for (int round = 0; round < kRounds; ++round) {
        // Sized before the thread starts, so the maker fills existing slots and the vector never
        // grows while it runs.
        std::vector<PMessageRecord> made(kPerRound);
        std::thread maker([&] {
            for (int i = 0; i < kPerRound; ++i) {
                // One record in ten is large, 1000 to 1490 bytes; the others run from 16 bytes (i
                // = 1) to 254 (i = 239).
                const std::size_t size = i % 10 == 0 ? 1000 + i : 15 + i % 240;
                made[static_cast<std::size_t>(i)] = std::make_unique<TMessageRecord>(size);
                std::memset(made[static_cast<std::size_t>(i)]->Data(), i & 0xFF, size);
            }
        });
        // The join orders the maker's writes before the reads below, so the records need no lock.
        maker.join();
        std::set<const std::uint8_t*> seen;
        for (int i = 0; i < kPerRound; ++i) {
            const TMessageRecord& r = *made[static_cast<std::size_t>(i)];
            // All 500 records of the round are still alive here, so a repeated address would mean
            // that two of them share a buffer.
            ASSERT_TRUE(seen.insert(r.Data()).second);
            for (std::size_t k = 0; k < r.Size(); ++k) ASSERT_EQ(r.Data()[k], i & 0xFF) << i << ":" << k;
        }
        made.clear();  // freed here, on the test's thread
    }
    // The source is a temporary that is destroyed at the end of this statement, so the copy must
    // hold its own bytes by the time they are read.
    const TMessageRecord copy(*std::make_unique<TMessageRecord>("abc", 3));
    EXPECT_EQ(copy.Bytes(), "abc");
}
