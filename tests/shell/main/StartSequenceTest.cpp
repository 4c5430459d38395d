// The start sequence against the test application server's demo day: the profile's logon, the
// client's start, the connect, the choice of the trading system, the quote rights and the
// trader's tables up to "Working_Conn", the second stage after both start messages, and the
// close. Questions are scripted, sounds and posted messages recorded.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/autorize_tarvo.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "net/TDataTCP.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/Tuser_cl_stat_all.h"
#include "session/logon/ClientLogon.h"
#include "session/logon/TCP_autorisation.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/T_system_control.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_command_mas.h"
#include "session/datamodule/msg_proc.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "shell/logon/Tfor_user_pass.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "shell/monitor/SysMonitor.h"
#include "tests/appserver/AppServer.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

using demoday::Terminal;

class StartSequence : public ::testing::Test {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        client_outdated = false;
        // An earlier test's close in this process left the program ending.
        prog_terminating = false;
        TDataTCP::authorisationFailed = false;
        TDataTCP::connectCount = 0;
        SetMessageDialogs(&dialogs);
        SetMessageBoxes(&boxes);
        SetSoundRecorder([this](const TSound& sound) { sounds.push_back(sound); });
        SetApplicationMessageHook([this](WindowHandle, MessageId msg, WParam, LParam) {
            posted.push_back(msg);
            return false;
        });
        demoday::StartServer(model, server);
    }
    void TearDown() override {
        SetApplicationMessageHook(nullptr);
        SetSoundRecorder(nullptr);
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        TorgClientParams = TTorgClientParams{};
    }

    // The profile of a demo day's user on the test server.
    void Profile(const std::string& user) { demoday::ReadProfile(server.Port(), user); }
    int Count(MessageId msg) const { return static_cast<int>(std::count(posted.begin(), posted.end(), msg)); }
    static bool Logged(const Terminal& terminal, const std::string& part) {
        for (const LoggedLine& line : terminal.log.Lines())
            if (line.text.find(part) != std::string::npos) return true;
        return false;
    }
    int TimesAsked(const std::string& part) const {
        int times = 0;
        for (const TMessageDlgRequest& request : dialogs.Asked())
            if (request.text.find(part) != std::string::npos) ++times;
        return times;
    }
    bool Asked(const std::string& part) const { return TimesAsked(part) > 0; }

    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    appserver::TableModel model;
    appserver::AppServer server;
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    TRecordedMessageBoxes boxes;
    std::vector<TSound> sounds;
    std::vector<MessageId> posted;
};

// The preferences the start reads from the program's folder, as the trader left them.
void SavePreferences(bool bestOnly, const std::string& signKey) {
    TorgClientParams = TTorgClientParams{};
    InitTorgClientParams();
    TorgClientParams.cotirbestitogonly = bestOnly;
    TorgClientParams.zavdsignkeyident = signKey;
    SaveTorgClientParams();
}

