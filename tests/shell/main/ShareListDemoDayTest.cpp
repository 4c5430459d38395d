// The reference-data windows on the test application server's demo day, end to end. The
// instruments window, opened from the main window's action as the trader opens it, lists the
// day's instruments without the trading objects; Space adds an instrument to the own list through
// the server, a refused one tells the server's text and stays as it was; its filter dialog
// narrows it; its computed cells read the row's data; a new order from a row opens the order
// form with the row's presets; the pickers run it as their chooser, picked with keys. The trading
// objects window opens from the main window's action and as the order form's chooser; the base
// goods window names the goods of the section's node and filters by the ticked groups.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "orders/form/ZavForm1.h"
#include "orders/launcher/TablePickers.h"
#include "platform/MessageLoop.h"
#include "refdata/share/BaseShareList.h"
#include "refdata/share/ShareList.h"
#include "refdata/share/ShareObjects.h"
#include "refdata/share/ShareSelect.h"
#include "refdata/spis/mxSpisEdit.h"
#include "session/datamodule/DatModTorgCli.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/Sound.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/properties/ListFrame1.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class ShareListDemoDay : public demoday::Fixture {
protected:
    // The day with the own list's procedure, which refuses RST-FCA-PSH301-EL1-NAV.
    void SetUp() override {
        SetSoundRecorder([](const TSound&) {});
        Serve({appserver::LoadScenario("demo-day/own-list")});
    }
    void TearDown() override {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Tfor_ShareList*>(w) || qobject_cast<TTCBaseTableForm*>(w)) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows)
            if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSoundRecorder(nullptr);
        demoday::Fixture::TearDown();
    }

    // The demo trader's terminal at work, its share dataset, own list and base goods loaded.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            return AfterConnectDone() && module->cdsShares.Active() && module->cdsShares.RecordCount() == 18 &&
                   module->cdsOwnShareList.Active() && module->cdsOwnShareList.RecordCount() == 2 &&
                   module->adoBaseShares.Active() && !module->adoBaseShares.IsEmpty();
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

    // Runs the step inside the modal run that the next call starts, once a modal window of the
    // class is the active one (its keys go to its shortcuts only then): the window's activation is
    // heard, and the step posted from there runs in the run's own loop (posted again until the
    // window heads the modal windows).
    template <class Window>
    static void InModal(std::function<void(Window&)> step) {
        qApp->installEventFilter(new TModalStep<Window>(std::move(step)));
    }
    template <class Window>
    class TModalStep : public QObject {
    public:
        explicit TModalStep(std::function<void(Window&)> step) : step_(std::move(step)) {}

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::WindowActivate)
                if (auto* window = qobject_cast<Window*>(watched); window && window->isModal()) {
                    qApp->removeEventFilter(this);
                    Post(QPointer<Window>(window), std::move(step_));
                    deleteLater();
                }
            return false;
        }

    private:
        static void Post(QPointer<Window> window, std::function<void(Window&)> step) {
            QTimer::singleShot(0, [window, step = std::move(step)]() mutable {
                if (!window) return;
                if (QApplication::activeModalWidget() != window.data())
                    Post(window, std::move(step));
                else
                    step(*window);
            });
        }
        std::function<void(Window&)> step_;
    };

    static std::vector<std::string> Rows(TClientDataSet& ds) {
        std::vector<std::string> shares;
        for (ds.First(); !ds.Eof(); ds.Next()) shares.push_back(ds.FieldByName("share").AsString());
        std::sort(shares.begin(), shares.end());
        return shares;
    }

    TdatmodTorgClient* module = nullptr;
};

