#pragma once
// The positions list "Позиции": the participant's money positions per clearing account and kind
// of payment ("Деньги", tor_tab_mpoz) and commodity positions per client and instrument
// ("Товары", tor_tab_spoz), each page a list frame on a clone of its table, with the money
// filter "Фильтр" (active accounts only) and the commodity filter (clients that resolve to a
// name), both on after every binding ("PozList.ini"). User-interface thread only.

#include <QPointer>

#include <functional>
#include <vector>

#include "orders/lists/TradeListWindow.h"

class QTabWidget;

// The main window's actions that the money page's pop-up carries: trader administration, trader
// limits and the client accounts, in that order. Filled by the program's wiring when it makes the
// main window; empty, the pop-up carries none of them.
std::function<std::vector<QAction*>()>& PozListMainActions();

class Tfor_PozList : public TTradeListWindow {
    Q_OBJECT

public:
    Tfor_PozList();

    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;
    bool FilterMoneyRecord(TClientDataSet& ds);
    bool FilterShareRecord(TClientDataSet& ds);
    // The cell text of the money or commodity page's current row, and whether it is red.
    std::string MoneyCellText(TClientDataSet& ds, const std::string& column, bool& red);
    std::string ShareCellText(TClientDataSet& ds, const std::string& column);
    bool MoneyFilterOn() const { return moneyFilter_; }

    QTabWidget* PageControl1 = nullptr;
    Tframe_List_1* frame_ListMoney = nullptr;
    Tframe_List_1* frame_ListShares = nullptr;
    QAction* acMoneyFilter = nullptr;
    QAction* acShareFilter = nullptr;
    QAction* acDefMColumns = nullptr;
    QAction* acDefSColumns = nullptr;

    void acMoneyFilterExecute();
    void acShareFilterExecute();

protected:
    Tframe_List_1* ActiveFrame() const override;
    LResult ListMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    void BindPage(Tframe_List_1* frame, const char* table);
    // The page's filter flag and its action's tick toggled, the filter set on or off.
    void ToggleFilter(Tframe_List_1* frame, QAction* action, bool& on, TClientDataSet::FilterCallback filter);
    void SetPageCaption();
    // The pop-up as the page wants it: on the money page the main window's actions after the
    // page's own.
    void PrepareMenu();
    void DrawMoneyCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void DrawShareCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);

    std::vector<QPointer<QAction>> mainActions_;
    QAction* mainSeparator_ = nullptr;
    bool moneyFilter_ = false;
    bool shareFilter_ = false;
};
