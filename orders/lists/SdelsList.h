#pragma once
// The deals list "Сделки": the participant's deals of the day on three pages, "По сделкам" (a
// clone of the local deal table tor_tab_sdel), "По клиентам" and "По товарам" (clones of the
// central data module's deal mirrors per client and per instrument, with their red "<итог>"
// totals row), filtered by the first page's instrument selection ("SdelsList.ini"), with
// computed columns and the per-instrument windows of the current row. User-interface thread
// only.

#include "orders/lists/TradeListWindow.h"

class QTabWidget;

class Tfor_SdelsList : public TTradeListWindow {
    Q_OBJECT

public:
    Tfor_SdelsList();

    // Binds the three pages; logs and raises what the binding raised.
    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;
    // The text of a computed cell of the current row of a page, and whether the row counts
    // (drawn by the window) and is the totals row.
    std::string CellText(TClientDataSet& ds, const std::string& column);
    static bool IsTotalsRow(TClientDataSet& ds);

    QTabWidget* PageControl1 = nullptr;
    Tframe_List_1* frame_List_11 = nullptr;
    Tframe_List_1* frame_List_12 = nullptr;
    Tframe_List_1* frame_List_13 = nullptr;

protected:
    Tframe_List_1* ActiveFrame() const override;
    LResult ListMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    void DrawColumnCell(Tframe_List_1* frame, QObject* grid, const QRect& rect, int dataCol, TColumn* column,
                        std::uint8_t state);
    std::string brocer_;
};
