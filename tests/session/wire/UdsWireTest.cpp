// The byte level of dataset packets: the header, the checksum vector, the type table and the
// native value forms, against bytes and numbers worked out by hand.

#include "session/wire/uds_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The mode-0 packet of the text "abc": 29 bytes, L = 3, M = 0, R = 0, checksum zero.
Bytes AbcPacket() {
    // The ten label bytes are followed by the lengths, low byte first: two bytes each for text and
    // structure, four for the rows. That makes 18 bytes, and the checksum starts there.
    Bytes b{'=', 'U', 'D', 'S', 's', 't', 'r', 'u', 'c', '=', 3, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {'a', 'b', 'c'});
    return b;
}

TEST(UdsWireTest, ChecksumVectorOfTheTextAbc) {
    Bytes p = AbcPacket();
    std::uint32_t w0 = 0, w1 = 0;
    uds_checksum(p.data(), p.size(), w0, w1);
    EXPECT_EQ(w0, 0x97A98322u);
    EXPECT_EQ(w1, 0x6154EAD2u);
    TUdsHeader h;
    // Only the text length is set; the other two lengths must be zero for the comparison of the
    // first 18 bytes below to hold.
    h.textLen = 3;
    h.checksum0 = w0;
    h.checksum1 = w1;
    uds_put_header(p.data(), h);
    // Each word is stored low byte first, so 0x97A98322 appears as 22 83 A9 97.
    EXPECT_EQ(Bytes(p.begin() + 18, p.begin() + 26), (Bytes{0x22, 0x83, 0xA9, 0x97, 0xD2, 0xEA, 0x54, 0x61}));
    const Bytes plain = AbcPacket();
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 18, plain.begin()));
    // The stored words do not take part in the sum.
    std::uint32_t again0 = 0, again1 = 0;
    uds_checksum(p.data(), p.size(), again0, again1);
    EXPECT_EQ(again0, w0);
    EXPECT_EQ(again1, w1);
}

TEST(UdsWireTest, EveryByteOutsideTheChecksumWordsCounts) {
    Bytes p = AbcPacket();
    std::uint32_t w0 = 0, w1 = 0;
    uds_checksum(p.data(), p.size(), w0, w1);
    // The order is the three lengths, text first, then the two checksum words.
    TUdsHeader h{3, 0, 0, w0, w1};
    uds_put_header(p.data(), h);
    ASSERT_EQ(uds_verify_checksum(p.data(), h), UDS_OK);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The stored words are left out of the sum, so a change in them cannot show up in it.
        if (i >= 18 && i < 26) continue;
        Bytes changed = p;
        changed[i] ^= 0x01;
        // The function gets no buffer size and works from h, which stays unchanged here. Damage to
        // the length bytes at 10 to 17 is thus found by the sum over the same 29 bytes, not by a
        // different range.
        EXPECT_EQ(uds_verify_checksum(changed.data(), h), UDS_CHECKSUM_BAD) << i;
    }
}

