/*
 * Checks how a slash-separated identifier text is split into kind, type, name and number, and how
 * it is written back. A table of texts runs through ParseSecurityKeyId and compares the four
 * fields, then a second test feeds parsed and hand-built values to FormatSecurityKeyId and
 * IsValidSecurityKeyId. Two kinds of bad input are kept apart: an unreadable number becomes -1 and
 * leaves the other fields alone, while a bad kind, type or name, or a number of 0, clears the
 * whole identifier.
 */
#include "crypto/BSecurityKeyId.h"

#include <gtest/gtest.h>

namespace {

TEST(BSecurityKeyId, ParseTable) {
    struct Case {
        const char* text;
        char kind, type;
        const char* name;
        std::int32_t number;
    };
    // Everything after the third slash is number text, so "1/2" is not a number and gives -1, as
    // does 99999999999, which does not fit 32 bits. One sign is accepted, so "+5" is 5 but "+-5"
    // is -1.
    const Case cases[] = {
        {"P/R/KTarvo/1", 'P', 'R', "KTarvo", 1},
        {"V/U/Key/42", 'V', 'U', "Key", 42},
        {"P/R/ABCDEFGH/2", 'P', 'R', "ABCDEF", 2},
        {"P/R/Ключ_трейдера/3", 'P', 'R', "Ключ_т", 3},  // six characters, not six bytes
        {"PGP/Rsa/K/7", 'P', 'R', "K", 7},               // only the first character counts
        {"P/R/K/-5", 'P', 'R', "K", -5},
        {"P/R/K/+5", 'P', 'R', "K", 5},
        {"P/R/K/12 trailing", 'P', 'R', "K", 12},  // the number ends at a blank
        {"P/R/K/12\xC2\xA0x", 'P', 'R', "K", 12},  // the no-break space is a blank too
        {"P/R/K/x", 'P', 'R', "K", -1},            // not a number
        {"P/R/K/", 'P', 'R', "K", -1},
        {"P/R/K/1/2", 'P', 'R', "K", -1},
        {"P/R/K/99999999999", 'P', 'R', "K", -1},
        // The all-zero identifier:
        {"P/R/ABC/0", 0, 0, "", 0},
        {"X/R/ABC/1", 0, 0, "", 0},
        {"P/X/ABC/1", 0, 0, "", 0},
        {"P/R//1", 0, 0, "", 0},
        {"/R/ABC/1", 0, 0, "", 0},
        {"P/R/ABC", 0, 0, "", 0},
        {"", 0, 0, "", 0},
        {"P/R/K/+-5", 'P', 'R', "K", -1},
    };
    for (const Case& c : cases) {
        const BSecurityKeyId id = ParseSecurityKeyId(c.text);
        EXPECT_EQ(id.kind, c.kind) << c.text;
        EXPECT_EQ(id.type, c.type) << c.text;
        EXPECT_EQ(id.name, c.name) << c.text;
        EXPECT_EQ(id.number, c.number) << c.text;
    }
}

TEST(BSecurityKeyId, FormatAndValidity) {
    const BSecurityKeyId id = ParseSecurityKeyId("P/R/KTarvo/1");
    EXPECT_EQ(FormatSecurityKeyId(id), "P/R/KTarvo/1");
    EXPECT_TRUE(IsValidSecurityKeyId(id));
    // The round trip holds here because the name has six characters; a longer one is already cut
    // when it is first parsed.
    EXPECT_EQ(ParseSecurityKeyId(FormatSecurityKeyId(id)), id);

    const BSecurityKeyId zero = ParseSecurityKeyId("P/R/ABC/0");
    EXPECT_EQ(zero, BSecurityKeyId{});
    // A zero kind or type is written as nothing, not as a NUL byte, which leaves just the three
    // slashes and the number.
    EXPECT_EQ(FormatSecurityKeyId(zero), "///0");
    EXPECT_FALSE(IsValidSecurityKeyId(zero));

    EXPECT_EQ(FormatSecurityKeyId({'V', 'U', "Ключ", -1}), "V/U/Ключ/-1");
    // A number of -1 does not make an identifier invalid; an unknown type or an empty name does.
    EXPECT_TRUE(IsValidSecurityKeyId({'V', 'U', "Ключ", -1}));
    EXPECT_FALSE(IsValidSecurityKeyId({'V', 'X', "K", 1}));
    EXPECT_FALSE(IsValidSecurityKeyId({'V', 'U', "", 1}));
}

}  // namespace
