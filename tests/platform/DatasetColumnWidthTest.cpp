// Columns that start with four-byte slots and widen on the first value that needs eight:
// every value written before the widening reads back the same, nulls stay null, and what
// a column gives for saving does not depend on the width it happens to have.
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Column.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Value = std::optional<Cell>;  // nullopt: write a null

Cell IntCell(std::int64_t v) { return {.null = false, .i = v, .d = 0, .s = {}}; }
Cell TextCell(std::string s) { return {.null = false, .i = 0, .d = 0, .s = std::move(s)}; }

struct WidthCase {
    const char* name;
    TFieldType type;
    std::vector<Value> values;  // written to rows 0, 1, 2, ... in turn
    int widensAt;               // the row whose value widens the column; -1 for none
};

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();

std::vector<WidthCase> Cases() {
    const std::string nine = "девять";  // twelve bytes: kept in the arena
    return {
        {"int64 values at the 32-bit limits stay narrow",
         ftLargeint,
         {IntCell(0), IntCell(kMax32), std::nullopt, IntCell(kMin32), IntCell(-1)},
         -1},
        {"int64 one past the top widens",
         ftLargeint,
         {IntCell(kMax32), std::nullopt, IntCell(-7), IntCell(kMax32 + 1), IntCell(5)},
         3},
        {"int64 one below the bottom widens",
         ftLargeint,
         {IntCell(kMin32), IntCell(3), IntCell(kMin32 - 1), std::nullopt},
         2},
        {"int64 extremes",
         ftLargeint,
         {IntCell(1), IntCell(std::numeric_limits<std::int64_t>::min()),
          IntCell(std::numeric_limits<std::int64_t>::max())},
         1},
        {"currency beyond 32 bits widens", ftCurrency, {IntCell(12345), IntCell(-4'000'000'000'000)}, 1},
        {"texts of nine bytes and more stay narrow",
         ftString,
         {TextCell("123456789"), std::nullopt, TextCell(nine), TextCell(std::string(300, 'x'))},
         -1},
        {"an eight-byte text ending in a zero byte stays in the arena",
         ftString,
         {TextCell("abcdefgh-long"), TextCell(std::string("abcdefg\0", 8))},
         -1},
        {"a text of exactly eight bytes widens", ftString, {TextCell("long text"), TextCell("12345678")}, 1},
        {"an empty text widens", ftString, {TextCell(nine), std::nullopt, TextCell("")}, 2},
        {"a one-byte text widens", ftString, {TextCell(nine), TextCell("z"), TextCell(nine)}, 1},
        {"blobs widen alike", ftBlob, {TextCell(std::string("\0\1\2\3\4\5\6\7\10", 9)), TextCell("ab")}, 1},
    };
}

void Write(Column& c, std::uint32_t row, const Value& v) {
    if (v)
        c.Write(row, *v);
    else
        c.WriteNull(row);
}

Cell Expected(const Value& v) { return v ? *v : Cell{}; }

// Everything the column gives for saving rows 0..rows-1, in one string.
std::string Saved(const Column& c, std::uint32_t rows, const std::uint32_t* order) {
    const std::size_t bytes = (rows + 7) / 8;
    std::string present(bytes, '\0'), inPlace(bytes, '\0'), values(8ull * rows, '\0');
    auto* p = reinterpret_cast<unsigned char*>(present.data());
    auto* q = reinterpret_cast<unsigned char*>(inPlace.data());
    auto* v = reinterpret_cast<unsigned char*>(values.data());
    const bool text = StorageOf(c.Type()) == StorageClass::Text;
    if (!text) {
        c.StoreBits(rows, order, p, nullptr);
        c.StoreFixed(0, rows, order, v);
        return present + values;
    }
    c.StoreBits(rows, order, p, q);
    const bool asKept = c.ArenaAsKept(rows, order);
    std::string arena;
    std::uint64_t packed = 0;
    c.StoreTextSlots(0, rows, order, asKept, v, packed);
    c.StoreArena(rows, order, asKept, [&](const char* data, std::size_t size) { arena.append(data, size); });
    return std::to_string(c.SavedArenaBytes(rows, order, asKept)) + present + inPlace + values + arena;
}

