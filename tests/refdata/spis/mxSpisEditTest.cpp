// The reference edit: which rows of the reference list it reads, the text it shows for the bound
// code, and the list's position given back after reading, also when a step fails.
#include "refdata/spis/mxSpisEdit.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/dataset/DataSource.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// The fixture holds a reference table whose rows differ in list code, blanks, nulls and group, and
// a one-row table that the edit is bound to. Setting the list code makes the edit read the
// reference table into its values, passing codes through the filter callback on the way. The bound
// code is then looked up for the text shown. The reference table is shared with its other users,
// so its position and control state must survive the reading.
class SpisEdit : public uitest::WidgetTest {
protected:
    void SetUp() override {
        spis =
            NewDataSet({{"spis", ftString, 8}, {"kod", ftString, 8}, {"name", ftString, 40}, {"group", ftString, 4}});
        AddRow(*spis, {"REGZ", "KRD", "Краснодар", "A1"});
        AddRow(*spis, {"regz", "MSK", "Москва", "B1"});
        AddRow(*spis, {" REGZ ", " RST ", "Ростов ", "A2"});
        AddRow(*spis, {"REGZ", "NUL", Variant(), "A1"});
        AddRow(*spis, {"CDEP", "KRD", "Зерновое", Variant()});
        AddRow(*spis, {"REGZ", "", "Пусто", "A1"});
        AddRow(*spis, {"REGZ", Variant(), "Без кода", "A1"});
        bound = NewDataSet({{"code", ftString, 8}});
        AddRow(*bound, {"KRD"});
        source.SetDataSet(bound.get());
    }
    std::unique_ptr<TClientDataSet> spis, bound;
    // Declared after the tables, so it is destroyed before the table it points to.
    TDataSource source;
};

TEST_F(SpisEdit, ReloadTable) {
    const struct Case {
        const char* name;
        std::function<void(TmxSpisEdit&)> set;
        QStringList values;
    } cases[] = {
        {"letter case of the list code does not matter; blanks are trimmed; null names, empty and null codes skipped",
         [](TmxSpisEdit& e) { e.SetSpis("REGZ"); },
         {"KRD", "MSK", "RST"}},
        {"\"*\" takes every list", [](TmxSpisEdit& e) { e.SetSpis("*"); }, {"KRD", "MSK", "RST", "KRD"}},
        {"a group mask",
         [](TmxSpisEdit& e) {
             // The mask ignores letter case too: "a*" takes groups A1 and A2 and leaves out MSK,
             // whose group is B1.
             e.SetSpis("REGZ");
             e.SetSpisGroup("a*");
         },
         {"KRD", "RST"}},
        {"without trimming the blanked list code is another list",
         [](TmxSpisEdit& e) {
             // With trimming off " REGZ " no longer equals "REGZ", so RST drops out, while "regz"
             // still matches.
             e.SetDisableTrim(true);
             e.SetSpis("REGZ");
         },
         {"KRD", "MSK"}},
        {"a rejected code",
         [](TmxSpisEdit& e) {
             // Set before the list code, because SetSpis reads at once.
             e.OnFilterSpisCode = [](const std::string& code, bool& accept) { accept = code != "MSK"; };
             e.SetSpis("REGZ");
         },
         {"KRD", "RST"}},
        {"custom values are never read again",
         [](TmxSpisEdit& e) {
             e.SetCustomValues(true);
             e.SetValues({"X"});
             e.SetSpis("REGZ");
         },
         {"X"}},
        {"an empty list code reads nothing", [](TmxSpisEdit& e) { e.SetSpis(""); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh edit for each case keeps trimming, masks and filters from carrying over.
        TmxSpisEdit edit;
        edit.SetSpisDataSet(spis.get());
        c.set(edit);
        // Values come in table order and repeats stay: "*" gives KRD twice, once from REGZ and
        // once from CDEP.
        EXPECT_EQ(edit.Values(), c.values) << c.name;
    }
}

TEST_F(SpisEdit, ShowsTheNameOfTheBoundCodeAndTheUndefinedItemOtherwise) {
    TmxSpisEdit edit;
    edit.SetUndefinedItem("?");
    edit.SetSpisDataSet(spis.get());
    edit.SetSpis("REGZ");
    edit.SetDataSource(&source);
    edit.SetDataField("code");
    EXPECT_EQ(edit.text().toStdString(), "Краснодар");
    EXPECT_TRUE(edit.isReadOnly());
    bound->Edit();
    // The table's " RST " was trimmed to "RST" when read, but the bound value is not trimmed, so "
    // RST" finds nothing.
    bound->FieldByName("code").SetAsString(" RST");
    bound->Post();
    EXPECT_EQ(edit.text().toStdString(), "?") << "the bound value is looked up as it stands";
    bound->Edit();
    bound->FieldByName("code").SetAsString("RST");
    bound->Post();
    EXPECT_EQ(edit.text().toStdString(), "Ростов");
}

TEST_F(SpisEdit, ThePositionComesBackAfterAFailingStep) {
    // Leaves the table on record 3, a place that neither a rewind nor a scan to the end would give
    // by chance.
    spis->First();
    spis->Next();
    spis->Next();
    TmxSpisEdit edit;
    edit.SetSpisDataSet(spis.get());
    EXPECT_EQ(spis->RecNo(), 3);
    edit.OnFilterSpisCode = [](const std::string& code, bool&) {
        // MSK is the second record, so the exception comes in mid-scan with the table standing
        // away from record 3.
        if (code == "MSK") throw std::runtime_error("отказ");
    };
    EXPECT_THROW(edit.SetSpis("REGZ"), std::runtime_error);
    EXPECT_EQ(spis->RecNo(), 3);
    // Controls left disabled would stop everything attached to this table from following it.
    EXPECT_FALSE(spis->ControlsDisabled());
    edit.OnFilterSpisCode = nullptr;
    // The same must hold when the scan runs through to the end.
    edit.Reload();
    EXPECT_EQ(spis->RecNo(), 3);
}

}  // namespace
