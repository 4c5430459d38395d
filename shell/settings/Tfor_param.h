#pragma once
// The workstation settings dialog "Параметры рабочего места информационного клиента": the
// workstation's settings (session/client/T_system_control.h) through their form values, the
// PGP random-seed file and the table publisher's switches and connection (export/TTCSQLData.h). The settings decide how
// each value is read back (ToForm/FromForm); the dialog only moves values between its widgets and those fields. Opened
// modally by the logon dialog (with "Установить") and by the system monitor, each time a new instance that the opener
// frees. User-interface thread only.

#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "platform/MessageLoop.h"
#include "session/client/T_system_control.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class TTCSQLData;
class TTuz_edit_number;
class T__DBConnBaseData;
class T__DBConnData;

class Tfor_param : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    // Made for the settings it edits (not owned; they must outlive the dialog), shown from them.
    explicit Tfor_param(T_system_control& settings, QWidget* parent = nullptr);
    // Brings the number-display settings into range, whichever button closed the dialog.
    ~Tfor_param() override;

    // Set by the opener before showing: offers "Установить". Read after the dialog closed: it
    // was closed with that button.
    bool ShowSetButton = false;

    // The widgets as the settings' form values, and back.
    Tfor_param_fields Fields() const;
    void SetFields(const Tfor_param_fields& fields);

    // The buttons' steps.
    void OkExecute();
    void SaveExecute();
    void UstanovExecute();

    bool Registered() const { return registered_; }

    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;
    QPushButton* btSave;
    QPushButton* bt_ustanov;
    QTabWidget* pcParams;
    QTabWidget* pcProxy;

    // "Соединение"
    QLineEdit* ed_server;
    QLineEdit* ed_database;
    QLineEdit* ed_user;
    QLineEdit* ed_app_server_comp;
    QLineEdit* ed_app_lport;
    QLineEdit* ed_app_server;
    QCheckBox* CB_app_SSL;
    // One proxy page's controls.
    struct ProxyControls {
        QCheckBox* active;
        QLineEdit* server;
        QLineEdit* port;
        QCheckBox* auth;
        QLineEdit* username;
        QLineEdit* passphrase;
    };
    ProxyControls httpProxy;
    ProxyControls socks5Proxy;
    // Both pages, HTTP first.
    std::array<const ProxyControls*, 2> ProxyPages() const { return {&httpProxy, &socks5Proxy}; }

    // "Пути"
    QLineEdit* ed_path_database;
    QLineEdit* ed_prot_path;
    QLineEdit* ed_path_report;
    QLineEdit* ed_path_smp;

    // "Параметры"
    QCheckBox* ed_select_cart;
    QCheckBox* ed_list_otbor;
    QCheckBox* ed_ask_edit;
    QCheckBox* ed_spis_kol;
    QCheckBox* ed_spis_ins;
    QLineEdit* ed_print_font;
    QButtonGroup* rg_kol_format;
    QLabel* lb_kol_share;
    TTuz_edit_number* ed_kol_share_len;
    TTuz_edit_number* ed_kol_share_dec;
    TTuz_edit_number* ed_kol_money_len;
    TTuz_edit_number* ed_kol_money_dec;

    // "Протокол"
    QCheckBox* cb_prot_display;
    QListWidget* clb_prot_display;
    QCheckBox* cb_prot_file;
    QListWidget* clb_prot_file;
    QLineEdit* edLogsCount;

    // "Отладка"
    QButtonGroup* rg_cripto_pack;
    QCheckBox* cb_reconnect_yes;
    QCheckBox* cb_time_zone;
    QCheckBox* CB_AutoDisconnect;
    QLineEdit* ED_AutoDCPeriod;
    QLabel* LB_AutoDCPeriodUnit;
    QTimeEdit* DT_AutoDCStartTime;
    QTimeEdit* DT_AutoDCStopTime;
    QCheckBox* CB_AutoDCSoft;
    QCheckBox* CB_AutoDCTimeActive;

    // "PGP"
    QLineEdit* ED_PGPRandomSeed;
    QPushButton* BT_SelectRandomSeed;

    // "Публикация" (disabled without the program's publisher)
    QComboBox* CB_PubProfile;
    QAction* acSavePubProfile;
    QPushButton* BT_SavePubProfile;
    QComboBox* CB_PubProvider;
    QLineEdit* ED_PubServer;
    QLineEdit* ED_PubPort;
    QLineEdit* ED_PubDatabase;
    QLineEdit* ED_PubUsername;
    QLineEdit* ED_PubUserPass;
    QLineEdit* ED_PubExtras;
    QCheckBox* CB_PubActive;
    QAction* acPubConnectionTest;
    QPushButton* BT_PubConnectionTest;
    QCheckBox* CB_PubClearOnFirstPublish;

    // The publication page's steps: "Сохранить...", "Тест...", a profile chosen.
    void SavePubProfileExecute();
    void PubConnectionTestExecute();
    void PubProfileChanged();

    // Every way out passes here: the window leaves the registry of open windows once.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }

private:
    // The settings from the widgets (FromForm), the log count shown as taken.
    void TakeFields();
    void ApplyServerToUser() const;
    void StoreRandomSeed() const;
    void SelectRandomSeed();
    void ProxyToggled(const ProxyControls& page, bool checked);
    void AutoDCPeriodChanged();
    void Unregister();
    // The publication page from the publisher; with refill its two combos are filled anew,
    // else the current profile is selected in the profile combo.
    void PublicationToForm(bool refill);
    // The page's fields into a connection data object (the password as typed).
    void PublicationFields(T__DBConnData& data) const;
    void ApplyPublication();
    void SavePublication();
    void PaintPubPassword();

    T_system_control& settings_;
    TTCSQLData* publisher_;
    // The publisher's connection parameters as the dialog found them.
    std::unique_ptr<T__DBConnBaseData> snapshot_;
    bool registered_ = false;
    bool pubPassEdited_ = false;
    // Set while one proxy box clears the other, so that the other's handler does not act.
    bool proxyGuard_ = false;
};

// The unit after the automatic-disconnect period: "минуту", "минуты" or "минут" for the number
// typed (0 when it is no number).
std::string AutoDCPeriodUnit(const std::string& typed);
