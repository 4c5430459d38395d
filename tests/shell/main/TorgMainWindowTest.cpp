// The main window's widgets over its core: the bars, bands and menus in their order, the status
// panels (texts, the state panel and the countdown, checked in the drawn pixels), the cool
// bar's layout file, its height, the window's height over the auction panels and the hooks the
// window fills while it lives.
#include "shell/main/TorgMainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/T_system_control.h"
#include "shell/main/MainStatusPanels.h"
#include "export/tables/TExpTablesForm.h"
#include "shell/main/ExportWiring.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/ProgramWindows.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"

namespace {

class TorgMainWindowTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetSystemControl(&settings);
        window = std::make_unique<TTorgMainWindow>(core);
        window->StartOnFirstShow = false;
        window->FadeOutMs = 0;
    }
    void TearDown() override {
        window.reset();
        SetSystemControl(nullptr);
    }
    // The drawn panel of a status bar.
    static QLabel* Panel(QStatusBar* bar, int index) {
        return bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).at(index);
    }
    static QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    bool app = uitest::WidgetApp();  // before the data module, which takes the style's icons
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    TTCBaseData data;
    T_system_control settings;
    Tfor_TorgClient_main core;
    std::unique_ptr<TTorgMainWindow> window;
};

// The names a menu lists: actions by name, "-" for a separator, a sub-menu as its title with
// its items in brackets.
std::string MenuItems(const QMenu* menu) {
    std::string items;
    for (const QAction* action : menu->actions()) {
        if (!items.empty()) items += " ";
        if (action->isSeparator()) {
            items += "-";
        } else if (action->menu() != nullptr) {
            items += action->text().toStdString() + "[" + MenuItems(action->menu()) + "]";
        } else {
            items += action->objectName().toStdString();
        }
    }
    return items;
}

// The commands of a tool bar's buttons, "+" after one that drops down a menu.
std::string BarItems(const QToolBar* bar) {
    std::string items;
    for (QAction* action : bar->actions()) {
        const auto* button = qobject_cast<const QToolButton*>(bar->widgetForAction(action));
        if (button == nullptr || button->defaultAction() == nullptr) continue;
        if (!items.empty()) items += " ";
        items += button->defaultAction()->objectName().toStdString() + (button->menu() ? "+" : "");
    }
    return items;
}

TEST_F(TorgMainWindowTest, BarsBandsAndMenusStandInTheirOrder) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ProcessMessages();
    // The bands, each with its least size, its row break and whether it shows; then what the
    // bars and menus hold.
    const struct {
        const char* name;
        int minWidth;  // 0: not checked; negative: exactly that width
        bool startsRow;
        bool shown;
        std::string items;
    } bands[] = {
        {"ToolBar1", 236, true, true,
         "ShareList ZavsList SdelsList acExport ExtendMenu+ Options acSaveDesktop acWndList+"},
        {"pnExit", -24, false, true, ""},
        {"ToolBar2", 116, false, true, "Connect Disconnect SysMonitor acHelp+"},
        {"pnIndex", 0, true, false, ""},
        {"MainStatusBar", 220, true, true, ""},
        {"StateStatusBar", 220, true, true, ""},
    };
    ASSERT_EQ(window->cbMain->BandCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const auto& band = bands[i];
        const QWidget* control = window->cbMain->Band(i).Control;
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->objectName().toStdString(), band.name);
        EXPECT_EQ(window->cbMain->Band(i).Break, band.startsRow) << band.name;
        EXPECT_EQ(control->isVisible(), band.shown) << band.name;
        if (!band.shown) continue;
        EXPECT_GE(control->height(), 22) << band.name;
        if (band.minWidth < 0) {
            EXPECT_EQ(control->width(), -band.minWidth) << band.name;
        } else {
            EXPECT_GE(control->width(), band.minWidth) << band.name;
        }
        if (const auto* bar = qobject_cast<const QToolBar*>(control)) {
            EXPECT_EQ(BarItems(bar), band.items);
        }
    }
    EXPECT_EQ(window->findChild<QToolButton*>("btExit")->defaultAction()->objectName(), "TheEnd");
    EXPECT_EQ(MenuItems(window->ExtendPopupMenu),
              "PozList - Информатор[acWebNews acTorgTables] MessagesPanel - AdmTraders AdmTraderLimits - acAcc "
              "acAccDepo acAccTrader - acVBSdelList acVBSdelReport acVBSdelEdit - acBaseShareList acShareObjects - "
              "acEnableDSControls acServerTimeSynch acGetApServers - Who_I_am");
    EXPECT_EQ(MenuItems(window->pmHelp), "acManual - acHomePage acTerminalPage");
    EXPECT_TRUE(core.MainActionList.Action("SysMonitor")->isCheckable());
    // The auction area lies below the bar; the window is as wide as the bar's first row.
    EXPECT_GE(window->pnAucs->y(), window->cbMain->geometry().bottom());
    EXPECT_EQ(window->width(), window->cbMain->width());
    // The sub-menu follows its action.
    core.MainActionList.Action("acInformator")->setEnabled(false);
    EXPECT_FALSE(window->ExtendPopupMenu->actions().at(2)->isEnabled());
}

