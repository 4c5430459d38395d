// The client layout file: its exact bytes, the replacement of the old file only by a complete
// new one, the refusal of a file of another name, bounds on damaged files, and which windows
// the file opens again by the trader's rights and the trading system's quotes.
#include "shell/main/ClientLayout.h"

#include <gtest/gtest.h>

#include <QAction>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "session/client/TTorgClientParams.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "tests/shell/main/ShownMonitor.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Writes layout files into a temporary program folder and checks the bytes on disk, the entries
// parsed from them and the windows a restore opens. Each hook that opens a window is replaced by
// one that adds its name to one list, so a restore leaves a record in order and no real windows;
// message boxes, log lines and the monitor are recorded as well. A test writes or saves a layout
// and then restores it, and an accepted file ends with the docking step. Hooks, boxes and
// parameters are global, so they are put back after each test.
class ClientLayout : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMessageBoxes(&boxes);
        SetClientLayoutFileName();
        // Every window the file can name, recorded as "hook instance".
        TMainWindowHooks& hooks = MainWindowHooks();
        // Pointers to the hooks let one loop fill them all; a window's name here is the text the
        // tests expect in the list.
        const std::pair<std::function<void()>*, const char*> shows[] = {
            {&hooks.ShowShareList, "ShowShareList"},
            {&hooks.ShowZavList, "ShowZavList"},
            {&hooks.ShowSdelsList, "ShowSdelsList"},
            {&hooks.ShowPozList, "ShowPozList"},
            {&hooks.ShowAccList, "ShowAccList"},
            {&hooks.ShowZavTMain, "ShowZavTMain"},
            {&hooks.ShowWebNews, "ShowWebNews"},
            {&hooks.ShowTorgTables, "ShowTorgTables"},
            {&hooks.ShowBaseShareList, "ShowBaseShareList"},
            {&hooks.ShowShareObjects, "ShowShareObjects"},
            {&hooks.ShowVBSdelList, "ShowVBSdelList"},
            {&hooks.ShowVBSdelReport, "ShowVBSdelReport"},
        };
        // Each function keeps its own copy of the name, as it runs long after this loop and its
        // table have gone.
        for (const auto& [hook, name] : shows) *hook = [this, name = std::string(name)] { opened.push_back(name); };
        // Windows bound to an instrument share one hook and differ by a number, so "share 4 I1"
        // stands for kind 4 with instance I1.
        hooks.SharesStoreRestoreWindow = [this](int kind, const std::string& instance) {
            opened.push_back("share " + std::to_string(kind) + " " + instance);
        };
        hooks.SharesStoreRestoreDocking = [this] { opened.push_back("docking"); };
    }
    void TearDown() override {
        // The hooks capture this fixture and would outlive it otherwise.
        MainWindowHooks() = TMainWindowHooks{};
        SetMessageBoxes(nullptr);
        TorgClientParams = TTorgClientParams{};
        set_cur_torg_system_source(nullptr);
        apserv_internal_data_free();
        // Only the test of the rights creates a store, so there is often none to free.
        if (tuz_database_xran()) xran_free();
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Shown()) texts.push_back(box.text + "|" + box.caption);
        return texts;
    }

    // Declared before the program that is placed in it: members are built in this order and
    // destroyed in reverse, so the folder outlasts its user.
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    TRecordedMessageBoxes boxes;
    LogLines log;
    ShownMonitor monitor;
    std::vector<std::string> opened;
};

const std::string kName = "torgclientLayout.dat";