TEST(DatasetColumnWidth, AColumnWideningMidwayKeepsEveryEarlierValue) {
    for (const WidthCase& w : Cases()) {
        SCOPED_TRACE(w.name);
        const auto rows = static_cast<std::uint32_t>(w.values.size());
        Column c(w.type);
        EXPECT_TRUE(c.Narrow());
        c.Reserve(rows);
        for (std::uint32_t r = 0; r < rows; ++r) {
            Write(c, r, w.values[r]);
            EXPECT_EQ(c.Narrow(), w.widensAt < 0 || static_cast<int>(r) < w.widensAt) << "row " << r;
            for (std::uint32_t k = 0; k <= r; ++k) {
                Cell got;
                c.Read(k, got);
                EXPECT_EQ(got, Expected(w.values[k])) << "row " << k << " after row " << r;
            }
        }
        // The same values in a column made wide before any of them: the same bytes for a file,
        // in the rows' order and in another.
        Column wide(w.type);
        wide.Reserve(rows);
        wide.Write(0, w.type == ftString || w.type == ftBlob ? TextCell("x") : IntCell(kMax32 + 1));
        ASSERT_FALSE(wide.Narrow());
        for (std::uint32_t r = 0; r < rows; ++r) Write(wide, r, w.values[r]);
        std::vector<std::uint32_t> reversed;
        for (std::uint32_t r = rows; r-- > 0;) reversed.push_back(r);
        EXPECT_EQ(Saved(c, rows, nullptr), Saved(wide, rows, nullptr));
        EXPECT_EQ(Saved(c, rows, reversed.data()), Saved(wide, rows, reversed.data()));
        c.Clear();
        EXPECT_TRUE(c.Narrow());
    }
}

// A text field declared no longer than eight characters starts wide, where its first value
// kept in place would have put it; the rest start narrow. What the column holds and gives
// for a file is the same either way.
TEST(DatasetColumnWidth, ShortTextFieldsStartWideAndGiveTheSameBytes) {
    struct Start {
        TFieldType type;
        int size;
        bool narrow;
    };
    const std::vector<Start> starts = {
        {ftString, 1, false}, {ftString, 8, false},  {ftWideString, 8, false},
        {ftString, 9, true},  {ftString, 0, true},   {ftMemo, 8, true},
        {ftBlob, 8, true},    {ftInteger, 4, false}, {ftLargeint, 8, true},
    };
    for (const Start& st : starts) {
        SCOPED_TRACE(std::string(FieldTypeName(st.type)) + " of " + std::to_string(st.size));
        const bool isText = StorageOf(st.type) == StorageClass::Text;
        const std::vector<Value> values = isText ? std::vector<Value>{TextCell("ab"),
                                                                      std::nullopt,
                                                                      TextCell("long text, in the arena"),
                                                                      TextCell(""),
                                                                      TextCell(std::string("abcdefg\0", 8)),
                                                                      TextCell("12345678")}
                                                 : std::vector<Value>{IntCell(1), std::nullopt, IntCell(-5)};
        const auto rows = static_cast<std::uint32_t>(values.size());
        Column sized(st.type, st.size), plain(st.type);
        EXPECT_EQ(sized.Narrow(), st.narrow);
        sized.Reserve(rows);
        plain.Reserve(rows);
        for (std::uint32_t r = 0; r < rows; ++r) {
            Write(sized, r, values[r]);
            Write(plain, r, values[r]);
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            Cell got;
            sized.Read(r, got);
            EXPECT_EQ(got, Expected(values[r])) << "row " << r;
        }
        EXPECT_EQ(Saved(sized, rows, nullptr), Saved(plain, rows, nullptr));
        sized.Clear();
        EXPECT_EQ(sized.Narrow(), st.narrow);
    }
}

