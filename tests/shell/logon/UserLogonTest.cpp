// The logon as the start runs it: the settings fill the dialog, a valid profile or start string
// confirms it unseen, anything else shows it; the host is asked at its points; service mode
// shows nothing; no password reaches the log.
#include "shell/logon/shi_user_logon.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "session/client/T_system_control.h"
#include "session/logon/ClientLogon.h"
#include "shell/logon/Tfor_user_pass.h"
#include "tests/foundation/FakeSystemctl.h"
#include "tests/shell/main/ShownMonitor.h"
#include "tests/shell/logon/LogonTestSupport.h"
#include "tests/support/LogRecorder.h"

namespace {

using logontest::HostCodes;
using logontest::LogonTest;

TClientLogon Profile(std::string user = "ivanov") {
    TClientLogon profile;
    profile.srvhost = "10.0.0.7";
    profile.srvport = 2031;
    profile.ssl = true;
    profile.srvname = "MAIN";
    profile.username = std::move(user);
    profile.userpass = "Секрет-1";
    profile.torgsystem = "T1";
    profile.cryptpass = "Ключ-2";
    return profile;
}

// The dialog's fields when it showed, and what was done to leave it.
struct Shown {
    T_shi_user_entry entry;
    int count = 0;
};

class UserLogon : public LogonTest {
protected:
    // Runs the logon; a dialog that shows is read and left by leave (Exit when none).
    bool Run(const TClientLogon* profile, const TStrArray& arguments,
             std::function<void(Tfor_user_pass&)> leave = nullptr) {
        uitest::OnShown<Tfor_user_pass> watch([&](Tfor_user_pass* form) {
            shown.entry = form->Entry();
            if (leave)
                leave(*form);
            else
                QTest::mouseClick(form->bt_exit, Qt::LeftButton);
        });
        const bool entered = shi_user_logon_dialog(profile, arguments);
        shown.count = watch.Shown();
        return entered;
    }
    Shown shown;
};

TEST_F(UserLogon, AValidProfileConfirmsWithoutTheDialog) {
    const TClientLogon profile = Profile();
    EXPECT_TRUE(Run(&profile, {}));
    EXPECT_EQ(shown.count, 0);
    const T_tuz_shi_user& user = User();
    EXPECT_TRUE(shi_user_entered());
    EXPECT_EQ(user.user_name, "ivanov");
    EXPECT_EQ(user.password, "Секрет-1");
    EXPECT_EQ(user.key_password, "Ключ-2");
    EXPECT_EQ(user.app_server_comp, "10.0.0.7");
    EXPECT_EQ(user.app_server, "MAIN");
    EXPECT_EQ(user.port, 2031);
    EXPECT_TRUE(user.ssl);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(UserLogon, AProfileWithoutUserShowsTheDialogWithItsValuesAndTheMessage) {
    const TClientLogon profile = Profile("");
    EXPECT_FALSE(Run(&profile, {}));
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.entry.app_server_comp, "10.0.0.7");
    EXPECT_EQ(shown.entry.port, "2031");
    EXPECT_TRUE(shown.entry.ssl);
    EXPECT_EQ(shown.entry.key_password, "Ключ-2");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Не задано имя пользователя"});
    EXPECT_FALSE(shi_user_entered());
    EXPECT_TRUE(User().exit_chosen);
}

TEST_F(UserLogon, TheSettingsFillTheDialogAndTheUserConfirmsIt) {
    const LogKindsKept kinds;
    T_system_control settings;
    settings.user = "b";
    settings.app_server = "MAIN";
    settings.app_server_comp = "127.0.0.1";
    settings.app_lport = 2030;
    settings.app_SSL = false;
    SetSystemControl(&settings);
    const bool entered = Run(nullptr, {}, [](Tfor_user_pass& form) {
        form.ed_Pass->setText("typed");
        QTest::mouseClick(form.bt_Ok, Qt::LeftButton);
    });
    SetSystemControl(nullptr);
    EXPECT_TRUE(entered);
    EXPECT_EQ(shown.entry.name, "b");
    EXPECT_EQ(shown.entry.app_server, "MAIN");
    EXPECT_EQ(shown.entry.app_server_comp, "127.0.0.1");
    EXPECT_EQ(shown.entry.port, "2030");
    EXPECT_TRUE(shown.entry.password.empty());
    EXPECT_EQ(User().password, "typed");
    EXPECT_EQ(User().key_password, "46093175");
}

struct StartCase {
    const char* what;
    TStrArray arguments;
    bool shown;
    bool entered;
    int port;
    bool ssl;
    int connects;  // presses of the monitor's connect
};

// The host is asked before and after; the monitor's connect is pressed only by a confirmed
// string that asks for it, once its connection fields hold the confirmed server.
TEST_F(UserLogon, AnOutStartStringConfirmsAndMayConnect) {
    const std::vector<StartCase> cases{
        {"connect with TLS", {"OUTSTART;petrov;pw;MAIN;host-1;2032s;CONNECT", "x=1"}, false, true, 2032, true, 1},
        {"no connect", {"OUTSTART;petrov;pw;MAIN;host-1;2032"}, false, true, 2032, false, 0},
        {"connect lower case", {"OUTSTART;petrov;pw;MAIN;host-1;S2033;connect"}, false, true, 2033, true, 0},
        {"empty password", {"OUTSTART;petrov;;MAIN;host-1;2032"}, false, true, 2032, false, 0},
        {"five parts", {"OUTSTART;petrov;pw;MAIN;host-1"}, true, false, 0, false, 0},
        {"other word", {"OUTSTARTX;petrov;pw;MAIN;host-1;2032"}, true, false, 0, false, 0},
        {"not first", {"x=1", "OUTSTART;petrov;pw;MAIN;host-1;2032"}, true, false, 0, false, 0},
        {"bad port", {"OUTSTART;petrov;pw;MAIN;host-1;20x;CONNECT"}, true, false, 0, false, 0},
        {"name SA", {"OUTSTART;sa;pw;MAIN;host-1;2032;CONNECT"}, true, false, 0, false, 0},
    };
    SetLogonDialogHostCallback(logontest::RecordingHost);
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        shi_user_create();
        HostCodes().clear();
        ShownMonitor monitor;
        EXPECT_EQ(Run(nullptr, c.arguments), c.entered);
        EXPECT_EQ(shown.count, c.shown ? 1 : 0);
        EXPECT_EQ(HostCodes(), c.entered ? "BF" : "B");
        EXPECT_EQ(monitor.connectPresses, c.connects);
        if (!c.entered) {
            EXPECT_EQ(monitor.connection, "");
            continue;
        }
        EXPECT_EQ(monitor.connection, "host-1:" + std::to_string(c.port) + (c.ssl ? " SSL" : ""));
        EXPECT_EQ(User().user_name, "petrov");
        EXPECT_EQ(User().app_server_comp, "host-1");
        EXPECT_EQ(User().port, c.port);
        EXPECT_EQ(User().ssl, c.ssl);
    }
}

