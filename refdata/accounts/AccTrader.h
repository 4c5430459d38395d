#pragma once
// The window "Доступ трейдеров к клиринговым счетам": which of the participant's active clearing
// accounts (trust accounts never) a trader, picked in the combo, may use, toggled one by one
// ("art_sp_account_trader" with 'a' or 'd', the trader and the account) or all at once through
// "Доступ ко всем счетам" (TraderSetAllAccounts). Viewing needs admin_client; toggling needs the
// user's own account_all as well. One window at a time. User-interface thread only.

#include <cstdint>
#include <memory>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "refdata/accounts/AccFormBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class TDBGrid;

class TAccTraderForm : public TAccFormBase {
    Q_OBJECT

public:
    TAccTraderForm();
    ~TAccTraderForm() override;

    // The grant differs from HasAccess: sends it for the current account. Whether it was sent
    // and taken.
    bool SetAccess(bool grant);
    // The selected trader may use the current account.
    bool HasAccess();
    // Makes the trader the selected one (the combo's item of that number, the box his right).
    void SelectTrader(std::int32_t trader);
    std::int32_t SelectedTrader() const { return selectedTrader_; }
    // Reloads the clones; refill: the trader combo too.
    void LoadTables(bool refill);

    void acToggleExecute();
    void acAccountAllChangeExecute();
    void acRefreshExecute();

    QComboBox* cbTrader = nullptr;
    QCheckBox* cbAccountAll = nullptr;
    QLabel* lbTrader = nullptr;
    QLabel* lbCount = nullptr;
    TDBGrid* dbgrdAccTrader = nullptr;
    QAction* acToggle = nullptr;
    QAction* acAccountAllChange = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acExit = nullptr;
    QAction* acRefresh2 = nullptr;
    QMenu* pmMain = nullptr;        // the grid's pop-up
    QMenu* pmAccountAll = nullptr;  // the all-accounts box's pop-up
    TmxDBNavigator* dbnavMain = nullptr;
    TClientDataSet cdsAccTrader;  // the accounts
    TClientDataSet cdsAccess;     // the access records
    TDataSource dsAccTrader;

protected:
    void Reload() override { LoadTables(true); }
    void UpdateActions() override;
    void Recolour() override;

private:
    void FillTraders();
    void CloseClones();
    void DrawCell(QObject* grid, const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state);
    void cbTraderChange();
    bool HasAccessTo(std::int32_t account);
    void SetControlsEnabled(bool on);

    std::int32_t selectedTrader_ = 0;
    std::unique_ptr<TDataSetListener> traderWatch_;
    std::unique_ptr<TDataSetListener> accessWatch_;
};

// Opens or raises the window with the trader selected; refuses without admin_client.
void ShowAccTrader(std::int32_t trader);
// The open window; none.
TAccTraderForm* AccTraderWindow();
