// The monitor's commands: the menu's items as the creation and the trading systems leave them,
// the table publication off, forced and refused, and against a PostgreSQL server started for the
// test (connected, reused, reconnected on changed settings, with its status text and hourglass,
// and at the trading systems' readiness), the restarts only after a Yes, the logon giving the
// console its server and pressing its connect, and in a terminal logged on to the demo day the
// session state dump (no password in it), the console's records, a start string's connect
// reaching the server and the import and upload actions by what the trading system allows.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

#include "export/TTCSQLData.h"
#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/MessageBoxes.h"
#include "platform/AppMessages.h"
#include "session/client/T_system_control.h"
#include "session/client/Tclient_command_mas.h"
#include "session/client/ApServ_work_util.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "shell/logon/Tfor_user_pass.h"
#include "shell/logon/shi_user_logon.h"
#include "shell/monitor/ProtocolDisplay.h"
#include "shell/monitor/SysMonitor.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/export/DatabaseServers.h"
#include "tests/foundation/FakeSystemctl.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/monitor/DemoDayMonitor.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// A port of 127.0.0.1 that refuses connections: bound, never listening, held while it lives.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class MonitorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app) GTEST_SKIP() << "a core application without widgets exists";
        SetMessageBoxes(&boxes);
        SetSystemControl(&settings);
        SetSysMonitorStartSwitches({true, false, false});
    }
    void TearDown() override {
        monitor.reset();
        SetSystemControl(nullptr);
        SetMessageBoxes(nullptr);
    }
    void Make() { monitor = std::make_unique<Tfor_main>(); }

    bool app = uitest::WidgetApp();
    testsupport::TempDir dir;
    ProgramIn program{dir.path().string()};
    T_system_control settings;
    LogLines log;
    TRecordedMessageBoxes boxes{IDNO};
    std::unique_ptr<Tfor_main> monitor;
};

TEST_F(MonitorCommands, TheMenuAsTheCreationLeavesIt) {
    for (const bool buggy : {false, true}) {
        SCOPED_TRACE(buggy);
        settings.buggy_message = buggy;
        Make();
        EXPECT_FALSE(monitor->MainMenu->isHidden());
        for (QAction* action : {monitor->N_Buggy1, monitor->N_Buggy2, monitor->N_BuggySep})
            EXPECT_EQ(action->isVisible(), buggy) << action->objectName().toStdString();
        for (QAction* action : {monitor->acTorgResults1, monitor->acTorgResults2, monitor->acFileUpload}) {
            EXPECT_FALSE(action->isVisible()) << action->objectName().toStdString();
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
        }
        for (QAction* action : {monitor->N_ConnectDisconnect, monitor->N_ConnectSep, monitor->N_HtmlSettings,
                                monitor->N_HtmlSep, monitor->mnReports->menuAction()})
            EXPECT_FALSE(action->isVisible()) << action->objectName().toStdString();
        EXPECT_TRUE(monitor->N_ServerFiles->isVisible());
        EXPECT_TRUE(monitor->Panel_main->isHidden());
        EXPECT_EQ(monitor->ed_test_len->text(), "0");
        // The trading systems are known, and no current one allows anything.
        SendMessage(monitor->Handle(), WM_APP_TORG_SYSTEMS_READY, 0, 0);
        for (QAction* action : {monitor->acTorgResults1, monitor->acTorgResults2, monitor->acFileUpload})
            EXPECT_FALSE(action->isVisible()) << action->objectName().toStdString();
        monitor.reset();
    }
}

