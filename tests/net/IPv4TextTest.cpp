/*
 * Checks the functions that read, normalize, mask and compare IPv4 addresses given as text. Tables
 * drive parameterized tests, one row per test, and each PrintTo makes a failing row readable. Text
 * that is no address must give a plain failure: false, an empty string or zero. Ranges here are
 * compared octet by octet, unlike the rules of TmxIPRule, which compare whole addresses.
 */
#include "net/sockets/svSockProcs.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ParseCase {
    const char* text;
    const char* normalized;  // "" when the text is no address
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IPv4Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(IPv4Parse, ValidityAndNormalForm) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(NormalizeIPv4(c.text), c.normalized);
    EXPECT_EQ(IsIPv4(c.text), *c.normalized != '\0');
    // A start value other than zero shows that a failed parse sets the result to 0 and does not
    // leave it as it was.
    std::uint32_t value = 12345;
    EXPECT_EQ(IPv4ToInt(c.text, value), *c.normalized != '\0');
    // For a valid text, turning the number back into text must give the normal form, so both
    // directions agree on the byte order.
    if (*c.normalized == '\0')
        EXPECT_EQ(value, 0u);
    else
        EXPECT_EQ(IntToIPv4(value), c.normalized);
}

// Leading zeros are read as decimal, so 010 is 10 and not octal 8, and blanks around an octet are
// ignored. An octet of twenty digits must be refused and not wrap round to some small number.
INSTANTIATE_TEST_SUITE_P(Table, IPv4Parse,
                         testing::Values(ParseCase{"192.168.001.010", "192.168.1.10"},
                                         ParseCase{"10.0.0.1", "10.0.0.1"}, ParseCase{"0.0.0.0", "0.0.0.0"},
                                         ParseCase{"255.255.255.255", "255.255.255.255"},
                                         ParseCase{" 10 . 1 .2. 3 ", "10.1.2.3"}, ParseCase{"1.2.3", ""},
                                         ParseCase{"1.2.3.4.5", ""}, ParseCase{"1.2.3.256", ""},
                                         ParseCase{"1.2.3.-1", ""}, ParseCase{"1..3.4", ""}, ParseCase{"1.2.3.4.", ""},
                                         ParseCase{"", ""}, ParseCase{"...", ""}, ParseCase{"a.b.c.d", ""},
                                         ParseCase{"1.2.3.4x", ""}, ParseCase{"1.2.3.99999999999999999999", ""},
                                         ParseCase{"localhost", ""}));

TEST(IPv4Value, FirstOctetIsTheLowestByte) {
    std::uint32_t value = 0;
    ASSERT_TRUE(IPv4ToInt("127.0.0.1", value));
    EXPECT_EQ(value, 0x0100007Fu);
    ASSERT_TRUE(IPv4ToInt("1.2.3.4", value));
    EXPECT_EQ(value, 4u * 0x1000000u + 3u * 0x10000u + 2u * 0x100u + 1u);
    EXPECT_EQ(IntToIPv4(0), "0.0.0.0");
    // The lowest byte 0xC0 is 192 and comes first; the highest, 0xFF, comes last as 255.
    EXPECT_EQ(IntToIPv4(0xFF0000C0u), "192.0.0.255");
}

TEST(IPv4Value, NumbersAndAddresses) {
    EXPECT_TRUE(IsIPv4OrNumber("16"));
    // Any whole number passes, a negative one too; its range is not checked here.
    EXPECT_TRUE(IsIPv4OrNumber("-3"));
    EXPECT_TRUE(IsIPv4OrNumber("10.1.2.3"));
    EXPECT_FALSE(IsIPv4OrNumber("10.1.2"));
    EXPECT_FALSE(IsIPv4OrNumber("host"));
    EXPECT_FALSE(IsIPv4OrNumber(""));
}

TEST(IPv4Value, SameAddressNeedsTwoValidTexts) {
    // The texts differ but their normal forms are equal.
    EXPECT_TRUE(SameIPv4("10.0.0.1", "010.000.000.001"));
    EXPECT_FALSE(SameIPv4("10.0.0.1", "10.0.0.2"));
    // Two texts that are no addresses name no common address.
    EXPECT_FALSE(SameIPv4("srv1", "srv2"));
    EXPECT_FALSE(SameIPv4("", ""));
}

// The mask is either dotted or a count of leading bits; result matters only when ok is true.
struct MaskCase {
    const char* address;
    const char* mask;
    bool ok;
    const char* result;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.address << " / " << c.mask; }

class IPv4Mask : public testing::TestWithParam<MaskCase> {};

TEST_P(IPv4Mask, Applies) {
    const MaskCase& c = GetParam();
    // The marker shows that a failed call leaves the caller's text alone.
    std::string text = "unchanged";
    EXPECT_EQ(ApplyIPv4Mask(c.address, c.mask, text), c.ok);
    EXPECT_EQ(text, c.ok ? c.result : "unchanged");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IPv4Mask,
    testing::Values(MaskCase{"10.1.2.3", "255.255.0.0", true, "10.1.0.0"}, MaskCase{"10.1.2.3", "16", true, "10.1.0.0"},
                    MaskCase{"10.1.2.3", "8", true, "10.0.0.0"}, MaskCase{"10.1.2.3", "24", true, "10.1.2.0"},
                    MaskCase{"10.1.2.3", "0", true, "0.0.0.0"}, MaskCase{"10.1.2.3", "-5", true, "0.0.0.0"},
                    MaskCase{"10.1.2.3", "32", true, "10.1.2.3"}, MaskCase{"010.01.2.3", "40", true, "10.1.2.3"},
                    MaskCase{"10.1.2.3", "-2147483648", true, "0.0.0.0"},
                    MaskCase{"10.1.255.3", "20", true, "10.1.240.0"},
                    MaskCase{"192.168.7.200", "255.255.255.128", true, "192.168.7.128"},
                    MaskCase{"10.1.2.3", "255.255", false, ""}, MaskCase{"10.1.2.3", "mask", false, ""},
                    MaskCase{"10.1.2", "16", false, ""}));

