// The instruments window on the test application server's demo day, end to end: opened from the
// main window's action as the trader opens it, it lists the day's instruments without the
// trading objects; Space adds an instrument to the own list through the server, a refused one
// tells the server's text and stays as it was.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "refdata/share/ShareList.h"
#include "session/datamodule/DatModTorgCli.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/Sound.h"
#include "ui/grid/DBGrid.h"
#include "ui/properties/ListFrame1.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class ShareListDemoDay : public demoday::Fixture {
protected:
    // The day with the own list's procedure, which refuses PSH3.
    void SetUp() override {
        SetSoundRecorder([](const TSound&) {});
        Serve({appserver::LoadScenario("demo-day/own-list")});
    }
    void TearDown() override {
        SetSoundRecorder(nullptr);
        demoday::Fixture::TearDown();
    }

    // The demo trader's terminal at work, its share dataset and own list loaded.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            return AfterConnectDone() && module->cdsShares.Active() && module->cdsShares.RecordCount() == 18 &&
                   module->cdsOwnShareList.Active() && module->cdsOwnShareList.RecordCount() == 2;
        })) << terminal.log.Dump();
    }

    // The window the main window's action opened.
    Tfor_ShareList* Open(demoday::Terminal& terminal) {
        QAction* action = terminal.main->MainActionList.Action("ShareList");
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(pumpFor(kHungMs, [] { return ShareListWindow() && ShareListWindow()->isVisible(); }))
            << terminal.log.Dump();
        return ShareListWindow();
    }

    static std::vector<std::string> Shares(Tfor_ShareList& list) {
        std::vector<std::string> shares;
        TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
        for (ds.First(); !ds.Eof(); ds.Next()) shares.push_back(ds.FieldByName("share").AsString());
        std::sort(shares.begin(), shares.end());
        return shares;
    }

    // The parameter texts of the own list's procedure the server received.
    std::vector<std::string> OwnListCalls() const {
        std::vector<std::string> calls;
        for (const appserver::RequestFields& r : server.Snapshot().requests)
            if (r.table == "tor_sp_modf_sharev") calls.push_back(r.param);
        return calls;
    }

    // Space on the row of the share in the window's grid.
    static void SpaceOn(Tfor_ShareList& list, const std::string& share) {
        TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
        ASSERT_TRUE(ds.Locate("share", Variant(share))) << share;
        list.frame_List_1_1->DBGrid1->setFocus();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Space);
    }

    std::string OwnMark(Tfor_ShareList& list, const std::string& share) {
        std::string text;
        TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
        if (ds.Locate("share", Variant(share))) list.CellText("ShareSelected", text);
        return text;
    }

    TdatmodTorgClient* module = nullptr;
};

TEST_F(ShareListDemoDay, TheActionListsTheDaysInstrumentsAndSpaceChangesTheOwnListThroughTheServer) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ShareList* list = Open(terminal);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle().toStdString(), "Товары на торгах");
    EXPECT_EQ(Shares(*list),
              (std::vector<std::string>{"KRD-EXW-PODS01-EL1-MSH", "KRD-FCA-LEN001-EL2-MSH01", "KRD-FCA-PSH301-EL1-NAV",
                                        "KRD-FCA-PSH4F6-EL1-NAV", "KRD-FCA-SOYA0", "KVR-001-OVES01-EL1-NAV", "PODS",
                                        "PSH3", "PSH4", "RST-EXW-YACH01-EL1-MSH", "RST-FCA-SOYA01",
                                        "SMR-FCA-OVES01-EL1-NAV", "TRG-TRG-GOROH1-EL1-NAV01", "VRN-EXW-RAPS01-EL1-NA",
                                        "VRN-FCA-KUKU01-EL1-NAV", "YACH"}))
        << "the trading object MSK-EXW-OBJ001-EL1-NAV is left out";
    EXPECT_EQ(OwnMark(*list, "PSH4"), "+");

    // Taken: added, then removed again.
    SpaceOn(*list, "PODS");
    EXPECT_EQ(OwnMark(*list, "PODS"), "+");
    EXPECT_TRUE(module->IsOwnListShareStr("T", "PODS"));
    SpaceOn(*list, "PSH4");
    EXPECT_EQ(OwnMark(*list, "PSH4"), "");
    // Refused: the server's text in the status line and in the log, the own list as it was.
    SpaceOn(*list, "PSH3");
    EXPECT_EQ(OwnMark(*list, "PSH3"), "");
    EXPECT_FALSE(module->IsOwnListShareStr("T", "PSH3"));
    EXPECT_NE(list->lbStatus->text().toStdString().find("Инструмент не может быть включён в свой список"),
              std::string::npos)
        << list->lbStatus->text().toStdString();
    EXPECT_EQ(terminal.log.Containing("Инструмент не может быть включён в свой список"), 1) << terminal.log.Dump();
    EXPECT_EQ(OwnListCalls(), (std::vector<std::string>{"'A', 'T', 'PODS'", "'D', 'T', 'PSH4'", "'A', 'T', 'PSH3'"}));
}

}  // namespace
