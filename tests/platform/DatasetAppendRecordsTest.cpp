#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dataset/FieldValue.h"
#include "tests/support/TestSupport.h"

// AppendRecordsFrom copies records a field at a time: these tests pin that it leaves a dataset
// as Append, CopyRecordFrom and Post record by record would, down to the bytes of the saved
// file, with every field kind, nulls, texts at their full width, conversions and made values,
// and that a refused record refuses them all.

namespace {

struct FieldCase {
    const char* name;
    TFieldType fromType;
    int fromSize;
    TFieldType toType;
    int toSize;
    // Values written to the source records as text (nullptr leaves the field null).
    std::vector<const char*> values;
};

const FieldCase kCases[] = {
    {"text at full width", ftString, 12, ftString, 12, {"Пшеница 3 кл", "ABCDEFGHIJKL", "", nullptr, "ab"}},
    {"wide text", ftWideString, 6, ftWideString, 6, {"Ячмень", "x", nullptr}},
    {"text into wider text", ftString, 8, ftString, 20, {"ABCDEFGH", nullptr, "Сахар"}},
    {"text into narrower text", ftString, 12, ftString, 4, {"Кукуруза", "abcdefgh", nullptr}},
    {"memo", ftMemo, 0, ftMemo, 0, {"Новость дня: длинный текст новости, не один десяток байт", "", nullptr, "a"}},
    {"integer", ftInteger, 0, ftInteger, 0, {"-2147483648", "2147483647", nullptr, "0"}},
    {"large integer", ftLargeint, 0, ftLargeint, 0, {"9007199254740993", "-1", nullptr}},
    {"small integer", ftSmallint, 0, ftSmallint, 0, {"-300", nullptr, "32767"}},
    {"word", ftWord, 0, ftWord, 0, {"65535", nullptr, "1"}},
    {"float", ftFloat, 0, ftFloat, 0, {"0.1", "-0", nullptr, "1e300"}},
    {"currency", ftCurrency, 0, ftCurrency, 0, {"-12345.6789", "922337203685477.5807", nullptr, "1"}},
    {"BCD", ftBCD, 0, ftBCD, 0, {"12.5", nullptr}},
    {"boolean", ftBoolean, 0, ftBoolean, 0, {"True", "False", nullptr}},
    {"date", ftDate, 0, ftDate, 0, {"01.03.2026", nullptr}},
    {"time", ftTime, 0, ftTime, 0, {"10:59:13", nullptr, "23:59:59"}},
    {"date-time", ftDateTime, 0, ftDateTime, 0, {"14.12.2026 10:59:13", nullptr}},
    {"auto-increment", ftAutoInc, 0, ftAutoInc, 0, {"5", nullptr, "2"}},
    {"integer into large integer", ftInteger, 0, ftLargeint, 0, {"77", nullptr}},
    {"text into integer", ftString, 10, ftInteger, 0, {"42", nullptr, "-7"}},
    {"integer into text", ftInteger, 0, ftString, 10, {"-5", nullptr}},
    {"currency into float", ftCurrency, 0, ftFloat, 0, {"1.25", nullptr}},
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

void Make(TClientDataSet& ds, TFieldType type, int size) {
    ds.FieldDefs().Add("key", ftInteger);
    ds.FieldDefs().Add("v", type, size);
    ds.FieldDefs().Add("blob", ftBlob);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
}

std::string Saved(TClientDataSet& ds) {
    std::ostringstream out;
    ds.SaveToStream(out, TDataPacketFormat::dfBinary);
    return out.str();
}

std::vector<std::string> Texts(TClientDataSet& ds) {
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string row;
        for (int i = 0; i < ds.FieldCount(); ++i)
            row += (ds.Fields(i).IsNull() ? "<null>" : ds.Fields(i).AsString()) + "|";
        rows.push_back(row);
    }
    return rows;
}

// Appends one record at a time, as the bulk copy must end.
void AppendOneByOne(TClientDataSet& target, TClientDataSet& source, const std::vector<TBookmark>& records,
                    const std::vector<int>* map = nullptr) {
    for (const TBookmark& bm : records) {
        const TClientDataSet::RecordScope record(source, bm);
        target.Append();
        target.CopyRecordFrom(source, map);
        target.Post();
    }
}

std::vector<TBookmark> Every(TClientDataSet& ds) {
    std::vector<TBookmark> all;
    for (ds.First(); !ds.Eof(); ds.Next()) all.push_back(ds.GetBookmark());
    return all;
}

// The case's source records: a key, the value and, in every other record, a blob holding zeros.
// Answers the last key.
int MakeSource(TClientDataSet& source, const FieldCase& c) {
    Make(source, c.fromType, c.fromSize);
    int key = 0;
    for (const char* v : c.values) {
        source.Append();
        source.Fields(0).SetAsInteger(++key);
        if (v) source.Fields(1).SetAsString(v);
        if (key % 2) source.Fields(2).SetAsString(std::string("bytes\0with zero ", 16) + std::to_string(key));
        source.Post();
    }
    return key;
}

class DatasetAppendRecords : public testing::TestWithParam<FieldCase> {};

TEST_P(DatasetAppendRecords, EndsAsRecordByRecordDownToTheSavedBytes) {
    const FieldCase& c = GetParam();
    TClientDataSet source;
    const int key = MakeSource(source, c);
    // Onto a table with a row already and a freed slot, so that a slot is reused.
    TClientDataSet bulk, expected;
    for (TClientDataSet* ds : {&bulk, &expected}) {
        Make(*ds, c.toType, c.toSize);
        for (int k : {100, 101}) {
            ds->Append();
            ds->Fields(0).SetAsInteger(k);
            ds->Post();
        }
        ds->First();
        ds->Delete();
    }
    const std::vector<TBookmark> records = Every(source);
    bulk.AppendRecordsFrom(source, records);
    AppendOneByOne(expected, source, records);

    EXPECT_EQ(Texts(bulk), Texts(expected));
    EXPECT_EQ(Saved(bulk), Saved(expected));
    EXPECT_EQ(bulk.Fields(0).AsInteger(), key);  // on the last record appended
}

std::string CaseName(const FieldCase& c) {
    std::string name;
    for (const char* ch = c.name; *ch; ++ch)
        if (std::isalnum(static_cast<unsigned char>(*ch))) name += *ch;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatasetAppendRecords, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FieldCase>& info) { return CaseName(info.param); });