TEST_F(TorgMainWindowTest, TheWindowFillsItsHooksWhileItLives) {
    TMainWindowHooks& hooks = MainWindowHooks();
    ASSERT_TRUE(hooks.AucsPanelHost);
    EXPECT_EQ(hooks.AucsPanelHost(), window->pnAucs);
    EXPECT_EQ(core.Form(), window.get());
    for (const auto* hook : {&hooks.LoadCoolBarLayout, &hooks.SaveCoolBarLayout, &hooks.RestoreClientLayout,
                             &hooks.SaveClientLayout, &hooks.AucsPanelResize})
        EXPECT_TRUE(*hook);
    EXPECT_TRUE(hooks.CoolBarHeight);
    window.reset();
    EXPECT_EQ(core.Form(), nullptr);
    EXPECT_FALSE(hooks.AucsPanelHost);
    EXPECT_FALSE(hooks.CoolBarHeight);
    EXPECT_FALSE(hooks.SaveClientLayout);
}

TEST_F(TorgMainWindowTest, TheCoresPanelTextsShowInTheMainStatusBar) {
    EXPECT_EQ(Panel(window->MainStatusBar, 0)->text(), "Wait");
    EXPECT_TRUE(Panel(window->MainStatusBar, 3)->text().startsWith(" Ver. "));
    core.SetStatusPanelText(0, "Conn");
    core.SetStatusPanelText(1, "12:05");
    EXPECT_EQ(Panel(window->MainStatusBar, 0)->text(), "Conn");
    EXPECT_EQ(Panel(window->MainStatusBar, 1)->text(), "12:05");
    // Every text panel is wide enough for its text in the bar's font.
    for (int i : {0, 1, 3}) {
        const QLabel* panel = Panel(window->MainStatusBar, i);
        EXPECT_GE(panel->minimumWidth(), panel->fontMetrics().horizontalAdvance(panel->text())) << i;
    }
}

// The pixels of the image that differ from its corner's colour: their horizontal extent.
struct Extent {
    int left = -1, right = -1;
};
Extent InkExtent(const QImage& image, QRgb background) {
    Extent extent;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                if (extent.left < 0 || x < extent.left) extent.left = x;
                extent.right = std::max(extent.right, x);
            }
    return extent;
}

