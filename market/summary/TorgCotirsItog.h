#pragma once
// Tfor_TorgCotirsItog, "Итоговые котировки": the summary ladder of one instrument, one row per
// price level (highest first) with the buy and sale quantities and the user's own parts of them.
// It shows the quote book's summary dataset through a cloned cursor of its own and, unless the
// current line is fixed, keeps the grid around the spread, which it marks with separator lines.
// From a price level the trader opens the order form for a new or a counter order and changes
// or deletes an own order. It is the per-share window of kind 1: made by the window launcher for
// tor_tab_cotir under the instance "I" + session + share, registered with the share-window store,
// and freed whenever it closes.
//
// User-interface thread only. Actions that open boxes or wait for the server pump messages; the
// window guards itself (QPointer) across them, as it may be freed meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "market/quotewindow/QuoteWindowForm.h"
#include "market/summary/CotirsItogRules.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

class QAction;
class QLabel;
class QToolButton;
class TColumn;
class TDBGrid;
class TDBGridColumns;
struct TZavPresets;

class Tfor_TorgCotirsItog final : public TQuoteWindowForm {
    Q_OBJECT
public:
    // No chosen price.
    static constexpr std::int64_t kNoPrice = -10000;

    // FormCreate: controls, actions, default colours, columns backed up; no book yet.
    Tfor_TorgCotirsItog(TTorgChar session, const std::string& share);
    ~Tfor_TorgCotirsItog() override;

    // Binds the window to its instrument and book under the key "I" + session + share. What it
    // raises is logged and raised again.
    void PostCreateForm(const std::string& key);

    // ---- the book's hooks ----
    void RefreshViews() override {}
    // Rebinds the view and keeps it around the spread.
    void AfterChangeCotirs() override;
    void BookCleared() override {}

    void Reload() override;
    void SetPriceBounds(Currency minimum, Currency maximum) override;
    void ShowAvgPrice();

    // ---- orders from a price level, by the grid's selected column ----
    void NewZavExecute();
    void CounterZavExecute();
    void EditZavExecute();
    void DelZavExecute();
    void GroupInfoExecute();
    // Enables the actions as opening the pop-up menu does.
    void UpdateActions();

    TClientDataSet& View() { return CliDSItogCotir; }
    TItogBestRows BestRows() const { return best_; }
    std::int64_t ChosenPrice() const { return chosenPrice_; }
    bool CurrentLineFixed() const { return fixed_; }
    Currency MinPrice() const { return minPrice_; }
    Currency MaxPrice() const { return maxPrice_; }
    // The field of the grid's selected column; empty for none.
    std::string SelectedColumn() const;

    // FormColors holds the seven colours the window uses of its twenty.
    // Settings of "CotirsItog.ini" besides UpPanelVis.
    bool Delimiter = true;

    // ---- controls and actions of its own (named as the window's design names them) ----
    QToolButton* tbtnUpPanelVis = nullptr;
    QWidget* P_ShareData = nullptr;
    QLabel* L_ShareData = nullptr;
    QWidget* pnGrid = nullptr;
    TDBGrid* DBGrid = nullptr;
    QAction *FixCurrentLine = nullptr, *NewZav = nullptr, *acDelimiter = nullptr;

    // The view of the book's summary and the grid's source.
    TClientDataSet CliDSItogCotir;
    TDataSource DataSource1;

    void ArrangeDocked() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void DefaultColors() override;
    // Its own colours again where the layout store has none.
    void SetCaptionAndColors() override;
    void TransferOwnSettings(T_FormUserData& data, bool write) override;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void BindView();
    void ApplySettings(bool takeDockState);
    void SetGridHint();
    void SetOwnColumns();
    void DrawCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void CellClicked();
    // The row's fields into the presets of the instrument; the form opened.
    void OpenOrderForm(const TZavPresets& presets);
    // The user's own order behind the selected own-quantity cell; empty when none.
    std::string OwnZavOfCell();
    void NoOwnZavWarning();
    bool HasRows() const;

    bool bound_ = false;
    bool fixed_ = false;
    TItogBestRows best_;
    std::int64_t chosenPrice_ = kNoPrice;
    Currency minPrice_, maxPrice_;
    std::unique_ptr<TDBGridColumns> backup_;
};

// ---- the program's summary-quotes windows ----

// The open windows, in making order.
std::vector<Tfor_TorgCotirsItog*> CotirsItogWindows();

// The window kind's registrations while it lives: its maker with the window launcher
// (tor_tab_cotir, 'I') and its redraw step.
class TCotirsItogRegistration {
public:
    TCotirsItogRegistration();
    ~TCotirsItogRegistration();
    TCotirsItogRegistration(const TCotirsItogRegistration&) = delete;
    TCotirsItogRegistration& operator=(const TCotirsItogRegistration&) = delete;

private:
    TTableWindowRegistration maker_;
};