TEST_F(UserLogon, ParseOutStartSplitsTheStartString) {
    const std::optional<TOutStart> start = ParseOutStart("OUTSTART;u;p;SRV;comp;443s;CONNECT");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->name, "u");
    EXPECT_EQ(start->password, "p");
    EXPECT_EQ(start->app_server, "SRV");
    EXPECT_EQ(start->computer, "comp");
    EXPECT_EQ(start->port, 443);
    EXPECT_TRUE(start->ssl);
    EXPECT_TRUE(start->connect);
    for (const char* text :
         {"", "OUTSTART", "OUTSTART;u;p;SRV;comp", "outstart;u;p;SRV;comp;1", "OUTSTART;u;p;SRV;comp;"})
        EXPECT_FALSE(ParseOutStart(text)) << text;
}

struct HostCase {
    const char* what;
    bool answerB;
    bool profileValid;
    bool shown;
    bool entered;
    const char* codes;
};

TEST_F(UserLogon, TheHostIsAskedBeforeAndAfter) {
    const std::vector<HostCase> cases{
        {"B refuses", false, true, false, false, "B"},
        {"confirmed unseen", true, true, false, true, "BF"},
        {"shown and left", true, false, true, false, "B"},
    };
    SetLogonDialogHostCallback(logontest::RecordingHost);
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.what);
        shi_user_create();
        HostCodes().clear();
        logontest::HostAnswersB() = c.answerB;
        const TClientLogon profile = Profile(c.profileValid ? "ivanov" : "");
        EXPECT_EQ(Run(&profile, {}), c.entered);
        EXPECT_EQ(shown.count, c.shown ? 1 : 0);
        EXPECT_EQ(HostCodes(), c.codes);
    }
}

TEST_F(UserLogon, WithoutARecordNothingHappens) {
    shi_user_free();
    const TClientLogon profile = Profile();
    EXPECT_FALSE(Run(&profile, {}));
    EXPECT_EQ(shown.count, 0);
    shi_user_create();
}

// In service mode, and in a run without a display, nobody could answer the dialog: the given
// values are confirmed or refused without it.
TEST_F(UserLogon, InServiceModeOrWithoutADisplayTheDialogNeverShows) {
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "service mode" : "no display");
        std::optional<ServiceModeOn> serviceMode;
        if (service) {
            serviceMode.emplace();
            ASSERT_TRUE(serviceMode->On());
        } else {
            SetLogonWithoutWindow(true);
        }
        shown.count = 0;
        const LogLines log;
        const TClientLogon empty = Profile("");
        EXPECT_FALSE(Run(&empty, {}));
        EXPECT_EQ(shown.count, 0);
        // Service mode shows no box either; without a display the program's boxes answer at once.
        if (service) {
            EXPECT_TRUE(boxes.Shown().empty());
        }
        EXPECT_EQ(log.Containing("Не задано имя пользователя"), 1);
        const TClientLogon valid = Profile();
        EXPECT_TRUE(Run(&valid, {}));
        EXPECT_EQ(shown.count, 0);
        EXPECT_EQ(User().user_name, "ivanov");
        SetLogonWithoutWindow(false);
        shi_user_create();
    }
}

TEST_F(UserLogon, NoPasswordReachesTheLog) {
    const LogLines log;
    SetLogonDialogHostCallback(logontest::RecordingHost);
    const TClientLogon valid = Profile();
    EXPECT_TRUE(Run(&valid, {}));
    shi_user_create();
    const TClientLogon empty = Profile("");
    EXPECT_TRUE(Run(&empty, {"OUTSTART;petrov;Пароль-3;MAIN;host-1;2032s;CONNECT"}));
    shi_user_create();
    EXPECT_FALSE(Run(&empty, {"OUTSTART;sa;Пароль-4;MAIN;host-1;2032"}, [](Tfor_user_pass& form) {
        QTest::mouseClick(form.bt_Ok, Qt::LeftButton);
        QTest::mouseClick(form.bt_exit, Qt::LeftButton);
    }));
    EXPECT_GE(log.Containing("Вход: пользователь ivanov"), 1);
    EXPECT_GE(log.Containing("OUTSTART"), 1);
    for (const char* secret : {"Секрет-1", "Ключ-2", "Пароль-3", "Пароль-4", "958", "46093175"})
        EXPECT_EQ(log.Containing(secret), 0) << secret << "\n" << log.Dump();
}

}  // namespace