TEST(UdsWireTest, HeaderChecks) {
    struct Case {
        const char* name;
        Bytes bytes;
        TUdsResult result;
    };
    // The bytes are overwritten in place, so the buffer keeps its 29 bytes and only the declared
    // values change.
    auto with = [](std::size_t at, std::initializer_list<std::uint8_t> v) {
        Bytes b = AbcPacket();
        std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    Bytes extra = AbcPacket();
    extra.insert(extra.end(), {'x', 'y'});
    // A text length of 4 asks for 30 bytes out of 29. The rows length 0x7FFFFFFF would overflow a
    // signed 32-bit total, and four FF bytes are -1, which must not make the total look smaller.
    const std::vector<Case> cases{
        {"whole", AbcPacket(), UDS_OK},
        {"extra bytes", extra, UDS_OK},
        {"25 bytes", Bytes(extra.begin(), extra.begin() + 25), UDS_SHORT},
        {"empty", Bytes{}, UDS_SHORT},
        {"label", with(0, {'-'}), UDS_BAD_LABEL},
        {"text beyond", with(10, {4}), UDS_TRUNCATED},
        {"structure beyond", with(12, {1}), UDS_TRUNCATED},
        {"rows beyond", with(14, {0xFF, 0xFF, 0xFF, 0x7F}), UDS_TRUNCATED},
        {"negative rows", with(14, {0xFF, 0xFF, 0xFF, 0xFF}), UDS_TRUNCATED},
    };
    for (const Case& c : cases) {
        TUdsHeader h;
        EXPECT_EQ(uds_read_header(c.bytes.data(), c.bytes.size(), h), c.result) << c.name;
    }
    TUdsHeader h;
    ASSERT_EQ(uds_read_header(extra.data(), extra.size(), h), UDS_OK);
    EXPECT_EQ(h.textLen, 3);
    // 26 + 3 = 29, although the buffer holds 31 bytes: the length comes from the header, not from
    // what was received.
    EXPECT_EQ(h.PacketLen(), 29u);
}

TEST(UdsWireTest, TypeTable) {
    for (int t : {15, 16, 17, 18, 19, 20, 21, 30, 31, 39})
        EXPECT_EQ(uds_value_form(static_cast<std::uint8_t>(t)), TUdsValueForm::Blob) << t;
    EXPECT_EQ(uds_value_form(1), TUdsValueForm::String);
    for (int t : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 24, 25, 41})
        EXPECT_EQ(uds_value_form(static_cast<std::uint8_t>(t)), TUdsValueForm::Native) << t;
    EXPECT_EQ(uds_value_form(0), TUdsValueForm::Unknown);
    EXPECT_EQ(uds_value_form(42), TUdsValueForm::Unknown);

    struct Case {
        int type, size, bytes;
    };
    // The declared size matters for type 24 but not for the fixed types. Strings and blobs give 0,
    // since their length travels with each value. The 34 bytes of type 8 are the records tested in
    // BcdRecords.
    for (const Case& c : {Case{2, 0, 2}, Case{4, 0, 2}, Case{5, 0, 2}, Case{3, 0, 4}, Case{14, 0, 4}, Case{9, 0, 4},
                          Case{10, 0, 4}, Case{6, 0, 8}, Case{7, 0, 8}, Case{11, 0, 8}, Case{25, 0, 8}, Case{8, 0, 34},
                          Case{24, 10, 22}, Case{1, 60, 0}, Case{16, 0, 0}})
        EXPECT_EQ(uds_native_size(static_cast<std::uint8_t>(c.type), c.size), c.bytes) << c.type;
}

TEST(UdsWireTest, DatesCountDaysFromTheFirstOfJanuaryOfYearOne) {
    std::int32_t n = 0;
    ASSERT_TRUE(uds_date_to_native(0, n));  // 1899-12-30
    EXPECT_EQ(n, 693594);
    // This date is day -693593 of TDateTime, and the offset 693594 makes it 1. In the same way
    // 45366 + 693594 = 738960.
    ASSERT_TRUE(uds_date_to_native(static_cast<std::int64_t>(EncodeDate(1, 1, 1)), n));
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(uds_date_to_native(45366, n));  // 2024-03-15
    EXPECT_EQ(n, 738960);
    EXPECT_EQ(uds_native_to_date(738960), 45366);
    // 2 to the power 40 does not fit the 32-bit result, so the conversion must fail rather than
    // cut it.
    EXPECT_FALSE(uds_date_to_native(std::int64_t{1} << 40, n));
}

