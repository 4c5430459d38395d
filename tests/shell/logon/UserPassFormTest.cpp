// The logon dialog driven as the user drives it: OK's checks and texts, the fields' key filters,
// Exit, "Очистка", "Тест...", "Настройки" and the logo beside the program.
#include "shell/logon/Tfor_user_pass.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "foundation/mxCDSTable.h"
#include "ui/controls/WindowUtils.h"
#include "ui/layout/TCBaseData.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "net/PingForm.h"
#include "tests/shell/logon/LogonTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using logontest::LogonTest;

T_shi_user_entry ValidEntry() {
    T_shi_user_entry entry;
    entry.app_server_comp = "exchange.example";
    entry.name = "ivanov";
    entry.password = "pw1";
    entry.app_server = "MAIN";
    entry.port = "2030";
    entry.key_password = "key1";
    entry.ssl = true;
    return entry;
}

class UserPassForm : public LogonTest {};

struct OkCase {
    const char* what;
    std::function<void(T_shi_user_entry&)> change;
    const char* message;  // empty: confirmed
    const char* field;    // the field focused on a refusal
};

TEST_F(UserPassForm, OkChecksEveryFieldInOrderAndConfirmsOnlyValidValues) {
    const std::vector<OkCase> cases{
        {"valid", [](T_shi_user_entry&) {}, "", ""},
        {"name blank", [](T_shi_user_entry& e) { e.name = "   "; }, "Не задано имя пользователя", "ed_name"},
        {"name SA", [](T_shi_user_entry& e) { e.name = " sA "; }, "Использование имени SA запрещено", "ed_name"},
        {"name SA before server",
         [](T_shi_user_entry& e) {
             e.name = "Sa";
             e.app_server = "";
         },
         "Использование имени SA запрещено", "ed_name"},
        {"server empty", [](T_shi_user_entry& e) { e.app_server = " "; }, "Не задано имя сервера баз данных",
         "ed_app_server"},
        {"computer empty", [](T_shi_user_entry& e) { e.app_server_comp = ""; }, "Не задано имя компьютера",
         "ed_app_server_comp"},
        {"port letters", [](T_shi_user_entry& e) { e.port = "abc"; }, "Не задан порт", "ed_app_lport"},
        {"port zero", [](T_shi_user_entry& e) { e.port = "0"; }, "Не задан порт", "ed_app_lport"},
        {"port past 16 bits", [](T_shi_user_entry& e) { e.port = "67566"; }, "Не задан порт", "ed_app_lport"},
        {"port negative", [](T_shi_user_entry& e) { e.port = "-2030"; }, "Не задан порт", "ed_app_lport"},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.what);
        shi_user_create();
        TRecordedMessageBoxes caseBoxes;
        SetMessageBoxes(&caseBoxes);
        Tfor_user_pass form(User());
        T_shi_user_entry entry = ValidEntry();
        c.change(entry);
        form.SetEntry(entry);
        form.show();
        QTest::mouseClick(form.bt_Ok, Qt::LeftButton);
        if (*c.message == '\0') {
            EXPECT_TRUE(User().entered);
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_TRUE(caseBoxes.Shown().empty());
        } else {
            EXPECT_FALSE(User().entered);
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(User().user_name.empty());
            ASSERT_EQ(caseBoxes.Shown().size(), 1u);
            EXPECT_EQ(caseBoxes.Shown()[0].text, c.message);
            EXPECT_EQ(caseBoxes.Shown()[0].caption, "Предупреждение");
            ASSERT_NE(form.focusWidget(), nullptr);
            EXPECT_EQ(form.focusWidget()->objectName().toStdString(), c.field);
        }
        SetMessageBoxes(&boxes);
    }
}

TEST_F(UserPassForm, OkTakesTrimmedValuesAndTheDefaultPasswords) {
    Tfor_user_pass form(User());
    T_shi_user_entry entry;
    entry.app_server_comp = "  10.1.2.3 ";
    entry.name = "  petrov  ";
    entry.app_server = " MAIN ";
    entry.port = " 2031 ";
    form.SetEntry(entry);
    form.miConnect->trigger();  // the menu's "Соединиться" is OK
    const T_tuz_shi_user& user = User();
    ASSERT_TRUE(user.entered);
    EXPECT_EQ(user.user_name, "petrov");
    EXPECT_EQ(user.app_server_comp, "10.1.2.3");
    EXPECT_EQ(user.app_server, "MAIN");
    EXPECT_EQ(user.database_server, "MAIN");
    EXPECT_EQ(user.database, "ed_database");
    EXPECT_EQ(user.port, 2031);
    EXPECT_FALSE(user.ssl);
    EXPECT_EQ(user.password, "958");
    EXPECT_EQ(user.key_password, "46093175");
    EXPECT_FALSE(user.local_host.empty());
    EXPECT_LE(user.local_host.size(), 256u);
}

