/*
 * Collects the server and the user for a logon and passes them into the user's record through one
 * confirmation. Key presses in the port and computer fields go through eventFilter. The OK button
 * and the menu both call PressOk, which gathers the fields with Entry, hands them to
 * UserPassConfirm and closes a visible dialog when nothing was refused. accept and reject both end
 * in done, which looks at user_.entered, so that flag has to be settled before either is called.
 * The registration made in the constructor is given back once, by done or by the destructor.
 */
#include "shell/logon/Tfor_user_pass.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"
#include "net/PingForm.h"
#include "shell/monitor/SysMonitor.h"
#include "shell/settings/Tfor_param.h"
#include "ui/controls/PictureFiles.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/WindowUtils.h"
#include "ui/layout/TCBaseData.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The object name is used at run time: PressOk finds the refused field by it, so a renamed edit
// would no longer receive the focus.
QLineEdit* NewEdit(QWidget* parent, const char* name, bool masked = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Both directions go through UTF-8, so Cyrillic text survives the way between the fields and the
// entry.
QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Where char is signed, bytes from 0x80 up are negative and would pass as control characters
// without the cast.
bool IsControl(char key) { return static_cast<unsigned char>(key) < 0x20 || key == 0x7f; }

}  // namespace

// A zero key counts as a control character but comes back as 0, so callers read it as refused.
char UserPassPortKey(char key) { return IsControl(key) || (key >= '0' && key <= '9') ? key : 0; }

