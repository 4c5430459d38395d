// The registry of message-type descriptors over description tables of the store.

#include "session/client/ApServ_work_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/foundation/FreshLog.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// Holds the two description tables in memory and lends them to a registry through Source. The
// switches haveSoob and haveWservis withdraw a table in the middle of a test, and asked counts the
// requests, which together show what the registry has kept and what it asks for again.
class ApServWorkUtilTest : public FreshLog {
protected:
    void SetUp() override {
        FreshLog::SetUp();
        MakeReady();
        // The flag is process-wide and one test raises it, so it is lowered both here and in
        // TearDown; otherwise the logged categories would depend on the order of the tests.
        ApServ_set_torg_systems_ready(false);
        // All fields have to be defined before CreateDataSet, which builds and opens the table
        // from these definitions.
        soob.FieldDefs().Add("soob", ftInteger);
        soob.FieldDefs().Add("servis", ftString, 20);
        soob.FieldDefs().Add("torg_kod", ftString, 5);
        soob.FieldDefs().Add("mnem", ftString, 20);
        soob.FieldDefs().Add("mnemgr", ftString, 20);
        soob.FieldDefs().Add("kod_ras", ftString, 20);
        soob.FieldDefs().Add("table_name", ftString, 60);
        soob.FieldDefs().Add("work_tip", ftString, 20);
        soob.FieldDefs().Add("format", ftString, 5);
        soob.FieldDefs().Add("distrib", ftString, 5);
        soob.FieldDefs().Add("route", ftString, 5);
        soob.FieldDefs().Add("obrab", ftString, 20);
        soob.FieldDefs().Add("param", ftString, 40);
        soob.FieldDefs().Add("cripto", ftBoolean);
        soob.CreateDataSet();
        // This row has an empty format and a distrib of two characters, the next one a format and
        // an empty distrib, so between them they cover how the one-character fields are read.
        AddSoob(5, "TORG", "Т", "zav", "", "", "tor_tab_zav", "w", "", "ab", "R", "p1", "x=1", true);
        AddSoob(12, "TORG", "A", "sdel", "g", "k", "tor_tab_sdel", "", "F", "", "", "", "", false);
        // Puts the cursor on a known row, which the check of RecNo after a lookup relies on.
        soob.First();

        wservis.FieldDefs().Add("soob_wservis", ftInteger);
        wservis.FieldDefs().Add("gservis", ftString, 20);
        wservis.CreateDataSet();
        wservis.Append();
        // Fields are addressed by position here: 0 is the number, 1 the service name.
        wservis.Fields(0).SetAsInteger(7);
        wservis.Fields(1).SetAsString("TORG_CB");
        wservis.Post();
    }
    void TearDown() override {
        ApServ_set_torg_systems_ready(false);
        FreshLog::TearDown();
    }

    void AddSoob(int n, const char* servis, const char* torg, const char* mnem, const char* mnemgr, const char* kod,
                 const char* table, const char* work, const char* format, const char* distrib, const char* route,
                 const char* obrab, const char* param, bool cripto) {
        soob.Append();
        soob.FieldByName("soob").SetAsInteger(n);
        soob.FieldByName("servis").SetAsString(servis);
        soob.FieldByName("torg_kod").SetAsString(torg);
        soob.FieldByName("mnem").SetAsString(mnem);
        soob.FieldByName("mnemgr").SetAsString(mnemgr);
        soob.FieldByName("kod_ras").SetAsString(kod);
        soob.FieldByName("table_name").SetAsString(table);
        soob.FieldByName("work_tip").SetAsString(work);
        soob.FieldByName("format").SetAsString(format);
        soob.FieldByName("distrib").SetAsString(distrib);
        soob.FieldByName("route").SetAsString(route);
        soob.FieldByName("obrab").SetAsString(obrab);
        soob.FieldByName("param").SetAsString(param);
        soob.FieldByName("cripto").SetAsBoolean(cripto);
        soob.Post();
    }

    // The store as the registry asks it; a letter without a table answers nothing.
    TApServ_desc_source Source() {
        // The function keeps a pointer to the fixture, so a registry built on it must not outlive
        // the test. The switches are read at each request, so flipping one affects registries
        // already built.
        return [this](char letter) -> std::optional<TApServ_desc_table> {
            // Counted before the letter is looked at, so a request that gets no table counts too.
            ++asked;
            if (letter == 's' && haveSoob) return TApServ_desc_table{"SYS", "desc_tab_soob", &soob, &soobLock};
            if (letter == 'v' && haveWservis)
                return TApServ_desc_table{"SYS", "desc_tab_soob_wservis", &wservis, &wservisLock};
            return std::nullopt;
        };
    }

    // Source gives out the addresses of these tables and locks, not copies, so closing a table in
    // a test is seen by the registry.
    TClientDataSet soob, wservis;
    T_CRITICAL_SECTION soobLock, wservisLock;  // one per table, as the store keeps them
    bool haveSoob = true, haveWservis = true;
    int asked = 0;
};