TEST(UdsWireTest, DateTimesAreMillisecondsFromYearOne) {
    const TDateTime noonish = EncodeDate(2024, 3, 15) + EncodeTime(12, 30, 45, 123);
    EXPECT_EQ(uds_datetime_to_native(noonish), 63846189045123.0);
    // Before 1899-12-30 the whole part is the day and the fraction the time: -1.25 is
    // 1899-12-29 06:00.
    EXPECT_EQ(uds_datetime_to_native(-1.25), 59926456800000.0);
    TDateTime back = 0;
    // The whole part of -1.25 gives day -1, which is 693593 on the wire, and the fraction adds
    // 21600000 ms: 693593 * 86400000 + 21600000. Going back must restore the negative form with
    // its fraction counted away from zero.
    ASSERT_TRUE(uds_native_to_datetime(59926456800000.0, back));
    EXPECT_DOUBLE_EQ(back, -1.25);
    ASSERT_TRUE(uds_native_to_datetime(63846189045123.0, back));
    EXPECT_NEAR(back, noonish, 0.5 / kMSecsPerDay);
    // A time that rounds up to midnight belongs to the next day.
    EXPECT_EQ(uds_datetime_to_native(1.0 - 1e-12), 693595.0 * 86400000.0);
    // NaN compares false with any bound, and 1e300 is finite but far outside the range of days, so
    // a test for infinity alone would not be enough.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(uds_native_to_datetime(bad, back)) << bad;
}

TEST(UdsWireTest, BcdRecords) {
    std::array<std::uint8_t, 34> b{};
    uds_bcd_to_native(125000, b.data());  // 12.5
    // The first byte counts digits and the second holds the decimal places, with 0x80 added for a
    // negative number. Digits are packed two to a byte, high half first: 125000 is 12 50 00.
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(b[1], 0x04);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(b[3], 0x50);
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ(b[5], 0x00);
    uds_bcd_to_native(-1, b.data());  // -0.0001
    // Four places need a digit before the point, so -0.0001 is written with five digits, 00001.
    // The last one sits in the high half of its byte, giving 0x10.
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 0x84);
    EXPECT_EQ(b[2], 0x00);
    EXPECT_EQ(b[3], 0x00);
    EXPECT_EQ(b[4], 0x10);

    // The smallest 64-bit integer has no positive counterpart, so taking its sign off in signed
    // arithmetic would overflow.
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-125000}, std::int64_t{123456789012345},
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        uds_bcd_to_native(v, b.data());
        // Starting from 7 shows that the value 0 is really written and not just left over.
        std::int64_t back = 7;
        ASSERT_TRUE(uds_native_to_bcd(b.data(), back)) << v;
        EXPECT_EQ(back, v);
    }

    // Records of other shapes: two places, six places (rounded), malformed ones.
    std::int64_t v = 0;
    // Four digits with two places are scaled up to ten-thousandths: 1234 * 100 = 123400.
    std::array<std::uint8_t, 34> two{4, 2, 0x12, 0x34};  // 12.34
    ASSERT_TRUE(uds_native_to_bcd(two.data(), v));
    EXPECT_EQ(v, 123400);
    // 0x86 is the sign plus six places. Scaled down to four places the value is -12345.67, which
    // rounds to -12346 and is not cut to -12345.
    std::array<std::uint8_t, 34> six{7, 0x86, 0x12, 0x34, 0x56, 0x70};  // -1.234567
    ASSERT_TRUE(uds_native_to_bcd(six.data(), v));
    EXPECT_EQ(v, -12346);
    std::array<std::uint8_t, 34> badNibble{2, 0, 0x1A};
    EXPECT_FALSE(uds_native_to_bcd(badNibble.data(), v));
    // The 32 bytes after the two leading ones hold at most 64 digits, so a count of 65 would run
    // past the record.
    std::array<std::uint8_t, 34> tooLong{65, 0};
    EXPECT_FALSE(uds_native_to_bcd(tooLong.data(), v));
    std::array<std::uint8_t, 34> placesOver{2, 3};
    EXPECT_FALSE(uds_native_to_bcd(placesOver.data(), v));
    std::array<std::uint8_t, 34> huge{};
    // Forty nines fill 20 bytes and form a valid record, but the number is too large for 64 bits.
    huge[0] = 40;
    std::memset(huge.data() + 2, 0x99, 20);
    EXPECT_FALSE(uds_native_to_bcd(huge.data(), v));
}

}  // namespace
