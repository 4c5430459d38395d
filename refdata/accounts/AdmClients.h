#pragma once
// The window "Адм. управление клиентами трейдеров": the participant's traders with their two
// "all" rights (every client, every clearing account) and the (trader, client) assignments in a
// list frame. Client rights go to the server as "tor_sp_set_trader_client" ("@" the trader's
// all-clients right, "*" every client of the trader, trader 0 the client at every trader) and
// into the local tables after success; the all-accounts right goes through
// TraderSetAllAccounts. Removals go without a question. User-interface
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "orders/launcher/TradeTableStart.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

class QLabel;
class TDBGrid;
class TDBGridColumns;

class Tfor_AdmClients : public TTradeListWindow {
    Q_OBJECT

public:
    Tfor_AdmClients();
    ~Tfor_AdmClients() override;

    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;
    // Sends the change for the trader; mirrors it locally after success; both lists refreshed
    // keeping their place. Whether the server took it.
    bool SetTraderClient(char operation, const std::string& client, std::int32_t trader);
    // The trader of the traders grid's row; 0 without one.
    std::int32_t CurrentTrader();

    void ChangeAllFlagExecute();
    void AddClientExecute();
    void DelClientExecute();
    void DelAllClientsExecute();
    void DelClientEverywhereExecute();
    // The record inspector of the assignments, while their grid has the focus.
    void acRecInfoExecute();

    TDBGrid* dbgrClientAll = nullptr;
    Tframe_List_1* frame_List_1_1 = nullptr;
    QLabel* lbTrader = nullptr;
    TClientDataSet cdsTraders;
    TDataSource dsTraders;
    QAction* ChangeAllFlag = nullptr;
    QAction* AddClient = nullptr;
    QAction* DelClient = nullptr;
    QAction* DelAllClients = nullptr;
    QAction* DelClientEverywhere = nullptr;
    QAction* acDefTrColumns = nullptr;
    QAction* acDefTrClColumns = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void DrawCell(TDBGrid* grid, TClientDataSet& ds, const QRect& rect, int dataCol, class TColumn* column,
                  std::uint8_t state);

    std::unique_ptr<TDBGridColumns> traderColumns_;
    bool busy_ = false;
};

// Registers the window with the launcher for tor_tab_trader_client while it lives. Held by the
// program's wiring.
class TAdmClientsMaker {
public:
    TAdmClientsMaker();
    TAdmClientsMaker(const TAdmClientsMaker&) = delete;
    TAdmClientsMaker& operator=(const TAdmClientsMaker&) = delete;

private:
    TTableWindowRegistration maker_;
};
