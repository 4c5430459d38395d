// The workstation settings dialog driven as the user drives it: typed texts and what the
// settings take of them, the buttons (OK writes nothing and tells every window, "Сохранить"
// writes), the exclusive proxies, the period's unit, the random-seed file, and the logon
// dialog's hand-back.
#include "shell/settings/Tfor_param.h"

#include <QAction>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "crypto/acPGPCore.h"
#include "crypto/acPGPUtils.h"
#include "export/TTCSQLData.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "session/client/T_tuz_shi_user.h"
#include "shell/logon/Tfor_user_pass.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Counts the settings-changed messages it is posted.
class ParamsSavedWindow : public MessageTarget {
public:
    // A target can be posted messages once it has a handle, so the handle lasts as long as the
    // object does.
    ParamsSavedWindow() { CreateHandle(); }
    ~ParamsSavedWindow() override { DestroyHandle(); }
    int received = 0;

protected:
    LResult HandleMessage(MessageId message, WParam, LParam) override {
        // Other messages are ignored, so the count grows just for the dialog's notice.
        if (message == WM_APP_PARAMS_SAVED) ++received;
        return 0;
    }
};

// Gives each test its own INI file and a settings object loaded from it. The dialog gets that
// object by reference, so a test presses a button and then reads settings for what was taken, or
// loads the file into a second object for what was written.
class ParamForm : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip in the base SetUp does not end this function by itself.
        if (IsSkipped()) return;
        // The length 20 is one the dialog later repairs to 12. The port and the log count are
        // chosen so that the dialog can be seen to show them. No server is given, so the tests
        // expect "MAIN" for it.
        testsupport::WriteBytes(Ini(), "[DEPO]\r\nkol_share_len=20\r\napp_lport=2031\r\nlogs_count=7\r\n");
        settings = std::make_unique<T_system_control>(Ini());
        settings->Load();
        SetMessageBoxes(&boxes);
        SetMessageDialogs(&dialogs);
    }
    void TearDown() override {
        SetMessageDialogs(nullptr);
        SetMessageBoxes(nullptr);
        // The logon test installs settings as the global control. The pointer is cleared here
        // because the object is destroyed after TearDown.
        SetSystemControl(nullptr);
        shi_user_free();
    }
    std::string Ini() const { return dir.file("main.ini"); }
    // The dialog with the seed file inside the test's folder, so that no button writes elsewhere.
    std::unique_ptr<Tfor_param> NewForm() {
        auto form = std::make_unique<Tfor_param>(*settings);
        // Replaces the seed path the dialog opened with, because OK stores whatever path stands in
        // this field.
        form->ED_PGPRandomSeed->setText(QString::fromStdString(dir.file("randseed.bin")));
        return form;
    }
    static void Type(QLineEdit* edit, const QString& text) {
        // Clearing first makes the typed text replace the old value instead of being added to it.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    testsupport::TempDir dir;
    std::unique_ptr<T_system_control> settings;
    TRecordedMessageBoxes boxes;
    TScriptedMessageDialogs dialogs;
};

