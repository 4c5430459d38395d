#pragma once
// The list "Клиринговые счета": the participant's active clearing accounts (trust accounts
// never) with their clients, banks and bank accounts and, below, the money positions of the
// account in the account edit per payment kind. It lists (mode 0) or chooses (mode 1) for the
// window that opened it: the chosen account goes back to a client-account window
// (AccountChosen) or an order form (SetAccount). One list at a time. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "refdata/accounts/AccFormBase.h"

class QLabel;
class QLineEdit;
class QTreeWidget;
class TDBGrid;
class TDBGridColumns;

// What the list hands back: the account, its kind, name, the payment kind (0 for none) and the
// session.
struct AccountChoice {
    std::int32_t account = 0;
    std::int32_t tip = 0;
    std::string name;
    char vidopl = 0;
    std::string session;
};

class TAccListForm : public TAccFormBase {
    Q_OBJECT

public:
    TAccListForm();
    ~TAccListForm() override;

    // Sets the mode (choose: 1), the filter and the window the choice goes to.
    void SetMode(bool choose, bool uncontrolledOnly, QWidget* caller);
    int Mode() const { return mode_; }
    const std::string& AccountFilter() const { return filter_; }
    void LoadTables();
    void ReloadKeepAccount();
    void LoadMoneyPositions();
    // The text of a cell of the column's field for the current row; drawn: the list draws it.
    void GetDBGridDrawString(TClientDataSet& ds, const std::string& field, bool& drawn, std::string& text);
    // The choice as the edits make it.
    AccountChoice Choice();

    void acSelectExecute();
    void acAccTraderExecute();
    // The record inspector of the current account, while the grid has the focus.
    void acRecInfoExecute();
    // The grid's columns as the list makes them.
    void acDefColumnsExecute();

    TDBGrid* dbgrdAcc = nullptr;
    QTreeWidget* lvMpoz = nullptr;
    QWidget* pnMpoz = nullptr;
    QLineEdit* edSelAcc = nullptr;
    QLineEdit* edSelVidopl = nullptr;
    QWidget* pnSelVidopl = nullptr;  // the payment kind's label and edit
    QMenu* pmMpoz = nullptr;         // the money list's pop-up
    QAction* acSelect2 = nullptr;
    QLabel* lbSelAcc = nullptr;
    QLabel* lbCount = nullptr;
    QAction* acSelect = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acAccTrader = nullptr;
    QAction* acRecInfo = nullptr;
    QAction* acRecInfoRefresh = nullptr;
    QAction* acDefColumns = nullptr;
    QAction* acExit = nullptr;
    TClientDataSet cdsAcc;
    TClientDataSet cdsMpoz;
    TDataSource dsAcc;

protected:
    void Reload() override { ReloadKeepAccount(); }
    void UpdateActions() override;
    void Recolour() override;
    void WriteMoreSettings(const std::string& file) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CloseClones();
    void DrawCell(QObject* grid, const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state);
    void edSelAccChange();
    void edSelVidoplChange();
    void ReadMoreSettings();

    int mode_ = 0;
    std::string filter_;
    QPointer<QWidget> caller_;
    std::unique_ptr<TDataSetListener> mpozWatch_;
    std::unique_ptr<TDBGridColumns> defColumns_;
    WindowHandle recInfo_ = 0;
    bool filling_ = false;
};

// Opens or raises the list (choose: as a chooser for caller, uncontrolledOnly: only accounts
// free of administrative control).
void ShowAccList(bool choose, bool uncontrolledOnly, QWidget* caller);
TAccListForm* AccListWindow();