TEST(DatasetColumnWidth, ArenaPlacesBeyondANarrowSlotWidenTheColumnAsItFills) {
    // Texts as the first file version kept them go to one arena chunk as large as they need,
    // so places past the narrow limit come partway through.
    constexpr std::uint32_t kRows = 120000;  // twelve bytes each: about 1.5 MB of arena
    std::vector<std::string> texts;
    std::string lengths, data, bitmap((kRows + 7) / 8, '\0');
    for (std::uint32_t r = 0; r < kRows; ++r) {
        const bool present = r % 7 != 3;
        std::string t;
        if (present) {
            t = "текст" + std::to_string(1000000 + r);  // 17 bytes
            bitmap[r / 8] = static_cast<char>(bitmap[r / 8] | (1 << (r % 8)));
        }
        for (int b = 0; b < 4; ++b) lengths += static_cast<char>((t.size() >> (8 * b)) & 0xFF);
        data += t;
        texts.push_back(present ? t : std::string());
    }
    Column c(ftString);
    ASSERT_TRUE(c.LoadText(kRows, reinterpret_cast<const unsigned char*>(bitmap.data()),
                           reinterpret_cast<const unsigned char*>(lengths.data()), data.data(), data.size()));
    EXPECT_FALSE(c.Narrow());
    for (std::uint32_t r = 0; r < kRows; ++r) {
        ASSERT_EQ(c.IsNull(r), r % 7 == 3) << r;
        ASSERT_EQ(c.Text(r), texts[r]) << r;
    }
}

TEST(DatasetColumnWidth, NarrowTextsSurviveTheArenaBeingCompacted) {
    constexpr std::uint32_t kRows = 2000;
    Column c(ftString);
    c.Reserve(kRows);
    std::vector<std::string> now(kRows);
    // Overwriting every row many times over leaves far more dead entries than live ones.
    for (int round = 0; round < 60; ++round)
        for (std::uint32_t r = 0; r < kRows; ++r) {
            now[r] = "значение " + std::to_string(round) + " строки " + std::to_string(r);
            c.WriteText(r, now[r]);
        }
    EXPECT_TRUE(c.Narrow());
    for (std::uint32_t r = 0; r < kRows; ++r) ASSERT_EQ(c.Text(r), now[r]) << r;
    std::string head(8, '\0');
    for (int b = 0; b < 8; ++b) head[7 - b] = static_cast<char>(c.TextHead(5) >> (8 * b));
    EXPECT_EQ(head, now[5].substr(0, 8));
}

// Reads from a string as a file would give it.
Column::ReadBytes Reader(const std::string& bytes, std::size_t& at) {
    return [&bytes, &at](void* dst, std::size_t n) {
        ASSERT_LE(at + n, bytes.size());
        std::memcpy(dst, bytes.data() + at, n);
        at += n;
    };
}

void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

