/*
 * Checks the packet codec from both sides: exact bytes for a small packet, a round trip of one
 * typed row, and refusal of damaged input. Packets go through WritePacket and back through
 * ReadPacket, which returns false and fills a fault text when it refuses. The tests share no
 * state.
 */
#include "tests/appserver/AppPacket.h"

#include <gtest/gtest.h>

#include <string>

using namespace appserver;

TEST(AppPacket, TextOnlyPacketCarriesItsChecksum) {
    Packet p;
    p.text = "abc";
    const std::string bytes = WritePacket(p);
    // The label takes 10 bytes, the little-endian text length 8, the checksum 8 and the text 3,
    // which makes 29.
    ASSERT_EQ(bytes.size(), 29u);
    EXPECT_EQ(bytes.substr(0, 10), "=UDSstruc=");
    EXPECT_EQ(bytes.substr(10, 8), std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(18, 8), std::string("\x22\x83\xA9\x97\xD2\xEA\x54\x61", 8));
    EXPECT_EQ(bytes.substr(26), "abc");
}

TEST(AppPacket, OneRowComesBackFieldByField) {
    Packet p;
    p.Text("login", "трейдер  ").Int("thread_n", -1).Bool("au", true).Blob("token", std::string("t\0k", 3));
    // Field and null cell are added by hand as a pair, so the row keeps one cell per field.
    p.fields.push_back({"empty", kPacketInteger, 0, false});
    p.rows.front().emplace_back();  // null
    Packet back;
    std::string fault;
    ASSERT_TRUE(ReadPacket(WritePacket(p) + "extra bytes", back, fault)) << fault;
    ASSERT_EQ(back.fields.size(), 5u);
    EXPECT_EQ(back.fields[0].type, kPacketString);
    EXPECT_EQ(back.fields[0].size, 60);
    // Fixed-size kinds declare no size.
    EXPECT_EQ(back.fields[1].size, 0);
    EXPECT_EQ(back.fields[2].size, 0);
    EXPECT_EQ(back.TextOf("login"), "трейдер");  // trailing blanks are not sent
    EXPECT_EQ(back.IntOf("thread_n", 0), -1);
    EXPECT_TRUE(back.BoolOf("au"));
    EXPECT_EQ(back.BlobOf("token"), std::string("t\0k", 3));
    EXPECT_FALSE(back.Has("empty"));
    EXPECT_EQ(back.IntOf("empty", 7), 7);
    EXPECT_EQ(back.IntOf("missing", 8), 8);
}

TEST(AppPacket, DamagedPacketsAreRefused) {
    Packet p;
    p.Text("server", "APSERV").Int("n", 5);
    const std::string good = WritePacket(p);
    // 25 bytes is one short of the 26 before the body. Byte 30 lies inside the body, so flipping
    // its low bit leaves label and length intact and the checksum has to catch it.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short", good.substr(0, 25)},
        {"label", "=UDSstrux=" + good.substr(10)},
        {"cut", good.substr(0, good.size() - 1)},
        {"byte changed", good.substr(0, 30) + static_cast<char>(good[30] ^ 1) + good.substr(31)},
    };
    for (const auto& c : cases) {
        Packet back;
        std::string fault;
        EXPECT_FALSE(ReadPacket(c.bytes, back, fault)) << c.name;
        EXPECT_FALSE(fault.empty()) << c.name;
    }
}
