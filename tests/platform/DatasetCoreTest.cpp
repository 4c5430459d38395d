/*
 * Drives an in-memory TClientDataSet through record states, navigation, conversions, indexes,
 * ranges, events and reopening. Most tests build one five-field table with MakeShares, add posted
 * rows with AddShare, and read the visible order back with Codes, which moves the cursor. Field
 * writes go to a buffer opened by Append, Insert, Edit or SetKey; a record's buffer reaches the
 * table on a post, which navigation can also cause. Many assertions therefore depend on which
 * record the previous call left current and in which state.
 */
#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A small table of instruments: code, name, lot, price, trading flag.
void MakeShares(TClientDataSet& ds) {
    // Only code is required, so a row without it cannot be posted. CreateDataSet leaves the table
    // open and empty; from then on field definitions are locked, while indexes can still be added.
    ds.FieldDefs().Add("code", ftString, 10, true);
    ds.FieldDefs().Add("name", ftString, 30);
    ds.FieldDefs().Add("lot", ftInteger);
    ds.FieldDefs().Add("price", ftCurrency);
    ds.FieldDefs().Add("active", ftBoolean);
    ds.CreateDataSet();
}

// Leaves the new row current, which later steps rely on: a Prior right after it goes to the
// neighbour before. Under an active range the row is stored even when the range hides it.
void AddShare(TClientDataSet& ds, const std::string& code, const std::string& name, int lot, double price) {
    ds.Append();
    ds.FieldByName("code").SetAsString(code);
    ds.FieldByName("name").SetAsString(name);
    ds.FieldByName("lot").SetAsInteger(lot);
    ds.FieldByName("price").SetAsFloat(price);
    ds.FieldByName("active").SetAsBoolean(true);
    ds.Post();
}

// Lists the codes in the order of the current index and within the current range. The cursor ends
// at Eof, so a test that goes on must position it again.
std::vector<std::string> Codes(TClientDataSet& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("code").AsString());
    return out;
}

TEST(DatasetCore, AppendEditPostDeleteAndNavigate) {
    TClientDataSet ds;
    MakeShares(ds);
    // With no rows the cursor is at both ends at once, so a loop that runs until Eof does not
    // start.
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    AddShare(ds, "WHT", "Пшеница", 10, 1520.5);
    AddShare(ds, "SUG", "Сахар", 5, 30.25);
    AddShare(ds, "OIL", "Масло", 1, 99.0);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("code").AsString(), "OIL");  // posted row is current
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"WHT", "SUG", "OIL"}));

    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(ds.Bof());
    ds.Edit();
    ds.FieldByName("lot").SetAsInteger(7);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 7);
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 7);
    // Currency counts ten-thousandths, so 30.25 is 302500 raw. This and the name also show that
    // fields the edit did not touch keep their values.
    EXPECT_EQ(ds.FieldByName("price").AsCurrency(), Currency::FromRaw(302500));
    EXPECT_EQ(ds.FieldByName("name").AsString(), "Сахар");

    ds.Delete();  // deleting the middle row lands on the next one
    EXPECT_EQ(ds.FieldByName("code").AsString(), "OIL");
    ds.Delete();  // deleting the last lands on the new last
    EXPECT_EQ(ds.FieldByName("code").AsString(), "WHT");
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_THROW(ds.Delete(), std::runtime_error);
}

TEST(DatasetCore, MoveByClampsAndReportsTheDistance) {
    TClientDataSet ds;
    MakeShares(ds);
    for (int i = 0; i < 10; ++i) AddShare(ds, "C" + std::to_string(i), "n", i, i);
    ds.First();
    // The result is the distance really covered, with its sign. From record 1, four steps reach
    // record 5; 100 more cover just the 5 left to record 10; 100 back cover 9. Running into a
    // limit sets Eof or Bof while the end record stays current.
    EXPECT_EQ(ds.MoveBy(4), 4);
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_EQ(ds.MoveBy(100), 5);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 10);
    EXPECT_EQ(ds.MoveBy(-100), -9);
    EXPECT_TRUE(ds.Bof());
    // Record numbers start at 1 and the codes at C0, so record 7 is C6.
    ds.SetRecNo(7);
    EXPECT_EQ(ds.FieldByName("code").AsString(), "C6");
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    // Last sets Eof but stays on C9, so one step back gives C8.
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("code").AsString(), "C8");
}