TEST_F(MonitorCommands, PublicationOffForcedAndRefused) {
    TTCSQLData publisher(dir.file("sql.ini"));
    Make();
    publisher.Active = false;
    SendMessage(monitor->Handle(), WM_APP_PUBLISH_TABLES, 0, 0);
    EXPECT_EQ(log.Count("txt|Публикация таблиц выключена"), 1) << log.Dump();
    EXPECT_EQ(publisher.ConnectAttempts, 0);

    // Forced while off, against a port that refuses: the Latin C of the refusal, the next
    // request tries again.
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    publisher.ConnData().Provider = "{PostgreSQL Unicode}";
    publisher.ConnData().Server = "127.0.0.1";
    publisher.ConnData().Port = refusing.Port();
    publisher.ConnData().Database = "torg";
    publisher.SettingsChanged = true;
    publisher.PublicationsDone = 3;
    monitor->N_PublishClick();
    ASSERT_TRUE(pumpFor(60000, [&] { return publisher.ConnectAttempts == 1 && log.Containing("не установлено") > 0; }))
        << log.Dump();
    EXPECT_FALSE(publisher.SettingsChanged);
    EXPECT_EQ(publisher.PublicationsDone, 0);
    EXPECT_EQ(log.Containing("|Устанавливаем соединение с базой "), 1);
    EXPECT_EQ(log.Count("error|Cоединение с базой " + publisher.Connection().GetServerName() + " не установлено"), 1)
        << log.Dump();
    EXPECT_EQ(monitor->StatusPanels[1]->text(), "");
    monitor->N_PublishClearClick();
    ASSERT_TRUE(pumpFor(60000, [&] { return publisher.ConnectAttempts == 2; }));

    // The trading systems ready: a publication only because the publisher tried before.
    const int tried = publisher.ConnectAttempts;
    publisher.Active = true;
    SendMessage(monitor->Handle(), WM_APP_TORG_SYSTEMS_READY, 0, 0);
    EXPECT_EQ(publisher.ConnectAttempts, tried + 1);
}

TEST_F(MonitorCommands, TheFirstPublicationWaitsForTheMainWindowsRequest) {
    TTCSQLData publisher(dir.file("sql.ini"));
    publisher.Active = true;
    Make();
    SendMessage(monitor->Handle(), WM_APP_TORG_SYSTEMS_READY, 0, 0);
    EXPECT_EQ(publisher.ConnectAttempts, 0);
    EXPECT_EQ(log.Containing("соединение с базой"), 0);
}

TEST_F(MonitorCommands, RestartsAskFirstAndNoDoesNothing) {
    Make();
    monitor->N_SoftRestartClick();
    monitor->N_HardRestartClick();
    const std::vector<TRecordedMessageBoxes::Box> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Подтвердите мягкий рестарт системы");
    EXPECT_EQ(shown[1].text, "Подтвердите жесткий рестарт системы");
    EXPECT_EQ(shown[0].caption, " Торговый клиент");
    EXPECT_FALSE(restart_active);
}

// A current-user record for the length of a scope.
struct CurrentUser {
    CurrentUser() { shi_user_create(); }
    ~CurrentUser() { shi_user_free(); }
};

struct LogonCase {
    const char* what;
    TStrArray arguments;  // none: the dialog shows and the user confirms it
    const char* address;
    const char* port;
    bool ssl;
    const char* caption;
    bool pressed;  // the console's connect made the fields the application server
};

// A confirmed logon gives the console's connection fields the server and names it in the
// caption; only a start string that asks for it presses "Соединение".
TEST_F(MonitorCommands, TheLogonFillsTheConnectionFieldsAndMayPressConnect) {
    settings.user = "b";
    settings.app_server = "MAIN";
    settings.app_server_comp = "127.0.0.1";
    settings.app_lport = 2030;
    settings.app_SSL = false;
    Make();
    std::vector<std::string> stored;
    settings.appServerToUser = [&](const std::string& host, std::int32_t port, bool ssl) {
        stored.push_back(host + ":" + std::to_string(port) + (ssl ? " SSL" : ""));
    };
    const std::vector<LogonCase> cases{
        {"typed", {}, "127.0.0.1", "2030", false, "Клиент: MAIN (b)  имя машины: 127.0.0.1 (2030)", false},
        {"start string",
         {"OUTSTART;petrov;pw;SRV;host-1;2032"},
         "host-1",
         "2032",
         false,
         "Клиент: SRV (petrov)  имя машины: host-1 (2032)",
         false},
        {"start string with connect",
         {"OUTSTART;petrov;pw;SRV;host-2;2033s;CONNECT"},
         "host-2",
         "2033",
         true,
         "Клиент: SRV (petrov)  имя машины: host-2 (2033)",
         true},
    };
    for (const LogonCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CurrentUser user;
        stored.clear();
        for (QLineEdit* field : {monitor->ed_address, monitor->ed_port}) field->clear();
        monitor->ch_ssl->setChecked(!c.ssl);
        uitest::OnShown<Tfor_user_pass> watch([](Tfor_user_pass* form) {
            form->ed_Pass->setText("typed");
            form->bt_Ok->click();
        });
        EXPECT_TRUE(shi_user_logon_dialog(nullptr, c.arguments));
        EXPECT_EQ(watch.Shown(), c.arguments.empty() ? 1 : 0);
        EXPECT_EQ(monitor->ed_address->text().toStdString(), c.address);
        EXPECT_EQ(monitor->ed_port->text().toStdString(), c.port);
        EXPECT_EQ(monitor->ch_ssl->isChecked(), c.ssl);
        EXPECT_EQ(monitor->windowTitle().toStdString(), c.caption);
        if (!c.pressed) {
            EXPECT_TRUE(stored.empty()) << testing::PrintToString(stored);
            continue;
        }
        EXPECT_EQ(stored, std::vector<std::string>{std::string(c.address) + ":" + c.port + " SSL"});
        EXPECT_EQ(settings.app_server_comp, c.address);
        EXPECT_EQ(std::to_string(settings.app_lport), c.port);
        EXPECT_TRUE(settings.app_SSL);
    }
}