TEST_F(StartSequence, TheDemoDayReachesWorkWithTheSecondStageOnceAfterBothMessages) {
    Profile("demo");
    Terminal terminal;
    Tfor_TorgClient_main& main = *terminal.main;
    SavePreferences(false, "");
    // The trader takes the preferences at the key's page and sets a key ("Установить"), so the
    // check comes again; the second time the dialog is closed.
    std::vector<int> pages;
    std::vector<int> answers{1, 0};
    MainWindowHooks().ShowAtPage = [&](int page) {
        pages.push_back(page);
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    dialogs.Script({mrOk, false});
    dialogs.Script({mrOk, false});
    StartApplication(main);
    EXPECT_EQ(main.AppState(), "Working_Conn");
    EXPECT_EQ(main.TorgSystem, "TORG_COM/MAIN");
    EXPECT_EQ(main.BrokerName, "DEMO01");
    EXPECT_EQ(main.TraderNumber, 1);
    EXPECT_EQ(Count(WM_APP_START_DONE), 1);
    EXPECT_TRUE(cl_is_connected());
    // The start messages come in either order; the finish follows the second stage.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return Count(WM_APP_INIT_FINISH) > 0 && Count(WM_APP_INIT_PUBLISH) > 0; }));
    ProcessMessages();
    EXPECT_TRUE(AfterConnectDone());
    EXPECT_EQ(Count(WM_APP_START_DONE), 1);
    EXPECT_EQ(Count(WM_APP_INIT_FINISH), 1);
    EXPECT_TRUE(Logged(terminal, "TorgMainForm: Время загрузки ="));
    // The trading system's synchronisation period (10 minutes) runs the server-sync timer.
    EXPECT_EQ(main.ServerSyncIntervalMs(), 10u * 60000u);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return pages.size() == 2; }));
    MainWindowHooks().ShowAtPage = nullptr;
    EXPECT_EQ(pages, (std::vector<int>{-1, -1}));
    EXPECT_EQ(TimesAsked("Не установлен ключ ЭЦП.\r\nНекоторые операции (напр. операции с заявками) будут недоступны."
                         "\r\n\r\nOK\t\t- открыть окно настроек и установить ключ ЭЦП\r\nОТМЕНА\t- продолжить работу"),
              2);
    EXPECT_EQ(main.MainActionList.Action("Options")->data().toInt(), 0);
    // The trader's tables, the rights and the session values of the money texts.
    const std::vector<std::string> tables = main.TraderTables;
    EXPECT_EQ(tables.back(), "tor_tab_cotir");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "tor_tab_trader_br"), 0);
    for (const char* name : {"acAcc", "acVBSdelEdit", "acServerTimeSynch"})
        EXPECT_TRUE(main.MainActionList.Action(name)->isEnabled()) << name;
    // The lists' actions are allowed by the rights and wait for their windows' makers.
    for (const auto& [name, table] : {std::pair{"ShareList", "tor_tab_share"}, std::pair{"ZavsList", "tor_tab_zav"},
                                      std::pair{"PozList", "tor_tab_mpoz"}})
        EXPECT_EQ(main.MainActionList.Action(name)->isEnabled(), HasTableWindowMaker(table)) << name;
    for (const char* name : {"AdmTraders", "AdmTraderLimits", "acAccDepo"})
        EXPECT_FALSE(main.MainActionList.Action(name)->isEnabled()) << name;
    EXPECT_EQ(TorgSessionValues().cen, 1.0);
    EXPECT_EQ(TorgSessionValues().BASE_VALUT, "RUB");
    // What "О клиенте ..." tells of the session.
    const std::string description = main.ClientDescription();
    for (const char* line :
         {"DEMO01 - 1 \r\n", "vyzel = MSK/EXW/; name = Демо Трейдер\r\n",
          "adm_client, adm_money, mon_client = [n, n, DEMO01]\r\n", "полный клиент\r\nВБС клиент\r\n",
          "торг.сист = TORG_COM/MAIN; prog.state = Working_Conn\r\n\r\nВерсия: "})
        EXPECT_NE(description.find(line), std::string::npos) << line << "\n" << description;
    EXPECT_TRUE(sounds.empty());
}