TEST(DatasetCore, InsertGoesBeforeTheCurrentRecordInInsertionOrder) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "C", "", 1, 1);
    ds.First();
    ds.Next();
    // The cursor is on C, so B lands between A and C. The second insert is made at the first
    // record, where there is no earlier neighbour to go after.
    ds.Insert();
    ds.FieldByName("code").SetAsString("B");
    ds.Post();
    ds.First();
    ds.Insert();
    ds.FieldByName("code").SetAsString("0");
    ds.Post();
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"0", "A", "B", "C"}));
}

TEST(DatasetCore, InsertingManyTimesAtOnePlaceKeepsTheOrder) {
    // Each insert halves the room between two neighbours; the rows are renumbered when
    // it runs out, deleted rows kept by the change log included.
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "first", "", 1, 1);
    AddShare(ds, "gone", "", 1, 1);
    AddShare(ds, "last", "", 1, 1);
    // The last AddShare left "last" current, so this steps to "gone".
    ds.Prior();
    ds.Delete();
    std::vector<std::string> expect = {"first"};
    for (int i = 0; i < 60; ++i) {
        // Going back to "last" puts each row between the previous new one and "last", so the same
        // gap keeps shrinking instead of the inserts spreading over the table.
        ds.Locate("code", Variant("last"));
        ds.Insert();
        ds.FieldByName("code").SetAsString("n" + std::to_string(i));
        ds.Post();
        expect.push_back("n" + std::to_string(i));
    }
    expect.push_back("last");
    EXPECT_EQ(Codes(ds), expect);
    // Undo runs from the newest change back: sixty calls take back the sixty inserts, and the next
    // one restores the deleted row between its old neighbours. The three appends that began the
    // log stay.
    for (int i = 0; i < 60; ++i) ds.UndoLastChange(false);
    ASSERT_TRUE(ds.UndoLastChange(true));  // the deletion
    EXPECT_EQ(ds.FieldByName("code").AsString(), "gone");
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"first", "gone", "last"}));
}

TEST(DatasetCore, RequiredReadOnlyAndStateErrors) {
    TClientDataSet ds;
    MakeShares(ds);
    ds.Append();
    ds.FieldByName("name").SetAsString("без кода");
    EXPECT_THROW(ds.Post(), std::runtime_error);
    EXPECT_EQ(ds.State(), dsInsert);  // a refused post keeps the edit
    ds.Cancel();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_THROW(ds.FieldByName("code").SetAsString("X"), std::runtime_error);  // not editing
    EXPECT_THROW(ds.FieldByName("nosuch"), std::runtime_error);
    EXPECT_EQ(ds.FindField("NAME"), &ds.FieldByName("name"));  // names ignore case
    // A read-only field refuses the write but not the Append; a read-only dataset refuses the
    // Append itself.
    ds.FieldByName("lot").SetReadOnly(true);
    ds.Append();
    EXPECT_THROW(ds.FieldByName("lot").SetAsInteger(1), std::runtime_error);
    ds.Cancel();
    ds.SetReadOnly(true);
    EXPECT_THROW(ds.Append(), std::runtime_error);
}

// A declared name is found by its text once per opening of the dataset: a dataset made anew
// with other fields, or a cursor of its own, finds its own field; a name it lacks finds none,
// and is found once a later opening has it.
const TFieldName kDeclaredLot("LOT");
const TFieldName kDeclaredVolume("volume");

TEST(DatasetCore, DeclaredNamesFollowEveryOpeningOfTheDataset) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "A1", "первая", 10, 1.5);
    EXPECT_EQ(ds.FindField(kDeclaredLot), &ds.FieldByName("lot"));  // names ignore case
    EXPECT_EQ(ds.FieldByName(kDeclaredLot).AsInteger(), 10);
    EXPECT_EQ(ds.FindField(kDeclaredVolume), nullptr);
    EXPECT_THROW(ds.FieldByName(kDeclaredVolume), std::runtime_error);

    TClientDataSet clone;
    clone.CloneCursor(ds, false);
    EXPECT_EQ(clone.FindField(kDeclaredLot), &clone.FieldByName("lot"));
    // The clone has field objects of its own, so a static name shared by both datasets cannot
    // simply remember one pointer: it must give each dataset its own field.
    EXPECT_NE(clone.FindField(kDeclaredLot), ds.FindField(kDeclaredLot));

    // Made anew: the lot moves to another place and the volume comes.
    ds.Close();
    // Definitions survive Close and are locked while the dataset is open, so they are replaced
    // between Close and CreateDataSet. The lot becomes text here, so a field kept from the first
    // opening would have the wrong type.
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add("volume", ftInteger);
    ds.FieldDefs().Add("code", ftString, 10);
    ds.FieldDefs().Add("lot", ftString, 8);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(kDeclaredVolume).SetAsInteger(7);
    ds.FieldByName(kDeclaredLot).SetAsString("лот");
    ds.Post();
    EXPECT_EQ(ds.FindField(kDeclaredLot), &ds.FieldByName("lot"));
    EXPECT_EQ(ds.FieldByName("volume").AsInteger(), 7);
    EXPECT_EQ(ds.FieldByName("lot").AsString(), "лот");
    EXPECT_EQ(clone.FieldByName(kDeclaredLot).AsInteger(), 10);  // the clone keeps its rows
}