TEST_F(ClientLayout, TheFileIsItsNameTheWindowsAndAZeroByteInCodePage1251) {
    EXPECT_EQ(ClientLayoutFileName(), kName);
    EXPECT_EQ(std::filesystem::path(ClientLayoutPath()), folder.path() / "CONFIG" / kName);
    ASSERT_TRUE(WriteClientLayout(ClientLayoutPath(), "Tfor_main~Inst0001~TShareSdelsForm~Сделки~"));
    // The header is followed by class and instance, each closed by a tilde, and one 0 byte. The
    // six letters of "Сделки" take 12 bytes in memory but 6 in the file.
    EXPECT_EQ(testsupport::ReadBytes(ClientLayoutPath()), kName + "Tfor_main~Inst0001~TShareSdelsForm~" +
                                                              std::string("\xD1\xE4\xE5\xEB\xEA\xE8") + "~" +
                                                              std::string(1, '\0'));
    // No registered window: the name and the 0 byte; reading it opens nothing and hides the
    // monitor, which the button then shows.
    SaveClientLayout();
    EXPECT_EQ(testsupport::ReadBytes(ClientLayoutPath()), kName + std::string(1, '\0'));
    Tfor_TorgClient_main main;
    // The monitor is hidden while its button is checked, so the two disagree on purpose; the
    // restore has to bring the button in line.
    monitor.visible = false;
    main.MainActionList.Action("SysMonitor")->setChecked(true);
    RestoreClientLayout(main);
    EXPECT_EQ(opened, std::vector<std::string>{"docking"});
    EXPECT_FALSE(main.MainActionList.Action("SysMonitor")->isChecked());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ClientLayout, AFileThatCannotBeWrittenKeepsTheLastGoodOneAndIsTold) {
    ASSERT_TRUE(WriteClientLayout(ClientLayoutPath(), "Tfor_main~Inst0001~"));
    const std::string good = testsupport::ReadBytes(ClientLayoutPath());
    {
        // The disk fills up in the middle of the new file.
        testsupport::FileSizeLimit full(kName.size() + 4);
        EXPECT_FALSE(WriteClientLayout(ClientLayoutPath(), "Tfor_ZavList~NORMAL~Tfor_SdelsList~NORMAL~"));
    }
    // The broken write must not have touched the old file, which is replaced only once the new one
    // is complete.
    EXPECT_EQ(testsupport::ReadBytes(ClientLayoutPath()), good);
    // A folder that is gone: the file cannot be made.
    EXPECT_FALSE(WriteClientLayout((folder.path() / "gone" / kName).string(), ""));
    // The two failures are told apart: the full disk gives the text about writing, the lost folder
    // the text about creating.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Не удалось записать файл " + kName + "| Сообщение о событии",
                                                    "Не удалось создать файл " + kName + "| Сообщение о событии"}));
    // No temporary file is left beside the layout.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "CONFIG"))
        files += entry.is_regular_file();
    // The layout itself is the one file left; a remnant of the broken write would make it two.
    EXPECT_EQ(files, 1);
}

TEST_F(ClientLayout, AMissingFileIsLoggedAndACopyUnderAnotherNameRefused) {
    Tfor_TorgClient_main main;
    RestoreClientLayout(main);
    EXPECT_EQ(log.Containing("Не найден файл " + ClientLayoutPath()), 1);
    // The layout of another program copied under this one's name keeps its old header.
    testsupport::WriteBytes(ClientLayoutPath(), "otherLayout.datTfor_ShareList~NORMAL~" + std::string(1, '\0'));
    RestoreClientLayout(main);
    // A refused file opens nothing at all, and even the docking step is left out.
    EXPECT_TRUE(opened.empty());
    // One box for two restores: the missing file went only to the log, as a first start has no
    // layout yet.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Плохой файл " + kName + "| Сообщение о событии"});
}

TEST_F(ClientLayout, DamagedFilesAreReadWithinTheirBytes) {
    // Each case is cut or spoiled at another place, and the reader has to keep what was complete
    // before it. In the binary case byte FF becomes "я", two bytes in UTF-8, and 98, which code
    // page 1251 leaves undefined, becomes C2 98.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<TClientLayoutEntry> entries;
    } cases[] = {
        {"no 0 byte", kName + "Tfor_main~Inst0001~", {{"Tfor_main", "Inst0001"}}},
        {"a class without instance", kName + "Tfor_main", {{"Tfor_main", ""}}},
        {"bytes after the 0 byte", kName + "A~B~" + std::string(1, '\0') + "C~D~", {{"A", "B"}}},
        {"an empty class ends the list", kName + "A~B~~C~D~", {{"A", "B"}}},
        {"binary", kName + std::string("\xFF\x01~\x98~", 5), {{"\xD1\x8F\x01", "\xC2\x98"}}},
        {"only the header", kName, {}},
    };
    for (const auto& c : cases) {
        const auto entries = ParseClientLayout(c.bytes, kName);
        ASSERT_TRUE(entries.has_value()) << c.what;
        EXPECT_EQ(*entries, c.entries) << c.what;
    }
    // Bytes shorter than the header give no value, which means refused, while the header alone
    // gives an empty list, which is a valid layout without windows.
    EXPECT_FALSE(ParseClientLayout(kName.substr(0, 5), kName).has_value());
    EXPECT_FALSE(ParseClientLayout("", kName).has_value());
}

