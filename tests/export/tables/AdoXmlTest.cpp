// The recordset XML form: written, read back by our reader and by Python's xml.etree, and
// malformed texts refused.
#include "export/tables/AdoXml.h"

#include <gtest/gtest.h>

#include "foundation/mxDates.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/export/tables/ReaderSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Makes two rows: the first fills every field, the second sets nom alone and leaves the other four
// null. The name mixes Cyrillic with angle brackets, an ampersand and quotes, so it survives only
// if the writer escapes it and the reader undoes that.
void Fill(TClientDataSet& ds) {
    ds.FieldDefs().Add("nom", ftInteger);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("name", ftString, 20);
    ds.FieldDefs().Add("vdat", ftDateTime);
    ds.FieldDefs().Add("ok", ftBoolean);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("nom").SetAsInteger(5);
    // Raw money counts ten-thousandths, so 123456 is 12.3456. All four decimals are in use, and a
    // loss of any of them shows.
    ds.FieldByName("summ").SetAsCurrency(Currency::FromRaw(123456));
    ds.FieldByName("name").SetAsString("Овёс <&> \"x\"");
    // The 345 milliseconds make a form that stops at whole seconds fail.
    ds.FieldByName("vdat").SetAsDateTime(EncodeDate(2026, 8, 12) + EncodeTime(10, 1, 2, 345));
    ds.FieldByName("ok").SetAsBoolean(true);
    ds.Post();
    ds.Append();
    ds.FieldByName("nom").SetAsInteger(6);
    ds.Post();
}

TEST(AdoXml, RoundTripKeepsFieldsAndValues) {
    testsupport::TempDir dir;
    TClientDataSet ds;
    Fill(ds);
    SaveAdoXml(ds, dir.file("t.XML"));
    EXPECT_TRUE(ADOFileMatches(dir.file("t.XML"), &ds));
    TClientDataSet back;
    std::string why;
    // An assertion, because the checks below would otherwise read a dataset that was never filled.
    ASSERT_TRUE(LoadAdoXmlFile(dir.file("t.XML"), back, why)) << why;
    ASSERT_EQ(back.RecordCount(), 2);
    // Fields are compared by position, so their order has to survive along with names and types.
    for (int i = 0; i < ds.FieldCount(); ++i) {
        EXPECT_EQ(back.FieldDefs()[i].name, ds.FieldDefs()[i].name);
        EXPECT_EQ(back.FieldDefs()[i].dataType, ds.FieldDefs()[i].dataType);
    }
    back.First();
    EXPECT_EQ(back.FieldByName("summ").AsCurrency().raw, 123456);
    EXPECT_EQ(back.FieldByName("name").AsString(), "Овёс <&> \"x\"");
    // The source has to stand on its first row as well, since vdat is null in the second.
    ds.First();
    EXPECT_EQ(back.FieldByName("vdat").AsDateTime(), ds.FieldByName("vdat").AsDateTime());
    back.Next();
    // A null has to come back as null, not as a zero sum.
    EXPECT_TRUE(back.FieldByName("summ").IsNull());
}

TEST(AdoXml, PythonReadsSchemaAndRows) {
    testsupport::TempDir dir;
    TClientDataSet ds;
    Fill(ds);
    SaveAdoXml(ds, dir.file("t.XML"));
    // The script finds elements by namespace URI, and the prefixes in ns are its own, so the
    // prefixes chosen by the writer do not matter. An attribute missing from a row prints as None.
    const std::string script = R"(import sys, xml.etree.ElementTree as ET
ns = {'s': 'uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882', 'rs': 'urn:schemas-microsoft-com:rowset', 'z': '#RowsetSchema'}
root = ET.parse(sys.argv[1]).getroot()
print(','.join(a.get('name') for a in root.iterfind('.//s:AttributeType', ns)))
for row in root.iterfind('rs:data/z:row', ns):
    print(row.get('nom'), row.get('summ'), row.get('name'), row.get('vdat'))
)";
    // The None values show that a null field's attribute is left out of the row; an empty
    // attribute would print as nothing. The ok field is checked through the schema's names only.
    EXPECT_EQ(exporttest::Python(dir, script, dir.file("t.XML")),
              "nom,summ,name,vdat,ok\n5 12.3456 Овёс <&> \"x\" 2026-08-12T10:01:02.345\n6 None None None\n");
}

