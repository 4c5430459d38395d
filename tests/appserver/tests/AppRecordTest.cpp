/*
 * Pins down the binary record format by comparing EncodeRecord's output with bytes assembled by
 * hand, then feeding such bytes to ReadRecord. The helpers build the expected bytes without the
 * encoder, so a mistake made alike in writer and reader still shows. Every version shares the
 * first seven header bytes, while the address block that follows depends on the version. Malformed
 * input comes back as a Record with a fault text, whereas a record too long to encode raises an
 * exception.
 */
#include "tests/appserver/AppRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

using namespace appserver;

namespace {

// Takes ints so that values above 127 and zeros can be listed directly; each is narrowed to one
// byte.
std::string B(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// Low byte first. Going through unsigned gives negative numbers their two's complement bytes: -3
// becomes FD FF FF FF.
std::string Le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return B({static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF),
              static_cast<int>(u >> 24)});
}

// A short-string field: length byte, the bytes, zeros up to 18.
std::string Short(const std::string& bytes) {
    // Needs at most 17 bytes: a longer string would be cut by the resize while its length byte
    // kept the full count. "ApServ" gives 6, its six bytes and eleven zeros.
    std::string out(1, static_cast<char>(bytes.size()));
    out += bytes;
    out.resize(18, '\0');
    return out;
}

}  // namespace

// The bytes are version, flags, header length, two of record length and two of sequence number,
// then four characters each of kind and code: 7 + 8 = 15.
TEST(AppRecord, VersionOneGoodbyeRecordIsTheFifteenHeaderBytes) {
    RecordSpec rs;
    rs.clas = "syst";
    rs.tip = "end0";
    EXPECT_EQ(EncodeRecord(rs, 7), B({1, 0, 15, 15, 0, 7, 0}) + "systend0");
}

TEST(AppRecord, KindAndCodeAreCutOrPaddedToFourCharacters) {
    EXPECT_EQ(Field4("tcp"), "tcp ");
    EXPECT_EQ(Field4("abcdefg"), "abcd");
    EXPECT_EQ(Field4(""), "    ");
    RecordSpec rs;
    rs.clas = "tcp";
    rs.tip = "1";
    EXPECT_EQ(EncodeRecord(rs, 1).substr(7), "tcp 1   ");
}

// Zero is never a next number: both 64000 and anything above it go back to 1.
TEST(AppRecord, SequenceNumbersWrapAfter64000) {
    const struct { std::uint16_t n, next; } cases[] = {{0, 1}, {1, 2}, {63999, 64000}, {64000, 1}, {65535, 1}};
    for (const auto& c : cases) EXPECT_EQ(NextSequenceNumber(c.n), c.next) << c.n;
}