TEST_F(ApServWorkUtilTest, DescriptorsAreReadOnceAndKept) {
    TApServ_work_util registry(Source());
    const TApServ_soob_item* zav = registry.get_soob_from_nomer(5);
    ASSERT_NE(zav, nullptr);
    EXPECT_EQ(zav->soob, 5);
    EXPECT_EQ(zav->servis, "TORG");
    EXPECT_EQ(zav->torg_kod, "Т");
    EXPECT_EQ(zav->mnem, "zav");
    EXPECT_EQ(zav->table_name, "tor_tab_zav");
    EXPECT_EQ(zav->format, " ");  // empty: a blank
    // Only the first character of the stored "ab" is taken.
    EXPECT_EQ(zav->distrib, "a");
    EXPECT_EQ(zav->route, "R");
    EXPECT_EQ(zav->obrab, "p1");
    EXPECT_EQ(zav->param, "x=1");
    EXPECT_TRUE(zav->cripto);
    // The table's own cursor stays where it was.
    EXPECT_EQ(soob.RecNo(), 1);

    const TApServ_soob_item* sdel = registry.get_soob_from_nomer(12);
    ASSERT_NE(sdel, nullptr);
    EXPECT_EQ(sdel->format, "F");
    EXPECT_EQ(sdel->distrib, " ");
    EXPECT_FALSE(sdel->cripto);
    // One request for each of the two numbers looked up so far.
    EXPECT_EQ(asked, 2);

    // Kept: the table is not asked again, and the item stays where it was handed out.
    haveSoob = false;
    // Comparing pointers, not contents, proves that the item was neither read again nor moved when
    // number 12 was added.
    EXPECT_EQ(registry.get_soob_from_nomer(5), zav);
    EXPECT_EQ(asked, 2);
    // No row of that number: nothing, and no error.
    haveSoob = true;
    // The table is back, so this null comes from the missing row and not from a missing table.
    EXPECT_EQ(registry.get_soob_from_nomer(99), nullptr);
    // A missing row must leave no debug or error line; lines of the category EIP are let through.
    for (const auto& l : recorder.Lines()) EXPECT_EQ(l.category, "EIP") << l.text;
}

TEST_F(ApServWorkUtilTest, ServiceNames) {
    TApServ_work_util registry(Source());
    EXPECT_EQ(registry.ApServ_get_wkod(7), "TORG_CB");
    // With the table withdrawn, 7 can only be answered from what the registry kept, while 8, never
    // asked before, gives an empty name.
    haveWservis = false;
    EXPECT_EQ(registry.ApServ_get_wkod(7), "TORG_CB");
    EXPECT_EQ(registry.ApServ_get_wkod(8), "");
}

// Two rounds with the same registry: first no tables and the systems not ready, which logs as
// debug, then closed tables and the systems ready, which logs as error. The failed first round
// must not be kept, or the second would log nothing.
TEST_F(ApServWorkUtilTest, MissingAndClosedTablesAreLoggedByReadiness) {
    TApServ_work_util registry(Source());
    haveSoob = false;
    haveWservis = false;
    EXPECT_EQ(registry.get_soob_from_nomer(5), nullptr);
    EXPECT_EQ(registry.ApServ_get_wkod(7), "");
    ApServ_set_torg_systems_ready(true);
    haveSoob = true;
    haveWservis = true;
    // A closed table is still handed out by Source, so the registry has to notice its state by
    // itself.
    soob.Close();
    wservis.Close();
    EXPECT_EQ(registry.get_soob_from_nomer(5), nullptr);
    EXPECT_EQ(registry.ApServ_get_wkod(7), "");

    std::vector<LoggedLine> lines;
    for (const auto& l : recorder.Lines())
        if (l.category != "EIP") lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "get_soob_from_nomer: n=5 : не найдена таблица desc_tab_soob");
    EXPECT_EQ(lines[0].category, "debug");
    // This message ends in t=NIL when no table was found, and in the group and table name when the
    // table was found but closed.
    EXPECT_EQ(lines[1].text, "ApServ_get_wkod: kod7 : не найдена таблица desc_tab_soob_wservis : t=NIL");
    EXPECT_EQ(lines[1].category, "debug");
    EXPECT_EQ(lines[2].text, "get_soob_from_nomer: n=5 : не открыта таблица SYS/desc_tab_soob");
    EXPECT_EQ(lines[2].category, "error");
    EXPECT_EQ(lines[3].text,
              "ApServ_get_wkod: kod7 : не открыта таблица SYS/desc_tab_soob_wservis : SYS/desc_tab_soob_wservis");
    EXPECT_EQ(lines[3].category, "error");
}

TEST_F(ApServWorkUtilTest, TheProcessWideRegistry) {
    // Without an installed registry the free functions answer null and an empty name. This holds
    // only while no other test leaves one installed.
    EXPECT_EQ(get_soob_from_nomer(5), nullptr);
    EXPECT_EQ(ApServ_get_wkod(7), "");
    ApServ_work_util_install(std::make_unique<TApServ_work_util>(Source()));
    ASSERT_NE(ApServ_work_util(), nullptr);
    EXPECT_EQ(get_soob_from_nomer(12)->mnem, "sdel");
    EXPECT_EQ(ApServ_get_wkod(7), "TORG_CB");
    // The installed registry refers to this fixture through Source, so it has to be removed before
    // the test ends.
    ApServ_work_util_install(nullptr);
    EXPECT_EQ(ApServ_work_util(), nullptr);
}

}  // namespace
