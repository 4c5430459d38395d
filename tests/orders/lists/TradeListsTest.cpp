/*
 * Checks the deals list and the clients list against in-memory data, one fixture for each window.
 * Rows go into the deal table or the data module's client dataset, PostCreateForm binds the
 * window, and the tests read back the cell texts or the client codes that remain. The deals list
 * words its cells from the side on which the fixture's participant "BR01" stands. The clients list
 * filters by its ListSelection, which a test sets after the window is made and which a refresh
 * then applies. What closing it answers depends on the mode string it was opened with.
 */
#include <QAction>
#include <QScreen>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "orders/OrderSlots.h"
#include "orders/lists/ClientsList.h"
#include "orders/lists/SdelsList.h"
#include "platform/AppMessages.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "tests/orders/lists/ListsFixture.h"

namespace {

using liststest::AddNamedRow;
using liststest::ListsTest;

class DealsListTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        if (IsSkipped()) return;
        // Added to the store before a test makes its window, since PostCreateForm looks for the
        // deals there.
        deals = torgfixtures::Table("tor_tab_sdel",
                                    {{"sdel", ftString, 16},
                                     {"session", ftString, 1},
                                     {"share", ftString, 32},
                                     {"bsale", ftString, 12},
                                     {"bbuy", ftString, 12},
                                     {"csale", ftString, 16},
                                     {"cbuy", ftString, 16},
                                     {"tip", ftString, 1}},
                                    "");
        tuz_database_xran()->AddTable(deals);
    }
    // Moves the list's current record to the row, counted from 1, and leaves it there, so a later
    // read without its own positioning sees this row.
    std::string Cell(Tfor_SdelsList& list, int row, const char* column) {
        TClientDataSet& ds = list.frame_List_11->clidsCL1;
        ds.SetRecNo(row);
        return list.CellText(ds, column);
    }
    std::shared_ptr<Td_table_description> deals;
};

TEST_F(DealsListTest, TheParticipantsSideGivesTheOperationAndTheClients) {
    // Row 1 has BR01 on both sides, so both operations and both clients show; row 2 has it as
    // seller only, so just the seller's client shows. Row 4 has it on neither side, yet its "DRS/"
    // share still reads as a purchase with both clients. Client codes lose their prefix:
    // "KVR/001/00000011" shows as "00000011".
    const struct Row {
        const char *share, *bsale, *bbuy, *tip;
        const char *oper, *csale, *cbuy, *tipShown, *whom;
    } rows[] = {
        {"PSH4", "BR01", "BR01", "1", "пк/пр", "00000011", "00000022", "Н", ""},
        {"PSH4", "BR01", "ZERNO", "6", "прод", "00000011", "", "А", "А:"},
        {"PSH4", "ZERNO", "BR01", "6", "покуп", "", "00000022", "А", "А:"},
        {"DRS/000/000004", "ZERNO", "AGRO", "1", "покуп", "00000011", "00000022", "Н", ""},
    };
    int n = 0;
    // Numbered from 1 in the order of the array, because the checks below take record i + 1 for
    // rows[i].
    for (const Row& r : rows)
        AddNamedRow(*deals->memoryTable, {{"sdel", std::to_string(++n)},
                                          {"session", "T"},
                                          {"share", r.share},
                                          {"bsale", r.bsale},
                                          {"bbuy", r.bbuy},
                                          {"csale", "KVR/001/00000011"},
                                          {"cbuy", "KVR/001/00000022"},
                                          {"tip", r.tip}});
    Tfor_SdelsList list;
    list.PostCreateForm("NORMAL");
    ASSERT_EQ(list.frame_List_11->clidsCL1.RecordCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(list, i + 1, "VisOper"), rows[i].oper);
        EXPECT_EQ(Cell(list, i + 1, "VisCSale"), rows[i].csale);
        EXPECT_EQ(Cell(list, i + 1, "VisCBuy"), rows[i].cbuy);
        EXPECT_EQ(Cell(list, i + 1, "tip"), rows[i].tipShown);
        // Three bytes are two characters here: the Cyrillic letter takes two bytes in UTF-8 and
        // the colon one. An empty cell stays empty.
        EXPECT_EQ(Cell(list, i + 1, "VisWhom").substr(0, 3), rows[i].whom);
    }
    EXPECT_EQ(Cell(list, 2, "VisWhom"), "А:ZERNO");  // a participant's code is not a client code: as it stands
}

