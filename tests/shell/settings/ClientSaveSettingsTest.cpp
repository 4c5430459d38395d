// The table-saving settings read from "d_cl.INI" beside the program.

#include "shell/settings/TClient_save_TClientDataSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Beginning of the log lines Load writes for a repaired or rejected setting. A case's own text is
// appended to it, so both the place and the reason are matched.
const std::string kPlace = "error|TClient_save_TClientDataSet.Load: ";

class ClientSaveSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        // The settings file is looked for beside the program, so the program is moved into the
        // test's folder.
        SetProgramPath(dir.file("torgclient"));
        // The store has to exist before the two tables can be added to it. They are the tables
        // that names in a settings file can resolve to.
        xran_create(nullptr, nullptr);
        for (const char* name : {"tor_tab_zav", "tor_tab_sdel"})
            tuz_database_xran()->AddTable(std::make_shared<Td_table_description>(name, "TORG", "TORG"));
    }
    void TearDown() override {
        xran_free();
        SetProgramPath(program_);
    }
    // Settings files are code page 1251 on disk; none at all for an empty text.
    void WriteIni(const std::string& text) const {
        // Writing nothing for an empty text lets a case run with no file at all, which is
        // different from an empty file.
        if (!text.empty()) testsupport::WriteBytes(dir.file("d_cl.INI"), Utf8ToCp1251(text));
    }
    static std::vector<std::string> Names(const TClient_save_TClientDataSet& s) {
        std::vector<std::string> names;
        // The settings hold their tables weakly, so each entry is locked before use, and one whose
        // table is gone is left out.
        for (const auto& held : s.tables)
            if (const auto t = held.lock()) names.push_back(t->wservis + "." + t->name);
        return names;
    }

    testsupport::TempDir dir;
    LogLines log;

private:
    // Initialised when the fixture is constructed, before SetUp changes the path, so it keeps the
    // real one for TearDown.
    const std::string program_ = ProgramPath();
};

TEST_F(ClientSaveSettingsTest, FileIsReadWithItsRepairs) {
    struct Case {
        std::string file;
        bool work, vdat;
        std::int32_t seconds;
        std::string path;
        std::vector<std::string> tables;
        std::string logged;  // a line after the place, or none
    };
    const std::string head = "[client_save]\nclient_work=1\nclient_vdat=1\n";
    // A time of 30 is raised to 60 and 7200 lowered to 3600, each with a log line, while letters
    // give 3600 silently. A flag of 3600 does not count as set. "D:\копии" gains an ending
    // backslash, "D:" does not, and an empty path gives the default. In the table list a repeated
    // name is held once, an unknown one is logged, and the empty entry 3 does not stop entry 4
    // from being read.
    const std::vector<Case> cases{
        {"", false, false, 3600, "c:\\tmp\\", {}, ""},
        {head + "client_time=30\n", true, true, 60, "c:\\tmp\\", {}, "слишком мало значение client_time 30"},
        {head + "client_time=7200\n", true, true, 3600, "c:\\tmp\\", {}, "слишком велико значение client_time 7200"},
        {head + "client_time=90\n", true, true, 90, "c:\\tmp\\", {}, ""},
        {head + "client_time=abc\n", true, true, 3600, "c:\\tmp\\", {}, ""},
        {"[client_save]\nclient_vdat=3600\nclient_path=D:\n", false, false, 3600, "D:", {}, ""},
        {"[client_save]\nclient_path=D:\\копии\n", false, false, 3600, "D:\\копии\\", {}, ""},
        {"[client_save]\nclient_path=\n", false, false, 3600, "c:\\tmp\\", {}, ""},
        {"[client_save_table]\n0=tor_tab_zav\n",
         false,
         false,
         3600,
         "c:\\tmp\\",
         {},
         "неверно задано имя таблицы tor_tab_zav"},
        {"[client_save_table]\n0=TORG.tor_tab_zav\n1=TORG.tor_tab_nope\n2=TORG.tor_tab_zav\n3=\n4=TORG.tor_tab_sdel\n",
         false,
         false,
         3600,
         "c:\\tmp\\",
         {"TORG.tor_tab_zav", "TORG.tor_tab_sdel"},
         "не найдена таблица  TORG.tor_tab_nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // WriteIni leaves the disk alone for an empty text, so the previous case's file has to be
        // removed here.
        std::filesystem::remove(dir.file("d_cl.INI"));
        WriteIni(c.file);
        const std::size_t mark = log.Size();
        // Each pass expects the values of the file just written, so this call has to bring back
        // settings read anew.
        TClient_save_TClientDataSet& s = client_save_get();
        EXPECT_FALSE(s.WorkDo);
        EXPECT_EQ(s.client_work, c.work);
        EXPECT_EQ(s.client_vdat, c.vdat);
        // The seconds are split into hours, minutes and seconds: 90 becomes 0, 1, 30 and 3600
        // becomes 1, 0, 0.
        EXPECT_EQ(s.period, EncodeTime(c.seconds / 3600, c.seconds / 60 % 60, c.seconds % 60, 0));
        EXPECT_EQ(s.path, c.path);
        EXPECT_EQ(Names(s), c.tables);
        // One save time per held table, zero for a table not saved yet, so both lists must keep
        // the same length.
        EXPECT_EQ(s.last_save, std::vector<TDateTime>(c.tables.size(), 0));
        EXPECT_GT(s.last_load, 0);
        // This counts whatever Load logged and the next check counts the expected text. Together
        // they show that the expected line was written and no other one was.
        EXPECT_EQ(log.Containing("TClient_save_TClientDataSet.Load", mark), c.logged.empty() ? 0 : 1) << log.Dump();
        EXPECT_EQ(log.Containing(kPlace + c.logged, mark), c.logged.empty() ? 0 : 1) << log.Dump();
    }
}

TEST_F(ClientSaveSettingsTest, LoadWhileLoadingIsRefused) {
    WriteIni("[client_save]\nclient_work=1\n");
    TClient_save_TClientDataSet s;
    // Setting the flag by hand imitates a load already under way. Load must then return without
    // reading the file and without clearing a flag that it did not set.
    s.WorkDo = true;
    s.Load();
    EXPECT_FALSE(s.client_work);
    EXPECT_TRUE(s.WorkDo);
    EXPECT_EQ(log.Count("Error|TClient_save_TClientDataSet.Load: WorkDo=True"), 1) << log.Dump();
    // With the flag down the same call reads the file, so the refusal above came from the flag and
    // not from the file.
    s.WorkDo = false;
    s.Load();
    EXPECT_TRUE(s.client_work);
    EXPECT_FALSE(s.WorkDo);
}

TEST_F(ClientSaveSettingsTest, FreedStoreLeavesNoTable) {
    WriteIni("[client_save_table]\n0=TORG.tor_tab_zav\n");
    TClient_save_TClientDataSet s;
    s.Load();
    ASSERT_EQ(Names(s), std::vector<std::string>{"TORG.tor_tab_zav"});
    // Freeing the store releases the last owners of the table, so the weak entry expires although
    // it stays in the list.
    xran_free();
    EXPECT_TRUE(s.tables.front().expired());
    // TearDown frees the store again, so one is put back for it.
    xran_create(nullptr, nullptr);
}

}  // namespace
