#pragma once
// ZavForm1: the order form "Заявка" (Tfor_ZavForm1). The trader enters a new order, views or
// changes one of the participant's orders, or copies one. The form works on one order object
// (TWOXZav) and one private copy of the instrument descriptor (TShareData); it shows quantities
// in lots and prices in the trader's units (ZavAmounts.h), tests the price against the
// instrument's step, fixes the operation of auction orders, and writes the order through the
// order object. Every call of ShowZavForm opens a new window that frees itself on close.
//
// Modes: 'b' view ("Просмотр"), 'e' edit ("Редактирование"), 'i' add ("Добавление"); the
// status panel text_record_Status shows the name. User-interface thread only; the write pumps
// messages while it waits for the server, and the running flag keeps a second write out.

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orders/form/ZavAmounts.h"
#include "orders/form/ZavPresets.h"
#include "orders/launcher/ShareBounds.h"
#include "platform/DateTime.h"
#include "session/datamodule/TorgClientWindows.h"
#include "session/trading/TorgChar.h"
#include "ui/layout/TCBaseForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QButtonGroup;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TAction;
class TClientDataSet;
class TDataSource;
class TShareData;
class TTuz_edit_number;
class TWOXZav;
class TmxDBNavigator;
class TmxSpisComboBox;

// The two arrows beside an amount edit: Click(true) up, Click(false) down.
class TZavUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TZavUpDown(QWidget* parent = nullptr);
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;
signals:
    void Click(bool up);
};

class Tfor_ZavForm1 : public TTCBaseForm {
    Q_OBJECT
public:
    Tfor_ZavForm1();
    ~Tfor_ZavForm1() override;

    // ---- the window's state ----
    std::unique_ptr<TWOXZav> Zav;
    std::unique_ptr<TShareData> ShareData;  // nullptr until an instrument is taken
    TZavPresets Presets;
    char EditMode = 'i';
    bool BrEmit = false;  // the user's participant is the customer of the instrument's auction
    char RazdelTorg = 0;  // the instrument's trading section
    bool MsgQuotes = false;
    char32_t MsgQuoteOpen = 0, MsgQuoteClose = 0;
    double CurrencyRate = 1;  // the second currency's rate
    bool WriteRunning = false;
    bool Loading = false;
    TDateTime LastWritePress = 0;
    bool AccSwitch = false;        // an own active clearing account exists and the instrument has a kind
    bool InPanel = false;          // made inside another window's panel (template making): no warnings
    std::int32_t TemplateNo = -1;  // the template opened in the form (-1: none); only it is rewritten
    // Sale, purchase, then three further colours of the layout.
    enum { clSale, clBuy, clColor3, clColor4, clColor5 };

    // ---- controls (objectName as named) ----
    QToolBar* ToolBar1 = nullptr;
    TmxDBNavigator* Navigator1_1 = nullptr;
    TDataSource* dsZav = nullptr;
    QToolButton* bt_Write = nullptr;
    QToolButton* bt_Add = nullptr;
    QToolButton* bt_Copy = nullptr;
    QLabel* lblNomIzm = nullptr;
    QLabel* text_record_Status = nullptr;

    QGroupBox* gbShare = nullptr;
    QToolButton* bt_Share = nullptr;
    QStackedWidget* pcShare = nullptr;  // pages: tsEmpty, tsGood, tsObject
    QWidget* tsEmpty = nullptr;
    QWidget* tsGood = nullptr;
    QWidget* tsObject = nullptr;
    QLineEdit* edShareName = nullptr;
    QLineEdit* edShareMnem = nullptr;
    QLineEdit* edShareRegion = nullptr;
    QLineEdit* edShareBasis = nullptr;
    QLineEdit* edShareStandard = nullptr;
    QToolButton* btShareStandard = nullptr;  // "···": the standard text in the text viewer
    QLineEdit* edShareSession = nullptr;
    QLabel* lblShareCen = nullptr;
    QLineEdit* edShareCen = nullptr;
    QLineEdit* edShareLot = nullptr;
    QLineEdit* edObjName = nullptr;
    QLineEdit* edObjMnem = nullptr;
    QLineEdit* edObjSession = nullptr;
    QLineEdit* edObjCen = nullptr;

