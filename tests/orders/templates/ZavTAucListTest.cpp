// Auction list files: the fixed-column keys of every length, and files that are no auction list
// refused with a Russian text before anything is made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/templates/ZavTAucList.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs ParseAucLine on single keys and ReadAucListKeys on whole files written to a temporary
// folder, each from a table of cases. The parser answers with a flag and fills its reference
// arguments with the columns; the reader answers with a flag, the list of raw keys and an error
// text. The two are tested apart: the reader's keys are compared as text and are not passed on to
// the parser.
TEST(ZavTAucList, EachKeyLengthReadsItsColumns) {
    struct Case {
        const char* key;
        bool reads;
        const char* session = "";
        const char* code = "";
        char kind = 0;
        char mode = 0;
        bool active = false;
    };
    // A code shorter than 14 characters keeps its padding: after "T ", the 13 characters of
    // KRD-FCA-SOYA0 and one blank are the code, the second blank separates. Keys without a mode
    // column report '?'.
    const Case cases[] = {
        {"T RST-FCA-SOYA01 u 1", true, "T", "RST-FCA-SOYA01", 'u', '?', true},
        {"T RST-FCA-SOYA01 v 0", true, "T", "RST-FCA-SOYA01", 'v', '?', false},
        {"T KRD-FCA-SOYA0  u 1", true, "T", "KRD-FCA-SOYA0 ", 'u', '?', true},
        {"T RST-FCA-SOYA01 v A 1", true, "T", "RST-FCA-SOYA01", 'v', 'A', true},
        {"T KRD-FCA-LEN001-EL2-MSH01 u B 1", true, "T", "KRD-FCA-LEN001-EL2-MSH01", 'u', 'B', true},
        {"О SMR-FCA-OVES01 u 1", true, "О", "SMR-FCA-OVES01", 'u', '?', true},  // a Cyrillic session letter
        {"T RST-FCA-SOYA01 x 1", true, "T", "RST-FCA-SOYA01", 'x', '?', true},
        {"T RST-FCA-SOYA01 u 1 ", false},
        {"T RST-FCA-SOYA01 u", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TTorgChar session;
        std::string code;
        // Starts as true so that the row ending in 0 passes only if the parser really writes the
        // flag.
        bool active = true;
        char mode = 0, kind = 0;
        ASSERT_EQ(ParseAucLine(c.key, session, code, active, mode, kind), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(session.str(), c.session);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(active, c.active);
    }
}

TEST(ZavTAucList, ARealListGivesItsKeysAndAnythingElseIsRefusedInRussian) {
    testsupport::TempDir dir;
    const struct {
        const char* what;
        // Holds a NUL byte in the binary case, hence the explicit length there: 11 bytes of
        // section line plus 6.
        std::string bytes;
        bool reads;
        std::vector<std::string> keys;
        const char* error;  // the start of the refusal
    } cases[] = {
        {"a list",
         "[AUCTIONS]\nT RST-FCA-SOYA01 u 1=x\n no key at all\n  T RST-FCA-SOYA01 v A 1  =\n[OTHER]\nA=1\n",
         true,
         {"T RST-FCA-SOYA01 u 1", "", "T RST-FCA-SOYA01 v A 1"},
         ""},
        {"no section", "[OTHER]\nT RST-FCA-SOYA01 u 1=1\n", false, {}, "Файл <"},
        {"binary", std::string("[AUCTIONS]\n\0\x01\x02=1\n", 17), false, {}, "Файл <"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("list.AUC");
        testsupport::WriteBytes(file, c.bytes);
        // Seeded so that a refusal must also empty the list.
        std::vector<std::string> keys{"stale"};
        std::string error;
        EXPECT_EQ(ReadAucListKeys(file, keys, error), c.reads);
        EXPECT_EQ(keys, c.keys);
        // Means "starts with"; an empty prefix matches whatever the text is.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        if (!c.reads) {
            EXPECT_NE(error.find("не является списком аукционов"), std::string::npos) << error;
        }
    }
    std::vector<std::string> keys;
    std::string error;
    EXPECT_FALSE(ReadAucListKeys(dir.file("missing.AUC"), keys, error));
    EXPECT_EQ(error.rfind("Файл списка аукционов <", 0), 0u) << error;
}

}  // namespace