// The address blocks byte by byte, one version per case.
TEST(AppRecord, AddressBlocksSitAtTheirOffsets) {
    // Header plus address block is 15 + 18 + 18 + 4 = 55 bytes in version 2, so three data bytes
    // give the length 58.
    RecordSpec v2;
    v2.ver = 2;
    v2.clas = "tabl";
    v2.tip = "get2";
    v2.wservis = "?";
    v2.server = "ApServ";
    v2.data = "abc";

    RecordSpec v3 = v2;
    v3.ver = 3;
    v3.sourN = -3;
    v3.sourA = -3;

    // Version 6 puts one dtip byte between the version 3 block and the data, so the length grows
    // from 92 to 93.
    RecordSpec v6 = v3;
    v6.ver = 6;
    v6.dtip = 1;

    // Version 4 has two 16-bit codes where the others keep tip, here left at zero. With the server
    // name and two thread numbers that is 11 + 4 + 18 + 8 = 41 bytes before the data.
    RecordSpec v4;
    v4.ver = 4;
    v4.clas = "torg";
    v4.server = "S1";
    v4.threadN = 0x01020304;
    v4.threadA = -2;
    v4.data = "xy";

    // Version 5 ends its header after the two codes. Both are little-endian: 0x0102 is written 2,
    // 1 and 300 is written 0x2C, 1.
    RecordSpec v5;
    v5.ver = 5;
    v5.clas = "torg";
    v5.typeCode = 0x0102;
    v5.serviceCode = 300;
    v5.data = "z";

    // The two -1 values are the defaults of clN and clA, which the specs leave unset. The last
    // number is the data length, 3 for "abc".
    const std::string v3Block =
        Short("?") + Short("ApServ") + Le32(-1) + Le32(-1) + Short("") + Le32(-3) + Le32(-3) + Le32(3);
    const struct {
        const char* name;
        RecordSpec rs;
        std::string expected;
    } cases[] = {
        {"v2", v2, B({2, 0, 15, 58, 0, 5, 0}) + "tablget2" + Short("?") + Short("ApServ") + Le32(3) + "abc"},
        {"v3", v3, B({3, 0, 15, 92, 0, 5, 0}) + "tablget2" + v3Block + "abc"},
        {"v6", v6, B({6, 0, 15, 93, 0, 5, 0}) + "tablget2" + v3Block + B({1}) + "abc"},
        {"v4", v4,
         B({4, 0, 15, 43, 0, 5, 0}) + "torg" + B({0, 0, 0, 0}) + Short("S1") + Le32(0x01020304) + Le32(-2) + "xy"},
        {"v5", v5, B({5, 0, 15, 16, 0, 5, 0}) + "torg" + B({2, 1, 0x2C, 1}) + "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeRecord(c.rs, 5), c.expected) << c.name;
        // Reads the handwritten bytes, not the encoder's output, so the reader is checked on its
        // own.
        const Record r = ReadRecord(c.expected);
        EXPECT_EQ(r.fault, "") << c.name;
        EXPECT_EQ(r.data, c.rs.data) << c.name;
        EXPECT_EQ(r.server, c.rs.server) << c.name;
        EXPECT_EQ(r.n, 5) << c.name;
        EXPECT_EQ(r.len, c.expected.size()) << c.name;
    }
}

TEST(AppRecord, ReaderGivesBackEveryFieldTheWriterWrote) {
    RecordSpec rs;
    rs.ver = 6;
    rs.flags = kFlagBodyEnciphered;
    rs.clas = "syst";
    rs.tip = "txt1";
    rs.wservis = "Торги";
    rs.server = "Сервер приложений";  // 17 letters: fits exactly
    rs.clN = 12;
    rs.clA = -7;
    rs.sour = "src";
    rs.sourN = 100000;
    rs.sourA = -100000;
    rs.dtip = 1;
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once.
    rs.data = std::string("\0\xFF text", 7);
    const Record r = ReadRecord(EncodeRecord(rs, 64000));
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.ver, 6);
    EXPECT_EQ(r.flags, kFlagBodyEnciphered);
    EXPECT_EQ(r.hlen, 15);
    EXPECT_EQ(r.n, 64000);
    EXPECT_TRUE(r.Is("syst", "txt1"));
    EXPECT_EQ(r.wservis, "Торги");
    EXPECT_EQ(r.server, "Сервер приложений");
    EXPECT_EQ(r.clN, 12);
    EXPECT_EQ(r.clA, -7);
    EXPECT_EQ(r.sour, "src");
    EXPECT_EQ(r.sourN, 100000);
    EXPECT_EQ(r.sourA, -100000);
    EXPECT_EQ(r.dtip, 1);
    EXPECT_EQ(r.l, 7);
    EXPECT_EQ(r.data, rs.data);
}

TEST(AppRecord, NamesGoInCodePage1251AndLongOnesAreCutTo17) {
    RecordSpec rs;
    rs.ver = 2;
    rs.wservis = "Би";
    rs.server = "abcdefghijklmnopqrstuvwxyz";
    const std::string bytes = EncodeRecord(rs, 1);
    // Two Cyrillic letters take four bytes in UTF-8 but two here, so the length byte counts
    // encoded bytes. The wservis field starts at 15 and server at 15 + 18 = 33.
    EXPECT_EQ(bytes.substr(15, 3), B({2, 0xC1, 0xE8}));
    EXPECT_EQ(bytes.substr(33, 18), B({17}) + "abcdefghijklmnopq");
    EXPECT_EQ(ReadRecord(bytes).server, "abcdefghijklmnopq");
}

TEST(AppRecord, OverridesWriteImpossibleFields) {
    RecordSpec rs;
    rs.ver = 3;
    rs.clas = "syst";
    rs.data = "abc";
    rs.len = 3;
    rs.hlen = 14;
    rs.l = 9;
    rs.n = 42;
    // The override n = 42 wins over the argument 1. The size stays 89 + 3 = 92, because overrides
    // change what the fields say and not how much is written.
    const std::string bytes = EncodeRecord(rs, 1);
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(bytes.substr(2, 5), B({14, 3, 0, 42, 0}));
    EXPECT_EQ(bytes.substr(85, 4), Le32(9));
}

TEST(AppRecord, LongestRecordIs65535Bytes) {
    RecordSpec rs;
    // The record length is a 16-bit field, so 65535 is its ceiling; with the 15-byte header, one
    // more data byte cannot be expressed.
    rs.data.assign(65535 - 15, 'd');
    EXPECT_EQ(ReadRecord(EncodeRecord(rs, 1)).len, 65535);
    rs.data += 'd';
    EXPECT_THROW(EncodeRecord(rs, 1), std::runtime_error);
}