    QGroupBox* gbClient = nullptr;
    QComboBox* cbClientPrefix = nullptr;
    TTuz_edit_number* edClientNum = nullptr;
    QToolButton* btSelectDepo = nullptr;
    QLineEdit* edClientName = nullptr;
    QLabel* lblAcc = nullptr;
    QComboBox* cbAcc = nullptr;
    QToolButton* btSelectAcc = nullptr;
    QToolButton* btDefAccount = nullptr;

    QGroupBox* gbOper = nullptr;
    QGroupBox* z_tipop = nullptr;
    QButtonGroup* z_tipopGroup = nullptr;
    QRadioButton* rbSale = nullptr;
    QRadioButton* rbBuy = nullptr;
    QWidget* pnTipOp = nullptr;
    QLabel* L_TipOp = nullptr;
    QCheckBox* cbLocked = nullptr;
    QCheckBox* cbAddr = nullptr;
    QCheckBox* CB_nodrob_zav = nullptr;
    QStackedWidget* pnBrocer2 = nullptr;  // cbBrocer22 lies exactly over cbBrocer2
    QComboBox* cbBrocer2 = nullptr;
    QComboBox* cbBrocer22 = nullptr;

    QGroupBox* gbAmounts = nullptr;
    QLabel* lblKolich = nullptr;
    TTuz_edit_number* edKolich = nullptr;
    TZavUpDown* udKolich = nullptr;
    QLabel* lblSummRUR = nullptr;
    TTuz_edit_number* edSummRUR = nullptr;
    TZavUpDown* udSummRUR = nullptr;
    QLabel* L_SummUSD = nullptr;
    TTuz_edit_number* edSummUSD = nullptr;
    TZavUpDown* udSummUSD = nullptr;
    QLabel* lblSummObrat = nullptr;
    TTuz_edit_number* edSummObrat = nullptr;
    TZavUpDown* udSummObrat = nullptr;

    QGroupBox* gbTerms = nullptr;
    TmxSpisComboBox* cbCStPos = nullptr;
    TmxSpisComboBox* cbCStOpl = nullptr;
    TTuz_edit_number* edCSrPos = nullptr;
    QLabel* lblCSrPosDays = nullptr;
    TTuz_edit_number* edCSrOpl = nullptr;
    QLabel* lblCSrOplDays = nullptr;
    QPlainTextEdit* meCDop = nullptr;
    QLineEdit* ED_Prim = nullptr;
    QLabel* lblBrocerTrader = nullptr;
    QPlainTextEdit* meShareTotalResult = nullptr;

    // ---- actions ----
    TAction* ZavWrite = nullptr;
    TAction* ZavAdd = nullptr;
    TAction* ZavCopy = nullptr;
    TAction* ZavExit = nullptr;
    TAction* SetShare = nullptr;
    TAction* SetTipop = nullptr;
    TAction* IncKolich = nullptr;
    TAction* DecKolich = nullptr;
    TAction* IncSumm = nullptr;
    TAction* DecSumm = nullptr;
    TAction* acZavRefresh = nullptr;
    TAction* acZavTAdd = nullptr;
    TAction* acZavTRefresh = nullptr;
    TAction* acZavTList = nullptr;
    TAction* acSelectAcc = nullptr;
    TAction* acSelectDepo = nullptr;
    TAction* acDefAccount = nullptr;

    // ---- routines of the window ----
    // Shows the order the object holds.
    void LoadZav();
    // Enables the controls and actions by the order's state and the mode.
    void UpdateControls();
    // Puts a clearing account chosen in the account list into the window.
    void SetAccount(std::int32_t account);
    // 'G' reads the edits into the order, 'S' shows the order's amounts; false (after the
    // warning) for an instrument whose lot is not positive.
    bool ExchangeAmounts(char mode);
    void SetPriceDigits();
    void RecalcTotal();
    // The price step test of the price edit; false, after putting the corrected price in, with
    // message the text to show.
    bool CheckPriceStep(std::string& message);
    void WriteZav();
    // The units of the instrument shown.
    TZavUnits Units() const;
    // Mode and its name in the status panel.
    void SetEditMode(char mode);
    // The client of the prefix box and the number edit; empty when they form none.
    std::string ClientCode() const;
    // The operation fixed and the controls locked for an auction order.
    void ApplyAuctionLocks();
    // The second-currency edit from the price edit and the rate.
    void ShowSecondCurrency();

