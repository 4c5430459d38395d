// Memory and slots that serve again: numbers of slots kept a block at a time once a row
// leaves its place (bookmarks and the insertion order across several blocks), and the
// engine's pooled blocks handed from a freed table to the next one (nothing of the old
// rows shows or is saved).
#include "platform/dataset/BlockPool.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;

constexpr int kBlockSlots = 4096;  // slots per block of stored numbers

void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("s", ftString, 60);
    ds.SetLogChanges(false);  // deleted rows free their slots at once
    ds.CreateDataSet();
}

void Add(TClientDataSet& ds, int id, const std::string& s) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    if (!s.empty()) ds.FieldByName("s").SetAsString(s);
    ds.Post();
}

std::vector<int> IdsInOrder(TClientDataSet& ds) {
    std::vector<int> ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id").AsInteger());
    return ids;
}

struct SlotCase {
    const char* name;
    std::vector<int> deleted;  // ids (1-based positions at the start), deleted in turn
};

class SlotReuse : public testing::TestWithParam<SlotCase> {};

// Rows leave slots in one block or in several; each new row takes a freed slot. Bookmarks of
// the rows that stay keep finding them, those of the deleted rows find nothing (not even the
// new row in their slot), and the insertion order has the new rows at its end.
TEST_P(SlotReuse, BookmarksAndInsertionOrderFollowTheRows) {
    const int rows = 3 * kBlockSlots + 100;
    TClientDataSet ds;
    MakeTable(ds);
    std::vector<TBookmark> marks;
    for (int id = 1; id <= rows; ++id) {
        Add(ds, id, id % 3 ? "строка номер " + std::to_string(id) : std::string());
        marks.push_back(ds.GetBookmark());
    }
    std::vector<int> expected;
    for (int id = 1; id <= rows; ++id) expected.push_back(id);
    std::vector<TBookmark> added;
    int next = rows + 1;
    for (int id : GetParam().deleted) {
        ASSERT_TRUE(ds.BookmarkValid(marks[id - 1]));
        ds.GotoBookmark(marks[id - 1]);
        ds.Delete();
        expected.erase(std::find(expected.begin(), expected.end(), id));
        Add(ds, next, "новая " + std::to_string(next));
        added.push_back(ds.GetBookmark());
        expected.push_back(next++);
    }
    EXPECT_EQ(IdsInOrder(ds), expected);
    for (int id = 1; id <= rows; ++id) {
        const bool gone = std::find(expected.begin(), expected.end(), id) == expected.end();
        ASSERT_EQ(ds.BookmarkValid(marks[id - 1]), !gone) << "id " << id;
        if (gone) continue;
        ds.GotoBookmark(marks[id - 1]);
        ASSERT_EQ(ds.FieldByName("id").AsInteger(), id);
    }
    for (std::size_t k = 0; k < added.size(); ++k) {
        ds.GotoBookmark(added[k]);
        EXPECT_EQ(ds.FieldByName("id").AsInteger(), rows + 1 + static_cast<int>(k));
        EXPECT_EQ(ds.FieldByName("s").AsString(), "новая " + std::to_string(rows + 1 + k));
    }

    // Emptied, no bookmark finds a row, whether its slot's number was stored or not.
    ds.EmptyDataSet();
    for (int id = 1; id <= 10; ++id) Add(ds, id, "снова");
    for (const TBookmark& bm : marks) ASSERT_FALSE(ds.BookmarkValid(bm));
    for (const TBookmark& bm : added) ASSERT_FALSE(ds.BookmarkValid(bm));
    EXPECT_EQ(IdsInOrder(ds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotReuse,
                         testing::Values(SlotCase{"FirstBlock", {5}}, SlotCase{"MiddleBlock", {kBlockSlots + 7}},
                                         SlotCase{"LastRow", {3 * kBlockSlots + 100}},
                                         SlotCase{"SeveralBlocks",
                                                  {2, 2 * kBlockSlots + 1, kBlockSlots, 3 * kBlockSlots}}),
                         [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

// A table filled, saved and freed, then another filled or loaded in its memory: nulls stay
// null and no value of the freed table reaches the new one or its file.
TEST(BlockReuse, AFreedTablesValuesNeverShowInTheNext) {
    const int rows = 150000;  // column chunks and arenas large enough for the pool
    const std::string old = "СТАРОЕ-значение-";
    std::string oldFile;
    {
        TClientDataSet first;
        MakeTable(first);
        for (int id = 1; id <= rows; ++id) Add(first, 700000 + id, old + std::to_string(id));
        std::stringstream buf;
        first.SaveToStream(buf);
        oldFile = buf.str();
    }
    EXPECT_GT(PooledBlock::BytesKept(), 0u);

    TClientDataSet second;
    MakeTable(second);
    for (int id = 1; id <= rows; ++id) {
        second.Append();
        if (id % 2) second.FieldByName("id").SetAsInteger(id);
        if (id % 3 == 0) second.FieldByName("s").SetAsString("новое " + std::to_string(id));
        second.Post();
    }
    std::stringstream saved;
    second.SaveToStream(saved);
    const std::string file = saved.str();
    EXPECT_EQ(file.find(old), std::string::npos);
    EXPECT_EQ(file.find(std::string("СТАРОЕ")), std::string::npos);

    int seen = 0;
    for (second.First(); !second.Eof(); second.Next()) {
        ++seen;
        ASSERT_EQ(second.FieldByName("id").IsNull(), seen % 2 == 0) << seen;
        if (seen % 2) {
            ASSERT_EQ(second.FieldByName("id").AsInteger(), seen);
        }
        ASSERT_EQ(second.FieldByName("s").IsNull(), seen % 3 != 0) << seen;
    }
    ASSERT_EQ(seen, rows);

    // Loaded into blocks that held other rows, both files read back as they were saved.
    {
        TClientDataSet loaded;
        std::stringstream in(oldFile);
        loaded.LoadFromStream(in);
        ASSERT_EQ(loaded.RecordCount(), rows);
        int id = 0;
        for (loaded.First(); !loaded.Eof(); loaded.Next()) {
            ++id;
            ASSERT_EQ(loaded.FieldByName("id").AsInteger(), 700000 + id);
            ASSERT_EQ(loaded.FieldByName("s").AsString(), old + std::to_string(id));
        }
    }
    second.EmptyDataSet();
    TClientDataSet again;
    std::stringstream in(file);
    again.LoadFromStream(in);
    std::stringstream resaved;
    again.SaveToStream(resaved);
    EXPECT_EQ(resaved.str(), file);
}

// Blocks cut from a larger freed one: each is all there to write and read, apart from the
// other, and the pool's figures account for them.
TEST(BlockReuse, BlocksCutFromAFreedOneHoldWhatIsWrittenToThem) {
    constexpr std::size_t kBig = std::size_t(3) << 20;
    const std::size_t inUse = PooledBlock::BytesInUse();
    {
        PooledBlock big(kBig);
        std::memset(big.get(), 0x5A, kBig);
        EXPECT_EQ(PooledBlock::BytesInUse(), inUse + kBig);
    }
    EXPECT_EQ(PooledBlock::BytesInUse(), inUse);
    const std::size_t kept = PooledBlock::BytesKept();
    ASSERT_GE(kept, kBig);
    const std::size_t size = kBig / 2;
    PooledBlock a(size), b(size);
    EXPECT_EQ(PooledBlock::BytesInUse(), inUse + 2 * size);
    EXPECT_EQ(PooledBlock::BytesKept(), kept - 2 * size);
    for (std::size_t at = 0; at < size; ++at) {
        a.get()[at] = static_cast<unsigned char>(at * 7);
        b.get()[at] = static_cast<unsigned char>(at * 11);
    }
    for (std::size_t at = 0; at < size; ++at) {
        ASSERT_EQ(a.get()[at], static_cast<unsigned char>(at * 7)) << at;
        ASSERT_EQ(b.get()[at], static_cast<unsigned char>(at * 11)) << at;
    }

    PooledBlock small(100);  // below the pool's size: the heap's
    std::memset(small.get(), 1, 100);
    EXPECT_EQ(PooledBlock::BytesInUse(), inUse + 2 * size);
}

// Two blocks cut side by side from one freed block, freed again in either order: they join,
// and a block as large as both comes from the pool whole, in their place. (Larger than what
// the other tests leave in the pool, so that the halves are cut from the freed block.)
class NeighbourBlocks : public testing::TestWithParam<bool> {};

TEST_P(NeighbourBlocks, JoinWhenFreedToServeABlockAsLargeAsBoth) {
    const bool frontFirst = GetParam();
    constexpr std::size_t kHalf = std::size_t(24) << 20;
    { PooledBlock whole(2 * kHalf); }
    auto front = std::make_unique<PooledBlock>(kHalf);
    auto back = std::make_unique<PooledBlock>(kHalf);
    ASSERT_EQ(back->get(), front->get() + kHalf) << "the second half follows the first";
    unsigned char* const at = front->get();
    std::memset(front->get(), 0x11, kHalf);
    std::memset(back->get(), 0x22, kHalf);
    if (frontFirst) {
        front.reset();
        back.reset();
    } else {
        back.reset();
        front.reset();
    }
    const std::size_t kept = PooledBlock::BytesKept();
    const std::size_t inUse = PooledBlock::BytesInUse();
    PooledBlock joined(2 * kHalf);
    EXPECT_EQ(joined.get(), at);
    EXPECT_EQ(PooledBlock::BytesKept(), kept - 2 * kHalf);
    EXPECT_EQ(PooledBlock::BytesInUse(), inUse + 2 * kHalf);
    constexpr std::size_t kPage = 4096;
    for (std::size_t k = 0; k < 2 * kHalf; k += kPage)
        std::memset(joined.get() + k, static_cast<int>(k / kPage), kPage);
    for (std::size_t k = 0; k < 2 * kHalf; k += kPage / 2)
        ASSERT_EQ(joined.get()[k], static_cast<unsigned char>(k / kPage)) << k;
}

INSTANTIATE_TEST_SUITE_P(Orders, NeighbourBlocks, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "FrontFirst" : "BackFirst");
});

// Tables whose row count falls on either side of a chunk's end, saved, freed and read back
// from the file into the blocks a freed table left: every value as it was written (nulls
// null, texts in place and in the arena), the file saved again the same, a second load after
// a free the same as the first, and the loaded table grows past its last chunk.
class ChunkBoundary : public testing::TestWithParam<int> {};

std::string TextOf(int id) {
    switch (id % 4) {
        case 0: return {};                                        // null
        case 1: return "к" + std::to_string(id % 1000);           // kept in place
        case 2: return "длинное значение " + std::to_string(id);  // in the arena
        default: return std::string(30 + id % 30, static_cast<char>('a' + id % 26));
    }
}

void ExpectRows(TClientDataSet& ds, int rows) {
    ASSERT_EQ(ds.RecordCount(), rows);
    int id = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++id;
        const TField& f = ds.FieldByName("id");
        ASSERT_EQ(f.IsNull(), id % 7 == 0) << id;
        if (id % 7) {
            ASSERT_EQ(f.AsInteger(), id) << id;
        }
        const std::string text = TextOf(id);
        ASSERT_EQ(ds.FieldByName("s").IsNull(), text.empty()) << id;
        ASSERT_EQ(ds.FieldByName("s").AsString(), text) << id;
    }
    ASSERT_EQ(id, rows);
}

TEST_P(ChunkBoundary, FreedAndLoadedAgainFromTheFileEveryValueIsAsSaved) {
    const int rows = GetParam();
    TempDir dir;
    {
        // Blocks full of other values for the loads below to take.
        TClientDataSet old;
        MakeTable(old);
        for (int id = 1; id <= rows; ++id) Add(old, -id, std::string(40, 'X'));
    }
    const std::string path = dir.file("table.cds");
    {
        TClientDataSet src;
        MakeTable(src);
        for (int id = 1; id <= rows; ++id) {
            src.Append();
            if (id % 7) src.FieldByName("id").SetAsInteger(id);
            if (const std::string t = TextOf(id); !t.empty()) src.FieldByName("s").SetAsString(t);
            src.Post();
        }
        src.SaveToFile(path);
    }
    const std::string file = ReadBytes(path);
    ASSERT_FALSE(file.empty());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        TClientDataSet loaded;
        loaded.LoadFromFile(path);
        ExpectRows(loaded, rows);
        const std::string again = dir.file("again.cds");
        loaded.SaveToFile(again);
        EXPECT_EQ(ReadBytes(again), file);
        Add(loaded, rows + 1, "за концом " + std::to_string(rows + 1));
        loaded.Last();
        EXPECT_EQ(loaded.FieldByName("id").AsInteger(), rows + 1);
        EXPECT_EQ(loaded.FieldByName("s").AsString(), "за концом " + std::to_string(rows + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChunkBoundary, testing::Values(65535, 65536, 65537, 2 * 65536 + 1),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