TEST_F(ShareListDemoDay, TheActionListsTheDaysInstrumentsAndSpaceChangesTheOwnListThroughTheServer) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ShareList* list = Open(terminal);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle().toStdString(), "Товары на торгах");
    EXPECT_EQ(
        Shares(*list),
        (std::vector<std::string>{
            "KRD-EXW-PODS01-EL1-MSH", "KRD-FCA-LEN001-EL2-MSH01", "KRD-FCA-PSH301-EL1-NAV", "KRD-FCA-PSH401-EL1-NAV",
            "KRD-FCA-PSH4F6-EL1-NAV", "KRD-FCA-SOYA0", "KVR-001-OVES01-EL1-NAV", "RST-EXW-YACH01-EL1-MSH",
            "RST-FCA-PSH301-EL1-NAV", "RST-FCA-SOYA01", "SMR-FCA-OVES01-EL1-NAV", "SRT-FCA-PODS01-EL1-NAV",
            "TRG-TRG-GOROH1-EL1-NAV01", "VRN-EXW-RAPS01-EL1-NA", "VRN-FCA-KUKU01-EL1-NAV", "VRN-FCA-YACH02-EL1-NAV"}))
        << "the trading object MSK-EXW-OBJ001-EL1-NAV is left out";
    EXPECT_EQ(OwnMark(*list, "KRD-FCA-PSH401-EL1-NAV"), "+");

    // Taken: added, then removed again.
    SpaceOn(*list, "SRT-FCA-PODS01-EL1-NAV");
    EXPECT_EQ(OwnMark(*list, "SRT-FCA-PODS01-EL1-NAV"), "+");
    EXPECT_TRUE(module->IsOwnListShareStr("T", "SRT-FCA-PODS01-EL1-NAV"));
    SpaceOn(*list, "KRD-FCA-PSH401-EL1-NAV");
    EXPECT_EQ(OwnMark(*list, "KRD-FCA-PSH401-EL1-NAV"), "");
    // Refused: the server's text in the status line and in the log, the own list as it was.
    SpaceOn(*list, "RST-FCA-PSH301-EL1-NAV");
    EXPECT_EQ(OwnMark(*list, "RST-FCA-PSH301-EL1-NAV"), "");
    EXPECT_FALSE(module->IsOwnListShareStr("T", "RST-FCA-PSH301-EL1-NAV"));
    EXPECT_NE(list->lbStatus->text().toStdString().find("Инструмент не может быть включён в свой список"),
              std::string::npos)
        << list->lbStatus->text().toStdString();
    EXPECT_EQ(terminal.log.Containing("Инструмент не может быть включён в свой список"), 1) << terminal.log.Dump();
    EXPECT_EQ(OwnListCalls(),
              (std::vector<std::string>{"'A', 'T', 'SRT-FCA-PODS01-EL1-NAV'", "'D', 'T', 'KRD-FCA-PSH401-EL1-NAV'",
                                        "'A', 'T', 'RST-FCA-PSH301-EL1-NAV'"}));
}

// The pickers open the instruments window as their chooser: the user moves to a row with the
// arrow key and takes it with Insert; the "SELECTZ" chooser lists only the day's one instrument of
// section 'z' and hands it back, and Esc cancels it.
TEST_F(ShareListDemoDay, TheInstrumentsChooserHandsBackTheRowPickedWithKeys) {
    demoday::Terminal terminal;
    Start(terminal);
    std::string picked;
    InModal<Tfor_ShareList>([&](Tfor_ShareList& list) {
        EXPECT_EQ(list.InstanceName(), "SELECT");
        TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
        ASSERT_TRUE(ds.Locate("share", Variant("KRD-FCA-PSH401-EL1-NAV")));
        list.frame_List_1_1->DBGrid1->setFocus();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Down);
        picked = ds.FieldByName("share").AsString();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Insert);
    });
    std::string session, share;
    ASSERT_TRUE(SelectShare(session, share)) << terminal.log.Dump();
    EXPECT_NE(picked, "KRD-FCA-PSH401-EL1-NAV");
    EXPECT_EQ(session + " " + share, "T " + picked);

    std::vector<std::string> rows;
    InModal<Tfor_ShareList>([&](Tfor_ShareList& list) {
        EXPECT_EQ(list.InstanceName(), "SELECTZ");
        rows = Rows(list.frame_List_1_1->clidsCL1);
        list.frame_List_1_1->DBGrid1->setFocus();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Insert);
    });
    ASSERT_TRUE(SelectShareZ(session, share));
    EXPECT_EQ(rows, std::vector<std::string>{"VRN-EXW-RAPS01-EL1-NA"});
    EXPECT_EQ(session + " " + share, "T VRN-EXW-RAPS01-EL1-NA");

    InModal<Tfor_ShareList>(
        [&](Tfor_ShareList& list) { QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Escape); });
    EXPECT_FALSE(SelectShareZ(session, share));
    EXPECT_EQ(share, "VRN-EXW-RAPS01-EL1-NA");
}