// The publication against a PostgreSQL server started for the test on 127.0.0.1: the publisher
// names it (off in its settings unless a test turns it on), and what the window showed is taken
// as each connection line is written.
class MonitorLivePublication : public MonitorCommands {
protected:
    void SetUp() override {
        MonitorCommands::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(postgres.Start()) << postgres.Failure();
        // One statement a run: a database is not made inside the transaction that several make.
        for (const char* database : {"pub", "pub2"})
            ASSERT_TRUE(postgres.Sql(std::string("CREATE DATABASE ") + database)) << database;
        T__DBConnData& data = publisher.ConnData();
        data.Provider = "{PostgreSQL Unicode}";
        data.Server = "127.0.0.1";
        data.Port = postgres.Port();
        data.Database = "pub";
        data.Username = dbservers::kUser;
        data.UserPass = dbservers::kPassword;
        publisher.SettingsChanged = true;
        Make();
        InstallLogState(std::make_unique<TTuz_global_var>(
            [this, recorded = log.Callback()](int toFile, int toDisplay, const std::string& text,
                                              const std::string& category) {
                const bool connecting = text.rfind("Устанавливаем соединение с базой ", 0) == 0 ||
                                        text.rfind("Используем активное соединение с базой ", 0) == 0;
                if (connecting && QThread::currentThread() == qApp->thread()) {
                    const QCursor* cursor = QApplication::overrideCursor();
                    seen.push_back({monitor->StatusPanels[1]->text().toStdString(),
                                    cursor != nullptr && cursor->shape() == Qt::WaitCursor});
                }
                recorded(toFile, toDisplay, text, category);
            }));
        SetLogReady();
    }
    void TearDown() override {
        // The recorder alone again before the window it looks at goes.
        InstallLogState(std::make_unique<TTuz_global_var>(log.Callback()));
        SetLogReady();
        MonitorCommands::TearDown();
    }
    // Pumps until the publisher has been reached `times` times in all: each reach writes one
    // line of its connection, and with no local store here the publication ends right after.
    bool Published(int times) const {
        return pumpFor(60000, [&] { return Reached() >= times; }) && Reached() == times;
    }
    int Reached() const {
        return log.Containing("|Используем активное соединение с базой ") + log.Containing("|Соединение с базой ");
    }

    // The status text and the hourglass as a connection line was written.
    struct Seen {
        std::string status;
        bool hourglass;
    };
    std::vector<Seen> seen;  // the user-interface thread's only
    dbservers::Postgres postgres;
    TTCSQLData publisher{dir.file("sql.ini")};
};