// The file a copy of the records saves: a dataset of the fields made, the records appended at once
// with the values of the scaled fields made by the same rule, and saved.
std::string CopiedFile(TClientDataSet& source, const std::vector<TFieldDef>& fields,
                       const std::vector<TBookmark>& records, const std::vector<int>* map,
                       const std::vector<bool>& scaled, double factor) {
    TClientDataSet copy;
    for (const TFieldDef& d : fields) {
        TFieldDef& def = copy.FieldDefs().Add(d.name, d.dataType, d.size, d.required);
        def.precision = d.precision;
    }
    copy.CreateDataSet();
    copy.SetLogChanges(false);
    std::vector<TClientDataSet::TValueMaker> makers(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (scaled[i])
            makers[i] = [def = fields[i], factor](const Variant& v) {
                return fieldvalue::Scaled(v, def.dataType, def, factor);
            };
    copy.AppendRecordsFrom(source, records, map, &makers);
    return Saved(copy);
}

std::string WrittenFile(TClientDataSet& source, const std::vector<TFieldDef>& fields,
                        const std::vector<TBookmark>& records, const std::vector<int>* map,
                        const std::vector<bool>& scaled, double factor) {
    testsupport::TempDir dir;
    const std::string path = dir.file("records.cds");
    source.SaveRecordsToFile(path, fields, records, map, &scaled, factor);
    return testsupport::ReadBytes(path);
}

std::vector<TFieldDef> DefsOf(TClientDataSet& ds) {
    std::vector<TFieldDef> defs;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField& f = ds.Fields(i);
        defs.push_back(TFieldDef{f.FieldName(), f.DataType(), f.Size(), f.Precision()});
    }
    return defs;
}

// The cases whose field keeps its kind and size: those a file can be written straight from.
std::vector<FieldCase> SameKindCases() {
    std::vector<FieldCase> same;
    for (const FieldCase& c : kCases)
        if (c.fromType == c.toType && c.fromSize == c.toSize) same.push_back(c);
    return same;
}

// SaveRecordsToFile writes the records straight from the source: the file must be the one a copy
// of them saves, for every kind, with the number fields scaled by each factor, over every record
// (the columns read as kept) and over a subset in another order (read through the slots).
class DatasetSaveRecords : public testing::TestWithParam<std::tuple<FieldCase, double>> {};