TEST_F(TorgMainWindowTest, TheStatePanelTellsWhetherTheSystemIsInitialisedCentredInWhatShows) {
    const struct {
        bool serversLogged;
        bool initDone;
        QRgb background;
        QRgb text;
        const char* says;
    } cases[] = {
        {false, false, qRgb(255, 0, 0), qRgb(255, 255, 255), "система не проинициализирована"},
        {true, false, qRgb(255, 0, 0), qRgb(255, 255, 255), "система не проинициализирована"},
        {false, true, qRgb(255, 0, 0), qRgb(255, 255, 255), "система не проинициализирована"},
        {true, true, qRgb(255, 255, 255), qRgb(0, 0, 128), "система проинициализирована"},
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QLabel* panel = Panel(window->StateStatusBar, 0);
    for (const auto& c : cases) {
        settings.serversLogged = c.serversLogged;
        core.SetAppState(c.initDone ? "Working_Init_Done" : "Working_Disc");
        EXPECT_EQ(StatePanelLook(c.serversLogged, c.initDone).Text.toStdString(), c.says);
        const QImage image = Grab(panel);
        ASSERT_EQ(image.pixel(1, 1), c.background) << c.says;
        bool textColour = false;
        for (int y = 0; y < image.height() && !textColour; ++y)
            for (int x = 0; x < image.width() && !textColour; ++x) textColour = image.pixel(x, y) == c.text;
        EXPECT_TRUE(textColour) << c.says;
        // The text lies inside the window and is centred in the panel's shown width.
        const Extent ink = InkExtent(image, c.background);
        ASSERT_GE(ink.left, 0) << c.says;
        EXPECT_LE(panel->mapTo(window.get(), QPoint(ink.right, 0)).x(), window->width());
        EXPECT_NEAR((ink.left + ink.right) / 2.0, panel->width() / 2.0, 3.0) << c.says;
    }
}

TEST_F(TorgMainWindowTest, TheCountdownRunsInThreeColoursThroughTheLastHour) {
    ManualClock clock;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QLabel* panel = Panel(window->MainStatusBar, 2);
    const auto colourAt = [&] { return Grab(panel).pixel(1, 1); };
    // No end known: white, nothing written.
    EXPECT_EQ(colourAt(), qRgb(255, 255, 255));
    EXPECT_EQ(InkExtent(Grab(panel), qRgb(255, 255, 255)).left, -1);
    core.SetSessionEndTime(ClockDateTime() + (59 * 60 + 30) / 86400.0);
    const QRgb colours[3] = {qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(0, 255, 255)};
    std::vector<QRgb> seen;
    for (const char* text : {"59:30 ", "59:29 ", "59:28 "}) {
        const TCountdownLook look = SessionCountdown(core.SessionEndTime(), ClockDateTime());
        EXPECT_EQ(look.Text.toStdString(), text);
        int hour = 0, minute = 0, second = 0, ms = 0;
        DecodeTime(ClockDateTime(), hour, minute, second, ms);
        const QImage image = Grab(panel);
        EXPECT_EQ(image.pixel(1, 1), colours[second % 3]) << text;
        EXPECT_GE(InkExtent(image, colours[second % 3]).left, 0) << text;
        seen.push_back(image.pixel(1, 1));
        clock.Advance(std::chrono::seconds(1));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    // At the end time the panel turns white.
    clock.Advance(std::chrono::seconds(59 * 60 + 27));
    EXPECT_FALSE(SessionCountdown(core.SessionEndTime(), ClockDateTime()).Shown);
    core.ClearStatusBarCountdown();
    EXPECT_EQ(colourAt(), qRgb(255, 255, 255));
}

TEST_F(TorgMainWindowTest, CountdownTextsByTheTimeLeft) {
    const TDateTime now = 46000.5;
    const struct {
        double secondsLeft;
        const char* text;  // none: white, no countdown
    } cases[] = {
        {0, nullptr},  {-5, nullptr},  {3600, nullptr}, {3599.5, nullptr}, {3599, "59:59 "}, {59 * 60 + 30, "59:30 "},
        {61, "1:01 "}, {9.4, "0:09 "},
    };
    for (const auto& c : cases) {
        const TCountdownLook look = SessionCountdown(now + c.secondsLeft / 86400.0, now);
        EXPECT_EQ(look.Shown, c.text != nullptr) << c.secondsLeft;
        if (c.text) {
            EXPECT_EQ(look.Text.toStdString(), c.text) << c.secondsLeft;
        }
    }
    EXPECT_FALSE(SessionCountdown(0, now).Shown);
}

TEST_F(TorgMainWindowTest, TheCoolBarLayoutIsKeptOnlyInAFileThatExists) {
    window->LoadCoolBarLayout();
    const std::string file = core.BarLayoutFile;
    EXPECT_EQ(std::filesystem::path(file), folder.path() / "CONFIG" / "FORMS" / "WebNews.ini");
    EXPECT_FALSE(std::filesystem::exists(file));
    window->SaveCoolBarLayout();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The news window's file with the bands in another order: taken, and written back with the
    // news window's own section untouched.
    std::ofstream(file) << "[NEWS]\nfont=10\n[COOLBAR]\ncbcontrols=ToolBar2,pnExit,ToolBar1,\ncbbreaks=100\n";
    window->LoadCoolBarLayout();
    EXPECT_EQ(window->cbMain->Band(0).Control->objectName(), "ToolBar2");
    EXPECT_EQ(window->cbMain->Band(2).Control->objectName(), "ToolBar1");
    TSDS_MemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("COOLBAR", "cbcontrols", ""),
              "ToolBar2,pnExit,ToolBar1,pnIndex,MainStatusBar,StateStatusBar,");
    EXPECT_EQ(ini.ReadString("COOLBAR", "cbbreaks", ""), "100111");
    EXPECT_EQ(ini.ReadString("NEWS", "font", ""), "10");
}

TEST_F(TorgMainWindowTest, TheBarsHeightFollowsItsRowsAndTheWindowItsPanels) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SetBarHeight(60);
    EXPECT_EQ(core.LastBarHeight, 60u);
    EXPECT_EQ(window->cbMain->maximumHeight(), QWIDGETSIZE_MAX);
    PostMessage(window->Handle(), WM_APP_COOLBAR_LAYOUT, 0, 0);
    ASSERT_TRUE(pumpFor(
        10000, [&] { return core.LastBarHeight == static_cast<std::uint32_t>(CoolBarHeight(window->cbMain)); }));
    // Two auction panels, one of them hidden: the window is the bar and the shown one.
    auto* shown = new QFrame;
    shown->setFixedHeight(30);
    auto* hidden = new QFrame;
    hidden->setFixedHeight(40);
    MainWindowHooks().AucsPanelHost()->layout()->addWidget(shown);
    MainWindowHooks().AucsPanelHost()->layout()->addWidget(hidden);
    hidden->hide();
    const int bar = window->cbMain->sizeHint().height();
    MainWindowHooks().AucsPanelResize();
    EXPECT_TRUE(pumpFor(10000, [&] { return window->height() == bar + 30; })) << window->height();
    hidden->show();
    MainWindowHooks().AucsPanelResize();
    EXPECT_TRUE(pumpFor(10000, [&] { return window->height() == bar + 70; })) << window->height();
}

