// The publication's SQL texts without a database: every literal of every dialect, and the
// statements of each dialect for a table with data columns and one of keys only, built from a
// dataset whose fields stand in another order than the table's columns and include one the
// table lacks. The live tests execute the PostgreSQL and MySQL forms; Microsoft SQL Server's are
// checked here as text only.
#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "export/T__DBConnData.h"
#include "export/publish/SqlLiterals.h"
#include "export/publish/TADOTableScheme.h"
#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// One field of one type holding one value (or null).
struct LiteralCase {
    // Shown through SCOPED_TRACE when a check fails; the text "NUL inside" is also compared in the
    // loop to pick another expected value, so renaming that case changes what is checked.
    const char* what;
    TFieldType type;
    std::function<void(TField&)> set;  // empty: null
    // A plain C string, so an expected text ends at its first NUL byte. The one MS SQL literal
    // that keeps a NUL needs a std::string with an explicit length instead.
    const char* mssql;
    const char* postgres;
    const char* mysql;
};

// The row is appended but not posted, so the caller can still set the field; left alone, it is the
// null of the null cases. Only the two string types are given a length, 200; the others pass 0.
std::unique_ptr<TClientDataSet> OneField(TFieldType type) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("v", type, type == ftString || type == ftWideString ? 200 : 0);
    ds->CreateDataSet();
    ds->Append();
    return ds;
}

// The numeric facet of a locale that writes 12,5.
struct CommaDecimal : std::numpunct<char> {
    // Only the decimal point is replaced; grouping stays that of the base facet, which puts no
    // separators between digits.
    char do_decimal_point() const override { return ','; }
};