TEST_P(DatasetSaveRecords, WritesTheFileACopyOfTheRecordsSaves) {
    const auto& [c, factor] = GetParam();
    TClientDataSet source;
    MakeSource(source, c);
    const std::vector<TFieldDef> fields = DefsOf(source);
    const std::vector<bool> scaled = {false, fieldvalue::Scalable(c.toType), false};
    const std::vector<TBookmark> all = Every(source);
    std::vector<TBookmark> someBackwards;
    for (std::size_t k = all.size(); k-- > 0;)
        if (k != 1) someBackwards.push_back(all[k]);
    for (const std::vector<TBookmark>& records : {all, someBackwards})
        EXPECT_EQ(WrittenFile(source, fields, records, nullptr, scaled, factor),
                  CopiedFile(source, fields, records, nullptr, scaled, factor))
            << records.size() << " records";
}

INSTANTIATE_TEST_SUITE_P(KindsAndFactors, DatasetSaveRecords,
                         testing::Combine(testing::ValuesIn(SameKindCases()), testing::Values(1.0, 100.0, 0.001, 1e12)),
                         [](const testing::TestParamInfo<std::tuple<FieldCase, double>>& info) {
                             const double factor = std::get<1>(info.param);
                             return CaseName(std::get<0>(info.param)) + "_x" +
                                    (factor == 1.0     ? "1"
                                     : factor == 100.0 ? "100"
                                     : factor == 1e12  ? "1e12"
                                                       : "0001");
                         });

void MakeDeals(TClientDataSet& ds) {
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("name", ftString, 10);
    ds.FieldDefs().Add("summa", ftCurrency);
    ds.CreateDataSet();
}

void AddDeal(TClientDataSet& ds, int nomer, const char* name, const char* summa) {
    ds.Append();
    ds.Fields(0).SetAsInteger(nomer);
    if (name) ds.Fields(1).SetAsString(name);
    if (summa) ds.Fields(2).SetAsString(summa);
    ds.Post();
}

TEST(DatasetAppendRecordsFrom, TakesTheRecordsInTheBookmarksOrderThroughTheMapAndTheMakers) {
    TClientDataSet source;
    MakeDeals(source);
    AddDeal(source, 1, "Ячмень", "10.5");
    AddDeal(source, 2, nullptr, "0.0001");
    AddDeal(source, 3, "Сахар", nullptr);
    std::vector<TBookmark> records = Every(source);
    std::swap(records[0], records[2]);

    TClientDataSet table;
    table.FieldDefs().Add("summa", ftCurrency);
    table.FieldDefs().Add("nomer", ftInteger);
    table.FieldDefs().Add("extra", ftString, 5);
    table.CreateDataSet();
    const std::vector<int> map = {2, 0, -1};
    int made = 0;
    std::vector<TClientDataSet::TValueMaker> makers(3);
    makers[0] = [&](const Variant& v) {
        ++made;
        return Variant(Currency::FromRaw(v.ToCurrency().raw * 100));
    };
    table.AppendRecordsFrom(source, records, &map, &makers);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"<null>|3|<null>|", "0.01|2|<null>|", "1050|1|<null>|"}));
    EXPECT_EQ(made, 2);  // the null stayed null without a value made

    const std::vector<int> shortMap = {1};
    EXPECT_THROW(table.AppendRecordsFrom(source, records, &shortMap), std::runtime_error);
    const std::vector<TClientDataSet::TValueMaker> shortMakers(1);
    EXPECT_THROW(table.AppendRecordsFrom(source, records, &map, &shortMakers), std::runtime_error);
    TBookmark gone = records[1];
    ++gone.gen;
    EXPECT_THROW(table.AppendRecordsFrom(source, {records[0], gone}, &map), std::runtime_error);
    EXPECT_EQ(table.RecordCount(), 3);
}