TEST(AdoXml, MalformedTextsAreRefused) {
    // In order: no text, a bare root, rows without a schema, an unknown data type, and an int
    // field holding 'x'. The last is well-formed XML with a usable schema, so the load has to fail
    // on the value itself.
    const char* cases[] = {
        "",
        "<xml/>",
        "<xml xmlns:rs='urn:schemas-microsoft-com:rowset'><rs:data/></xml>",
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'>"
        "<s:AttributeType name='a'><s:datatype dt:type='nonsense'/></s:AttributeType></xml>",
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
        "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
        "<s:AttributeType name='a'><s:datatype dt:type='int'/></s:AttributeType><rs:data><z:row "
        "a='x'/></rs:data></xml>",
    };
    for (const char* text : cases) {
        TClientDataSet ds;
        std::string why;
        EXPECT_FALSE(LoadAdoXml(text, ds, why)) << text;
        // A refusal has to give its reason. The string is new for each case, so a reason left from
        // the one before cannot satisfy this.
        EXPECT_FALSE(why.empty());
    }
}

TEST(AdoXml, TheFileHoldsTheTextsBytes) {
    testsupport::TempDir dir;
    TClientDataSet ds;
    Fill(ds);
    SaveAdoXml(ds, dir.file("t.XML"));
    // Saving may add or change nothing, such as a byte order mark or line ends. It also needs two
    // renderings of one dataset to give the same text.
    EXPECT_EQ(testsupport::ReadBytes(dir.file("t.XML")), AdoXmlText(ds));
}

// Rows whose attributes come in another order than the fields, leave some out, carry unknown
// ones, or stand for two fields of one attribute name: each field takes the value of its name.
TEST(AdoXml, RowValuesGoToTheFieldsOfTheirNames) {
    // Ends inside the open row element type; the loop below adds the fields, closes the schema and
    // appends the row.
    const std::string head =
        "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
        "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' xmlns:rs='urn:schemas-microsoft-com:rowset' "
        "xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'><s:ElementType name='row'>";
    const auto field = [](const char* name, const char* type) {
        return std::string("<s:AttributeType name='") + name + "'><s:datatype dt:type='" + type +
               "' dt:maxLength='9'/></s:AttributeType>";
    };
    const std::string abc = field("a", "int") + field("b", "string") + field("c", "int");
    // The expected text is each field's value, or null, followed by a bar, in schema order. For
    // q='7' c='3' zz='8', q and zz name no field while a and b are absent, giving null|null|3|. In
    // the last case fields x and y share attribute a, so both take 4.
    const struct {
        std::string fields, row, expected;
    } cases[] = {
        {abc, "a='1' b='x' c='3'", "1|x|3|"},
        {abc, "c='3' b='x' a='1'", "1|x|3|"},
        {abc, "b='x'", "null|x|null|"},
        {abc, "q='7' c='3' zz='8'", "null|null|3|"},
        {abc, "c='3' a='1'", "1|null|3|"},
        {"<s:AttributeType name='a' rs:name='x'><s:datatype dt:type='int'/></s:AttributeType>"
         "<s:AttributeType name='a' rs:name='y'><s:datatype dt:type='int'/></s:AttributeType>" +
             field("b", "string"),
         "b='y' a='4'", "4|4|y|"},
    };
    for (const auto& c : cases) {
        const std::string text =
            head + c.fields + "</s:ElementType></s:Schema><rs:data><z:row " + c.row + "/></rs:data></xml>";
        TClientDataSet ds;
        std::string why;
        ASSERT_TRUE(LoadAdoXml(text, ds, why)) << why << " " << c.row;
        ds.First();
        std::string got;
        // Read by position, because two fields of one attribute name could not be told apart by
        // that name.
        for (int i = 0; i < ds.FieldCount(); ++i)
            got += (ds.Fields(i).IsNull() ? std::string("null") : ds.Fields(i).AsString()) + "|";
        EXPECT_EQ(got, c.expected) << c.row;
    }
}

}  // namespace