char UserPassComputerKey(char key) {
    if (key == ',') return '.';
    const bool latin = (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
    const bool digit = key >= '0' && key <= '9';
    return IsControl(key) || latin || digit || key == '-' || key == '.' || key == '_' ? key : 0;
}

Tfor_user_pass::Tfor_user_pass(T_tuz_shi_user& user, QWidget* parent) : QDialog(parent), user_(user) {
    setObjectName("for_user_pass");
    setWindowTitle("Доступ к системе");

    mmMain = new QMenuBar(this);
    mmMain->setObjectName("mmMain");
    QMenu* connection = mmMain->addMenu("Соединение");
    miConnect = connection->addAction("Соединиться");
    miConnect->setObjectName("miConnect");
    miTest = connection->addAction("Тест...");
    miTest->setObjectName("miTest");
    miClear = connection->addAction("Очистка");
    miClear->setObjectName("miClear");
    miParams = connection->addAction("Параметры...");
    miParams->setObjectName("miParams");
    connection->addSeparator();
    miExit = connection->addAction("Выход");
    miExit->setObjectName("miExit");

    // The logo: a panel without a layout, so that the picture fills it.
    pnLogo = new QWidget(this);
    pnLogo->setObjectName("pnLogo");
    imLogo = new QLabel(pnLogo);
    imLogo->setObjectName("imLogo");

    ed_app_server_comp = NewEdit(this, "ed_app_server_comp");
    ed_name = NewEdit(this, "ed_name");
    ed_Pass = NewEdit(this, "ed_Pass", true);
    ed_app_server = NewEdit(this, "ed_app_server");
    ed_app_lport = NewEdit(this, "ed_app_lport");
    CB_app_SSL = new QCheckBox("SSL", this);
    CB_app_SSL->setObjectName("CB_app_SSL");
    ed_ecp_pass = NewEdit(this, "ed_ecp_pass", true);
    // The database field is kept for the record's database name and never offered.
    ed_database = NewEdit(this, "ed_database");
    // Entry hands this text on as the database name, and neither SetEntry nor ClearExecute changes
    // it.
    ed_database->setText("ed_database");
    ed_database->setEnabled(false);
    ed_database->setVisible(false);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(ed_app_lport, 1);
    portRow->addWidget(CB_app_SSL);
    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow("Имя компьютера", ed_app_server_comp);
    fields->addRow("Номер порта", portRow);
    fields->addRow("Имя сервера приложений", ed_app_server);
    fields->addRow("Имя пользователя", ed_name);
    fields->addRow("Пароль", ed_Pass);
    fields->addRow("Пароль шифрования", ed_ecp_pass);

    auto* top = new QHBoxLayout;
    top->addWidget(pnLogo, 0, Qt::AlignTop);
    top->addLayout(fields, 1);

    btSpecAppndx = new QPushButton("Настройки", this);
    btSpecAppndx->setObjectName("btSpecAppndx");
    bt_Ok = new QPushButton("Соединение", this);
    bt_Ok->setObjectName("bt_Ok");
    // Enter in a field presses this button; in the filtered fields that works because eventFilter
    // lets control characters through.
    bt_Ok->setDefault(true);
    bt_exit = new QPushButton("Выход", this);
    bt_exit->setObjectName("bt_exit");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btSpecAppndx);
    buttons->addStretch(1);
    buttons->addWidget(bt_Ok);
    buttons->addWidget(bt_exit);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(mmMain);
    layout->addLayout(top);
    layout->addWidget(ed_database);
    layout->addSpacing(layout->spacing());
    layout->addLayout(buttons);
    // The dialog keeps its natural size: the fields need no more room than their texts.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ed_app_server_comp->setMinimumWidth(fontMetrics().averageCharWidth() * 28);

    // Installing the filter is half of the setup: eventFilter also compares watched with these two
    // fields, so a further filtered field has to be added in both places.
    ed_app_lport->installEventFilter(this);
    ed_app_server_comp->installEventFilter(this);
    connect(bt_Ok, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(miConnect, &QAction::triggered, this, [this] { PressOk(); });
    connect(bt_exit, &QPushButton::clicked, this, &Tfor_user_pass::ExitExecute);
    connect(miExit, &QAction::triggered, this, &Tfor_user_pass::ExitExecute);
    connect(miClear, &QAction::triggered, this, &Tfor_user_pass::ClearExecute);
    connect(miTest, &QAction::triggered, this, &Tfor_user_pass::TestExecute);
    connect(miParams, &QAction::triggered, this, &Tfor_user_pass::ParamsExecute);
    connect(btSpecAppndx, &QPushButton::clicked, this, [] {
        // The host is looked up again at each click, while the button's visibility is decided
        // once, at the end of the constructor.
        if (TLogonDialogHostCallback host = logon_dialog_host_callback()) host('I');
    });

    LoadLogo();
    if (const TTCBaseData* data = TCBaseData()) data->SetFormIcons(this);
    // The handle has to exist before the registration, since the registry holds the window by it.
    // If RegActiveForm answers null, registered_ stays false and Unregister has nothing to give
    // back.
    CreateHandle();
    RegisterScreenForm(this);
    registered_ = RegActiveForm(this, "Inst0001") != nullptr;
    const bool hosted = logon_dialog_host_callback() != nullptr;
    btSpecAppndx->setVisible(hosted);
    btSpecAppndx->setEnabled(hosted);
}

Tfor_user_pass::~Tfor_user_pass() {
    // A dialog confirmed without showing never closes: it leaves the registry here.
    Unregister();
    // Comes after Unregister, so that the registry is not left with a window whose handle is gone.
    DestroyHandle();
}

void Tfor_user_pass::LoadLogo() {
    // For a program /opt/app/client.exe the candidates are /opt/app/client.LOGO,
    // /opt/app/client.png and so on.
    const std::filesystem::path program(ProgramPath());
    const std::string base = (program.parent_path() / program.stem()).string();
    bool loaded = false;
    for (const char* extension : {".LOGO", ".png", ".bmp", ".ico", ".gif", ".jpg", ".wmf", ".emf"}) {
        const std::string file = base + extension;
        if (!std::filesystem::exists(file)) continue;
        // The first existing file decides: if it does not load, the later extensions are not tried
        // and the panel is hidden.
        loaded = LoadImageFile(file, imLogo);
        break;
    }
    if (!loaded) {
        pnLogo->setVisible(false);
        return;
    }
    // A larger picture is scaled down whole rather than cut.
    QPixmap picture = imLogo->pixmap();
    // Either side over the limit triggers the scaling, and the proportions stay: 96 by 24 becomes
    // 48 by 12.
    if (picture.width() > kLogoMaxSide || picture.height() > kLogoMaxSide)
        picture = picture.scaled(kLogoMaxSide, kLogoMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imLogo->setPixmap(picture);
    // Without a layout the sizes are set by hand, the panel first because contentsRect follows
    // from its size.
    pnLogo->setFixedSize(picture.size());
    imLogo->setGeometry(pnLogo->contentsRect());
    pnLogo->setVisible(true);
}

// Takes the fields as they stand: the port stays text and nothing is trimmed or judged before
// UserPassConfirm.
T_shi_user_entry Tfor_user_pass::Entry() const {
    T_shi_user_entry entry;
    entry.app_server_comp = Text(ed_app_server_comp);
    entry.name = Text(ed_name);
    entry.password = Text(ed_Pass);
    entry.app_server = Text(ed_app_server);
    entry.port = Text(ed_app_lport);
    entry.key_password = Text(ed_ecp_pass);
    entry.database = Text(ed_database);
    entry.ssl = CB_app_SSL->isChecked();
    return entry;
}

// entry.database is not taken over. setText raises no key press, so the character rules of
// eventFilter do not apply to these values.
void Tfor_user_pass::SetEntry(const T_shi_user_entry& entry) {
    ed_app_server_comp->setText(Text(entry.app_server_comp));
    ed_name->setText(Text(entry.name));
    ed_Pass->setText(Text(entry.password));
    ed_app_server->setText(Text(entry.app_server));
    ed_app_lport->setText(Text(entry.port));
    ed_ecp_pass->setText(Text(entry.key_password));
    CB_app_SSL->setChecked(entry.ssl);
}

// An empty answer means success. A refusal returns before the log line and the monitor call, so
// both are reached only with a confirmed record.
std::optional<T_shi_user_refusal> UserPassConfirm(const T_shi_user_entry& entry, T_tuz_shi_user& user) {
    std::optional<T_shi_user_refusal> refusal = shi_user_confirm(entry, user);
    if (refusal) {
        ShowMessageAndLog(refusal->message, "Предупреждение", MB_OK | MB_ICONINFORMATION, true);
        return refusal;
    }
    // The log names whom and where, never a password.
    WriteLog(1, 1,
             "Вход: пользователь " + user.user_name + ", сервер приложений " + user.app_server + " (" +
                 user.app_server_comp + ":" + std::to_string(user.port) + (user.ssl ? ", SSL)" : ")"));
    // The values come from the record rather than the entry, so the monitor gets the port as a
    // number. There may be no monitor, and the logon goes on without it.
    if (TSysMonitor* monitor = SysMonitor()) monitor->ShowConnection(user.app_server_comp, user.port, user.ssl);
    return std::nullopt;
}

bool Tfor_user_pass::PressOk() {
    if (const std::optional<T_shi_user_refusal> refusal = UserPassConfirm(Entry(), user_)) {
        // A field name that matches no widget leaves the focus where it is; the logon is refused
        // all the same.
        if (auto* field = findChild<QWidget*>(Text(refusal->field))) field->setFocus();
        return false;
    }
    // A hidden dialog has nothing to close: its caller goes by the return value, and the
    // registration stays until the destructor.
    if (isVisible()) accept();
    return true;
}

// Both flags are set before reject, because reject runs done, which reads entered. Esc calls
// reject directly and so leaves exit_chosen as it was.
void Tfor_user_pass::ExitExecute() {
    user_.entered = false;
    user_.exit_chosen = true;
    reject();
}

// The server, port and SSL fields keep their values, so another user can log on to the same
// server.
void Tfor_user_pass::ClearExecute() {
    ed_Pass->clear();
    ed_name->clear();
    ed_ecp_pass->clear();
}

// Without system settings the command does nothing.
void Tfor_user_pass::ParamsExecute() {
    T_system_control* settings = SystemControl();
    if (!settings) return;
    Tfor_param form(*settings, this);
    form.ShowSetButton = true;
    // OK and "Установить" both hand the connection back; Cancel hands nothing.
    if (form.exec() != QDialog::Accepted) return;
    // Only the fields change here; user_ waits for PressOk. Both passwords stay as typed, since
    // the settings form hands back none.
    ed_name->setText(form.ed_user->text());
    ed_app_server->setText(form.ed_app_server->text());
    ed_app_server_comp->setText(form.ed_app_server_comp->text());
    ed_app_lport->setText(form.ed_app_lport->text());
    CB_app_SSL->setChecked(form.CB_app_SSL->isChecked());
}

// Takes the computer name as typed, without a confirmation, so a server can be tried before the
// other fields are filled.
void Tfor_user_pass::TestExecute() { PingFormShow(Text(ed_app_server_comp)); }

// Returning true swallows the key, returning false lets the field handle it as usual.
bool Tfor_user_pass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != ed_app_lport && watched != ed_app_server_comp))
        return QDialog::eventFilter(watched, event);
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    if (typed.isEmpty()) return false;  // navigation keys carry no character
    const QChar first = typed.front();
    // Anything but a single ASCII character becomes 0. A Cyrillic letter is therefore refused by
    // both key functions and swallowed below.
    const char key = typed.size() == 1 && first.unicode() < 0x80 ? static_cast<char>(first.unicode()) : 0;
    const char taken = watched == ed_app_lport ? UserPassPortKey(key) : UserPassComputerKey(key);
    if (taken == key && key != 0) return false;
    // A ',' in the computer field arrives here as '.': insert puts it at the cursor, replacing a
    // selection, and the true below keeps the comma out. In the port field a ',' gives 0 and
    // nothing is inserted.
    if (taken != 0) static_cast<QLineEdit*>(watched)->insert(QString(QChar(taken)));
    return true;
}

void Tfor_user_pass::done(int result) {
    if (!user_.entered)
        if (const TTCBaseData* data = TCBaseData(); data && data->MainForm) HideFormByRegion(data->MainForm);
    // Closing without a confirmed record has hidden the main form by now; the registration is
    // given back in either case, before the base class ends the dialog.
    Unregister();
    QDialog::done(result);
}

// The flag makes a second call harmless, as when the destructor follows done. It is cleared before
// the registry is called, so a call from within would also return at once.
void Tfor_user_pass::Unregister() {
    if (!registered_) return;
    registered_ = false;
    UnregActiveForm(this);
}