// A deal's time is in view as the list opens, beside its number, within the screen: it stood last,
// far past the price the list opens as wide as.
TEST_F(DealsListTest, TheDealsTimeIsInViewAsTheListOpens) {
    AddNamedRow(*deals->memoryTable, {{"sdel", "001/001/00000012"}, {"session", "T"}, {"share", "PSH4"}});
    Tfor_SdelsList list;
    list.PostCreateForm("NORMAL");
    list.show();
    TDBGrid& grid = *list.frame_List_11->DBGrid1;
    TDBGridColumns& columns = grid.Columns();
    // Adds up the widths up to and including the time column, where the loop stops, so it ends as
    // that column's right edge. It must fit the viewport for the time to be seen without
    // scrolling.
    int through = 0;
    bool found = false;
    for (int i = 0; i < columns.Count() && !found; ++i) {
        through += columns.Items(i)->Width();
        found = columns.Items(i)->FieldName() == "vdat";
        if (found) {
            EXPECT_EQ(columns.Items(i)->Title().Caption(), "Время");
        }
    }
    ASSERT_TRUE(found);
    EXPECT_LE(list.width(), list.screen()->availableGeometry().width());
    EXPECT_LE(through, grid.viewport()->width());
    list.close();
}

TEST_F(DealsListTest, TheTotalsRowReadsAsTotalsAndHasNoRowActions) {
    // The mirror's fields are made before the window, so that the per-share page finds an open
    // dataset to bind to.
    TClientDataSet& mirror = module->cdsSdelsMirSh;
    mirror.FieldDefs().Add("Share", ftString, 32);
    mirror.FieldDefs().Add("Session", ftString, 1);
    for (const char* f : {"BAvSumm", "SAvSumm", "BTotKolich", "STotKolich"}) mirror.FieldDefs().Add(f, ftCurrency);
    mirror.SetLogChanges(false);
    mirror.CreateDataSet();
    Tfor_SdelsList list;
    list.PostCreateForm("NORMAL");
    TClientDataSet& perShare = list.frame_List_13->clidsCL1;
    ASSERT_TRUE(perShare.Active());
    // The totals row is the one with "*" for both session and share. It is added after the
    // binding, hence the hard refresh before it is counted.
    AddNamedRow(mirror, {{"Session", "*"}, {"Share", "*"}});
    list.frame_List_13->HardRefreshExecute();
    ASSERT_EQ(perShare.RecordCount(), 1);
    EXPECT_TRUE(Tfor_SdelsList::IsTotalsRow(perShare));
    EXPECT_EQ(list.CellText(perShare, "VisShareMnem"), "<итог>");
    // With the slot filled, the action cannot be off merely for want of a chart opener; the
    // fixture's TearDown empties the slots again.
    OrderSlots().ShowShareCotirsChart = [](TTorgChar, const std::string&) -> QWidget* { return nullptr; };
    list.PageControl1->setCurrentIndex(2);
    // Emitted by hand in place of a pointer over the action; the enabled state is read only after
    // it.
    list.acCotirsChart->hovered();
    EXPECT_FALSE(list.acCotirsChart->isEnabled());
}

// The part columns name the parts of a structured code from the reference lists. A shorter code
// is not decoded: each part needs the code to reach past it, so a short code shows at most the
// region its first three letters name, and nothing for letters that name none.
TEST_F(DealsListTest, ThePartColumnsNameAStructuredCodesPartsAndOnlyWhatAShortCodeReaches) {
    // The first field tells which reference list a row belongs to, so each part of the code is
    // looked up under its own list name.
    AddTable("sys_tab_spis30", {{"spis", ftString, 4}, {"kod", ftString, 10}, {"name", ftString, 80}},
             {{"REGZ", "KRD", "Краснодарский край"},
              {"BAZZ", "FCA", "Франко-перевозчик"},
              {"ZAVZ", "EL1", "Элеватор № 1"},
              {"CUPA", "NAV", "Навалом"}});
    // In the long code the region is characters 1 to 3, the basis 5 to 7, the plant 16 to 18 and
    // the packing 20 to 22. "PSH4" starts with letters that name no region, while "KRD4" reaches
    // the region and nothing more.
    const char* const shares[] = {"KRD-FCA-PSH301-EL1-NAV", "PSH4", "KRD4"};
    int n = 0;
    for (const char* share : shares)
        AddNamedRow(*deals->memoryTable, {{"sdel", std::to_string(++n)}, {"session", "T"}, {"share", share}});
    Tfor_SdelsList list;
    list.PostCreateForm("NORMAL");
    ASSERT_EQ(list.frame_List_11->clidsCL1.RecordCount(), 3);
    const struct {
        const char* column;
        const char* shown[3];
    } columns[] = {{"cc_region_n", {"Краснодарский край", "", "Краснодарский край"}},
                   {"cc_basis_n", {"Франко-перевозчик", "", ""}},
                   {"cc_zavod_n", {"Элеватор № 1", "", ""}},
                   {"cc_upack_n", {"Навалом", "", ""}}};
    for (const auto& c : columns)
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(Cell(list, row + 1, c.column), c.shown[row]) << c.column << " " << shares[row];
}