TEST(DatasetCore, NavigationPostsAModifiedRecordAndCancelsAnUntouchedOne) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "B", "", 1, 1);
    ds.First();
    ds.Edit();
    ds.FieldByName("lot").SetAsInteger(42);
    ds.Next();  // posts
    ds.First();
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 42);
    // Posting this record would throw, as its required code is null. Dropping it lets the user
    // step away from a new row left blank.
    ds.Append();
    ds.Next();  // nothing typed: the new record is dropped
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(DatasetCore, EditOnAnEmptyDatasetInserts) {
    TClientDataSet ds;
    MakeShares(ds);
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DatasetCore, StringsAreCutToTheirSizeInCharacters) {
    TClientDataSet ds;
    ds.FieldDefs().Add("s", ftString, 5);
    ds.CreateDataSet();
    ds.Append();
    // The size counts characters and not UTF-8 bytes: the five letters kept take ten bytes, and a
    // cut at five bytes would split the third letter.
    ds.FieldByName("s").SetAsString("Привет, мир");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("s").AsString(), "Приве");
}

TEST(DatasetCore, ValuesOfEveryTypeAndNulls) {
    TClientDataSet ds;
    ds.FieldDefs().Add("s", ftString, 20);
    ds.FieldDefs().Add("w", ftWideString, 20);
    ds.FieldDefs().Add("si", ftSmallint);
    ds.FieldDefs().Add("i", ftInteger);
    ds.FieldDefs().Add("wd", ftWord);
    ds.FieldDefs().Add("li", ftLargeint);
    ds.FieldDefs().Add("ai", ftAutoInc);
    ds.FieldDefs().Add("f", ftFloat);
    ds.FieldDefs().Add("c", ftCurrency);
    ds.FieldDefs().Add("bcd", ftBCD, 4);
    ds.FieldDefs().Add("b", ftBoolean);
    ds.FieldDefs().Add("d", ftDate);
    ds.FieldDefs().Add("t", ftTime);
    ds.FieldDefs().Add("dt", ftDateTime);
    ds.FieldDefs().Add("m", ftMemo);
    ds.FieldDefs().Add("bl", ftBlob);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("s").SetAsString("текст");
    ds.FieldByName("w").SetValue(Variant::FromWideString("широкий"));
    ds.FieldByName("si").SetAsInteger(-5);
    ds.FieldByName("i").SetAsString("123456");
    ds.FieldByName("wd").SetAsInteger(65535);
    ds.FieldByName("li").SetAsLargeInt(9000000000000LL);
    ds.FieldByName("f").SetAsFloat(0.1);
    // A comma is accepted as the decimal separator, but the text read back has a point.
    ds.FieldByName("c").SetAsString("12,3456");
    // Raw -15 is fifteen ten-thousandths below zero, read back as "-0.0015".
    ds.FieldByName("bcd").SetAsCurrency(Currency::FromRaw(-15));
    ds.FieldByName("b").SetAsString("True");
    ds.FieldByName("d").SetAsDateTime(EncodeDate(2019, 8, 9) + 0.75);
    // The text form stops at whole seconds, while the stored value keeps the 250 ms. That is why
    // the time is checked both as text and as a number.
    ds.FieldByName("t").SetAsString("13:45:10.250");
    ds.FieldByName("dt").SetAsString("09.08.2019 13:45:10");
    ds.FieldByName("m").SetAsString(std::string(5000, 'x'));
    // The length is passed because the data begins with a zero byte; without it the string would
    // be built empty.
    ds.FieldByName("bl").SetValue(Variant::FromBytes(std::string("\0\1\2", 3)));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("w").Value().Kind(), VarKind::WideString);
    EXPECT_EQ(ds.FieldByName("si").AsInteger(), -5);
    EXPECT_EQ(ds.FieldByName("i").AsInteger(), 123456);
    EXPECT_EQ(ds.FieldByName("wd").AsInteger(), 65535);
    EXPECT_EQ(ds.FieldByName("li").AsLargeInt(), 9000000000000LL);
    EXPECT_EQ(ds.FieldByName("ai").AsInteger(), 1);  // numbered on post
    EXPECT_DOUBLE_EQ(ds.FieldByName("f").AsFloat(), 0.1);
    EXPECT_EQ(ds.FieldByName("c").AsString(), "12.3456");
    EXPECT_EQ(ds.FieldByName("bcd").AsString(), "-0.0015");
    EXPECT_TRUE(ds.FieldByName("b").AsBoolean());
    EXPECT_EQ(ds.FieldByName("d").AsString(), "09.08.2019");  // a date keeps no time
    EXPECT_EQ(ds.FieldByName("t").AsString(), "13:45:10");
    EXPECT_DOUBLE_EQ(ds.FieldByName("t").AsDateTime(), EncodeTime(13, 45, 10, 250));
    EXPECT_EQ(ds.FieldByName("dt").AsString(), "09.08.2019 13:45:10");
    EXPECT_EQ(ds.FieldByName("m").AsString().size(), 5000u);
    EXPECT_EQ(ds.FieldByName("bl").Value().Kind(), VarKind::Bytes);
    EXPECT_EQ(ds.FieldByName("bl").AsString(), std::string("\0\1\2", 3));

    ds.Edit();
    // The auto-increment field is cleared too and must still be null after the post, so a number
    // is given when a new record is posted and not when an existing one is edited.
    for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields(i).Clear();
    ds.Post();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        EXPECT_TRUE(ds.Fields(i).IsNull()) << ds.Fields(i).FieldName();
        EXPECT_TRUE(ds.Fields(i).Value().IsNull());
    }
    // Typed reads turn null into 0 or "", so code that must tell null from zero has to ask IsNull.
    EXPECT_EQ(ds.FieldByName("i").AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("s").AsString(), "");
}