TEST_F(ParamForm, ShowsEveryPageAndTheSettings) {
    auto form = NewForm();
    EXPECT_EQ(form->windowTitle().toStdString(), "Параметры рабочего места информационного клиента");
    std::vector<std::string> pages;
    for (int n = 0; n < form->pcParams->count(); ++n) pages.push_back(form->pcParams->tabText(n).toStdString());
    EXPECT_EQ(pages, (std::vector<std::string>{"Соединение", "Пути", "Параметры", "Протокол", "Отладка", "PGP",
                                               "Публикация"}));
    EXPECT_EQ(form->pcParams->currentIndex(), 0);
    EXPECT_EQ(form->pcProxy->currentIndex(), 0);
    EXPECT_EQ(form->ed_app_lport->text().toStdString(), "2031");
    EXPECT_EQ(form->edLogsCount->text().toStdString(), "7");
    EXPECT_EQ(form->lb_kol_share->text().toStdString(), "Товар");
    // The list offers 13 categories, fewer than the 24 characters of the stored filter string, as
    // the cases of the typed-text test show.
    EXPECT_EQ(form->clb_prot_display->count(), 13);
    EXPECT_EQ(form->clb_prot_display->item(12)->text().toStdString(), "Instruction Pointer");
    // This button belongs to the dialog as opened from the logon window. The logon test at the end
    // checks that it is visible there.
    EXPECT_TRUE(form->bt_ustanov->isHidden());
    for (const char* name : {"btSave",           "bt_ustanov",      "BT_SelectRandomSeed",
                             "ED_PGPRandomSeed", "ED_AutoDCPeriod", "ed_server",
                             "ed_database",      "ed_user",         "ed_app_server_comp",
                             "ed_app_server",    "CB_app_SSL",      "ed_path_database",
                             "ed_prot_path",     "ed_path_report",  "ed_path_smp",
                             "ed_select_cart",   "ed_list_otbor",   "ed_ask_edit",
                             "ed_spis_kol",      "ed_spis_ins",     "ed_print_font",
                             "edLogsCount"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
}

// One user action and its effect: type changes the form, and check reads the settings after OK.
struct TypedCase {
    const char* what;
    std::function<void(Tfor_param&)> type;
    std::function<void(const T_system_control&)> check;
};

TEST_F(ParamForm, TypedTextsAreTakenByTheSettingsRules) {
    // Letters in a number field do not block OK; each field has its own fallback: 0 for the port,
    // 4 for the log count, 3128 and 1080 for the two proxies. The filters are strings of 24
    // characters, one per category, so checking only item 2 sets the third character.
    const std::vector<TypedCase> cases{
        {"port letters", [](Tfor_param& f) { Type(f.ed_app_lport, "abc"); },
         [](const T_system_control& s) { EXPECT_EQ(s.app_lport, 0); }},
        {"log count letters", [](Tfor_param& f) { Type(f.edLogsCount, "x"); },
         [](const T_system_control& s) { EXPECT_EQ(s.logs_count, 4); }},
        {"http proxy port letters", [](Tfor_param& f) { Type(f.httpProxy.port, "p"); },
         [](const T_system_control& s) { EXPECT_EQ(s.http_proxy_port, 3128); }},
        {"socks proxy port letters", [](Tfor_param& f) { Type(f.socks5Proxy.port, "p"); },
         [](const T_system_control& s) { EXPECT_EQ(s.socks5_proxy_port, 1080); }},
        {"no display category",
         [](Tfor_param& f) {
             // The number of items is taken from the list, so the case still clears everything if
             // a category is added.
             for (int n = 0; n < f.clb_prot_display->count(); ++n)
                 f.clb_prot_display->item(n)->setCheckState(Qt::Unchecked);
         },
         [](const T_system_control& s) { EXPECT_EQ(s.ProtFilter()->prot_display, std::string(24, '0')); }},
        {"one file category",
         [](Tfor_param& f) {
             for (int n = 0; n < f.clb_prot_file->count(); ++n)
                 f.clb_prot_file->item(n)->setCheckState(n == 2 ? Qt::Checked : Qt::Unchecked);
         },
         [](const T_system_control& s) { EXPECT_EQ(s.ProtFilter()->prot_file, "001000000000000000000000"); }},
        {"server typed", [](Tfor_param& f) { Type(f.ed_app_server_comp, "host.example"); },
         [](const T_system_control& s) { EXPECT_EQ(s.app_server_comp, "host.example"); }},
        {"formatting on edit", [](Tfor_param& f) { f.rg_kol_format->button(2)->setChecked(true); },
         [](const T_system_control& s) { EXPECT_EQ(s.kol_format, 2); }},
        {"crypto dummy", [](Tfor_param& f) { f.rg_cripto_pack->button(1)->setChecked(true); },
         [](const T_system_control& s) { EXPECT_EQ(s.cripto_pack, 1); }},
        {"period", [](Tfor_param& f) { Type(f.ED_AutoDCPeriod, "90"); },
         [](const T_system_control& s) { EXPECT_EQ(s.AutoDCPeriod, 90); }},
    };
    // The settings object is shared by the passes while the form is new each time, so each check
    // reads just the field that its case typed.
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = NewForm();
        c.type(*form);
        QTest::mouseClick(form->btOK, Qt::LeftButton);
        c.check(*settings);
    }
}

TEST_F(ParamForm, LogCountIsShownAsTaken) {
    auto form = NewForm();
    Type(form->edLogsCount, "x");
    // Called directly, without the button. Once the text is taken, the field must show the value
    // actually stored, 4, and not the "x" typed.
    form->SaveExecute();
    EXPECT_EQ(form->edLogsCount->text().toStdString(), "4");
}

TEST_F(ParamForm, OkWritesNothingAndTellsEveryWindow) {
    const std::string before = testsupport::ReadBytes(Ini());
    // Two windows, since with one a notice sent to a single receiver would pass as well.
    ParamsSavedWindow first;
    ParamsSavedWindow second;
    auto form = NewForm();
    Type(form->ed_app_server, "OTHER");
    QTest::mouseClick(form->btOK, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(settings->app_server, "OTHER");
    // The notice is posted, not sent, so it arrives only while the message loop runs. Pumping
    // stops as soon as both windows have counted it, and the number is just the upper limit.
    ASSERT_TRUE(pumpFor(60000, [&] { return first.received > 0 && second.received > 0; }));
    // The file is compared byte by byte, which would also catch a rewrite with unchanged values.
    EXPECT_EQ(testsupport::ReadBytes(Ini()), before);
    // A later start loads the old values.
    T_system_control reloaded(Ini());
    reloaded.Load();
    // "MAIN" is what loading gives when the file names no server, so the typed "OTHER" lived in
    // memory alone.
    EXPECT_EQ(reloaded.app_server, "MAIN");
}

TEST_F(ParamForm, SaveWritesTheFileAndStaysOpen) {
    auto form = NewForm();
    Type(form->ed_app_server, "OTHER");
    QTest::mouseClick(form->btSave, Qt::LeftButton);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Записано");
    // A dialog's result stays 0 until it is finished, so saving has not accepted it.
    EXPECT_EQ(form->result(), 0);
    // A second object loaded from the same file shows what was written, independent of the
    // settings in memory.
    T_system_control reloaded(Ini());
    reloaded.Load();
    EXPECT_EQ(reloaded.app_server, "OTHER");
}

TEST_F(ParamForm, CancelTakesNothing) {
    auto form = NewForm();
    Type(form->ed_app_server, "OTHER");
    QTest::mouseClick(form->btCancel, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    // The typed server must not reach the settings object, which still holds its loaded value.
    EXPECT_EQ(settings->app_server, "MAIN");
}

TEST_F(ParamForm, QuantityLengthIsKeptAfterLoadAndRepairedAfterTheDialog) {
    // Loading accepts 20 as it stands. The repair belongs to the dialog, so this must be checked
    // before one is built.
    EXPECT_EQ(settings->kol_share_len, 20);
    // The form is a temporary that lives for this statement alone. Even a cancelled dialog leaves
    // the length repaired to 12.
    NewForm()->reject();
    EXPECT_EQ(settings->kol_share_len, 12);
}

TEST_F(ParamForm, ProxiesExcludeEachOther) {
    auto form = NewForm();
    // The clicks go SOCKS5, HTTP, SOCKS5, so the switch is seen in both directions and SOCKS5 is
    // the one left active for OK to take.
    form->socks5Proxy.active->click();
    EXPECT_TRUE(form->socks5Proxy.active->isChecked());
    form->httpProxy.active->click();
    EXPECT_TRUE(form->httpProxy.active->isChecked());
    EXPECT_FALSE(form->socks5Proxy.active->isChecked());
    form->socks5Proxy.active->click();
    EXPECT_FALSE(form->httpProxy.active->isChecked());
    form->btOK->click();
    EXPECT_TRUE(settings->socks5_proxy_active);
    EXPECT_FALSE(settings->http_proxy_active);
    // A stored active SOCKS5 proxy opens its page.
    EXPECT_EQ(NewForm()->pcProxy->currentIndex(), 1);
}

TEST_F(ParamForm, PeriodUnitAgreesWithTheNumber) {
    // The unit follows the Russian plural rule: 1 and 21 take "минуту", 2 and 23 take "минуты", 5
    // and 0 take "минут". 11 and 12 also take "минут" in spite of their last digit. A text that is
    // no number is treated like 0.
    const std::vector<std::pair<const char*, const char*>> cases{{"1", "минуту"},  {"2", "минуты"},  {"11", "минут"},
                                                                 {"12", "минут"},  {"21", "минуту"}, {"23", "минуты"},
                                                                 {"abc", "минут"}, {"5", "минут"},   {"0", "минут"}};
    auto form = NewForm();
    for (const auto& [typed, unit] : cases) {
        SCOPED_TRACE(typed);
        Type(form->ED_AutoDCPeriod, typed);
        EXPECT_EQ(form->LB_AutoDCPeriodUnit->text().toStdString(), unit);
    }
}

TEST_F(ParamForm, RandomSeedFileIsChosenAndStoredOnlyByOk) {
    // The seed path is read and stored through the engine, so it must be loaded. It may already be
    // up from an earlier test in the same process, hence the check.
    if (!PGPLoaded()) PGPLoadAndInit();
    ASSERT_TRUE(PGPLoaded()) << "the OpenPGP engine (gnupg) is installed with the project's packages";
    auto form = NewForm();
    const std::string chosen = dir.file("chosen.rnd");
    // One reply is queued, so the first click gets a file and the second finds none, which counts
    // as a cancel.
    dialogs.ScriptFile(chosen);
    form->BT_SelectRandomSeed->click();
    ASSERT_EQ(dialogs.FilesAsked().size(), 1u);
    // The file dialog opens on the current text split into folder and name, here the seed path
    // that NewForm put in the field.
    EXPECT_EQ(dialogs.FilesAsked()[0].first, dir.path().string());
    EXPECT_EQ(dialogs.FilesAsked()[0].second, "randseed.bin");
    EXPECT_EQ(form->ED_PGPRandomSeed->text().toStdString(), chosen);
    // Cancelled: the text stays.
    form->BT_SelectRandomSeed->click();
    EXPECT_EQ(form->ED_PGPRandomSeed->text().toStdString(), chosen);
    std::string stored;
    PGPGetRandSeedPath(stored);
    // Choosing a file changes the text alone. The engine's path must still be another one until OK
    // is pressed.
    EXPECT_NE(stored, chosen);
    form->btOK->click();
    PGPGetRandSeedPath(stored);
    EXPECT_EQ(stored, chosen);
}

// A button of the settings dialog, by object name, and whether the logon dialog should take the
// values when it is pressed.
struct HandBackCase {
    const char* button;
    bool handedBack;
};

TEST_F(ParamForm, PublicationIsAppliedByOkAndItsChangeNoticedWithoutThePassword) {
    // The dialog is not handed the publisher, so the publisher has to exist before NewForm is
    // called for the page to be enabled and filled.
    TTCSQLData publisher(dir.file("torgclient.SQL.INI"));
    auto form = NewForm();
    ASSERT_TRUE(form->findChild<QWidget*>("tsPublication")->isEnabled());
    EXPECT_EQ(form->ED_PubServer->toolTip().toStdString(), "[ConnParams].Server");
    EXPECT_EQ(form->CB_PubActive->toolTip().toStdString(), "[Params].Active");
    Type(form->ED_PubUserPass, "new");
    form->CB_PubActive->setChecked(true);
    form->btOK->click();
    EXPECT_TRUE(publisher.Active);
    EXPECT_EQ(publisher.ConnData().UserPass, "new");
    // The new password and the active box were both applied, yet neither raises the flag. The
    // changed server and port further down do.
    EXPECT_FALSE(publisher.SettingsChanged);
    auto second = NewForm();
    Type(second->ED_PubServer, "db.example");
    Type(second->ED_PubPort, "x");
    // The port "x" is no number and is stored as 0, and OK still goes through.
    second->btOK->click();
    EXPECT_TRUE(publisher.SettingsChanged);
    EXPECT_EQ(publisher.ConnData().Port, 0);
    // OK writes nothing.
    EXPECT_EQ(T__DBConnData(publisher.IniFileName()).Server, "");
}

TEST_F(ParamForm, PasswordIsYellowForKeptValuesAndProfilesAreSaved) {
    TTCSQLData publisher(dir.file("torgclient.SQL.INI"));
    // The usual background, taken before any kind is set, to make sure that the field is not
    // yellow by itself.
    const QColor base = NewForm()->ED_PubUserPass->palette().color(QPalette::Base);
    for (const char kind : {'!', '|', '?', '\0'}) {
        // Traced as a number because the last kind is a zero character, which would not show in
        // the message.
        SCOPED_TRACE(static_cast<int>(kind));
        publisher.ConnData().UserPassKind = kind;
        const bool kept = kind == '!' || kind == '|';
        // A new form is built for each kind, since the colour is expected from the publisher's
        // state when the form opens. '!' and '|' mark a kept password and turn the field yellow,
        // while '?' and zero leave it alone.
        EXPECT_EQ(NewForm()->ED_PubUserPass->palette().color(QPalette::Base) == QColor(Qt::yellow), kept);
    }
    publisher.ConnData().UserPassKind = 0;
    EXPECT_NE(base, QColor(Qt::yellow));
    auto form = NewForm();
    Type(form->ED_PubServer, "pg.example");
    // The blanks around the name are deliberate: the profile must appear as "Work" both in the
    // combo and in the file.
    dialogs.ScriptInput(std::string("  Work "));
    form->acSavePubProfile->trigger();
    ASSERT_EQ(dialogs.InputsAsked().size(), 1u);
    EXPECT_EQ(dialogs.InputsAsked()[0].caption, "Профиль настроек");
    EXPECT_EQ(dialogs.InputsAsked()[0].prompt, "Профиль");
    EXPECT_EQ(form->CB_PubProfile->currentText().toStdString(), "Work");
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().text, "Записано");
    T__DBConnData saved(publisher.IniFileName());
    // The new object already knows the chosen profile before Load. Load then brings in that
    // profile's values, such as the server.
    EXPECT_EQ(saved.GetProfile(), "Work");
    saved.Load();
    EXPECT_EQ(saved.Server, "pg.example");
    // Back to the empty profile: the page shows its values.
    form->CB_PubProfile->setCurrentIndex(0);
    // The handler is called directly, so the check does not depend on which of the combo's signals
    // runs it.
    form->PubProfileChanged();
    EXPECT_EQ(form->ED_PubServer->text().toStdString(), "");
}

TEST_F(ParamForm, ConnectionTestWithAnOleDbProviderIsNotConnected) {
    TTCSQLData publisher(dir.file("torgclient.SQL.INI"));
    auto form = NewForm();
    form->CB_PubProvider->setCurrentText("SQLOLEDB.1");
    // With this provider the test button must end in one plain message, not in an exception or in
    // silence.
    form->BT_PubConnectionTest->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Соединение не установлено");
}

TEST_F(ParamForm, LogonDialogTakesTheConnectionBackFromOkAndSetButOnlyThen) {
    const std::vector<HandBackCase> cases{{"bt_ustanov", true}, {"btOK", true}, {"btCancel", false}};
    for (const HandBackCase& c : cases) {
        SCOPED_TRACE(c.button);
        shi_user_create();
        SetSystemControl(settings.get());
        // The order matters: the user record must exist before the logon dialog is built on it,
        // and the settings must be installed before that dialog opens the parameters.
        Tfor_user_pass logon(*shi_user_get());
        // A marker that no case types, so the name shows clearly whether it was overwritten.
        logon.ed_name->setText("before");
        bool setShown = false;
        // The settings dialog runs inside the menu trigger below, so this callback has to be
        // registered first. It fills in the form and presses the button, which lets the trigger
        // return.
        uitest::OnShown<Tfor_param> act([&](Tfor_param* form) {
            setShown = form->bt_ustanov->isVisible();
            // This form is opened by the logon dialog and not by NewForm, so its seed path must be
            // moved into the test's folder here as well.
            form->ED_PGPRandomSeed->setText(QString::fromStdString(dir.file("randseed.bin")));
            Type(form->ed_user, "petrov");
            Type(form->ed_app_server, "RESERVE");
            Type(form->ed_app_server_comp, "10.1.2.3");
            Type(form->ed_app_lport, "4040");
            form->CB_app_SSL->setChecked(true);
            form->findChild<QPushButton*>(c.button)->click();
        });
        logon.miParams->trigger();
        EXPECT_TRUE(setShown);
        EXPECT_EQ(logon.ed_name->text().toStdString(), c.handedBack ? "petrov" : "before");
        // Compared as a truth value, so a cancelled case needs just a difference from the typed
        // text and not the exact text that stood there before.
        EXPECT_EQ(logon.ed_app_server->text().toStdString() == "RESERVE", c.handedBack);
        EXPECT_EQ(logon.ed_app_server_comp->text().toStdString() == "10.1.2.3", c.handedBack);
        EXPECT_EQ(logon.ed_app_lport->text().toStdString() == "4040", c.handedBack);
        EXPECT_EQ(logon.CB_app_SSL->isChecked(), c.handedBack);
        // The port goes to the user record too, not just to the logon dialog's field.
        EXPECT_EQ(shi_user_get()->port == 4040, c.handedBack);
        // Reads the file back over whatever this pass took into memory, so that the next button
        // starts from the loaded values.
        settings->Load();
    }
}

}  // namespace