TEST_F(TorgMainWindowTest, TheCloseAsksThenFadesOutAndEndsAndTheSystemMenuSavesTheBarFirst) {
    window->LoadCoolBarLayout();
    std::ofstream(core.BarLayoutFile) << "";
    window->FadeOutMs = 30;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The trader says No first: the window stays; then Yes.
    TorgClientParams.questexit = true;
    TScriptedMessageDialogs dialogs{{mrYes, false}};
    dialogs.Script({mrNo, false});
    SetMessageDialogs(&dialogs);
    for (const bool closes : {false, true}) {
        SendMessage(window->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(window->isVisible(), !closes);
        EXPECT_EQ(core.AppState(), closes ? "ProgTerminated" : "CreatingApp");
        // The bar is saved before the question, whatever the answer.
        EXPECT_FALSE(TSDS_MemIniFile(core.BarLayoutFile).ReadString("COOLBAR", "cbcontrols", "").empty());
    }
    SetMessageDialogs(nullptr);
    TorgClientParams = TTorgClientParams{};
    EXPECT_EQ(window->windowOpacity(), 0.0);
}

TEST_F(TorgMainWindowTest, EveryShortcutWorksInTheWindowAndActivationIsLogged) {
    LogLines log;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_GE(log.Count("wm|Tfor_TorgClient_main --> WM_ACTIVATE 1 -- 0 -- 0000000000 -- 0"), 1);
    // Commands of the bars and commands only the menus show.
    const struct {
        QKeyCombination keys;
        const char* action;
    } cases[] = {
        {Qt::CTRL | Qt::Key_F, "ShareList"},
        {Qt::CTRL | Qt::Key_M, "ExtendMenu"},
        {Qt::CTRL | Qt::Key_P, "PozList"},
        {Qt::CTRL | Qt::Key_N, "acWebNews"},
        {Qt::CTRL | Qt::Key_I, "MessagesPanel"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_W, "Who_I_am"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_F12, "DebugC"},
    };
    TRecordedMessageBoxes boxes;
    SetMessageBoxes(&boxes);
    for (const auto& c : cases) {
        QSignalSpy triggered(core.MainActionList.Action(c.action), &QAction::triggered);
        QTest::keyClick(window.get(), c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(triggered.count(), 1) << c.action;
    }
    SetMessageBoxes(nullptr);
}

// The extra menu's button, not its arrow, repeats the command the trader chose last: «О клиенте …»
// from the menu, then the server-sync timer's synchronisation, which the trader never chose (it
// took the button over, which then did nothing to see), and a click shows the client's box again.
TEST_F(TorgMainWindowTest, TheExtraMenusButtonRepeatsTheCommandTheTraderChoseLast) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TRecordedMessageBoxes boxes;
    SetMessageBoxes(&boxes);
    TMainActionList& actions = core.MainActionList;
    QAction* extend = actions.Action("ExtendMenu");
    QToolButton* button = nullptr;
    for (QAction* item : window->ToolBar1->actions())
        if (auto* b = qobject_cast<QToolButton*>(window->ToolBar1->widgetForAction(item)))
            if (b->defaultAction() == extend) button = b;
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    actions.Action("Who_I_am")->trigger();  // chosen from the dropped-down menu
    SendMessage(core.Handle(), WM_TIMER, kServerSyncTimerId, 0);
    QSignalSpy extended(extend, &QAction::triggered);
    // The button's own part, left of its arrow.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
    EXPECT_EQ(extended.count(), 1);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].caption, "Сведения о клиенте");
    EXPECT_EQ(actions.LastAction, actions.Action("Who_I_am"));
    SetMessageBoxes(nullptr);
}