TEST(DatasetCore, RangeAndConversionErrorsAreRefused) {
    TClientDataSet ds;
    ds.FieldDefs().Add("si", ftSmallint);
    ds.FieldDefs().Add("wd", ftWord);
    ds.FieldDefs().Add("i", ftInteger);
    ds.FieldDefs().Add("d", ftDate);
    ds.CreateDataSet();
    // One insert serves all the checks: a refused write throws but leaves the record open, so the
    // next field can still be written.
    ds.Append();
    EXPECT_THROW(ds.FieldByName("si").SetAsInteger(40000), std::runtime_error);
    EXPECT_THROW(ds.FieldByName("wd").SetAsInteger(-1), std::runtime_error);
    EXPECT_THROW(ds.FieldByName("i").SetAsString("12x"), std::runtime_error);
    // Cutting 2^40 to its low 32 bits would quietly store 0, so the value is refused.
    EXPECT_THROW(ds.FieldByName("i").SetAsLargeInt(1LL << 40), std::runtime_error);
    EXPECT_THROW(ds.FieldByName("d").SetAsString("31.02.2019"), std::runtime_error);
    ds.FieldByName("i").SetAsString("");  // an empty text makes a number null
    EXPECT_TRUE(ds.FieldByName("i").IsNull());
    try {
        ds.FieldByName("i").SetAsString("abc");
        FAIL();
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only there, which makes this a "starts
        // with" test. The message must name the call and the field.
        EXPECT_EQ(std::string(e.what()).rfind("TField.SetAsString: поле 'i'", 0), 0u) << e.what();
    }
}

