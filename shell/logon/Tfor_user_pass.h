#pragma once
// The logon dialog "Доступ к системе": the user names the application server and logs on before
// anything connects. Its values go into the current user's record (session/client/
// T_tuz_shi_user.h) only when every one of them is valid; a refusal names the field and keeps
// the dialog open. The sequence that fills and confirms it without showing it lives beside it
// (shell/logon/shi_user_logon.h). User-interface thread only.

#include <QDialog>

#include <optional>
#include <string>

#include "platform/MessageLoop.h"
#include "session/client/T_tuz_shi_user.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QWidget;

// The logo is shown no larger than this, in either direction.
constexpr int kLogoMaxSide = 48;

// The dialog owns a message handle so that the registry of open windows can hold it.
class Tfor_user_pass : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    // Made for the record it fills (not owned; it must outlive the dialog): loads the logo,
    // takes the program's icons, registers itself as "Inst0001" and offers "Настройки" when the
    // logon's host is installed.
    explicit Tfor_user_pass(T_tuz_shi_user& user, QWidget* parent = nullptr);
    ~Tfor_user_pass() override;

    // The fields as values, and back.
    T_shi_user_entry Entry() const;
    void SetEntry(const T_shi_user_entry& entry);

    // OK: the record confirmed from the fields, the monitor's connection fields refreshed and the
    // dialog closed; or an information box "Предупреждение" naming the wrong field, focused, and
    // the dialog left open. Answers whether the record is entered.
    bool PressOk();

    QLineEdit* ed_app_server_comp;
    QLineEdit* ed_name;
    QLineEdit* ed_Pass;
    QLineEdit* ed_app_server;
    QLineEdit* ed_app_lport;
    QCheckBox* CB_app_SSL;
    QLineEdit* ed_ecp_pass;
    QLineEdit* ed_database;
    QWidget* pnLogo;
    QLabel* imLogo;
    QMenuBar* mmMain;
    QAction* miConnect;
    QAction* miTest;
    QAction* miClear;
    QAction* miParams;
    QAction* miExit;
    QPushButton* btSpecAppndx;
    QPushButton* bt_Ok;
    QPushButton* bt_exit;

    bool Registered() const { return registered_; }

    // Every way out (OK, Exit, Esc, the close box) passes here: the close's steps run once.
    void done(int result) override;

    // The picture beside the program (its path without extension and ".LOGO", ".png", ".bmp",
    // ".ico", ".gif", ".jpg", ".wmf" or ".emf", the first that exists) in the logo panel, scaled
    // down to kLogoMaxSide when larger; the panel is hidden when none loads.
    void LoadLogo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }

private:
    void ExitExecute();
    void ClearExecute();
    void TestExecute();
    // "Параметры...": the workstation settings with "Установить".
    void ParamsExecute();
    void Unregister();

    T_tuz_shi_user& user_;
    bool registered_ = false;
};

// OK's core, shared with the logon that shows no dialog: the record confirmed from the entry
// (shi_user_confirm), the logon logged without its passwords and the monitor's connection fields
// given the server's host, port and SSL flag; or the refusal shown in an information box
// "Предупреждение" (none in service mode) and logged, and answered.
std::optional<T_shi_user_refusal> UserPassConfirm(const T_shi_user_entry& entry, T_tuz_shi_user& user);

// The port field takes digits only; the computer field takes Latin letters, digits, '-', '_'
// and '.', a ',' becoming '.'. Control characters (backspace, editing shortcuts) always pass.
// The character the field takes for a typed one; 0 when it refuses it.
char UserPassPortKey(char key);
char UserPassComputerKey(char key);