TEST_F(MonitorLivePublication, AForcedPublicationConnectsReusesAndFollowsChangedSettings) {
    publisher.PublicationsDone = 3;
    const std::size_t from = log.Size();
    monitor->N_PublishClick();
    ASSERT_TRUE(Published(1)) << log.Dump();
    const std::string server = publisher.Connection().GetServerName();
    const std::string database = publisher.Connection().GetDatabaseName();
    EXPECT_TRUE(publisher.IsConnected());
    EXPECT_EQ(publisher.ConnectAttempts, 1);
    EXPECT_FALSE(publisher.SettingsChanged);
    EXPECT_EQ(publisher.PublicationsDone, 0);
    EXPECT_EQ(log.Count("|Устанавливаем соединение с базой " + database), 1) << log.Dump();
    EXPECT_EQ(log.Count("|Соединение с базой " + server + " установлено"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|", from), 0) << log.Dump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, " Публикация таблиц...");
    EXPECT_TRUE(seen[0].hourglass);
    EXPECT_EQ(monitor->StatusPanels[1]->text(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A forced publication leaves the connection open: the next one uses it.
    monitor->N_PublishClearClick();
    ASSERT_TRUE(Published(2)) << log.Dump();
    EXPECT_EQ(log.Count("|Используем активное соединение с базой " + database), 1) << log.Dump();
    EXPECT_EQ(publisher.ConnectAttempts, 1);

    // Changed settings close the open connection and connect with the new ones.
    publisher.ConnData().Database = "pub2";
    publisher.SettingsChanged = true;
    publisher.PublicationsDone = 2;
    monitor->N_PublishClick();
    ASSERT_TRUE(Published(3)) << log.Dump();
    EXPECT_EQ(log.Count("|Изменились настройки. Закрываем соединение с базой " + database), 1) << log.Dump();
    const std::string changed = publisher.Connection().GetDatabaseName();
    EXPECT_NE(changed, database);
    EXPECT_NE(changed.find("pub2"), std::string::npos) << changed;
    EXPECT_EQ(log.Count("|Устанавливаем соединение с базой " + changed), 1) << log.Dump();
    EXPECT_TRUE(publisher.IsConnected());
    EXPECT_EQ(publisher.ConnectAttempts, 2);
    EXPECT_FALSE(publisher.SettingsChanged);
    EXPECT_EQ(publisher.PublicationsDone, 0);

    // Off and not forced: the open connection is closed and nothing else happens.
    SendMessage(monitor->Handle(), WM_APP_PUBLISH_TABLES, 0, 0);
    EXPECT_EQ(log.Count("txt|Публикация таблиц выключена"), 1);
    EXPECT_FALSE(publisher.IsConnected());
    EXPECT_EQ(publisher.ConnectAttempts, 2);
    EXPECT_EQ(Reached(), 3);
    EXPECT_EQ(seen.size(), 3u);
}

struct HourglassCase {
    const char* what;
    bool cursor;  // the publisher's "Cursor" setting
    bool service;
    bool hourglass;
};

TEST_F(MonitorLivePublication, TheHourglassShowsWhenAskedForAndOutsideServiceModeOnly) {
    const std::vector<HourglassCase> cases{
        {"asked for", true, false, true},
        {"not asked for", false, false, false},
        {"in service mode", true, true, false},
    };
    int published = 0;
    for (const HourglassCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ServiceModeOn> serviceMode;
        if (c.service) {
            serviceMode.emplace();
            ASSERT_TRUE(serviceMode->On());
        }
        publisher.Cursor = c.cursor;
        monitor->N_PublishClick();
        ASSERT_TRUE(Published(++published)) << log.Dump();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(published));
        EXPECT_EQ(seen.back().status, " Публикация таблиц...");
        EXPECT_EQ(seen.back().hourglass, c.hourglass);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Publishing on: the main window's request connects; the trading systems' readiness then
// publishes again, without the status text and the hourglass.
TEST_F(MonitorLivePublication, TheTradingSystemsReadyPublishQuietlyAfterAnAttempt) {
    publisher.Active = true;
    PostMessage(monitor->Handle(), WM_APP_PUBLISH_TABLES, 0, 0);
    ASSERT_TRUE(Published(1)) << log.Dump();
    EXPECT_TRUE(publisher.IsConnected());
    SendMessage(monitor->Handle(), WM_APP_TORG_SYSTEMS_READY, 0, 0);
    ASSERT_TRUE(Published(2)) << log.Dump();
    EXPECT_EQ(log.Count("|Используем активное соединение с базой " + publisher.Connection().GetDatabaseName()), 1)
        << log.Dump();
    EXPECT_EQ(publisher.ConnectAttempts, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, " Публикация таблиц...");
    EXPECT_TRUE(seen[0].hourglass);
    EXPECT_EQ(seen[1].status, "");
    EXPECT_FALSE(seen[1].hourglass);
}

using MonitorCommandsDemoDay = DemoDayMonitor;

// A start string's connect, pressed while the session exists and the link is down, reaches the
// server the string names.
TEST_F(MonitorCommandsDemoDay, AStartStringsConnectReachesTheServerThroughTheMonitor) {
    Start({});
    Monitor().ch_no_reconnect->setChecked(true);
    Monitor().bt_LogDisconnect->click();
    ASSERT_TRUE(pumpFor(60000, [] { return !cl_is_connected(); })) << terminal->log.Dump();
    const std::string port = std::to_string(server.Port());
    EXPECT_TRUE(shi_user_logon_dialog(nullptr, {"OUTSTART;demo;demo;MAIN;127.0.0.1;" + port + ";CONNECT"}));
    EXPECT_EQ(Monitor().ed_address->text(), "127.0.0.1");
    EXPECT_EQ(Monitor().ed_port->text().toStdString(), port);
    ASSERT_TRUE(server.WaitConnection(2)) << terminal->log.Dump();
    ASSERT_TRUE(pumpFor(60000, [] { return cl_is_connected(); })) << terminal->log.Dump();
}

TEST_F(MonitorCommandsDemoDay, TheStateDumpNeverWritesThePassword) {
    Start({});
    const std::string secret = "Тайный-пароль-7";
    shi_user_get()->password = secret;
    // The dump goes to the monitor's protocol: its display lines, their text after the time.
    const std::string nbsp = kProtocolNbsp;
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < Monitor().Lines().Count(); ++i) {
            const std::string line = Monitor().Lines().Line(i).toStdString();
            const std::size_t at = line.find(nbsp + nbsp);
            if (at != std::string::npos) texts.push_back(line.substr(at + 2 * nbsp.size()));
        }
        return texts;
    };
    const std::size_t from = shown().size();
    Monitor().N_StateClick();
    ASSERT_TRUE(
        pumpFor(60000, [&] { return shown().size() >= from + 7 && shown().back().rfind("test_time=", 0) == 0; }));
    std::vector<std::string> all = shown();
    const std::vector<std::string> lines(all.end() - 7, all.end());
    EXPECT_EQ(lines[0], "user=demo   server=MAIN   pass=***");
    EXPECT_EQ(lines[1].rfind(" TCP: status=4 крипто.контекст=", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 11), " cripto: 11");
    EXPECT_EQ(lines[4].rfind("TCP_message:   nomer_input=", 0), 0u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("Тайный"), std::string::npos) << line;
    }
}

TEST_F(MonitorCommandsDemoDay, TheConsoleSendsTextAndTestRecords) {
    Start({});
    Monitor().ed_message->setText("проверка связи");
    Monitor().bt_Send->click();
    Monitor().ed_test_len->setText("120");
    Monitor().bt_lager_text->click();
    ASSERT_TRUE(server.WaitUntil([](const appserver::Journal& j) { return j.Count("tst ", "1   ") == 1; }));
    const appserver::Journal journal = server.Snapshot();
    const auto tst = std::find_if(journal.records.begin(), journal.records.end(),
                                  [](const appserver::ReceivedRecord& r) { return r.record.Is("tst ", "1   "); });
    ASSERT_NE(tst, journal.records.end());
    EXPECT_EQ(tst->record.data, std::string(120, 's'));
    EXPECT_EQ(journal.Count("txt ", "    "), 1u);
}

// With "buggy_message" on, the two test items send a record one byte short and one five bytes
// long; the server captures each as it arrived and the session goes on: a request sent after
// each is answered on the same connection.
TEST_F(MonitorCommandsDemoDay, FaultyLengthRecordsReachTheServerAndTheSessionGoesOn) {
    std::filesystem::create_directories(std::filesystem::path(GetMainIniName()).parent_path());
    {
        TSDS_MemIniFile ini(GetMainIniName());
        ini.WriteBool("DEPO", "buggy_message", true);
        ASSERT_TRUE(ini.UpdateFile());
    }
    Start({});
    struct Case {
        QAction* item;
        int extra;  // bytes beyond the record's `len`
    };
    const Case cases[] = {{Monitor().N_Buggy1, -1}, {Monitor().N_Buggy2, 5}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.item->text().toStdString());
        EXPECT_TRUE(c.item->isVisible());
        c.item->trigger();
        std::unique_ptr<TClientDataSet> answer;
        ASSERT_EQ(d_server_zapros_get_by_name(0, "TORG_COM/MAIN", "art_sp_torg_param", answer, ""), kZaprosDone)
            << terminal->log.Dump();
        ASSERT_NE(answer, nullptr);
        EXPECT_GT(answer->RecordCount(), 0);
        ASSERT_TRUE(server.WaitUntil([&](const appserver::Journal& j) { return j.misframed.size() == i + 1; }));
        const appserver::Journal j = server.Snapshot();
        const appserver::MisframedRecord& m = j.misframed[i];
        EXPECT_EQ(m.connection, 1);
        EXPECT_EQ(m.clas, "tst ");
        EXPECT_EQ(m.tip, "1   ");
        // Sent after the logon, so enciphered whole: the header alone says where it ends.
        ASSERT_GT(m.bytes.size(), 1u);
        EXPECT_NE(static_cast<unsigned char>(m.bytes[1]) & appserver::kFlagWholeEnciphered, 0);
        EXPECT_EQ(static_cast<int>(m.bytes.size()), m.len + c.extra);
        if (c.extra > 0) {
            EXPECT_EQ(m.bytes.substr(m.len), std::string(static_cast<std::size_t>(c.extra), '\0'));
        }
        EXPECT_EQ(j.Count("tst ", "1   "), 0u) << "a record of a wrong length is not served";
        ASSERT_EQ(j.connections.size(), 1u);
        EXPECT_EQ(j.connections[0].state, appserver::ConnectionState::Open);
        EXPECT_EQ(j.connections[0].sequenceGaps, 0);
    }
    EXPECT_TRUE(cl_is_connected());
}

TEST_F(MonitorCommandsDemoDay, ARestartAfterYesConnectsAgain) {
    Start({});
    TRecordedMessageBoxes yes{IDYES};
    SetMessageBoxes(&yes);
    Monitor().N_SoftRestartClick();
    ASSERT_TRUE(server.WaitConnection(2)) << terminal->log.Dump();
    ASSERT_TRUE(pumpFor(60000, [] { return !restart_active && cl_is_connected(); })) << terminal->log.Dump();
    Monitor().N_HardRestartClick();
    ASSERT_TRUE(server.WaitConnection(3)) << terminal->log.Dump();
    ASSERT_TRUE(pumpFor(60000, [] { return !restart_active && cl_is_connected(); })) << terminal->log.Dump();
    ASSERT_EQ(yes.Shown().size(), 2u);
    EXPECT_EQ(yes.Shown()[1].text, "Подтвердите жесткий рестарт системы");
    SetMessageBoxes(&boxes);
}

// The viewers' items and the console's "Просмотр" each open their window, once: a second use
// shows the same one; the exit command closes the local-table viewer with the others.
TEST_F(MonitorCommandsDemoDay, TheViewerItemsOpenTheirWindowsOnce) {
    Start({});
    const auto windows = [](const char* name) {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) ++shown;
        return shown;
    };
    struct Case {
        QAction* item;
        QPushButton* button;
        const char* window;
    };
    const std::vector<Case> cases{{Monitor().N_CryptoContexts, nullptr, "CryptoContextsForm"},
                                  {Monitor().N_DBView, nullptr, "for_DB_view"},
                                  {Monitor().N_Zapros, nullptr, "for_DB_zapros_view"},
                                  {Monitor().N_ApServ, nullptr, "for_ApServ_view_cl"},
                                  {nullptr, Monitor().bt_View, "for_v_main"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        for (int use = 0; use < 2; ++use) {
            if (c.item)
                c.item->trigger();
            else
                c.button->click();
            EXPECT_EQ(windows(c.window), 1);
        }
    }
    Monitor().bt_ExitClick();
    EXPECT_EQ(windows("for_v_main"), 0);
    // The other viewers outlive the monitor's exit: they go with the test, so that a later test
    // opens its own and not one that still shows this terminal's lists.
    std::vector<QPointer<QWidget>> opened;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (const Case& c : cases)
            if (w->objectName() == c.window) opened.emplace_back(w);
    for (const QPointer<QWidget>& w : opened) delete w.data();
}

// The import and upload actions once the trading systems are known: shown and enabled exactly
// when the current system allows them.
void ExpectActions(const Tfor_main& monitor, bool results, bool upload) {
    ASSERT_TRUE(pumpFor(60000, [] { return ApServ_torg_systems_ready(); }));
    EXPECT_EQ(monitor.acTorgResults1->isVisible(), results);
    EXPECT_EQ(monitor.acTorgResults2->isVisible(), results);
    EXPECT_EQ(monitor.acTorgResults1->isEnabled(), results);
    EXPECT_EQ(monitor.acFileUpload->isVisible(), upload);
    EXPECT_EQ(monitor.acFileUpload->isEnabled(), upload);
    EXPECT_TRUE(monitor.N_ServerFiles->isVisible());
}

TEST_F(MonitorCommandsDemoDay, TheDemoSystemAllowsNeitherImportNorUpload) {
    Start({});
    ExpectActions(Monitor(), false, false);
}

TEST_F(MonitorCommandsDemoDay, ASystemWithBothKindsAndTheFileModeShowsAll) {
    Start({"torg-file-open"});
    ExpectActions(Monitor(), true, true);
}

}  // namespace