TEST(DatasetColumnWidth, LoadedColumnsStayNarrowUntilAValueNeedsMore) {
    // Rows over two chunks of slots, so that a value beyond 32 bits can come partway.
    constexpr std::uint32_t kRows = 70000;
    struct IntCase {
        const char* name;
        std::uint32_t wideRow;  // the row with a value beyond 32 bits; kRows for none
        bool narrow;
    };
    for (const IntCase& c : {IntCase{"every value fits", kRows, true}, IntCase{"the second chunk widens", 69000, false},
                             IntCase{"the first row widens", 0, false}}) {
        SCOPED_TRACE(c.name);
        auto value = [&](std::uint32_t r) -> std::int64_t {
            return r == c.wideRow ? -(std::int64_t(1) << 45) : (r % 2 ? kMin32 + r : kMax32 - r);
        };
        std::string file((kRows + 7) / 8, '\0');
        for (std::uint32_t r = 0; r < kRows; ++r) {
            if (r % 9 == 4) continue;  // null, saved as zeros
            file[r / 8] = static_cast<char>(file[r / 8] | (1 << (r % 8)));
        }
        for (std::uint32_t r = 0; r < kRows; ++r) PutLe(file, r % 9 == 4 ? 0 : value(r), 8);
        std::size_t at = 0;
        Column col(ftLargeint);
        ASSERT_TRUE(col.LoadFixed(kRows, Reader(file, at)));
        EXPECT_EQ(at, file.size());
        EXPECT_EQ(col.Narrow(), c.narrow);
        for (std::uint32_t r = 0; r < kRows; ++r) {
            ASSERT_EQ(col.IsNull(r), r % 9 == 4) << r;
            if (r % 9 != 4) {
                ASSERT_EQ(col.Int(r), value(r)) << r;
            }
        }
        std::string back(8ull * kRows, '\0');
        col.StoreFixed(0, kRows, nullptr, reinterpret_cast<unsigned char*>(back.data()));
        EXPECT_EQ(back, file.substr((kRows + 7) / 8));
    }
}