// Each value is written by the three dialect functions from the same field while the global locale
// uses a comma, so a number formatted through that locale would give 12,5 and fail.
TEST(SqlLiterals, EveryTypeInEveryDialect) {
    const TDateTime date = EncodeDate(2019, 8, 9);
    // The 45 milliseconds must come out as .045: a fraction written without padding to three
    // digits would read as .45, ten times as much.
    const TDateTime time = EncodeTime(7, 5, 3, 45);
    // Some values are chosen for their edge. Text loses its outer blanks, and a final backslash
    // must be doubled for MySQL, where it would otherwise escape the closing quote. Currency holds
    // ten-thousandths, so raw -1234567 is -123.4567. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a detour through one would show. The blob's four bytes 00 FF 27 5C include a
    // quote and a backslash, which appear as hex digits and need no escaping.
    const std::vector<LiteralCase> cases{
        {"null text", ftString, {}, "null", "null", "null"},
        {"null date-time", ftDateTime, {}, "null", "null", "null"},
        {"apostrophe and blanks", ftString, [](TField& f) { f.SetAsString("  it's "); }, "'it''s'", "'it''s'",
         "'it''s'"},
        {"backslash", ftString, [](TField& f) { f.SetAsString(R"(a\'b\)"); }, R"('a\''b\')", R"('a\''b\')",
         R"('a\\''b\\')"},
        {"Cyrillic", ftWideString, [](TField& f) { f.SetAsString("Привет"); }, "'Привет'", "'Привет'", "'Привет'"},
        {"memo", ftMemo, [](TField& f) { f.SetAsString("x';DROP TABLE t;--"); }, "'x'';DROP TABLE t;--'",
         "'x'';DROP TABLE t;--'", "'x'';DROP TABLE t;--'"},
        {"NUL inside", ftMemo, [](TField& f) { f.SetAsString(std::string("a\0b", 3)); }, "'a\0b'", "'ab'", R"('a\0b')"},
        {"true", ftBoolean, [](TField& f) { f.SetAsBoolean(true); }, "1", "true", "1"},
        {"false", ftBoolean, [](TField& f) { f.SetAsBoolean(false); }, "0", "false", "0"},
        {"date", ftDate, [&](TField& f) { f.SetAsDateTime(date); }, "'2019-08-09T00:00:00.000'", "'2019-08-09'",
         "'2019-08-09'"},
        {"time", ftTime, [&](TField& f) { f.SetAsDateTime(time); }, "'07:05:03.045'", "'07:05:03.045'",
         "'07:05:03.045'"},
        {"date-time", ftDateTime, [&](TField& f) { f.SetAsDateTime(date + time); }, "'2019-08-09T07:05:03.045'",
         "'2019-08-09 07:05:03.045'", "'2019-08-09 07:05:03.045'"},
        {"float", ftFloat, [](TField& f) { f.SetAsFloat(12.5); }, "12.5", "12.5", "12.5"},
        {"negative float", ftFloat, [](TField& f) { f.SetAsFloat(-0.001); }, "-0.001", "-0.001", "-0.001"},
        {"not a number", ftFloat, [](TField& f) { f.SetAsFloat(std::nan("")); }, "null", "'NaN'", "null"},
        {"infinity", ftFloat, [](TField& f) { f.SetAsFloat(-HUGE_VAL); }, "null", "'-Infinity'", "null"},
        {"currency", ftCurrency, [](TField& f) { f.SetAsCurrency(Currency::FromRaw(-1234567)); }, "-123.4567",
         "-123.4567", "-123.4567"},
        {"integer", ftInteger, [](TField& f) { f.SetAsInteger(-42); }, "-42", "-42", "-42"},
        {"large integer", ftLargeint, [](TField& f) { f.SetAsLargeInt(9007199254740993LL); }, "9007199254740993",
         "9007199254740993", "9007199254740993"},
        {"bytes", ftBlob, [](TField& f) { f.SetAsString(std::string("\x00\xff'\\", 4)); }, "0x00FF275C",
         R"('\x00FF275C'::bytea)", "X'00FF275C'"},
        {"no bytes", ftBlob, [](TField& f) { f.SetAsString(""); }, "0x", R"('\x'::bytea)", "X''"},
    };
    // The user's locale writes ',' between the whole and the fraction; the literals do not.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto ds = OneField(c.type);
        TField& field = ds->FieldByName("v");
        // An empty function marks a null case and must not be called: calling an empty
        // std::function throws.
        if (c.set) c.set(field);
        // Taken as a C string, the expected text would stop after 'a. The length 5 counts the two
        // quotes, a, the NUL and b. PostgreSQL's expected text has no NUL left, and MySQL's spells
        // it as a backslash and a zero digit, so both fit in a C string.
        const std::string nulSafe = c.what == std::string("NUL inside") ? std::string("'a\0b'", 5) : c.mssql;
        EXPECT_EQ(SqlValueMSSQL(field), nulSafe);
        EXPECT_EQ(SqlValuePostgreSQL(field), c.postgres);
        EXPECT_EQ(SqlValueMySQL(field), c.mysql);
    }
    // Confirms that the comma locale was still in force after the last case, so the loop did not
    // pass because something had reset it.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
    // The global locale is shared by the whole process, so it is put back for later tests. A
    // failed EXPECT does not leave the function, so this line is still reached after a mismatch.
    std::locale::global(before);
    EXPECT_EQ(SqlHexValue(""), "0x");
    EXPECT_EQ(SqlHexValue("\x01\xab"), "0x01AB");
}