TEST(AppRecord, FaultsAreReportedNotRaised) {
    const std::string v3 = [] {
        RecordSpec s;
        s.ver = 3;
        s.data = "abc";
        return EncodeRecord(s, 1);
    }();
    // Replaces the data length at offset 85, the last four bytes of the 89 before the data. The
    // record length still matches, so the fault comes from l alone: with l=1, two of the three
    // data bytes are left over.
    auto withL = [&](std::int32_t l) { return v3.substr(0, 85) + Le32(l) + v3.substr(89); };
    // Takes the string by value, so the shared v1 and v3 samples stay intact from case to case.
    auto with = [](std::string bytes, std::size_t at, int value) {
        bytes[at] = static_cast<char>(value);
        return bytes;
    };
    // Fifteen bytes with no address block. Changing the version byte to 3 therefore asks for a
    // block that cannot fit, and the version 4 case, at 40 bytes, is one short of its 41.
    const std::string v1 = B({1, 0, 15, 15, 0, 1, 0}) + "tcp 1   ";
    const struct {
        const char* name;
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"short", v1.substr(0, 10), "запись короче заголовка: 10 байт"},
        {"len", with(v1, 3, 20), "len=20, а байт 15"},
        {"hlen", with(v1, 2, 14), "hlen=14 вместо 15"},
        {"ver 0", with(v1, 0, 0), "неизвестная версия 0"},
        {"ver 7", with(v1, 0, 7), "неизвестная версия 7"},
        {"v3 probe", with(v1, 0, 3), "адресный блок версии 3 не помещается в 15 байт"},
        {"v4 40", B({4, 0, 15, 40, 0, 1, 0}) + "torg" + std::string(29, '\0'),
         "адресный блок версии 4 не помещается в 40 байт"},
        {"l negative", withL(-1), "l=-1 отрицательна"},
        {"l too long", withL(10), "l=10 выходит за конец записи"},
        {"l short", withL(1), "после данных лишние байты: 2"},
        {"short string", with(v3, 33, 30), "длина server 30 больше 17"},
    };
    for (const auto& c : cases) {
        Record r;
        ASSERT_NO_THROW(r = ReadRecord(c.bytes)) << c.name;
        EXPECT_EQ(r.fault, c.fault) << c.name;
    }
}

TEST(AppRecord, EmptyDataPartsAreWellFormed) {
    // 7 + 4 + 4 + 26 = 41 bytes, exactly the version 4 header and address block, so the data is
    // empty without a fault.
    const std::string v4 = B({4, 0, 15, 41, 0, 1, 0}) + "torg" + B({1, 0, 2, 0}) + std::string(26, '\0');
    const Record r4 = ReadRecord(v4);
    EXPECT_EQ(r4.fault, "");
    EXPECT_EQ(r4.data, "");
    EXPECT_EQ(r4.typeCode, 1);
    EXPECT_EQ(r4.serviceCode, 2);
    const Record r1 = ReadRecord(B({1, 0, 15, 15, 0, 1, 0}) + "tcp 2   ");
    EXPECT_EQ(r1.fault, "");
    EXPECT_TRUE(r1.Is("tcp", "2"));
}

TEST(AppRecord, WholeEncipheredRecordKeepsItsAddressBlockUnread) {
    // Version 3 would need 89 bytes, yet 20 are accepted: with this flag everything after the 15
    // header bytes is taken as data and the address fields keep their defaults.
    const std::string bytes = B({3, kFlagWholeEnciphered, 15, 20, 0, 9, 0}) + "systcon7" + "\x01\x02\x03\x04\x05";
    const Record r = ReadRecord(bytes);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.data, "\x01\x02\x03\x04\x05");
    EXPECT_EQ(r.server, "");
}

TEST(AppRecord, LogLineShowsHeaderAddressAndFault) {
    RecordSpec rs;
    rs.ver = 3;
    rs.clas = "syst";
    rs.tip = "reco";
    rs.wservis = "W";
    rs.server = "Сервер";
    rs.sourN = 5;
    rs.sourA = 6;
    EXPECT_EQ(RecordText(ReadRecord(EncodeRecord(rs, 3))),
              "clas=syst tip=reco ver=3 flags=00 N=3 len=89 wservis=W server=Сервер l=0 cl=-1--1 sour=(5-6)");
    // The literal is split because a hex escape takes in every hex digit after it, and would
    // swallow the 1. The length says 16 for 15 bytes, which puts the fault at the end of the line.
    EXPECT_EQ(RecordText(ReadRecord(B({1, 0, 15, 16, 0, 1, 0}) + "tcp\x01"
                                                                 "1   ")),
              "clas=tcp\\x01 tip=1    ver=1 flags=00 N=1 len=16 НЕВЕРНА: len=16, а байт 15");
}
