#pragma once
// The own-orders list "Заявки": the orders of the user's participant from the local order table
// tor_tab_zav, through a clone cursor in the list frame, filtered by the list's settings
// ("ZavList.ini"), with computed columns, a detail panel on the current row's instrument, the
// order form for new and existing orders, single and mass deletion, the export, and the
// per-instrument windows of the row's instrument. User-interface thread only.

#include <array>
#include <string>

#include "orders/launcher/ShareBounds.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/DateTime.h"

class QLineEdit;
class QDialog;

class Tfor_ZavList : public TTradeListWindow {
    Q_OBJECT

public:
    Tfor_ZavList();
    ~Tfor_ZavList() override;

    // Binds the window: layout name, clone, bound. Logs and raises what the binding raised.
    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;
    // The record filter of the clone.
    bool clidsCL1FilterRecord(TClientDataSet& ds);
    // The three lines of the detail panel for the current row.
    void UpdateDetailPanel();
    // The text of a computed or raw column of the dataset's current row.
    std::string CellText(TClientDataSet& ds, const std::string& column);
    QDialog* MakeListOptionsDialog() override;

    Tframe_List_1* frame_List_1_1 = nullptr;
    QLineEdit* edDetail1 = nullptr;
    QLineEdit* edDetail2 = nullptr;
    QLineEdit* edDetail3 = nullptr;

    // The settings beyond the common ones.
    std::int32_t ZOper = 0;
    std::array<bool, 4> ZTypes{true, true, true, true};
    std::array<bool, 6> ZState{false, true, false, false, false, false};
    std::string ZNumb1;
    std::int32_t ZNumb2 = 0;
    TDateTime BegDT = 0;
    TDateTime EndDT = 0;
    bool BegDTcheck = false;
    bool EndDTcheck = false;

    QAction* AddZav = nullptr;
    QAction* EditZav = nullptr;
    QAction* DelZav = nullptr;
    QAction* acZavDeleteAll = nullptr;
    QAction* acZavExport = nullptr;

    void AddZavExecute();
    void EditZavExecute();
    void DelZavExecute();
    void acZavDeleteAllExecute();
    void acZavExportExecute();

protected:
    LResult ListMessage(MessageId msg, WParam wParam, LParam lParam) override;
    // An order changed: bound again when the order table held at most 2 rows, as when the list
    // was bound on an empty or nearly empty table.
    void WMZavChanged();
    void ReadMoreSettings(T_FormUserData& data) override;
    void WriteMoreSettings(T_FormUserData& data) override;
    void RegisterLayout() override;
    void AfterShowSettings() override;
    void UpdateActions() override;
    void RefreshLists() override;
    void changeEvent(QEvent* event) override;

private:
    void DrawColumnCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);

    std::string brocer_;
    // The detail panel follows an instrument's new bounds.
    TShareBoundsSubscription bounds_;
};

// The data module's rebinding of an open own-orders list after the store reloaded: the window
// binds again under its instance name; nothing for another window.
void ZavListPostCreateForm(QWidget* form, const std::string& instance);
