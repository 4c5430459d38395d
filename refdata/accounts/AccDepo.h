#pragma once
// The window "Соответствие клиентов и клиринговых счетов": for every client of the participant
// (dep_tab_client_br) and every trading session (the session letters of tor_tab_share), the
// clearing account the client's trades of that session go to (the active links of
// clr_tab_account_depo). A link is made, replaced or removed in place, through an account combo
// on the cell or the account list, and goes to the server as "art_sp_account_depo". Needs the
// user's admin_client and account_all. One window at a time. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "refdata/accounts/AccFormBase.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TDBGrid;

class TAccDepoForm : public TAccFormBase {
    Q_OBJECT

public:
    TAccDepoForm();
    ~TAccDepoForm() override;

    // Links the selected client in the selected session to the account (0 removes the link),
    // after the checks and questions the user is told of. Whether the server took a change.
    bool SetAccount(std::int32_t account);
    // The account the account list hands back.
    void AccountChosen(std::int32_t account);
    // The session letter of the selected column; empty outside the session columns.
    std::string SelectedSession() const;
    // The account the selected client has in the selected session; 0 for none.
    std::int32_t CurrentAccount();
    // Reloads keeping the current client.
    void ReloadKeepClient();
    void LoadTables(bool rebuild);
    // Shows the in-place combo on the selected session cell; dropped down when asked.
    void ShowComboBox(bool dropDown);

    void acSelectAccExecute();
    void acClearAccExecute() { SetAccount(0); }
    void acSetAccExecute();

    TDBGrid* dbgrdAccDepo = nullptr;
    QComboBox* cbAcc = nullptr;
    QLineEdit* edClient = nullptr;
    QLineEdit* edSession = nullptr;
    QLineEdit* edAccount = nullptr;
    QLabel* lbCount = nullptr;
    QLabel* pnClientName = nullptr;
    QAction* acSelectAcc = nullptr;
    QAction* acClearAcc = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acExit = nullptr;
    QAction* acShowComboBox = nullptr;
    QAction* acHideComboBox_Exit = nullptr;
    QAction* acSetAcc = nullptr;
    QAction* acSelectAcc2 = nullptr;
    QAction* acClearAcc2 = nullptr;
    QAction* acRefresh2 = nullptr;
    QMenu* pmMain = nullptr;  // the grid's pop-up
    TmxDBNavigator* dbnavMain = nullptr;
    TClientDataSet cdsClientBr;
    TClientDataSet cdsAccDepo;
    TDataSource dsClientBr;

protected:
    void Reload() override { ReloadKeepClient(); }
    void UpdateActions() override;
    void Recolour() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildColumns();
    void CloseClones();
    void DrawCell(QObject* grid, const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state);
    // The active link's account of the client in the session; 0 for none.
    std::int32_t LinkedAccount(const std::string& client, const std::string& session);
    void SetControlsEnabled(bool on);
    void HideComboBox();
    void edClientChange();
    // The selected cell moved (column or client): the actions update is posted.
    void SelectedCellChanged();
    void dbnavMainBeforeAction();

    std::unique_ptr<TDataSetListener> linkWatch_;
    bool typing_ = false;
    mutable int selectedColumn_ = -1;
    // The selected cell as last seen: grid column and the clients' record number.
    int cellColumn_ = -1;
    int cellRecord_ = 0;
};

// Opens or raises the window after the checks (tables, rights), each refusal told in a box.
void ShowAccDepo();
// The open window; none.
TAccDepoForm* AccDepoWindow();