TEST(DatasetCore, IndexesOrderKeyLookupAndNearest) {
    TClientDataSet ds;
    MakeShares(ds);
    ds.AddIndex("byCode", "code", ixPrimary);
    // The fourth argument names the fields that sort downwards: lot falls 9, 2, 2, 1 while code
    // still rises within lot 2, giving D, A, B, C.
    ds.AddIndex("byLotDesc", "lot;code", 0, "lot");
    // The fifth argument names the fields compared without case. With case, the capitals of
    // "БЕТА2" would put it before "бета" and the order would be A, C, B, D.
    ds.AddIndex("byName", "name", 0, "", "name");
    AddShare(ds, "B", "бета", 2, 1);
    AddShare(ds, "A", "Альфа", 2, 1);
    AddShare(ds, "D", "гамма", 9, 1);
    AddShare(ds, "C", "БЕТА2", 1, 1);
    ds.SetIndexName("byCode");
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"A", "B", "C", "D"}));
    ds.SetIndexName("BYLOTDESC");  // index names ignore case
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"D", "A", "B", "C"}));
    ds.SetIndexName("byName");
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"A", "B", "C", "D"}));
    // Ordering by field names sorts each field upwards and leaves no named index, hence the empty
    // IndexName below.
    ds.SetIndexFieldNames("lot;code");
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"C", "A", "B", "D"}));
    EXPECT_EQ(ds.IndexName(), "");

    ds.SetIndexName("byCode");
    EXPECT_TRUE(ds.FindKey({Variant("C")}));
    EXPECT_EQ(ds.FieldByName("code").AsString(), "C");
    EXPECT_FALSE(ds.FindKey({Variant("BB")}));
    EXPECT_EQ(ds.FieldByName("code").AsString(), "C");  // a miss does not move
    // Takes the first key not below the one asked for: "BB" falls between B and C and gives C.
    // "ZZ" lies past the last key, so the last record is taken.
    ds.FindNearest({Variant("BB")});
    EXPECT_EQ(ds.FieldByName("code").AsString(), "C");
    ds.FindNearest({Variant("ZZ")});
    EXPECT_EQ(ds.FieldByName("code").AsString(), "D");

    ds.SetIndexName("byLotDesc");
    // After SetKey the field writes fill a search key and not the record. A key field count of 1
    // makes GotoKey compare the lot alone, so the empty code does not matter.
    ds.SetKey();
    ds.FieldByName("lot").SetAsInteger(2);
    ds.SetKeyFieldCount(1);
    EXPECT_TRUE(ds.GotoKey());
    EXPECT_EQ(ds.FieldByName("code").AsString(), "A");  // first of the lot-2 records
    EXPECT_EQ(ds.IndexFieldCount(), 2);
    EXPECT_EQ(ds.IndexField(0).FieldName(), "lot");
    // A key value that does not convert leaves the cursor browsing on its record, and the next
    // key is looked up whole.
    EXPECT_THROW(ds.FindKey({Variant(9), Variant("D"), Variant("лишнее")}), std::runtime_error);
    EXPECT_THROW(ds.FindKey({Variant("не число")}), std::exception);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("code").AsString(), "A");
    EXPECT_TRUE(ds.FindKey({Variant(9), Variant("D")}));
    EXPECT_EQ(ds.FieldByName("code").AsString(), "D");
    // Both values must count here: D has lot 9, and a field count of 1 left over from GotoKey
    // would match on lot 2 alone.
    EXPECT_FALSE(ds.FindKey({Variant(2), Variant("D")}));

    // An empty name drops the index. With no key fields to fill, SetKey has nothing to work on and
    // throws.
    ds.SetIndexName("");
    EXPECT_THROW(ds.SetKey(), std::runtime_error);
    EXPECT_THROW(ds.SetIndexName("nosuch"), std::runtime_error);
}

TEST(DatasetCore, UniqueIndexRefusesADuplicateKey) {
    TClientDataSet ds;
    MakeShares(ds);
    ds.AddIndex("pk", "code", ixUnique);
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "B", "", 1, 1);
    ds.Append();
    ds.FieldByName("code").SetAsString("A");
    EXPECT_THROW(ds.Post(), std::runtime_error);
    // The refused post left the dataset inserting, so the record is dropped before moving on;
    // otherwise First would try to post it again.
    ds.Cancel();
    ds.First();
    ds.Edit();
    ds.FieldByName("code").SetAsString("B");
    EXPECT_THROW(ds.Post(), std::runtime_error);
    // The record is still in edit after the refusal, so its key can be corrected in place. The
    // uniqueness check must not count the record's own entry as a duplicate.
    ds.FieldByName("code").SetAsString("A");  // its own key again is fine
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 2);
    // A unique index over rows that already repeat a key is refused.
    AddShare(ds, "C", "", 1, 1);
    // All three rows have lot 1. The failed call must also leave no definition behind, so the
    // count stays at 1.
    EXPECT_THROW(ds.AddIndex("lotpk", "lot", ixPrimary), std::runtime_error);
    EXPECT_EQ(ds.IndexDefs().Count(), 1);
}