TEST_F(StartSequence, QuoteRightsDecideTheQuoteTableOrEndTheStart) {
    const struct {
        const char* user;
        bool bestOnly;           // the preference before the start
        const char* state;       // where the start ends
        const char* quoteTable;  // the last of the trader's tables; none when the start ended short
        const char* message;     // shown and logged; none
    } cases[] = {
        {"bestonly", false, "Working_Conn", "tor_tab_cotir_best",
         "Изменен режим показа котировок, установлено \"ЛУЧШИЕ\""},
        {"demo", true, "Working_Conn", "tor_tab_cotir_best", nullptr},
        {"inform", false, "Working_Conn", "tor_tab_cotir", nullptr},
        {"noquotes", false, "Wait_Working_Conn", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        Profile(c.user);
        sounds.clear();
        posted.clear();
        {
            Terminal terminal;
            Tfor_TorgClient_main& main = *terminal.main;
            SavePreferences(c.bestOnly, "");
            const int signAsked = TimesAsked("Не установлен ключ ЭЦП.");
            StartApplication(main);
            EXPECT_EQ(main.AppState(), c.state);
            EXPECT_EQ(Count(WM_APP_START_DONE), 1);
            if (c.quoteTable != nullptr) {
                ASSERT_FALSE(main.TraderTables.empty());
                EXPECT_EQ(main.TraderTables.back(), c.quoteTable);
                EXPECT_TRUE(sounds.empty());
            } else {
                // Ended short: the stop is logged, the trading actions are off, three tones
                // sound, the trader is told and the link goes down.
                EXPECT_TRUE(Logged(terminal, "Не разрешен доступ к котировкам (ВСЕ и ЛУЧШИЕ), завершаем работу"));
                EXPECT_FALSE(main.MainActionList.Action("ShareList")->isEnabled());
                EXPECT_EQ(sounds.size(), 3u);
                EXPECT_TRUE(Logged(terminal, "Connect.Execute не выполнен"));
                EXPECT_FALSE(cl_is_connected());
            }
            if (c.message != nullptr) {
                EXPECT_TRUE(Asked(c.message));
            }
            // The key that signs orders is checked once the session works, but not in information
            // mode, where nothing is signed.
            if (c.quoteTable != nullptr) {
                ASSERT_TRUE(pumpFor(kHungMs, [&] { return Count(WM_APP_INIT_FINISH) > 0; }));
            }
            const bool inform = std::string(c.user) == "inform";
            EXPECT_EQ(TimesAsked("Не установлен ключ ЭЦП.") - signAsked, !inform && c.quoteTable != nullptr ? 1 : 0);
            if (inform) {
                EXPECT_EQ(main.TraderTables.size(), 4u);  // three of the information mode and the quotes
                EXPECT_FALSE(main.MainActionList.Action("ZavsList")->isEnabled());
            }
        }
        FreeClientLogon();
    }
}

// The demo day's users of other rights get their own trading parameters as the session takes
// them at the connection, whether or not their start then reaches work; every user has both
// trading systems, the commodity section's clock synchronised every 10 minutes.
TEST_F(StartSequence, EachDemoUserHasItsRightsInBothTradingSystems) {
    const struct Case {
        const char* user;
        demoday::TradingRights rights;
    } cases[] = {
        {"demo", {"DEMO01", true, true, false, "n", "n", 10, true}},
        {"noquotes", {"DEMO02", false, false, false, "n", "n", 10, true}},
        {"bestonly", {"DEMO03", false, true, false, "n", "n", 10, true}},
        {"admin", {"DEMO04", true, true, false, "y", "y", 10, true}},
        {"inform", {"DEMO05", true, true, true, "n", "n", 10, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Profile(c.user);
        {
            Terminal terminal;
            // The rights as the session holds them, looked at with every message the start posts: a
            // start that ends short takes its trading systems down again, sooner or later as the
            // machine's load has it.
            demoday::TradingRights seen;
            const auto look = [&] {
                if (demoday::TradingRights now = demoday::RightsSeen(); !now.brocer.empty()) seen = now;
            };
            ApplicationMessageHook counting = SetApplicationMessageHook(nullptr);
            SetApplicationMessageHook([&](WindowHandle target, MessageId msg, WParam wParam, LParam lParam) {
                look();
                return counting(target, msg, wParam, lParam);
            });
            StartApplication(*terminal.main);
            look();
            SetApplicationMessageHook(counting);
            EXPECT_EQ(seen, c.rights) << terminal.log.Dump();
        }
        FreeClientLogon();
    }
}

TEST_F(StartSequence, ACancelledLogonLeavesNoSessionAndStillPostsTheStartMessage) {
    // Without a profile the logon dialog shows, and the trader leaves it through Exit.
    uitest::OnShown<Tfor_user_pass> leave(
        [](Tfor_user_pass* form) { QTest::mouseClick(form->bt_exit, Qt::LeftButton); });
    Terminal terminal;
    Tfor_TorgClient_main& main = *terminal.main;
    StartApplication(main);
    EXPECT_EQ(leave.Shown(), 1);
    EXPECT_EQ(main.AppState(), "StartingApp");
    EXPECT_EQ(Count(WM_APP_START_DONE), 1);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], (TSound{TSound::Kind::Tone, 1000, 1000, 0}));
    EXPECT_EQ(ClientSession(), nullptr);
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_EQ(autorize_work_cesh(), nullptr);
    EXPECT_TRUE(server.Snapshot().connections.empty());
}

TEST_F(StartSequence, TheClientsObjectsComeWithTheMainWindowAndTheWorksStartIsLoggedInOrder) {
    Profile("demo");
    {
        Terminal terminal;
        ASSERT_NE(SystemControl(), nullptr);
        ASSERT_NE(shi_user_get(), nullptr);
        EXPECT_EQ(shi_user_get()->system_name, "ORTA55");
        EXPECT_EQ(shi_user_get()->client_kind, 99);
        EXPECT_TRUE(client_forms_control());
        EXPECT_NE(FormsControl(), nullptr);
        EXPECT_NE(tuz_msg_storage(), nullptr);
        EXPECT_NE(cotir_main(), nullptr);
        EXPECT_NE(client_stats(), nullptr);
        EXPECT_NE(ClientCommandMas(), nullptr);
        EXPECT_EQ(ClientSession(), nullptr);
        ASSERT_TRUE(client_work_start(nullptr, nullptr));
        EXPECT_TRUE(shi_user_get()->entered);
        EXPECT_EQ(shi_user_get()->user_name, "demo");
        EXPECT_EQ(ClientSession()->user(), shi_user_get());
        EXPECT_NE(autorize_work_cesh(), nullptr);
        ASSERT_NE(tuz_database_xran(), nullptr);
        EXPECT_FALSE(tuz_database_xran()->masterDir.empty());
        // The version line, then the line of the work's start.
        std::vector<std::string> told;
        for (const LoggedLine& line : terminal.log.Lines())
            for (const char* part : {"DATE: ", "-------------------------------- НАЧАЛО РАБОТЫ ОТ "})
                if (line.text.rfind(part, 0) == 0) told.push_back(part);
        EXPECT_EQ(told, (std::vector<std::string>{"DATE: ", "-------------------------------- НАЧАЛО РАБОТЫ ОТ "}));
    }
    // The stop took the layout store down last and gave the test's message hook back.
    EXPECT_EQ(FormsControl(), nullptr);
    EXPECT_TRUE(ApplicationMessageHookSet());
    EXPECT_EQ(cotir_main(), nullptr);
    EXPECT_EQ(ClientSession(), nullptr);
    EXPECT_EQ(tuz_database_xran(), nullptr);
}

TEST_F(StartSequence, TheCloseEndsTheSessionOnceAndASecondCloseOnlyCounts) {
    Profile("demo");
    Terminal terminal;
    Tfor_TorgClient_main& main = *terminal.main;
    StartApplication(main);
    ASSERT_EQ(main.AppState(), "Working_Conn");
    const int closes = close_count.load();
    PostMessage(main.Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return CloseApplicationDone(); }));
    EXPECT_EQ(main.AppState(), "ProgTerminated");
    EXPECT_FALSE(cl_is_connected());
    EXPECT_TRUE(close_requested.load());
    SendMessage(main.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(close_count.load(), closes + 2);
    EXPECT_EQ(main.AppState(), "ProgTerminated");
}