// The last button of tool bar 1 drops the window list down at a click: the main window first, a
// separator, then every other window shown, whatever its class.
TEST_F(TorgMainWindowTest, TheWindowListButtonListsTheOpenWindowsAtAClick) {
    const TProgramWindows windows(window.get());
    window->setWindowTitle(QStringLiteral("ТоргСист: TORG_COM/MAIN"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget orders;
    orders.setWindowTitle(QStringLiteral("Заявки"));
    orders.show();
    QAction* last = window->ToolBar1->actions().back();
    auto* button = qobject_cast<QToolButton*>(window->ToolBar1->widgetForAction(last));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->defaultAction(), static_cast<QAction*>(data.acWndList));
    std::vector<std::string> items;
    const uitest::OnShown<QMenu> listed([&items](QMenu* menu) {
        for (const QAction* item : menu->actions())
            items.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(listed.Shown(), 1);
    EXPECT_EQ(items, (std::vector<std::string>{"ТоргСист: TORG_COM/MAIN", "-", "Заявки"}));
}

// Every button of both tool bars lies whole in the window, also once a bar has grown: the
// export's state took the button's picture away, so that it showed its long text and pushed
// "Установить соединение" and the buttons after it out of the window.
TEST_F(TorgMainWindowTest, EveryButtonOfTheBarsStaysInTheWindowWhenABarGrows) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto allIn = [this] {
        for (const QToolBar* bar : {window->ToolBar1, window->ToolBar2})
            for (QAction* action : bar->actions()) {
                const QWidget* button = bar->widgetForAction(action);
                if (button == nullptr) continue;
                if (!button->isVisible()) return false;
                if (!window->rect().contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(allIn());
    core.MainActionList.Action("acExport")->setIcon(QIcon());
    EXPECT_TRUE(pumpFor(10000, allIn));
}

// Each state of the export gives its command a picture of its own, none of them empty.
TEST_F(TorgMainWindowTest, TheExportsStatesEachGiveTheCommandAPicture) {
    InstallExportWiring(core);
    QAction* action = core.MainActionList.Action("acExport");
    for (const int image : {kExportImageOff, kExportImageExporting, kExportImageOn}) {
        SetExportActionImage()(image);
        EXPECT_FALSE(action->icon().isNull()) << image;
    }
}

}  // namespace