TEST_F(UserPassForm, ShowsTheDialogsControlsWithTheirTexts) {
    Tfor_user_pass form(User());
    EXPECT_EQ(form.windowTitle().toStdString(), "Доступ к системе");
    EXPECT_EQ(form.bt_Ok->text().toStdString(), "Соединение");
    EXPECT_TRUE(form.bt_Ok->isDefault());
    EXPECT_EQ(form.bt_exit->text().toStdString(), "Выход");
    EXPECT_EQ(form.ed_Pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.ed_ecp_pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.ed_database->text().toStdString(), "ed_database");
    EXPECT_FALSE(form.ed_database->isEnabled());
    EXPECT_TRUE(form.ed_database->isHidden());
    EXPECT_TRUE(form.miParams->isEnabled());
    std::vector<std::string> menu;
    for (QAction* action : form.mmMain->actions()) menu.push_back(action->text().toStdString());
    EXPECT_EQ(menu, std::vector<std::string>{"Соединение"});
    // Without the logon's host there is nothing to set up.
    EXPECT_TRUE(form.btSpecAppndx->isHidden());
    EXPECT_FALSE(form.btSpecAppndx->isEnabled());
}

struct KeyCase {
    const char* field;
    const char* typed;
    const char* shown;
};

TEST_F(UserPassForm, KeyFiltersTakeOnlyTheirCharacters) {
    const std::vector<KeyCase> cases{
        {"ed_app_lport", "20a3-0 s", "2030"},
        {"ed_app_lport", "12.5", "125"},
        {"ed_app_server_comp", "Host_1-a.b,c", "Host_1-a.b.c"},
        {"ed_app_server_comp", "a b/c:d@e", "abcde"},
        {"ed_name", "a b,c", "a b,c"},  // other fields take everything
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        Tfor_user_pass form(User());
        auto* edit = form.findChild<QLineEdit*>(c.field);
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        // Backspace always works; a character outside ASCII never reaches the filtered fields.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ф"));
        QApplication::sendEvent(edit, &cyrillic);
        std::string expected(c.shown);
        expected.pop_back();
        if (edit == form.ed_name) expected += "ф";
        EXPECT_EQ(edit->text().toStdString(), expected);
    }
}

struct LeaveCase {
    const char* how;
    std::function<void(Tfor_user_pass&)> leave;
    bool exitChosen;
};

