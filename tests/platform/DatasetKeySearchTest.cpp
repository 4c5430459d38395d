// Key look-ups on text keys near the eight bytes an index entry's prefix holds: texts kept in
// their slot, texts of eight bytes and longer ones sharing them, texts ending in a zero byte,
// empty texts and nulls, in indexes ascending and descending, with and without regard to
// case, alone and before a second key field. FindKey must find the row a scan of the index
// order finds first.
#include "platform/dataset/ClientDataSet.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Text = std::optional<std::string>;

const std::vector<Text>& Names() {
    static const std::vector<Text> names = {
        std::string("A"),
        std::string("a"),
        std::string("AB"),
        std::string("AB\0", 3),
        std::string("ABCDEFGH"),
        std::string("ABCDEFGH1"),
        std::string("ABCDEFG\0", 8),
        std::string("abcdefgh"),
        std::string(""),
        std::nullopt,
        std::string("Яб"),
        std::string("яБ"),
        std::string("Q12345"),
        std::string("Q1234"),
        std::string("Q123456789"),
    };
    return names;
}

bool SameText(const Text& a, const Text& b, bool ci) {
    if (!a || !b) return a.has_value() == b.has_value();
    return ci ? AnsiUpperCase(*a) == AnsiUpperCase(*b) : *a == *b;
}

Variant VariantOf(const Text& t) { return t ? Variant(*t) : Variant::Null(); }

struct IndexCase {
    const char* name;
    const char* fields;
    const char* desc;
    const char* ci;
};

}  // namespace

TEST(DatasetKeySearch, FindKeyFindsTheFirstRowOfTheKeyInTheIndexOrder) {
    const std::vector<IndexCase> indexes = {
        {"ascending", "name", "", ""},
        {"descending", "name", "name", ""},
        {"without regard to case", "name", "", "name"},
        {"descending without regard to case", "name", "name", "name"},
        {"before a number", "name;n", "", ""},
        {"descending before a number", "name;n", "name", ""},
    };
    std::vector<Text> probes = Names();
    probes.push_back(std::string("AB\0\0", 4));
    probes.push_back(std::string("ABC"));
    probes.push_back(std::string("ABCDEFGH2"));
    probes.push_back(std::string("Q123"));
    for (const IndexCase& ix : indexes) {
        SCOPED_TRACE(ix.name);
        TClientDataSet ds;
        ds.FieldDefs().Add("name", ftString, 20);
        ds.FieldDefs().Add("n", ftInteger);
        ds.AddIndex("ix", ix.fields, 0, ix.desc, ix.ci);
        ds.CreateDataSet();
        // Every name twice, with two numbers, so that equal names are told apart by the number.
        for (int round = 0; round < 2; ++round)
            for (std::size_t k = 0; k < Names().size(); ++k) {
                ds.Append();
                ds.FieldByName("name").SetValue(VariantOf(Names()[k]));
                ds.FieldByName("n").SetAsInteger(static_cast<int>(k % 3) + round * 10);
                ds.Post();
            }
        ds.SetIndexName("ix");
        const bool ci = std::string(ix.ci) == "name";
        const bool twoFields = std::string(ix.fields) == "name;n";
        for (const Text& probe : probes)
            for (int n = -1; n < (twoFields ? 12 : 0); ++n) {
                SCOPED_TRACE((probe ? "'" + *probe + "'" : std::string("null")) + " n=" + std::to_string(n));
                int expected = 0;
                for (ds.First(); !ds.Eof() && expected == 0; ds.Next()) {
                    const Text name =
                        ds.FieldByName("name").IsNull() ? Text() : Text(ds.FieldByName("name").AsString());
                    if (SameText(name, probe, ci) && (n < 0 || ds.FieldByName("n").AsInteger() == n))
                        expected = ds.RecNo();
                }
                std::vector<Variant> key = {VariantOf(probe)};
                if (n >= 0) key.push_back(Variant(n));
                ds.First();
                EXPECT_EQ(ds.FindKey(key), expected != 0);
                if (expected != 0) {
                    EXPECT_EQ(ds.RecNo(), expected);
                }
            }
    }
}