// A table of the columns k1, k2 (the key, in that order), a (NOT NULL) and b.
std::shared_ptr<TSchemeLayout> Layout(std::uint8_t dialect, bool withData) {
    // The columns stand as k2, k1 but the keys as k1, k2. The expected WHERE clauses name k2
    // first, so the texts show that the column order decides, not the key order.
    auto layout = std::make_shared<TSchemeLayout>();
    layout->dialect = dialect;
    layout->exists = layout->ready = true;
    layout->keyName = "pk";
    const TSchemeColumn k1{"k1", 4}, k2{"k2", 12}, a{"a", 12}, b{"b", 4};
    layout->columns = withData ? std::vector<TSchemeColumn>{k2, k1, a, b} : std::vector<TSchemeColumn>{k2, k1};
    layout->keys = {k1, k2};
    // These flags run parallel to the columns by index, so a change to the column list needs the
    // same change here and in the NOT NULL flags.
    layout->isKey = withData ? std::vector<bool>{true, true, false, false} : std::vector<bool>{true, true};
    layout->isNotNull = withData ? std::vector<bool>{true, true, true, false} : std::vector<bool>{true, true};
    // Holds the columns outside the key; left empty, it selects the keys-only form of the
    // statements, which has nothing to update.
    if (withData) layout->data = {a, b};
    return layout;
}

// Fields in another order than the columns, one the table lacks.
std::unique_ptr<TClientDataSet> Row() {
    auto ds = std::make_unique<TClientDataSet>();
    // No column of the layout has this name, so neither it nor its value may appear in any
    // statement.
    ds->FieldDefs().Add("extra", ftString, 10);
    ds->FieldDefs().Add("b", ftInteger);
    ds->FieldDefs().Add("a", ftString, 20);
    ds->FieldDefs().Add("k1", ftInteger);
    ds->FieldDefs().Add("k2", ftString, 10);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("extra").SetAsString("x");
    ds->FieldByName("b").SetAsInteger(7);
    // The apostrophe makes the statement texts show that values pass through the literal escaping:
    // o'k becomes 'o''k'.
    ds->FieldByName("a").SetAsString("o'k");
    ds->FieldByName("k1").SetAsInteger(1);
    ds->FieldByName("k2").SetAsString("z");
    ds->Post();
    return ds;
}

struct StatementCase {
    const char* what;
    std::uint8_t dialect;
    bool withData;
    // Compared whole, so runs of blanks and the leading and trailing ones count too.
    const char* upsert;
};

// Each case's upsert of the row, and its deletion by the key, k2 compared by k2Test.
void ExpectStatements(TClientDataSet& ds, const std::vector<StatementCase>& cases, const std::string& k2Test) {
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.what);
        TADOTableScheme scheme("T", "");
        scheme.SetLayout(Layout(c.dialect, c.withData));
        std::string sql;
        // A failed ASSERT returns from this helper only, skipping the remaining cases; the calling
        // test goes on.
        ASSERT_TRUE(scheme.BuildUpsertSQL(ds, sql));
        EXPECT_EQ(sql, c.upsert);
        // The string still holds the upsert here. The comparison below is with the whole text, so
        // the builder has to replace the content, not append to it.
        ASSERT_TRUE(scheme.BuildDeleteSQL(ds, sql));
        const std::string k2 = c.dialect == kDialectMSSQL ? "[k2]" : c.dialect == kDialectMySQL ? "`k2`" : "\"k2\"";
        const std::string k1 = c.dialect == kDialectMSSQL ? "[k1]" : c.dialect == kDialectMySQL ? "`k1`" : "\"k1\"";
        // The deletion uses the key alone, so its text is the same with and without data columns
        // and needs no field in the case.
        EXPECT_EQ(sql, " DELETE FROM T WHERE " + k2 + k2Test + " AND " + k1 + "=1");
    }
}