struct SubnetCase {
    const char* a;
    const char* b;
    const char* mask;
    bool same;
};

void PrintTo(const SubnetCase& c, std::ostream* os) { *os << c.a << " ~ " << c.b << " / " << c.mask; }

class IPv4Subnet : public testing::TestWithParam<SubnetCase> {};

TEST_P(IPv4Subnet, Compares) {
    const SubnetCase& c = GetParam();
    EXPECT_EQ(SameIPv4Subnet(c.a, c.b, c.mask), c.same);
}

// A mask of 0 bits puts all valid addresses into one subnet. A bad address or mask gives false,
// even when both addresses are equal.
INSTANTIATE_TEST_SUITE_P(
    Table, IPv4Subnet,
    testing::Values(SubnetCase{"10.1.2.3", "10.1.9.9", "16", true}, SubnetCase{"10.1.2.3", "10.2.2.3", "16", false},
                    SubnetCase{"10.1.2.3", "10.1.2.200", "255.255.255.0", true},
                    SubnetCase{"10.1.2.3", "010.001.002.003", "32", true},
                    SubnetCase{"10.1.2.3", "10.1.2.4", "32", false}, SubnetCase{"1.2.3.4", "5.6.7.8", "0", true},
                    SubnetCase{"10.1.2.3", "bad", "16", false}, SubnetCase{"10.1.2.3", "10.1.2.3", "bad", false}));

struct RangeCase {
    const char* text;
    bool ok;
    const char* first;
    const char* last;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IPv4RangeParse : public testing::TestWithParam<RangeCase> {};

TEST_P(IPv4RangeParse, Splits) {
    const RangeCase& c = GetParam();
    // Both start as a single dash, so a success that failed to set them would show. After a
    // refused range their content is not checked, and callers should not rely on it.
    std::string first = "-", last = "-";
    EXPECT_EQ(ParseIPv4Range(c.text, first, last), c.ok);
    if (c.ok) {
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

// Equal bounds are a range of one address. Hyphen, en dash and em dash all separate, with or
// without blanks, and the bounds come back normalized. A missing bound or a third one is refused.
INSTANTIATE_TEST_SUITE_P(Table, IPv4RangeParse,
                         testing::Values(RangeCase{"10.0.0.1-10.0.0.9", true, "10.0.0.1", "10.0.0.9"},
                                         RangeCase{"10.0.0.1 - 10.0.0.9", true, "10.0.0.1", "10.0.0.9"},
                                         RangeCase{"10.0.0.1\u201310.0.0.9", true, "10.0.0.1", "10.0.0.9"},
                                         RangeCase{"10.0.0.1 \u2014 10.0.0.9", true, "10.0.0.1", "10.0.0.9"},
                                         RangeCase{"010.0.0.001-10.0.1.9", true, "10.0.0.1", "10.0.1.9"},
                                         RangeCase{"10.0.0.5-10.0.0.5", true, "10.0.0.5", "10.0.0.5"},
                                         RangeCase{"10.0.0.9 - 10.0.0.1", false, "", ""},
                                         // Octet by octet: 10.0.0.200 is not below 10.0.1.9 in its last octet.
                                         RangeCase{"10.0.0.200-10.0.1.9", false, "", ""},
                                         RangeCase{"10.0.0.1", false, "", ""}, RangeCase{"10.0.0.1-", false, "", ""},
                                         RangeCase{"-10.0.0.1", false, "", ""},
                                         RangeCase{"10.0.0.1-10.0.0.9-10.0.0.12", false, "", ""}));

struct InRangeCase {
    const char* address;
    const char* first;
    const char* last;
    bool inside;
};

void PrintTo(const InRangeCase& c, std::ostream* os) { *os << c.address << " in " << c.first << ".." << c.last; }

class IPv4InRangeTable : public testing::TestWithParam<InRangeCase> {};

TEST_P(IPv4InRangeTable, Boxes) {
    const InRangeCase& c = GetParam();
    EXPECT_EQ(IPv4InRange(c.address, c.first, c.last), c.inside);
}

// A range that crosses an octet boundary is a box of octets, not an interval of numbers.
INSTANTIATE_TEST_SUITE_P(Table, IPv4InRangeTable,
                         testing::Values(InRangeCase{"10.0.0.5", "10.0.0.1", "10.0.1.9", true},
                                         InRangeCase{"10.0.1.20", "10.0.0.1", "10.0.1.9", false},
                                         InRangeCase{"10.0.1.9", "10.0.0.1", "10.0.1.9", true},
                                         InRangeCase{"10.0.0.1", "10.0.0.1", "10.0.1.9", true},
                                         InRangeCase{"10.0.0.0", "10.0.0.1", "10.0.1.9", false},
                                         InRangeCase{"10.0.2.5", "10.0.0.1", "10.0.1.9", false},
                                         InRangeCase{"10.0.0.200", "10.0.0.100", "10.1.0.250", true},
                                         InRangeCase{"10.0.5.50", "10.0.0.100", "10.1.0.250", false},
                                         InRangeCase{"010.000.000.005", "10.0.0.1", "10.0.0.9", true},
                                         InRangeCase{"bad", "10.0.0.1", "10.0.0.9", false},
                                         InRangeCase{"10.0.0.5", "bad", "10.0.0.9", false},
                                         InRangeCase{"10.0.0.5", "10.0.0.1", "", false}));

}  // namespace
