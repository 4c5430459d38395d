// The reference-data windows on the test application server's demo day, end to end: the
// instruments chooser that the pickers run, picked with keys; the filter dialog of the
// instruments window; the trading objects window from the main window's action and as the order
// form's chooser; the base goods window with its group filter.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "orders/launcher/TablePickers.h"
#include "platform/MessageLoop.h"
#include "refdata/share/BaseShareList.h"
#include "refdata/share/ShareList.h"
#include "refdata/share/ShareObjects.h"
#include "refdata/share/ShareSelect.h"
#include "session/datamodule/DatModTorgCli.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/Sound.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/properties/ListFrame1.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

class RefdataDemoDay : public demoday::Fixture {
protected:
    void SetUp() override {
        SetSoundRecorder([](const TSound&) {});
        demoday::Fixture::SetUp();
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

    // The demo trader's terminal at work with the day's instruments and base goods.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            return AfterConnectDone() && module->cdsShares.Active() && module->cdsShares.RecordCount() == 18 &&
                   module->adoBaseShares.Active() && !module->adoBaseShares.IsEmpty();
        })) << terminal.log.Dump();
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

    static std::vector<std::string> Shares(TClientDataSet& ds) {
        std::vector<std::string> shares;
        for (ds.First(); !ds.Eof(); ds.Next()) shares.push_back(ds.FieldByName("share").AsString());
        std::sort(shares.begin(), shares.end());
        return shares;
    }

    TdatmodTorgClient* module = nullptr;
};

// The pickers open the instruments window as their chooser: the user moves to a row with the
// arrow key and takes it with Insert; the "SELECTZ" chooser lists only section 'z', none today,
// and Esc cancels it.
TEST_F(RefdataDemoDay, TheInstrumentsChooserHandsBackTheRowPickedWithKeys) {
    demoday::Terminal terminal;
    Start(terminal);
    std::string picked;
    InModal<Tfor_ShareList>([&](Tfor_ShareList& list) {
        EXPECT_EQ(list.InstanceName(), "SELECT");
        TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
        ASSERT_TRUE(ds.Locate("share", Variant("PSH4")));
        list.frame_List_1_1->DBGrid1->setFocus();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Down);
        picked = ds.FieldByName("share").AsString();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Insert);
    });
    std::string session, share;
    ASSERT_TRUE(SelectShare(session, share)) << terminal.log.Dump();
    EXPECT_NE(picked, "PSH4");
    EXPECT_EQ(session + " " + share, "T " + picked);

    std::size_t rows = 99;
    InModal<Tfor_ShareList>([&](Tfor_ShareList& list) {
        EXPECT_EQ(list.InstanceName(), "SELECTZ");
        rows = Shares(list.frame_List_1_1->clidsCL1).size();
        QTest::keyClick(list.frame_List_1_1->DBGrid1, Qt::Key_Escape);
    });
    EXPECT_FALSE(SelectShareZ(session, share));
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(share, picked);
}

// "Отбор..." in the instruments window: the goods code chosen in the filter dialog narrows the
// rows to the instruments of those goods.
TEST_F(RefdataDemoDay, TheFilterDialogNarrowsTheInstrumentsWindow) {
    demoday::Terminal terminal;
    Start(terminal);
    terminal.main->MainActionList.Action("ShareList")->trigger();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return ShareListWindow() && ShareListWindow()->isVisible(); }));
    Tfor_ShareList& list = *ShareListWindow();
    TClientDataSet& ds = list.frame_List_1_1->clidsCL1;
    EXPECT_EQ(Shares(ds).size(), 16u);
    InModal<TShareSelectForm>([](TShareSelectForm& form) {
        QTest::mouseClick(form.CB_Active, Qt::LeftButton);
        QTest::mouseClick(form.CB_AllShare, Qt::LeftButton);
        QTest::keyClicks(form.ED_AllShare, "PSH301");
        form.acOK->trigger();
    });
    list.acShareSelectEdit->trigger();
    EXPECT_EQ(Shares(ds), std::vector<std::string>{"KRD-FCA-PSH301-EL1-NAV"});
}

// The main window's action opens the trading objects: both of the day's, the complex lot's
// structure shown for the elevator; the order form's chooser answers the object taken with Enter.
TEST_F(RefdataDemoDay, TheTradingObjectsWindowAndChooserShowTheDaysObjects) {
    demoday::Terminal terminal;
    Start(terminal);
    QAction* action = terminal.main->MainActionList.Action("acShareObjects");
    ASSERT_TRUE(action->isEnabled() && action->isVisible());
    action->trigger();
    TShareObjectsForm* form = ShareObjectsWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Shares(*form->TableDataSet()),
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

// The base goods of the day's instruments, and the group filter narrowing them to one group.
TEST_F(RefdataDemoDay, TheBaseGoodsWindowFiltersByTheTickedGroups) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(MainWindowHooks().ShowBaseShareList);
    MainWindowHooks().ShowBaseShareList();
    TBaseShareListForm* form = BaseShareListWindow();
    ASSERT_NE(form, nullptr);
    TClientDataSet& ds = *form->TableDataSet();
    const std::size_t all = Shares(ds).size();
    EXPECT_EQ(all, static_cast<std::size_t>(module->adoBaseShares.RecordCount()));
    for (auto& group : form->Groups()) group->ticked = group->code == "0102";
    form->ApplyGroupFilter();
    std::vector<std::string> groups;
    for (ds.First(); !ds.Eof(); ds.Next()) groups.push_back(ds.FieldByName("c_group").AsString());
    EXPECT_FALSE(groups.empty());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "0102"), static_cast<long>(groups.size()));

    std::string name;
    EXPECT_TRUE(BaseShareNameDescr(ds.FieldByName("share").AsString(), name, " / "));
    EXPECT_EQ(name.rfind("Ячмень", 0), 0u) << name;
}

}  // namespace