TEST(SqlStatements, UpsertAndDeleteTextsOfEachDialect) {
    // PostgreSQL's INSERT lists only the key and NOT NULL columns, so b is missing there; the
    // UPDATE that follows sets a and b whether the row was new or not. With keys only, MySQL
    // assigns k1 to itself, which leaves an existing row as it is.
    const std::vector<StatementCase> cases{
        {"MS SQL", kDialectMSSQL, true,
         " IF EXISTS ( SELECT 0 FROM T WHERE [k2]='z' AND [k1]=1 ) BEGIN    UPDATE T SET [a]='o''k', [b]=7   WHERE "
         "[k2]='z' AND [k1]=1 END ELSE BEGIN    INSERT INTO T ( [k2], [k1], [a], [b] )    VALUES ( 'z', 1, 'o''k', 7 "
         ")  END "},
        {"MS SQL keys only", kDialectMSSQL, false,
         " IF NOT EXISTS ( SELECT 0 FROM T WHERE [k2]='z' AND [k1]=1 )  INSERT INTO T ( [k2], [k1] )  VALUES ( 'z', 1 "
         ") "},
        {"PostgreSQL", kDialectPostgreSQL, true,
         R"( INSERT INTO T ( "k2", "k1", "a" )  SELECT 'z', 1, 'o''k' WHERE NOT EXISTS  ( SELECT 0 FROM T WHERE "k2"='z' AND "k1"=1 ) ;  UPDATE T SET "a"='o''k', "b"=7 WHERE "k2"='z' AND "k1"=1 ; )"},
        {"PostgreSQL keys only", kDialectPostgreSQL, false,
         R"( INSERT INTO T ( "k2", "k1" )  SELECT 'z', 1 WHERE NOT EXISTS  ( SELECT 0 FROM T WHERE "k2"='z' AND "k1"=1 ) ; )"},
        {"MySQL", kDialectMySQL, true,
         " INSERT INTO T ( `k2`, `k1`, `a`, `b` )  VALUES ( 'z', 1, 'o''k', 7 )  ON DUPLICATE KEY  UPDATE `a`='o''k', "
         "`b`=7 ; "},
        {"MySQL keys only", kDialectMySQL, false,
         " INSERT INTO T ( `k2`, `k1` )  VALUES ( 'z', 1 )  ON DUPLICATE KEY UPDATE `k1`=`k1` ; "},
    };
    // The temporary dataset lives until the end of this full expression, so the reference passed
    // stays valid for the whole call.
    ExpectStatements(*Row(), cases, "='z'");
}

// A key column that holds a null (a unique index takes one) names its row by IS NULL: "=NULL"
// finds no row, so the row's data would never be updated nor the row deleted.
TEST(SqlStatements, ANullKeyValueNamesItsRowByIsNull) {
    // The null is written in two ways: as the value null in the inserted list, and as IS NULL in a
    // condition. MySQL's upsert has no condition, so there only the deletion shows the second
    // form.
    const std::vector<StatementCase> cases{
        {"MS SQL", kDialectMSSQL, true,
         " IF EXISTS ( SELECT 0 FROM T WHERE [k2] IS NULL AND [k1]=1 ) BEGIN    UPDATE T SET [a]='o''k', [b]=7   "
         "WHERE [k2] IS NULL AND [k1]=1 END ELSE BEGIN    INSERT INTO T ( [k2], [k1], [a], [b] )    VALUES ( null, 1, "
         "'o''k', 7 )  END "},
        {"PostgreSQL", kDialectPostgreSQL, true,
         R"( INSERT INTO T ( "k2", "k1", "a" )  SELECT null, 1, 'o''k' WHERE NOT EXISTS  ( SELECT 0 FROM T WHERE "k2" IS NULL AND "k1"=1 ) ;  UPDATE T SET "a"='o''k', "b"=7 WHERE "k2" IS NULL AND "k1"=1 ; )"},
        {"MySQL", kDialectMySQL, true,
         " INSERT INTO T ( `k2`, `k1`, `a`, `b` )  VALUES ( null, 1, 'o''k', 7 )  ON DUPLICATE KEY  UPDATE `a`='o''k', "
         "`b`=7 ; "},
    };
    auto ds = Row();
    // The row was already posted, so it has to be put back into edit mode before the key field can
    // be cleared.
    ds->Edit();
    ds->FieldByName("k2").Clear();
    ds->Post();
    ExpectStatements(*ds, cases, " IS NULL");
}

