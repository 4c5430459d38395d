#pragma once
// The trader's preferences dialog "Параметры и Установки": the record TorgClientParams
// (session/client/TTorgClientParams.h) on six pages. "Установить" takes the values for the
// running session, "Сохранить" also writes them to the settings file, "Выйти" takes nothing.
// Before logon the fields fixed at the start of work and the key store's folder are open and the
// largest sum with kopecks is hidden; after logon the key store's password is. Made, shown with
// ShowAtPage and freed by its opener. User-interface thread only.

#include <QDialog>

#include <string>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TTuz_edit_number;

// The key store's password that an empty one stands for.
inline constexpr const char* kDefaultKeyStorePassword = "46093175";

class TBroc_Param : public QDialog {
    Q_OBJECT
public:
    explicit TBroc_Param(QWidget* parent = nullptr);

    // Opens the page of the code (-3 "ЭЦП" on the password, -2 "Вид", -1 "ЭЦП" on the key
    // identifier, any other the first page), runs the dialog modally and answers its result.
    int ShowAtPage(int code);
    // Every control from the record, as the dialog is shown.
    void FillForm();
    // The largest sum with kopecks within the limit (checked after logon only); a refusal is
    // shown.
    bool CheckMaxSumm();
    // The controls into the record; false (nothing taken) when CheckMaxSumm refuses.
    bool TorgClientParamsFromForm();
    // "Сохранить": the record taken and written, the file named in an information box.
    void SaveExecute();

    // Closing with "Установить" asks first: see the .cpp.
    void done(int result) override;

    QAction* acSave;
    QToolButton* tbSave;
    QPushButton* btCancel;
    QPushButton* btOK;
    QTabWidget* pcOptions;

    // "Общие"
    QGroupBox* gbFixed;
    QComboBox* cbTorgSystem;
    QCheckBox* cbCotirBestOnly;
    QCheckBox* cbCotirLims;
    QCheckBox* cbCloseZavForm;
    QCheckBox* cbWaitForBackRead;
    QCheckBox* cbInfoAutoActivate;
    QCheckBox* cbAutoFormsRestore;
    QCheckBox* cb_quest_exit;
    QLineEdit* meShMonPeriod;
    QLabel* lbShMonPeriod;
    QCheckBox* cb_broc_share_show;
    QCheckBox* cb_broc_news;
    QCheckBox* cb_CofirmZavOper;
    QCheckBox* CB_ClearCacheConfirm;
    QCheckBox* cbSdelsAutoload;
    QCheckBox* CB_ClearCacheOnStart;

    // "ЭЦП"
    QComboBox* cbZavDSignKeyIdent;
    QLineEdit* edEcpPass;
    QLineEdit* edCryptoPath;
    QPushButton* btCryptoPath;

    // "Вид"
    QGroupBox* gbShareShow;
    QCheckBox* cb_share_show_lot;
    QCheckBox* cb_share_show_kol;
    QGroupBox* gbMoneyShow;
    QCheckBox* cb_money_show_rub;
    QCheckBox* cb_money_show_usd;
    QComboBox* CB_UEValut;
    QButtonGroup* rgSummShowLot;
    QGroupBox* gbSummShowLot;
    QLabel* lb_msumm_ext;
    TTuz_edit_number* ed_msumm_ext;
    QGroupBox* gbSchetPrefix;
    QLineEdit* edSchetPrefix;

    // "Экспорт"
    QLineEdit* edCashWritePeriod;
    QLabel* lbMinCashWritePeriod;
    QCheckBox* cbASdelsExp;
    QPushButton* btCotir;

    // "Разное"
    QCheckBox* cb_sound_do;
    TTuz_edit_number* ed_sound_grom;
    TTuz_edit_number* ed_sound_chast;

    // "Интернет"
    QLineEdit* edMainPage;
    QLineEdit* edTerminalPage;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // OnCloseQuery of "Установить": false keeps the dialog open.
    bool CloseQuery();
    void SelectCryptoPath();
    void FillValutCombo();
};

// The key-store folder as the dialog keeps it: chosen with a trailing '\', the program's folder
// at its start (case ignored) written as ".\".
std::string KeyStoreFolderText(const std::string& chosen, const std::string& programFolder);

// The main window's "Options" opens the dialog through its ShowAtPage hook: set (on) or cleared.
void InstallTorgClientParamsDialog(bool on);