// A record refused (a key taken in a unique index, between the new records or with a stored one,
// a required field left null, a value that does not convert) refuses every one: the table, its
// index and its next appends stay as if nothing had been asked.
TEST(DatasetAppendRecordsFrom, ARefusedRecordRefusesThemAll) {
    TClientDataSet source;
    MakeDeals(source);
    AddDeal(source, 5, "a", "1");
    AddDeal(source, 6, "b", "2");
    AddDeal(source, 5, "c", "3");
    AddDeal(source, 1, "d", nullptr);
    const std::vector<TBookmark> all = Every(source);

    struct Refusal {
        const char* name;
        std::vector<TBookmark> records;
        bool requireSumma;
    };
    const Refusal refusals[] = {
        {"keys equal between the new records", {all[1], all[0], all[2]}, false},
        {"a key stored already", {all[1], all[3]}, false},
        {"a required field null", {all[1], all[3]}, true},
    };
    for (const Refusal& r : refusals) {
        TClientDataSet table, expected;
        for (TClientDataSet* ds : {&table, &expected}) {
            ds->FieldDefs().Add("nomer", ftInteger);
            ds->FieldDefs().Add("name", ftString, 10);
            ds->FieldDefs().Add("summa", ftCurrency, 0, r.requireSumma);
            ds->IndexDefs().Add("byNomer", "nomer", ixUnique);
            ds->CreateDataSet();
            ds->SetIndexName("byNomer");
            if (!r.requireSumma) AddDeal(*ds, 1, "stored", "9");
        }
        EXPECT_THROW(table.AppendRecordsFrom(source, r.records), std::runtime_error) << r.name;
        EXPECT_EQ(Texts(table), Texts(expected)) << r.name;
        table.AppendRecordsFrom(source, {all[1]});
        AddDeal(expected, 6, "b", "2");
        EXPECT_EQ(Texts(table), Texts(expected)) << r.name;
        EXPECT_EQ(Saved(table), Saved(expected)) << r.name;
    }

    TClientDataSet numbers;
    numbers.FieldDefs().Add("nomer", ftInteger);
    numbers.FieldDefs().Add("name", ftInteger);
    numbers.FieldDefs().Add("summa", ftCurrency);
    numbers.CreateDataSet();
    EXPECT_THROW(numbers.AppendRecordsFrom(source, all), std::runtime_error);  // "a" is no number
    EXPECT_EQ(numbers.RecordCount(), 0);
}

// What a grid's model hears: every record as its own insertion at the place it takes then, in
// the cursor's index order, as record-by-record posts tell them.
class Notices : public TDataSetListener {
public:
    void DataSetNotice(TClientDataSet&, TDataChange change, int recNo, const TBookmark&) override {
        if (change == TDataChange::RowInserted || change == TDataChange::Reset)
            told.push_back(std::to_string(static_cast<int>(change)) + "@" + std::to_string(recNo));
    }
    std::vector<std::string> told;
};

TEST(DatasetAppendRecordsFrom, CursorsHearEachRecordAtItsPlaceAsAfterPosts) {
    TClientDataSet source;
    MakeDeals(source);
    for (const int n : {40, 10, 30, 20}) AddDeal(source, n, "x", "1");
    const std::vector<TBookmark> records = Every(source);

    std::vector<std::vector<std::string>> heard;
    for (const bool bulk : {true, false}) {
        TClientDataSet table;
        table.FieldDefs().Add("nomer", ftInteger);
        table.FieldDefs().Add("name", ftString, 10);
        table.FieldDefs().Add("summa", ftCurrency);
        table.IndexDefs().Add("byNomer", "nomer", {});
        table.CreateDataSet();
        AddDeal(table, 25, "y", "2");
        TClientDataSet view;
        view.CloneCursor(table, true);
        view.SetIndexName("byNomer");
        view.SetFilter("nomer <> 30");
        view.SetFiltered(true);
        Notices notices;
        view.AddListener(&notices);
        if (bulk)
            table.AppendRecordsFrom(source, records);
        else
            AppendOneByOne(table, source, records);
        view.RemoveListener(&notices);
        heard.push_back(notices.told);
        std::vector<std::string> order;
        for (view.First(); !view.Eof(); view.Next()) order.push_back(view.Fields(0).AsString());
        EXPECT_EQ(order, (std::vector<std::string>{"10", "20", "25", "40"}));
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_EQ(heard[0].size(), 3u);
}

TEST(DatasetAppendRecordsFrom, ASourceMayBeTheDatasetItself) {
    TClientDataSet table;
    MakeDeals(table);
    AddDeal(table, 1, "Пшеница 3 кл.", "1.5");
    AddDeal(table, 2, nullptr, nullptr);
    table.AppendRecordsFrom(table, Every(table));
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"1|Пшеница 3 |1.5|", "2|<null>|<null>|", "1|Пшеница 3 |1.5|",
                                                      "2|<null>|<null>|"}));
}