TEST(DatasetCore, EditingAKeyMovesTheRecordAndKeepsItCurrent) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "B", "", 2, 1);
    AddShare(ds, "C", "", 3, 1);
    ds.SetIndexFieldNames("lot");
    ds.First();
    ds.Edit();
    ds.FieldByName("lot").SetAsInteger(10);
    // Lot 1 becomes 10 and passes 2 and 3, so the row goes from position 1 to 3. The cursor
    // follows the record and does not stay at the position.
    ds.Post();
    EXPECT_EQ(ds.FieldByName("code").AsString(), "A");
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(Codes(ds), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(DatasetCore, LocateAndLookup) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "WHT1", "Пшеница мягкая", 10, 1);
    AddShare(ds, "WHT2", "пшеница твёрдая", 20, 2);
    AddShare(ds, "SUG", "Сахар", 5, 3);
    struct Case {
        const char* fields;
        std::vector<Variant> values;
        TLocateOptions options;
        const char* expect;  // code found, or nullptr
    };
    // A partial key matches the beginning of a text. With case, "пшеница" skips WHT1, whose name
    // starts with a capital; without case both wheat rows match and the first one is taken, unless
    // the lot of 20 decides for WHT2. The text "5" is converted to match an integer field, and a
    // null finds nothing because no row has a null lot.
    const Case cases[] = {
        {"code", {Variant("SUG")}, 0, "SUG"},
        {"code", {Variant("sug")}, 0, nullptr},
        {"code", {Variant("sug")}, loCaseInsensitive, "SUG"},
        {"name", {Variant("пшеница")}, loPartialKey, "WHT2"},
        {"name", {Variant("ПШЕНИЦА")}, loPartialKey | loCaseInsensitive, "WHT1"},
        {"name;lot", {Variant("пшеница"), Variant(20)}, loPartialKey | loCaseInsensitive, "WHT2"},
        {"lot", {Variant("5")}, 0, "SUG"},
        {"price", {Variant(2.0)}, 0, "WHT2"},
        {"lot", {Variant::Null()}, 0, nullptr},
    };
    // The second pass repeats each search with indexes on the searched fields added, so the
    // answers may not depend on whether an index exists.
    for (const int indexed : {0, 1}) {
        if (indexed) {
            ds.AddIndex("ci", "name;lot", ixCaseInsensitive);
            ds.AddIndex("code", "code");
        }
        for (const Case& c : cases) {
            // Starting on the last row shows that the search covers the whole table and not just
            // the rows after the cursor.
            ds.Last();
            const bool found = ds.Locate(c.fields, c.values, c.options);
            EXPECT_EQ(found, c.expect != nullptr) << c.fields << " indexed=" << indexed;
            if (c.expect) {
                EXPECT_EQ(ds.FieldByName("code").AsString(), c.expect) << c.fields;
            }
        }
    }
    EXPECT_EQ(ds.Lookup("code", {Variant("WHT2")}, "lot").ToInt(), 20);
    EXPECT_TRUE(ds.Lookup("code", {Variant("none")}, "lot").IsNull());
    // Each listed field needs a value: two names with one value are refused and not matched on the
    // first field alone.
    EXPECT_THROW(ds.Locate("code;lot", {Variant("x")}), std::runtime_error);
    EXPECT_THROW(ds.Locate("nosuch", Variant(1)), std::runtime_error);
}

TEST(DatasetCore, RangeLimitsTheRecords) {
    TClientDataSet ds;
    MakeShares(ds);
    for (int i = 1; i <= 10; ++i) AddShare(ds, "C" + std::to_string(i), "", i, i);
    ds.SetIndexFieldNames("lot");
    // Both ends are included, so lots 3 to 6 make four records, and the cursor goes to the first
    // of them.
    ds.SetRange({Variant(3)}, {Variant(6)});
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 3);
    ds.Last();
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 6);
    EXPECT_EQ(ds.RecNo(), 4);
    AddShare(ds, "X", "", 4, 4);   // inside the range
    // Stored but hidden: the count rises only for X, and Locate sees no more than the range does.
    // Cancelling the range shows all 10 + 2 rows.
    AddShare(ds, "Y", "", 40, 4);  // outside
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_FALSE(ds.Locate("code", Variant("Y")));
    ds.CancelRange();
    EXPECT_EQ(ds.RecordCount(), 12);
}