TEST(DatasetColumnWidth, LoadedTextSlotsNarrowOnlyWhenEveryOneLiesInTheArena) {
    constexpr std::uint32_t kRows = 300;
    struct TextCase {
        const char* name;
        int inPlaceRow;        // a row whose short text is kept in place; -1 for none
        int nullGarbageRow;    // a null row whose slot holds bits beyond 32; -1 for none
        int presentBeyondRow;  // a present row whose slot points beyond 32 bits; -1 for none
        bool loads, narrow;
    };
    const TextCase cases[] = {
        {"every text in the arena", -1, -1, -1, true, true},
        {"a null slot holds anything", -1, 17, -1, true, true},
        {"a text kept in place", 120, -1, -1, true, false},
        {"a slot beyond 32 bits is refused", -1, -1, 250, false, false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<std::string>> texts(kRows);
        std::string present((kRows + 7) / 8, '\0'), inPlace = present, slots, arena;
        for (std::uint32_t r = 0; r < kRows; ++r) {
            std::uint64_t slot = 0;
            if (r % 10 == 3) {
                if (static_cast<int>(r) == c.nullGarbageRow) slot = ~std::uint64_t(0);
            } else if (static_cast<int>(r) == c.inPlaceRow) {
                texts[r] = "кот";
                slot = 0;
                std::memcpy(&slot, texts[r]->data(), texts[r]->size());
                inPlace[r / 8] = static_cast<char>(inPlace[r / 8] | (1 << (r % 8)));
            } else {
                texts[r] = "строка номер " + std::to_string(r);
                slot = arena.size();
                if (static_cast<int>(r) == c.presentBeyondRow) slot += std::uint64_t(1) << 32;
                arena += static_cast<char>(texts[r]->size());
                arena += *texts[r];
            }
            if (texts[r]) present[r / 8] = static_cast<char>(present[r / 8] | (1 << (r % 8)));
            PutLe(slots, slot, 8);
        }
        const std::string file = present + inPlace + slots + arena;
        std::size_t at = 0;
        Column col(ftString);
        ASSERT_EQ(col.LoadTextSlots(kRows, arena.size(), Reader(file, at)), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(col.Narrow(), c.narrow);
        auto expectAll = [&] {
            for (std::uint32_t r = 0; r < kRows; ++r) {
                ASSERT_EQ(col.IsNull(r), !texts[r]) << r;
                if (texts[r]) {
                    ASSERT_EQ(col.Text(r), *texts[r]) << r;
                }
            }
        };
        expectAll();
        // New texts go to chunks after the loaded one; overwriting them again and again
        // compacts the arena.
        col.Reserve(kRows + 1);
        for (int round = 0; round < 6000; ++round) {
            const std::uint32_t r = kRows - 1 - static_cast<std::uint32_t>(round) % 50;
            texts[r] = "новое значение " + std::to_string(round) + std::string(round % 700, 'x');
            col.WriteText(r, *texts[r]);
            if (round == 10) expectAll();
        }
        expectAll();
        // And it saves as a column that was never narrow.
        Column wide(ftString);
        wide.Reserve(kRows);
        wide.WriteText(0, "x");
        for (std::uint32_t r = 0; r < kRows; ++r) texts[r] ? wide.WriteText(r, *texts[r]) : wide.WriteNull(r);
        EXPECT_EQ(Saved(col, kRows, nullptr), Saved(wide, kRows, nullptr));
        for (std::uint32_t r = 0; r < kRows; ++r) {
            Cell a, b;
            col.Read(r, a);
            wide.Read(r, b);
            ASSERT_EQ(a, b) << r;
        }
    }
}

// A whole table, from appending through a file and back: narrow columns give the same
// file as wide ones, and a loaded table takes values of either kind afterwards.
TEST(DatasetColumnWidth, TablesSaveTheSameBytesWhateverTheWidthOfTheirColumns) {
    auto make = [](TClientDataSet& ds, bool widenFirst) {
        ds.FieldDefs().Add("id", ftInteger, 0, true);
        ds.FieldDefs().Add("qty", ftLargeint);
        ds.FieldDefs().Add("price", ftCurrency);
        ds.FieldDefs().Add("name", ftString, 40);
        ds.AddIndex("pk", "id", ixPrimary);
        ds.AddIndex("byName", "name");
        ds.SetLogChanges(false);
        ds.CreateDataSet();
        auto set = [&ds](int i) {
            ds.FieldByName("id").SetAsInteger((i * 37) % 500);
            if (i % 5 != 0) ds.FieldByName("qty").SetAsLargeInt(i * 1000 - 250000);
            if (i % 3 != 0) ds.FieldByName("price").SetAsCurrency(Currency::FromRaw(i * 12345));
            if (i % 11 != 0) ds.FieldByName("name").SetAsString("наименование " + std::to_string(i));
        };
        for (int i = 0; i < 500; ++i) {
            ds.Append();
            if (i == 1 && widenFirst) {  // values that widen every column, then the row's own
                ds.FieldByName("id").SetAsInteger(-1);
                ds.FieldByName("qty").SetAsLargeInt(std::int64_t(1) << 40);
                ds.FieldByName("price").SetAsCurrency(Currency::FromRaw(std::int64_t(1) << 50));
                ds.FieldByName("name").SetAsString("x");
                ds.Post();
                ds.Edit();
            }
            set(i);
            ds.Post();
        }
    };
    auto save = [](TClientDataSet& ds) {
        std::stringstream buf;
        ds.SaveToStream(buf);
        return buf.str();
    };
    TClientDataSet narrow, wide;
    make(narrow, false);
    make(wide, true);
    const std::string file = save(narrow);
    EXPECT_EQ(file, save(wide));

    TClientDataSet loaded;
    std::stringstream in(file);
    loaded.LoadFromStream(in);
    EXPECT_EQ(save(loaded), file);
    loaded.SetIndexName("byName");
    narrow.SetIndexName("byName");
    ASSERT_EQ(loaded.RecordCount(), narrow.RecordCount());
    for (loaded.First(), narrow.First(); !loaded.Eof(); loaded.Next(), narrow.Next())
        for (int k = 0; k < loaded.FieldCount(); ++k) ASSERT_TRUE(loaded.Fields(k).Value() == narrow.Fields(k).Value());

    for (TClientDataSet* ds : {&narrow, &loaded}) {
        ds->Append();
        ds->FieldByName("id").SetAsInteger(1000);
        ds->FieldByName("qty").SetAsLargeInt(std::numeric_limits<std::int64_t>::max());
        ds->FieldByName("name").SetAsString("й");
        ds->Post();
    }
    EXPECT_EQ(save(narrow), save(loaded));
}

}  // namespace