TEST_F(StartSequence, TheCloseClosesTheSigningKeyStoreAtItsStepWhileTheProgramStillRuns) {
    Profile("demo");
    Terminal terminal;
    Tfor_TorgClient_main& main = *terminal.main;
    StartApplication(main);
    ASSERT_EQ(main.AppState(), "Working_Conn");
    ASSERT_TRUE(pumpFor(kHungMs, [] { return AfterConnectDone(); }));
    ASSERT_NE(autorize_tarvo(), nullptr);
    // Whether the store is open at the steps on either side of its own: the layout is saved
    // before it closes, the windows go after.
    std::vector<std::string> steps;
    const auto record = [&steps](const char* step) {
        return [&steps, step] { steps.push_back(std::string(step) + (autorize_tarvo() ? ": open" : ": closed")); };
    };
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.SaveClientLayout = record("layout");
    hooks.SharesStoreSetClosing = record("shares closing");
    const bool closes = CloseQueryApplication(main);
    hooks.SaveClientLayout = nullptr;
    hooks.SharesStoreSetClosing = nullptr;
    EXPECT_TRUE(closes);
    EXPECT_EQ(steps, (std::vector<std::string>{"layout: open", "shares closing: closed"}));
}

}  // namespace

namespace {

// The names of the files in a folder.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(StartSequence, EveryStartAsksEachTableWholeAndLeavesNoKeyPasswordBehind) {
    Profile("demo");
    std::string master;
    {
        Terminal terminal;
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        master = tuz_database_xran()->masterDir;
    }
    // The stop saved the tables the store keeps.
    const std::vector<std::string> saved = FilesIn(master);
    ASSERT_GT(saved.size(), 1u);
    {
        Terminal terminal;
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        EXPECT_EQ(tuz_database_xran()->masterDir, master);
        // The folder still claimed, nothing of the earlier run in it.
        EXPECT_EQ(FilesIn(master), (std::vector<std::string>{"PROTECT.TXT"}));
        EXPECT_TRUE(ClientSession()->user()->key_password.empty());
        EXPECT_TRUE(Logged(terminal, "DATE: "));
    }
}

TEST_F(StartSequence, TheTrafficIsCountedWhileTheSessionLivesAndForgottenWithIt) {
    Profile("demo");
    Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
    ASSERT_NE(client_stats(), nullptr);
    EXPECT_FALSE(client_stats()->Rows(Tuser_cl_stat_all::Kind::Input).empty());
    EXPECT_FALSE(client_stats()->Rows(Tuser_cl_stat_all::Kind::Output).empty());
    client_session_clear();
    for (const auto kind :
         {Tuser_cl_stat_all::Kind::Input, Tuser_cl_stat_all::Kind::Output, Tuser_cl_stat_all::Kind::Tables})
        EXPECT_TRUE(client_stats()->Rows(kind).empty());
}