// "Создать новую заявку" on a row of the instruments window opens the order form on that
// instrument with the row's side: a sale in the ordinary section, a purchase on the auction of
// section 'u'; the auction of section 'v' without an auction mode is not tradable and opens none.
TEST_F(ShareListDemoDay, ANewOrderFromARowOpensTheOrderFormWithTheRowsPresets) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ShareList* list = Open(terminal);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* share;
        const char* name;  // empty: no form opens
        bool buys;
    };
    const Case cases[] = {{"KRD-FCA-PSH401-EL1-NAV", "Пшеница 4 класса, Краснодар", false},
                          {"RST-EXW-YACH01-EL1-MSH", "Ячмень, аукцион", true},
                          {"VRN-FCA-KUKU01-EL1-NAV", "", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(list->frame_List_1_1->clidsCL1.Locate("share", Variant(std::string(c.share)))) << c.share;
        list->NewZavOnShare->trigger();
        QPointer<Tfor_ZavForm1> form = FindOpenForm<Tfor_ZavForm1>();
        if (!*c.name) {
            EXPECT_FALSE(form) << c.share;
            continue;
        }
        ASSERT_TRUE(form) << c.share;
        // The name may go on with the packing's, the session with an auction's status.
        EXPECT_EQ(form->edShareName->text().toStdString().rfind(c.name, 0), 0u)
            << form->edShareName->text().toStdString();
        EXPECT_EQ(form->edShareSession->text().toStdString().rfind("T", 0), 0u);
        EXPECT_EQ(form->rbBuy->isChecked(), c.buys) << c.share;
        EXPECT_EQ(form->rbSale->isChecked(), !c.buys) << c.share;
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The texts the grid's delegate draws for computed cells, by the row's data: the place names of
// a structured code (none for the region and basis codes that name no place), and the auction
// sections' bounds a price step inside the best quotes (none in the ordinary section).
TEST_F(ShareListDemoDay, TheDelegatesCellTextsFollowTheRowsData) {
    demoday::Terminal terminal;
    Start(terminal);
    Tfor_ShareList* list = Open(terminal);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* share;
        const char* field;
        const char* text;
    };
    const Case cases[] = {
        {"KRD-FCA-PSH301-EL1-NAV", "cc_region_n", "Краснодарский край"},
        {"KRD-FCA-PSH301-EL1-NAV", "cc_basis_n", "Франко-перевозчик"},
        {"KVR-001-OVES01-EL1-NAV", "cc_region_n", ""},
        {"KVR-001-OVES01-EL1-NAV", "cc_basis_n", ""},
        {"RST-EXW-YACH01-EL1-MSH", "cot_s_sum_p", "13\u00A0350.00"},
        {"RST-EXW-YACH01-EL1-MSH", "cot_b_sum_p", "13\u00A0750.00"},
        {"KRD-FCA-PSH401-EL1-NAV", "cot_s_sum_p", ""},
        {"KRD-FCA-PSH401-EL1-NAV", "name", "Пшеница 4 класса, Краснодар"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(list->frame_List_1_1->clidsCL1.Locate("share", Variant(std::string(c.share)))) << c.share;
        std::string text = "?";
        EXPECT_TRUE(list->CellText(c.field, text)) << c.share << " " << c.field;
        EXPECT_EQ(text, c.text) << c.share << " " << c.field;
    }
}

// "Отбор..." in the instruments window: the goods code chosen in the filter dialog narrows the
// rows to the instruments of those goods, of whichever region and basis.
TEST_F(ShareListDemoDay, TheFilterDialogNarrowsTheInstrumentsWindow) {
    demoday::Terminal terminal;
    Start(terminal);
    terminal.main->MainActionList.Action("ShareList")->trigger();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return ShareListWindow() && ShareListWindow()->isVisible(); }));
    Tfor_ShareList& list = *ShareListWindow();
    TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
    EXPECT_EQ(Rows(ds).size(), 16u);
    InModal<TShareSelectForm>([](TShareSelectForm& form) {
        QTest::mouseClick(form.CB_Active, Qt::LeftButton);
        QTest::mouseClick(form.CB_AllShare, Qt::LeftButton);
        QTest::keyClicks(form.ED_AllShare, "PSH301");
        form.acOK->trigger();
    });
    list.acShareSelectEdit->trigger();
    EXPECT_EQ(Rows(ds), (std::vector<std::string>{"KRD-FCA-PSH301-EL1-NAV", "RST-FCA-PSH301-EL1-NAV"}));
}