TEST(DatasetCore, EventsFireAroundPostDeleteAndScroll) {
    TClientDataSet ds;
    MakeShares(ds);
    std::vector<std::string> log;
    ds.BeforePost = [&](TClientDataSet& d) { log.push_back("before-post " + d.FieldByName("code").AsString()); };
    ds.AfterPost = [&](TClientDataSet&) { log.push_back("after-post"); };
    ds.BeforeDelete = [&](TClientDataSet& d) { log.push_back("before-delete " + d.FieldByName("code").AsString()); };
    ds.AfterDelete = [&](TClientDataSet&) { log.push_back("after-delete"); };
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "B", "", 1, 1);
    // Attached after the two rows are posted, so the log has no scrolls from adding them. First
    // gives "scroll A"; Delete fires its own pair of events before the scroll that reports landing
    // on B.
    ds.AfterScroll = [&](TClientDataSet& d) { log.push_back("scroll " + d.FieldByName("code").AsString()); };
    ds.First();
    ds.Delete();
    EXPECT_EQ(log, (std::vector<std::string>{"before-post A", "after-post", "before-post B", "after-post", "scroll A",
                                             "before-delete A", "after-delete", "scroll B"}));
    // A throwing BeforePost stops the post.
    ds.BeforePost = [](TClientDataSet&) { throw std::runtime_error("нельзя"); };
    ds.Edit();
    ds.FieldByName("lot").SetAsInteger(5);
    EXPECT_THROW(ds.Post(), std::runtime_error);
    // The exception left the record in edit with 5 in its buffer; cancelling returns to the stored
    // lot of 1.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("lot").AsInteger(), 1);
}

TEST(DatasetCore, AutoIncrementNumbersKeepGrowing) {
    TClientDataSet ds;
    ds.FieldDefs().Add("id", ftAutoInc);
    ds.FieldDefs().Add("v", ftInteger);
    ds.CreateDataSet();
    for (int i = 0; i < 3; ++i) {
        ds.Append();
        ds.FieldByName("v").SetAsInteger(i);
        ds.Post();
    }
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 3);
    ds.Append();
    // A number given by hand is kept and moves the counter on: the next record gets 11, not 4, so
    // later numbers cannot run into it.
    ds.FieldByName("id").SetAsInteger(10);
    ds.Post();
    ds.Append();
    ds.FieldByName("v").SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("id").AsInteger(), 11);
}

TEST(DatasetCore, CloseKeepsDefinitionsAndOpenWithoutDataFails) {
    TClientDataSet ds;
    MakeShares(ds);
    ds.AddIndex("pk", "code", ixPrimary);
    AddShare(ds, "A", "", 1, 1);
    EXPECT_THROW(ds.FieldDefs().Add("x", ftInteger), std::runtime_error);
    ds.Close();
    EXPECT_FALSE(ds.Active());
    // Close drops the rows, so Open has no data to show. The five field definitions and the index
    // definition remain, and CreateDataSet builds an empty table from them.
    EXPECT_THROW(ds.Open(), std::runtime_error);
    EXPECT_EQ(ds.FieldDefs().Count(), 5);
    EXPECT_EQ(ds.IndexDefs().Count(), 1);
    ds.CreateDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.IndexDefs().Count(), 1);
    TClientDataSet bad;
    bad.FieldDefs().Add("a", ftInteger);
    bad.FieldDefs().Add("A", ftString);
    EXPECT_THROW(bad.CreateDataSet(), std::runtime_error);  // names repeat without regard to case
    EXPECT_FALSE(bad.Active());
}

TEST(DatasetCore, EmptyDataSetRemovesRowsAndLog) {
    TClientDataSet ds;
    MakeShares(ds);
    AddShare(ds, "A", "", 1, 1);
    AddShare(ds, "B", "", 1, 1);
    // Each posted append counts as one change. Emptying the table is not logged as two deletions:
    // it clears the log, so nothing is left to undo.
    EXPECT_EQ(ds.ChangeCount(), 2);
    const TBookmark bm = ds.GetBookmark();
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 0);
    AddShare(ds, "C", "", 1, 1);
    EXPECT_FALSE(ds.BookmarkValid(bm));  // the slot is reused, the bookmark is not
}

}  // namespace
