// The Verba entry points without an engine: every one fails and gives nothing back.
#include "crypto/VerbaDefs.h"

#include <gtest/gtest.h>

namespace {

TEST(VerbaDefs, EveryEntryPointFailsWithoutAnEngine) {
    EXPECT_EQ(VerbaInit("/verba/private/", "/verba/public/"), kVerbaNoEngine);
    EXPECT_EQ(VerbaDone(), kVerbaNoEngine);
    EXPECT_EQ(VerbaSignFile("file", 0, "0012ABCDEF34"), kVerbaNoEngine);
    EXPECT_EQ(VerbaStripFile("file", kVerbaStripLimit), kVerbaNoEngine);

    // A buffer offered for signing keeps its bytes: nothing is written as a signature.
    std::string buffer = "data" + std::string(kVerbaSignatureSize, '\0');
    EXPECT_EQ(VerbaSignBuffer(buffer, 4, "0012ABCDEF34"), kVerbaNoEngine);
    EXPECT_EQ(buffer, "data" + std::string(kVerbaSignatureSize, '\0'));

    auto* stale = new TVerbaSignResult;
    TVerbaSignResult* result = stale;
    std::uint8_t count = 7;
    EXPECT_EQ(VerbaVerifyBuffer(buffer, count, result), kVerbaNoEngine);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(VerbaVerifyFile("file", 0, result, count), kVerbaNoEngine);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(count, 0);
    std::size_t length = buffer.size();
    EXPECT_EQ(VerbaStripBuffer(buffer, length, kVerbaStripLimit), kVerbaNoEngine);
    EXPECT_EQ(length, buffer.size());

    VerbaFreeResult(stale);
    EXPECT_EQ(stale, nullptr);
    VerbaFreeResult(stale);
}

}  // namespace