// The deal table's clone is made again on the first "tables initialised" only: a second
// broadcast of the same value leaves the page as it is, a change of value binds again.
TEST_F(DealsListTest, TheSameTablesStateTwiceDoesNothing) {
    AddNamedRow(*deals->memoryTable, {{"sdel", "1"}, {"session", "T"}, {"share", "PSH4"}, {"bsale", "BR01"}});
    Tfor_SdelsList list;
    list.PostCreateForm("NORMAL");
    TClientDataSet& page = list.frame_List_11->clidsCL1;
    const struct Step {
        WParam state;
        bool bound;
    } steps[] = {{1, true}, {1, false}, {0, false}, {1, true}};
    for (const Step& step : steps) {
        // Closed before each message, so an active page afterwards can only have been bound by
        // that message. The second 1 leaves it closed, and the 1 after the 0 opens it again.
        page.Close();
        SendMessage(list.Handle(), WM_APP_TABLES_STATE, step.state, 0);
        EXPECT_EQ(page.Active(), step.bound) << step.state;
    }
}

class ClientsListTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        if (IsSkipped()) return;
        // Two of the three clients carry the "+" of the own list, so that filter has one client to
        // leave out.
        for (auto [code, name, own] :
             {std::tuple{"BROCL/00000042", "ООО «Колос»", "+"}, std::tuple{"BROCL/00000043", "КФХ Петрова", ""},
              std::tuple{"BROCL/00000044", "ЗАО «Нива»", "+"}})
            AddNamedRow(module->cdsClientBr, {{"client", code}, {"name", name}, {"own_list", own}});
    }
    std::unique_ptr<Tfor_ClientsList> List(const std::string& mode) {
        auto list = std::make_unique<Tfor_ClientsList>();
        // The unique_ptr owns the window; if closing deleted it too, it would be destroyed twice.
        list->setAttribute(Qt::WA_DeleteOnClose, false);
        list->PostCreateForm(mode);
        return list;
    }
    // Refreshes first, so that a selection changed since the window was made takes effect before
    // the codes are read.
    static std::vector<std::string> Shown(Tfor_ClientsList& list) {
        list.frame_List_11->HardRefreshExecute();
        return Column(list.frame_List_11->clidsCL1, "client");
    }
};

TEST_F(ClientsListTest, TheSelectionModesFilterTheClients) {
    // Mode 2 joins the prefix and the number padded to eight digits, so "BROCL/" and 42 match
    // "BROCL/00000042"; with the number 0 the prefix alone decides. Mode 1 keeps the clients
    // marked "+", and mode 0 keeps all.
    const struct Case {
        std::uint8_t mode;
        const char* schet1;
        std::int32_t schet2;
        std::vector<std::string> shown;
    } cases[] = {
        {0, "", 0, {"BROCL/00000042", "BROCL/00000043", "BROCL/00000044"}},
        {2, "BROCL/", 42, {"BROCL/00000042"}},
        {2, "BROCL/", 0, {"BROCL/00000042", "BROCL/00000043", "BROCL/00000044"}},
        {1, "", 0, {"BROCL/00000042", "BROCL/00000044"}},
    };
    for (const Case& c : cases) {
        auto list = List("NORMAL");
        list->ListSelection().mode = c.mode;
        list->ListSelection().schet1 = c.schet1;
        list->ListSelection().schet2 = c.schet2;
        EXPECT_EQ(Shown(*list), c.shown);
    }
}

TEST_F(ClientsListTest, TakingAClientOutOfTheOwnListHidesItAtOnce) {
    auto list = List("NORMAL");
    list->ListSelection().mode = 1;
    // Called for its refresh: the own-list filter must be applied before First picks the client to
    // take out, here the one ending in 42.
    Shown(*list);
    list->frame_List_11->clidsCL1.First();
    list->OwnListToggle->trigger();
    EXPECT_EQ(Shown(*list), std::vector<std::string>{"BROCL/00000044"});
    // The toggle must reach the data module's own dataset, not just the window's view of it.
    module->cdsClientBr.First();
    EXPECT_EQ(module->cdsClientBr.FieldByName("own_list").AsString(), "");
}

TEST_F(ClientsListTest, PickingAnswersTheCodeOrTheCodeAndNameAndEscapeClosesOnlyTheChooser) {
    // Declared before the window, which is given their addresses and writes the pick through them.
    std::string code, name;
    auto ex = List("SELECTEX");
    ex->SetPickTargetEx(&code, &name);
    ex->frame_List_11->clidsCL1.SetRecNo(2);
    ex->SelectClient->trigger();
    EXPECT_EQ(code, "BROCL/00000043");
    EXPECT_EQ(name, "КФХ Петрова");
    EXPECT_EQ(ex->ModalResult(), 1);

    // Closing a chooser answers 2 and leaves the choice unmade, where a pick answers 1.
    TPickerChoice choice;
    auto select = List("SELECT");
    select->SetPickerChoice(&choice);
    select->acClose->trigger();
    EXPECT_EQ(select->ModalResult(), 2);
    EXPECT_FALSE(choice.chosen);

    // Opened as a plain list, the window sets no modal result when closed, so it stays 0.
    auto listing = List("NORMAL");
    listing->acClose->trigger();
    EXPECT_EQ(listing->ModalResult(), 0);
}

}  // namespace