// A filtered cursor's records, through a map that reorders the fields and leaves one out (an
// auto-increment, which the copy numbers), with a record deleted since its bookmark was taken and a
// slot reused: the file is the copy's of the records still there. What the copy would refuse is
// refused before a file is made.
TEST(DatasetSaveRecords, TakesTheKeptRecordsThroughTheMapAndLeavesOutThoseGone) {
    testsupport::TempDir dir;
    TClientDataSet table;
    MakeDeals(table);
    for (int k = 1; k <= 20; ++k)
        AddDeal(table, k, k % 3 ? "Ячмень" : nullptr, k % 4 ? std::to_string(k * 3 / 2).c_str() : nullptr);
    table.First();
    table.Delete();
    AddDeal(table, 21, "Сахар", "7.25");
    TClientDataSet view;
    view.CloneCursor(table, true);
    view.SetFilter("nomer > 5");
    view.SetFiltered(true);
    std::vector<TBookmark> kept = Every(view);
    std::reverse(kept.begin(), kept.end());
    std::vector<TBookmark> still = kept;
    table.GotoBookmark(kept[3]);
    table.Delete();
    still.erase(still.begin() + 3);
    AddDeal(table, 22, "Кукуруза", "1");  // may take the slot just freed

    const std::vector<TFieldDef> fields = {{"summa", ftCurrency}, {"number", ftAutoInc}, {"nomer", ftInteger}};
    const std::vector<int> map = {2, -1, 0};
    const std::vector<bool> scaled = {true, false, true};
    EXPECT_EQ(WrittenFile(view, fields, kept, &map, scaled, 0.01), CopiedFile(view, fields, still, &map, scaled, 0.01));

    struct Refusal {
        const char* name;
        std::vector<TFieldDef> fields;
        std::vector<int> map;
        std::vector<bool> scaled;
    };
    const Refusal refusals[] = {
        {"a required field null", {{"name", ftString, 10, 0, true}}, {1}, {false}},
        {"another kind", {{"nomer", ftLargeint}}, {0}, {false}},
        {"another size", {{"name", ftString, 12}}, {1}, {false}},
        {"a text scaled", {{"name", ftString, 10}}, {1}, {true}},
        {"a map too short", {{"nomer", ftInteger}, {"summa", ftCurrency}}, {0}, {false, false}},
        {"no such source field", {{"nomer", ftInteger}}, {3}, {false}},
        {"names repeated", {{"nomer", ftInteger}, {"NOMER", ftInteger}}, {0, 0}, {false, false}},
    };
    for (const Refusal& r : refusals) {
        const std::string path = dir.file("refused.cds");
        EXPECT_THROW(view.SaveRecordsToFile(path, r.fields, kept, &r.map, &r.scaled, 2), std::runtime_error) << r.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << r.name;
    }
}

// A file's fields are told only by a whole file: one whose rows are cut, or whose rows have one
// byte changed, is refused as loading it is, so that whoever checks a file against its fields
// before reusing it makes a damaged one anew.
TEST(DatasetFileFieldDefs, AreToldOnlyByAWholeFile) {
    testsupport::TempDir dir;
    TClientDataSet ds;
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("name", ftString, 12);
    ds.FieldDefs().Add("telo", ftMemo);
    ds.CreateDataSet();
    for (int k = 0; k < 1000; ++k) {
        ds.Append();
        ds.Fields(0).SetAsInteger(k);
        ds.Fields(1).SetAsString("Ячмень");
        ds.Fields(2).SetAsString(std::string(100, 'z'));
        ds.Post();
    }
    const std::string whole = dir.file("whole.cds"), cut = dir.file("cut.cds"), xml = dir.file("form.xml");
    ds.SaveToFile(whole);
    ds.SaveToFile(xml, TDataPacketFormat::dfXML);
    const std::string bytes = testsupport::ReadBytes(whole);
    for (const std::string& path : {whole, xml}) {
        const std::vector<TFieldDef> defs = TClientDataSet::LoadFieldDefsFromFile(path);
        ASSERT_EQ(defs.size(), 3u) << path;
        EXPECT_EQ(defs[1].name, "name");
        EXPECT_EQ(defs[1].dataType, ftString);
        EXPECT_EQ(defs[1].size, 12);
        EXPECT_EQ(defs[2].dataType, ftMemo);
    }
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 1), flipped}) {
        testsupport::WriteBytes(cut, damaged);
        TClientDataSet back;
        EXPECT_THROW(back.LoadFromFile(cut), std::runtime_error) << damaged.size();
        EXPECT_THROW(TClientDataSet::LoadFieldDefsFromFile(cut), std::runtime_error) << damaged.size();
    }
    testsupport::WriteBytes(cut, bytes.substr(0, 10));
    EXPECT_THROW(TClientDataSet::LoadFieldDefsFromFile(cut), std::runtime_error);
    EXPECT_THROW(TClientDataSet::LoadFieldDefsFromFile(dir.file("missing.cds")), std::runtime_error);
}

}  // namespace