TEST_F(ClientLayout, WindowsReopenByTheRightsAndTheQuotesOfTheTradingSystem) {
    // One row for each class the file may name, with the conditions that can keep it shut. The
    // last class is unknown and has to be passed over without a word.
    const struct {
        const char* className;
        const char* action;  // switched off in the second run; none: nothing to switch
        bool quotesOnly;     // refused when the trading system offers no quotes
        bool bestOnly;       // refused when only best quotes are taken
        const char* opens;
    } rows[] = {
        {"Tfor_ShareList", "ShareList", false, false, "ShowShareList"},
        {"Tfor_ZavList", "ZavsList", false, false, "ShowZavList"},
        {"Tfor_SdelsList", "SdelsList", false, false, "ShowSdelsList"},
        {"Tfor_PozList", "PozList", false, false, "ShowPozList"},
        {"TAccListForm", "acAcc", false, false, "ShowAccList"},
        {"TZavTMainForm", "acZavT", false, false, "ShowZavTMain"},
        {"Tfor_TorgCotirsItog", nullptr, true, false, "share 1 I1"},
        {"Tfor_TorgCotirsN", nullptr, true, true, "share 2 I1"},
        {"TShareCotirsForm", nullptr, true, false, "share 3 I1"},
        {"TShareSdelsForm", nullptr, false, false, "share 4 I1"},
        {"TShareCensForm", nullptr, false, false, "share 5 I1"},
        {"TShareMsgsForm", nullptr, false, false, "share 6 I1"},
        {"TWebNewsForm", nullptr, false, false, "ShowWebNews"},
        {"TTorgTablesForm", nullptr, false, false, "ShowTorgTables"},
        {"TBaseShareListForm", "acBaseShareList", false, false, "ShowBaseShareList"},
        {"TShareObjectsForm", "acShareObjects", false, false, "ShowShareObjects"},
        {"TVBSdelListForm", "acVBSdelList", false, false, "ShowVBSdelList"},
        {"TVBSdelReportForm", "acVBSdelReport", false, false, "ShowVBSdelReport"},
        {"TUnknownForm", nullptr, false, false, nullptr},
    };
    xran_create([](const TStoreEvent&) {}, nullptr);
    TApserv_internal_data_item* torg = torgfixtures::MakeTradingSystem(torgfixtures::kGroup);
    ASSERT_NE(torg, nullptr);
    Tfor_TorgClient_main main;
    main.TorgSystem = torgfixtures::kGroup;
    std::string names;
    // All the classes go into one file under the same instance, so a single restore tests them
    // together and also their order.
    for (const auto& row : rows) names += std::string(row.className) + "~I1~";
    ASSERT_TRUE(WriteClientLayout(ClientLayoutPath(), names));
    // First everything allowed, then every condition against it.
    for (const bool allowed : {true, false}) {
        for (const auto& row : rows)
            if (row.action) main.MainActionList.Action(row.action)->setEnabled(allowed);
        // With both quote flags off in the second run the trading system offers no quotes, which
        // shuts all three quote windows whatever the trader's own setting is.
        torg->cotirall = allowed;
        torg->cotirbest = false;
        TorgClientParams.cotirbestitogonly = !allowed;
        opened.clear();
        RestoreClientLayout(main);
        std::vector<std::string> expected;
        // In the second run only rows without an action and without a condition on quotes remain,
        // such as the deals window "share 4 I1" and the news.
        for (const auto& row : rows)
            if (row.opens && (allowed || (!row.action && !row.quotesOnly && !row.bestOnly)))
                expected.push_back(row.opens);
        expected.push_back("docking");
        EXPECT_EQ(opened, expected) << "allowed " << allowed;
    }
    // Only best quotes, quotes offered: the current-quotes window alone stays shut.
    torg->cotirbest = true;
    opened.clear();
    WriteClientLayout(ClientLayoutPath(), "Tfor_TorgCotirsItog~I1~Tfor_TorgCotirsN~I2~");
    RestoreClientLayout(main);
    EXPECT_EQ(opened, (std::vector<std::string>{"share 1 I1", "docking"}));
}

TEST_F(ClientLayout, TheMonitorReopensOrStaysAsItIs) {
    // A monitor named in the file is shown; one that is not named keeps the visibility it had.
    const struct {
        bool inFile;
        bool visibleBefore;
        bool visibleAfter;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    // One main window serves all the cases, so the button carries its check over: the last case
    // starts with it checked by the case before and has to end unchecked.
    Tfor_TorgClient_main main;
    for (const auto& c : cases) {
        WriteClientLayout(ClientLayoutPath(), c.inFile ? "Tfor_main~Inst0001~" : "");
        monitor.visible = c.visibleBefore;
        RestoreClientLayout(main);
        EXPECT_EQ(monitor.visible, c.visibleAfter) << c.inFile << c.visibleBefore;
        // The button follows what the monitor really shows, not what the file says: in the second
        // case the file is empty and the button is still checked.
        EXPECT_EQ(main.MainActionList.Action("SysMonitor")->isChecked(), c.visibleAfter) << c.inFile << c.visibleBefore;
    }
}

}  // namespace