// The main window's action opens the trading objects: both of the day's, the complex lot's
// structure shown for the elevator; the order form's chooser answers the object taken with Enter.
TEST_F(ShareListDemoDay, TheTradingObjectsWindowAndChooserShowTheDaysObjects) {
    demoday::Terminal terminal;
    Start(terminal);
    QAction* action = terminal.main->MainActionList.Action("acShareObjects");
    ASSERT_TRUE(action->isEnabled() && action->isVisible());
    action->trigger();
    TShareObjectsForm* form = ShareObjectsWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Rows(*form->TableDataSet()),
              (std::vector<std::string>{"MSK-EXW-OBJ001-EL1-NAV", "RST-EXW-ELEV01-EL1-NAV"}));
    form->ShowEditPanel();
    ASSERT_TRUE(form->TableDataSet()->Locate("share", Variant("RST-EXW-ELEV01-EL1-NAV")));
    EXPECT_TRUE(form->P_lots->isVisible());
    EXPECT_EQ(form->DBM_Lots->toPlainText().left(9).toStdString(), "Элеватор\n");
    ASSERT_TRUE(form->TableDataSet()->Locate("share", Variant("MSK-EXW-OBJ001-EL1-NAV")));
    EXPECT_FALSE(form->P_lots->isVisible());

    ASSERT_TRUE(OrderSlots().SelectShareObject);
    InModal<TShareObjectsForm>([](TShareObjectsForm& chooser) {
        EXPECT_EQ(chooser.InstName, "SELECT");
        EXPECT_EQ(chooser.TableDataSet()->FieldByName("share").AsString(), "MSK-EXW-OBJ001-EL1-NAV");
        QTest::keyClick(chooser.DBGrid, Qt::Key_Down);
        QTest::keyClick(chooser.DBGrid, Qt::Key_Return);
    });
    std::string session = "T", share = "MSK-EXW-OBJ001-EL1-NAV";
    ASSERT_TRUE(OrderSlots().SelectShareObject(session, share));
    EXPECT_EQ(session + " " + share, "T RST-EXW-ELEV01-EL1-NAV");
}

// The base goods of the day's instruments: the section's node, a region and a basis, followed by
// the goods of each structured code; the window names a good's section and group and shows its
// description, the description look-up finds it with its unit; the group filter narrows the
// goods to one group.
TEST_F(ShareListDemoDay, TheBaseGoodsWindowNamesTheNodesGoodsAndFiltersByTheTickedGroups) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(MainWindowHooks().ShowBaseShareList);
    MainWindowHooks().ShowBaseShareList();
    TBaseShareListForm* form = BaseShareListWindow();
    ASSERT_NE(form, nullptr);
    TClientDataSet& ds = *form->TableDataSet();
    std::vector<std::string> codes;
    for (ds.First(); !ds.Eof(); ds.Next()) codes.push_back(ds.FieldByName("share").AsString());
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"MSK/EXW/ELEV01", "MSK/EXW/GOROH1", "MSK/EXW/KUKU01", "MSK/EXW/LEN001",
                                               "MSK/EXW/OBJ001", "MSK/EXW/OVES01", "MSK/EXW/PODS01", "MSK/EXW/PSH301",
                                               "MSK/EXW/PSH401", "MSK/EXW/PSH4F6", "MSK/EXW/RAPS01", "MSK/EXW/SOYA01",
                                               "MSK/EXW/YACH01", "MSK/EXW/YACH02"}));
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(module->adoBaseShares.RecordCount()));

    ASSERT_TRUE(ds.Locate("share", Variant("MSK/EXW/LEN001")));
    EXPECT_EQ(ds.FieldByName("c_unit").AsString(), "ТН");
    EXPECT_EQ(form->SE_Section->text().toStdString(), "Масличные культуры");
    EXPECT_EQ(form->SE_Group->text().toStdString(), "Лён масличный");
    EXPECT_EQ(form->DBE_Name->text().toStdString(), "Лён масличный, Краснодар");
    EXPECT_EQ(form->DBM_Descr->toPlainText().toStdString(), "ГОСТ 10582-76");
    TBaseShareDescr descr;
    ASSERT_TRUE(BaseShareDescr("MSK/EXW/LEN001", descr));
    EXPECT_EQ((std::vector<std::string>{descr.name, descr.descr, descr.section, descr.group, descr.unit}),
              (std::vector<std::string>{"Лён масличный, Краснодар", "ГОСТ 10582-76", "Масличные культуры",
                                        "Лён масличный", "тонна"}));
    // The trading object's unit has no name in the list.
    ASSERT_TRUE(BaseShareDescr("MSK/EXW/OBJ001", descr));
    EXPECT_EQ(descr.group, "Склады");
    EXPECT_EQ(descr.unit, "");

    for (auto& group : form->Groups()) group->ticked = group->code == "102";
    form->ApplyGroupFilter();
    std::vector<std::string> groups;
    for (ds.First(); !ds.Eof(); ds.Next()) groups.push_back(ds.FieldByName("c_group").AsString());
    EXPECT_FALSE(groups.empty());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "102"), static_cast<long>(groups.size()));

    std::string name;
    EXPECT_TRUE(BaseShareNameDescr(ds.FieldByName("share").AsString(), name, " / "));
    EXPECT_EQ(name.rfind("Ячмень", 0), 0u) << name;
}

}  // namespace