// The newest second of a date field and its rows, read without loading every row, agree with
// the whole text loaded; texts it does not take for certain are left to the whole load.
TEST(AdoXml, NewestSecondIsReadAsTheWholeLoadFindsIt) {
    // The date's attribute in a row is c2 while its field is called by rs:name, so a reader has to
    // map one to the other. The mark %Z% is replaced by the prefix of the row elements.
    const std::string schema =
        R"(<xml xmlns:s="uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882" xmlns:dt="uuid:C2F41010-65B3-11d1-A29F-00AA00C14882" xmlns:rs="urn:schemas-microsoft-com:rowset" xmlns:%Z%="#RowsetSchema">)"
        R"(<s:Schema id="RowsetSchema"><s:ElementType name="row" content="eltOnly">)"
        R"(<s:AttributeType name="nom" rs:number="1"><s:datatype dt:type="int"/></s:AttributeType>)"
        R"(<s:AttributeType name="c2" rs:name="Дата сделки" rs:number="2"><s:datatype dt:type="dateTime"/></s:AttributeType>)"
        R"(<s:extends type="rs:rowbase"/></s:ElementType></s:Schema><rs:data>)";
    // Only the namespace declaration gets the prefix here; the rows passed in must already be
    // written with the same one.
    const auto text = [&](const std::string& prefix, const std::string& rows) {
        std::string s = schema;
        s.replace(s.find("%Z%"), 3, prefix);
        return s + rows + "</rs:data></xml>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool read;
        int newestRows;
    };
    // In the first case 10:00:05.500 and 10:00:05.100 fall in one second and count as two newest
    // rows, though an older row lies between them; the row without a date is left out. With nulls
    // only, no date is newer than null, so both rows count.
    const Case cases[] = {
        {"unsorted, two rows of the newest second apart",
         text("z",
              "\n  <z:row nom=\"1\" c2=\"2026-08-12T10:00:05.500\"/>\n  <z:row nom=\"2\" c2=\"2026-08-12T09:00:00\"/>"
              "<z:row nom=\"3\" c2=\"2026-08-12T10:00:05.100\"/><z:row nom=\"4\"/>"),
         true, 2},
        {"quotes of either kind, another prefix, blanks around '='",
         text("q", "<q:row nom='1' c2 = '2026-08-12T10:00:00'/><q:row c2=\"2026-08-12T10:00:00\" nom=\"2\" />"), true,
         2},
        {"only nulls", text("z", "<z:row nom=\"1\"/><z:row nom=\"2\"/>"), true, 2},
        {"no rows", text("z", ""), true, 0},
        {"a comment among the rows", text("z", "<!-- x --><z:row nom=\"1\"/>"), false, 0},
        {"a row with content", text("z", "<z:row nom=\"1\"><x/></z:row>"), false, 0},
        {"another element", text("z", "<z:rows nom=\"1\"/>"), false, 0},
        {"a date to decode", text("z", "<z:row c2=\"2026-08-12&#84;10:00:00\"/>"), false, 0},
        {"a date that is none", text("z", "<z:row c2=\"вчера\"/>"), false, 0},
    };
    for (const Case& c : cases) {
        TClientDataSet rows;
        // Differs from the 0 expected when no row has a date, so a reader that leaves the value
        // untouched fails.
        TDateTime newest = -1;
        // The name is given in other letter case than the schema's, so the lookup has to ignore
        // case for Cyrillic too.
        ASSERT_EQ(ReadAdoXmlNewest(c.text, "дата СДЕЛКИ", newest, rows), c.read) << c.name;
        if (!c.read) continue;
        TClientDataSet whole;
        std::string why;
        ASSERT_TRUE(LoadAdoXml(c.text, whole, why)) << c.name << why;
        // Zero stands for "no date", and nulls are passed over, so it remains when the rows hold
        // only nulls or there are none.
        TDateTime latest = 0;
        for (whole.First(); !whole.Eof(); whole.Next())
            if (!whole.Fields(1).IsNull() && CompareDateTimes(whole.Fields(1).AsDateTime(), latest) > 0)
                latest = whole.Fields(1).AsDateTime();
        // The tolerance is in days, about 0.09 ms. In the first case the result therefore has to
        // keep the .500 and not be cut to the whole second.
        EXPECT_NEAR(newest, latest, 1e-9) << c.name;
        EXPECT_EQ(rows.RecordCount(), c.newestRows) << c.name;
        EXPECT_EQ(rows.FieldDefs()[1].name, "Дата сделки") << c.name;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TDateTime v = rows.Fields(1).IsNull() ? 0 : rows.Fields(1).AsDateTime();
            // The rows at .100 and .500 both have to compare equal to the latest, so the
            // comparison works by whole seconds. A null counts as 0 and passes only where no date
            // was found.
            EXPECT_EQ(CompareDateTimes(v, latest), 0) << c.name;
        }
    }
}
