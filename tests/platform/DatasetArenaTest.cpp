// Loaded arenas of several megabytes: entries around and beyond the size of the arena's
// largest chunk, rows deleted, added and edited before the save, and a file whose rows
// refer to their entries out of order.
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kChunk = 1 << 20;  // the arena's largest chunk

void MakeTable(TClientDataSet& ds) {
    ds.FieldDefs().Add("id", ftInteger, 0, true);
    ds.FieldDefs().Add("s", ftString, 100);
    ds.FieldDefs().Add("b", ftBlob);
    ds.AddIndex("pk", "id", ixPrimary);
    ds.AddIndex("byS", "s");
    ds.CreateDataSet();
}

void Add(TClientDataSet& ds, int id, const std::string& s, const std::string& b) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    ds.FieldByName("s").SetAsString(s);
    if (!b.empty()) ds.FieldByName("b").SetAsString(b);
    ds.Post();
}

std::string Text(int id, std::size_t size) {
    std::string t = "текст " + std::to_string(id) + " ";
    while (t.size() < size) t += static_cast<char>('a' + (t.size() + id) % 26);
    t.resize(size);
    return t;
}

std::string Save(TClientDataSet& ds) {
    std::stringstream buf;
    ds.SaveToStream(buf);
    return buf.str();
}

void ExpectSameInEveryOrder(TClientDataSet& a, TClientDataSet& b) {
    for (const std::string order : {"", "pk", "byS"}) {
        a.SetIndexName(order);
        b.SetIndexName(order);
        ASSERT_EQ(a.RecordCount(), b.RecordCount());
        int row = 0;
        for (a.First(), b.First(); !a.Eof(); a.Next(), b.Next(), ++row) {
            ASSERT_FALSE(b.Eof());
            for (int k = 0; k < a.FieldCount(); ++k)
                ASSERT_TRUE(a.Fields(k).Value() == b.Fields(k).Value())
                    << "order '" << order << "', row " << row << ", field " << a.Fields(k).FieldName();
        }
    }
}

struct ArenaCase {
    const char* name;
    std::function<void(TClientDataSet&)> fill;
};

TEST(DatasetArena, LargeArenasLoadSaveBackTheSameBytesAndTakeNewTexts) {
    const std::vector<ArenaCase> cases{
        {"short texts over several megabytes",
         [](TClientDataSet& ds) {
             for (int i = 0; i < 40000; ++i) Add(ds, i, Text(i, 20 + i % 90), "");
         }},
        {"entries around and beyond a chunk's size",
         [](TClientDataSet& ds) {
             Add(ds, 1, "a", std::string(kChunk - 3, 'x'));
             Add(ds, 2, "b", std::string(kChunk + 10, 'y'));
             for (int i = 3; i < 40; ++i) Add(ds, i, Text(i, 40), Text(i, kChunk / 7 + i));
             Add(ds, 40, "c", std::string(3 * kChunk, 'z'));
             Add(ds, 41, "d", "");
         }},
        {"rows deleted and added, texts edited",
         [](TClientDataSet& ds) {
             ds.SetLogChanges(false);
             for (int i = 0; i < 10; ++i) Add(ds, i, Text(i, 30), Text(i, 300000));
             for (ds.First(); ds.RecordCount() > 2;) ds.Delete();
             for (int i = 10; i < 14; ++i) Add(ds, i, Text(i, 30), Text(i, 200000 + i));
             ds.First();
             ds.Edit();
             ds.FieldByName("b").SetAsString(Text(99, 2 * kChunk));
             ds.Post();
         }},
    };
    for (const ArenaCase& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataSet src;
        MakeTable(src);
        c.fill(src);
        const std::string file = Save(src);
        TClientDataSet back;
        std::stringstream in(file);
        back.LoadFromStream(in);
        ExpectSameInEveryOrder(src, back);
        EXPECT_TRUE(Save(back) == file);
        // The loaded arena takes edits and new texts like any other.
        back.SetIndexName("pk");
        back.First();
        back.Edit();
        back.FieldByName("b").SetAsString(Text(7, kChunk + 1));
        back.Post();
        Add(back, -1, Text(1, 99), Text(1, 5000));
        std::stringstream again(Save(back));
        TClientDataSet third;
        third.LoadFromStream(again);
        ExpectSameInEveryOrder(back, third);
    }
}

// Our files keep the entries in the order of the rows; a file whose rows refer to them in
// another order still loads, row by row as it says.
TEST(DatasetArena, EntriesOutOfTheOrderOfTheRowsStillLoad) {
    const std::string first = "первый текст", second = "второй текст, длиннее";
    TClientDataSet src;
    src.FieldDefs().Add("s", ftString, 40);
    src.CreateDataSet();
    for (const std::string& t : {first, second}) {
        src.Append();
        src.FieldByName("s").SetAsString(t);
        src.Post();
    }
    std::string file = Save(src);
    // Header, one field definition, no index, the row count, the arena's size and the
    // two bitmaps: then the rows' slots.
    const std::size_t slots = 12 + 4 + (2 + 1 + 1 + 4 + 2 + 1) + 4 + 4 + 8 + 1 + 1;
    std::uint64_t at[2];
    std::memcpy(at, file.data() + slots, 16);
    ASSERT_EQ(at[0], 0u);
    ASSERT_EQ(at[1], first.size() + 1);
    std::swap(at[0], at[1]);
    std::memcpy(file.data() + slots, at, 16);
    checksum::Pieces sum;
    sum.Add(file.data(), file.size() - 4);
    const std::uint32_t crc = sum.Value();
    std::memcpy(file.data() + file.size() - 4, &crc, 4);  // little-endian
    TClientDataSet back;
    std::stringstream in(file);
    back.LoadFromStream(in);
    back.First();
    EXPECT_EQ(back.FieldByName("s").AsString(), second);
    back.Next();
    EXPECT_EQ(back.FieldByName("s").AsString(), first);
}

}  // namespace