TEST(SqlStatements, NothingIsBuiltWithoutAKeyColumnOrForAnUnwrittenDialect) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("a", ftString, 20);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("a").SetAsString("v");
    ds->Post();
    for (const std::uint8_t dialect : {kDialectMSSQL, kDialectPostgreSQL, kDialectMySQL}) {
        SCOPED_TRACE(int(dialect));
        TADOTableScheme scheme("T", "");
        scheme.SetLayout(Layout(dialect, true));
        std::string sql;
        std::vector<std::string> batches;
        // Starts at a value no count can have, so the later check proves that the call wrote it.
        int rows = -1;
        EXPECT_FALSE(scheme.BuildDeleteSQL(*ds, sql));
        // Without the key no row of the target could be matched, and a clear must not run.
        EXPECT_EQ(scheme.BuildUpsertSQL(*ds, sql), dialect == kDialectMySQL);
        // MySQL's upsert leaves matching to the server's own duplicate-key check and has no WHERE,
        // so it is built without key fields; the other two need the key in their conditions and
        // fail.
        EXPECT_EQ(scheme.BuildBatches(ds.get(), batches, rows), dialect == kDialectMySQL);
        // The row is counted even where the dialect's statement could not be built.
        EXPECT_EQ(rows, 1);
    }
    for (const std::uint8_t dialect : {kDialectNone, kDialectOracle}) {
        TADOTableScheme scheme("T", "");
        scheme.SetLayout(Layout(dialect, true));
        auto row = Row();
        std::string sql;
        std::vector<std::string> batches;
        int rows = -1;
        EXPECT_FALSE(scheme.BuildUpsertSQL(*row, sql));
        EXPECT_FALSE(scheme.BuildDeleteSQL(*row, sql));
        EXPECT_FALSE(scheme.BuildBatches(row.get(), batches, rows));
        // For these dialects the count is set to 0 although the dataset has a row, unlike the
        // missing-key case above, which reports 1.
        EXPECT_EQ(rows, 0);
    }
}

TEST(SqlStatements, AFullPublicationIsCutIntoBatchesOfTheDialect) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("k1", ftInteger);
    ds->FieldDefs().Add("k2", ftString, 10);
    ds->FieldDefs().Add("a", ftString, 20);
    ds->CreateDataSet();
    // 1001 is two full batches of 500 and one row over, so both the cut at the limit and the short
    // last batch are seen.
    for (int i = 0; i < 1001; ++i) {
        ds->Append();
        ds->FieldByName("k1").SetAsInteger(i);
        // The same in every row; k1 alone keeps the keys distinct.
        ds->FieldByName("k2").SetAsString("k");
        ds->FieldByName("a").SetAsString("v");
        ds->Post();
    }
    struct Case {
        std::uint8_t dialect;
        std::vector<std::size_t> statements;
    };
    // MySQL gets one statement per batch. The parentheses in the vector's constructor matter: they
    // make 1001 elements of value 1, where braces would make the two elements 1001 and 1.
    for (const Case& c : {Case{kDialectMSSQL, {500, 500, 1}}, Case{kDialectPostgreSQL, {500, 500, 1}},
                          Case{kDialectMySQL, std::vector<std::size_t>(1001, 1)}}) {
        TADOTableScheme scheme("T", "");
        scheme.SetLayout(Layout(c.dialect, true));
        std::vector<std::string> batches;
        int rows = 0;
        ASSERT_TRUE(scheme.BuildBatches(ds.get(), batches, rows));
        EXPECT_EQ(rows, 1001);
        std::vector<std::size_t> statements;
        for (const std::string& batch : batches) {
            std::size_t n = 0;
            // Each upsert of these three dialects contains this text once, so the hits count the
            // rows in a batch.
            for (std::size_t at = batch.find(" INSERT INTO "); at != std::string::npos;
                 at = batch.find(" INSERT INTO ", at + 1))
                ++n;
            statements.push_back(n);
        }
        // Comparing the lists checks the number of batches, their sizes and their order at once.
        EXPECT_EQ(statements, c.statements);
    }
}

}  // namespace