    // ---- published handlers ----
    void FillZavShare();
    void bt_WriteClick();
    void bt_AddClick();
    void bt_CopyClick();
    void bt_ShareClick();
    void Navigator1_1Click();
    void ParamChange();
    void SummRUR_Exit();
    void SummUSD_Exit();
    void TuEditExit(QWidget* edit);
    void udKolichClick(bool up);
    void udSummRURClick(bool up);
    void udSummUSDClick(bool up);
    void udSummObratClick(bool up);
    void cbAccChange();
    void cbDepoChange();
    void acSelectDepoExecute();
    void acDefAccountExecute();

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCreate() override;
    void FormClose() override;
    void FormDestroy() override;
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateToolBar();
    void CreateShareGroup();
    void CreateClientGroup();
    void CreateOperGroup();
    void CreateAmountsGroup();
    void CreateTermsGroup();
    void CreateActions();
    void ShowTipOp();
    void ShowClient();
    void FillAccounts();
    void FillBrocer2();
    void BindTermsLists();
    // The complex-lot and description text of the standard field after a change.
    void ShowShareStandard();
    void StepKolich(bool up);
    void StepSumm(TTuz_edit_number* edit, bool up);
    void SetNodrobBox();
    // Reads one edit; nothing when its text does not convert.
    std::optional<double> EditValue(TTuz_edit_number* edit) const;
    void SetEditValue(TTuz_edit_number* edit, double value);

    std::string caption_;
    std::unique_ptr<TClientDataSet> spis_;  // the terms boxes' reference lists, in their order
    TShareBoundsSubscription bounds_;       // joined while the form lives
};

// Opens a new window for the order of that number (empty: a new order) with the presets
// (nullptr: none). Refused with an error box while the tables are not initialised or the
// trading system is in information mode.
bool ShowZavForm(const std::string& zav, const TZavPresets* presets);
// The same window made invisibly (inside the panel when given) to turn the presets into a
// template named so through the template code; freed before it returns.
bool ShowZavFormForTemplate(QWidget* panel, const std::string& name, int count, const TZavPresets& presets);
// Loads the window's order: ' ' the one whose number the object holds, 'c' a copy of it,
// anything else a new order from the presets.
void ZavFormShow(Tfor_ZavForm1* form, char mode);
// Recomputes the second-currency rate and shows the price in it.
void ZavFormCurrencyRate(Tfor_ZavForm1* form);

// Takes the instrument of the session and code; false after a warning.
bool ZavFormTakeShare(Tfor_ZavForm1* form, const std::string& share, TTorgChar session);
// The order is on an auction instrument: section 'u' or 'v' and kind 'o' or 't'.
bool ZavFormIsAuction(const Tfor_ZavForm1* form);
// The auction's status letter: the open auctions panel's, else the instrument's own; 0
// without an instrument.
char ZavFormAucStatus(const Tfor_ZavForm1* form);
// The counterparty box and the auction locks again.
void ZavFormUpdateControls(Tfor_ZavForm1* form);
// The customer's quote of a non-customer's auction order into presets; false when there is not
// exactly one.
bool GetAucBremitZav(const Tfor_ZavForm1* form, TZavPresets& presets);

// The notices of the data module and of the bounds observers for the open forms.
void ZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share);
void ZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share);
void ZavFormShareChanged(Tfor_ZavForm1* form, TTorgChar session, const std::string& share);
// The order forms on the screen, in screen order, as the data module's notices reach them.
std::vector<TTradingFormRef> ZavFormsOnScreen();
