// The money limit's amount as the limits window reads and sends it: a count of ten-thousandths
// from the text typed, never through a floating-point number, up to the largest the server's
// money type holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "refdata/accounts/AdmLimits.h"

namespace {

// Checks both directions between typed money text and a signed 64-bit count of ten-thousandths: a
// table of texts drives the parser, and a separate test covers the writer. An empty optional in
// the table stands for text that must be refused.
struct ParseCase {
    const char* text;
    std::optional<std::int64_t> amount;
};

class LimitAmountParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LimitAmountParse, ReadsTenThousandthsOrNothing) {
    EXPECT_EQ(ParseLimitAmount(GetParam().text), GetParam().amount) << GetParam().text;
}

// The largest text accepted is INT64_MAX with the point four digits from the right; one
// ten-thousandth more gives nothing. A fifth decimal is refused, not rounded, so 0.00001 does not
// become 0. The no-break-space literal is split because its hex escape would otherwise take in the
// digits 500.
INSTANTIATE_TEST_SUITE_P(Texts, LimitAmountParse,
                         ::testing::Values(ParseCase{"1500", 15000000}, ParseCase{"12,5", 125000},
                                           ParseCase{"12.5", 125000}, ParseCase{"1 500 000.0001", 15000000001},
                                           ParseCase{"1\xC2\xA0"
                                                     "500",
                                                     15000000},
                                           ParseCase{"-5", -50000}, ParseCase{"0.0", 0},
                                           ParseCase{"922337203685477.5807", INT64_MAX},
                                           ParseCase{"922337203685477.5808", std::nullopt},
                                           ParseCase{"1e15", std::nullopt}, ParseCase{"12,5,3", std::nullopt},
                                           ParseCase{"0.00001", std::nullopt}, ParseCase{"", std::nullopt},
                                           ParseCase{"-", std::nullopt},
                                           ParseCase{"99999999999999999999", std::nullopt}));

TEST(LimitAmountText, WritesFourDecimalsAsTheServerReadsThem) {
    EXPECT_EQ(LimitAmountText(15000000), "1500.0000");
    // A zero whole part is still written and the fraction is padded: 1250 is 0 whole and 1250
    // ten-thousandths.
    EXPECT_EQ(LimitAmountText(1250), "0.1250");
    EXPECT_EQ(LimitAmountText(std::numeric_limits<std::int64_t>::max()), "922337203685477.5807");
    EXPECT_EQ(LimitAmountText(-50000), "-5.0000");
}

}  // namespace