TEST_F(UserPassForm, ExitAndCloseLeaveTheRecordUnentered) {
    const std::vector<LeaveCase> cases{
        {"button", [](Tfor_user_pass& f) { QTest::mouseClick(f.bt_exit, Qt::LeftButton); }, true},
        {"menu", [](Tfor_user_pass& f) { f.miExit->trigger(); }, true},
        {"Esc", [](Tfor_user_pass& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"close box", [](Tfor_user_pass& f) { f.close(); }, false},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.how);
        shi_user_create();
        Tfor_user_pass form(User());
        form.SetEntry(ValidEntry());
        form.show();
        c.leave(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(User().entered);
        EXPECT_EQ(User().exit_chosen, c.exitChosen);
        EXPECT_TRUE(User().user_name.empty());
    }
}

TEST_F(UserPassForm, ClearEmptiesTheNameAndBothPasswords) {
    Tfor_user_pass form(User());
    form.SetEntry(ValidEntry());
    form.miClear->trigger();
    EXPECT_TRUE(form.ed_name->text().isEmpty());
    EXPECT_TRUE(form.ed_Pass->text().isEmpty());
    EXPECT_TRUE(form.ed_ecp_pass->text().isEmpty());
    EXPECT_EQ(form.ed_app_server_comp->text().toStdString(), "exchange.example");
    EXPECT_EQ(form.ed_app_server->text().toStdString(), "MAIN");
    EXPECT_EQ(form.ed_app_lport->text().toStdString(), "2030");
}

TEST_F(UserPassForm, TestOpensThePingWindowForTheTypedComputer) {
    Tfor_user_pass form(User());
    form.SetEntry(ValidEntry());
    std::string host;
    uitest::OnShown<TPingForm> watch([&](TPingForm* ping) {
        host = ping->edHost->text().toStdString();
        ping->reject();
    });
    form.miTest->trigger();
    EXPECT_EQ(watch.Shown(), 1);
    EXPECT_EQ(host, "exchange.example");
}

TEST_F(UserPassForm, SettingsButtonAsksTheHostWithI) {
    SetLogonDialogHostCallback(logontest::RecordingHost);
    Tfor_user_pass form(User());
    EXPECT_FALSE(form.btSpecAppndx->isHidden());
    EXPECT_TRUE(form.btSpecAppndx->isEnabled());
    QTest::mouseClick(form.btSpecAppndx, Qt::LeftButton);
    EXPECT_EQ(logontest::HostCodes(), "I");
}

// A program placed in a temporary folder (its pictures, its registry of windows).
class ProgramFolder : public LogonTest {
protected:
    void SetUp() override {
        LogonTest::SetUp();
        savedPath_ = ProgramPath();
        SetProgramPath(dir_.file("torgclient"));
    }
    void TearDown() override {
        SetProgramPath(savedPath_);
        LogonTest::TearDown();
    }
    testsupport::TempDir dir_;

private:
    std::string savedPath_;
};

using LogoFiles = ProgramFolder;

struct LogoCase {
    const char* what;
    const char* file;  // none: no picture
    int width, height;
    bool broken;
    bool shown;
    QSize panel;
};

TEST_F(LogoFiles, TheLogoShowsAtMostFortyEightPixelsOrHides) {
    const std::vector<LogoCase> cases{
        {"none", nullptr, 0, 0, false, false, {}},
        {"small", "torgclient.png", 16, 24, false, true, {16, 24}},
        {"too big", "torgclient.LOGO", 100, 50, false, true, {48, 24}},
        {"broken", "torgclient.png", 0, 0, true, false, {}},
    };
    for (const LogoCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        if (c.file && c.broken) testsupport::WriteBytes(dir_.file(c.file), "\x89PNG\r\n\x1a\nnot a picture");
        if (c.file && !c.broken) {
            QImage picture(c.width, c.height, QImage::Format_RGB32);
            picture.fill(Qt::darkBlue);
            ASSERT_TRUE(picture.save(QString::fromStdString(dir_.file(c.file)), "PNG"));
        }
        Tfor_user_pass form(User());
        EXPECT_EQ(!form.pnLogo->isHidden(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(form.pnLogo->size(), c.panel);
        EXPECT_EQ(form.imLogo->pixmap().size(), c.panel);
    }
}

struct CloseCase {
    const char* what;
    bool confirm;
    bool mainHidden;
};

TEST_F(ProgramFolder, TheDialogIsRegisteredWhileOpenAndAnUnconfirmedCloseHidesTheMainWindow) {
    ASSERT_TRUE(InitFormsControl());
    TTCBaseData data;
    const int before = ActiveFormList()->FormCount;
    const std::vector<CloseCase> cases{{"confirmed", true, false}, {"left", false, true}};
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.what);
        shi_user_create();
        QWidget main;
        main.show();
        data.SetMainForm(&main);
        {
            Tfor_user_pass form(User());
            ASSERT_TRUE(form.Registered());
            const TActiveForm* entry = FindActiveForm(form.Handle());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->InstanceName, "Inst0001");
            form.SetEntry(ValidEntry());
            form.show();
            if (c.confirm)
                QTest::mouseClick(form.bt_Ok, Qt::LeftButton);
            else
                form.close();
            EXPECT_FALSE(form.Registered());
            EXPECT_EQ(FindActiveForm(form.Handle()), nullptr);
            EXPECT_EQ(IsHiddenByRegion(&main), c.mainHidden);
        }
        data.SetMainForm(nullptr);
    }
    // A dialog confirmed without showing leaves the registry when it is freed.
    const WindowHandle handle = [&] {
        Tfor_user_pass form(User());
        form.SetEntry(ValidEntry());
        EXPECT_TRUE(form.PressOk());
        EXPECT_TRUE(form.Registered());
        return form.Handle();
    }();
    EXPECT_EQ(FindActiveForm(handle), nullptr);
    EXPECT_EQ(ActiveFormList()->FormCount, before);
    TermFormsControl();
    ReleaseAllCDSTableSources();
}

}  // namespace
