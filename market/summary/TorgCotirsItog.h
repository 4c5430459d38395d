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

#include "market/quotes/TCotirBookWindow.h"
#include "market/quotewindow/QuoteWindowActions.h"
#include "market/store/ShareWindowForm.h"
#include "market/summary/CotirsItogRules.h"
#include "orders/launcher/ShareBounds.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TCotirWindow_abstract;
class TColumn;
class TCoolBar;
class TDBGrid;
class TDBGridColumns;
struct TZavPresets;

class Tfor_TorgCotirsItog final : public TShareWindowForm, public TCotirBookWindow, public TPriceBoundsWindow {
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

    void Reload();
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

    // The bound book while the quote registry still holds it; none otherwise.
    TCotirWindow_abstract* Book() const;
    const std::string& WindowKey() const { return key_; }
    TClientDataSet& View() { return CliDSItogCotir; }
    TItogBestRows BestRows() const { return best_; }
    std::int64_t ChosenPrice() const { return chosenPrice_; }
    bool CurrentLineFixed() const { return fixed_; }
    Currency MinPrice() const { return minPrice_; }
    Currency MaxPrice() const { return maxPrice_; }
    // The field of the grid's selected column; empty for none.
    std::string SelectedColumn() const;

    // The seven colours the window uses of its twenty.
    TFormColors FormColors{};

    // Settings of "CotirsItog.ini".
    bool UpPanelVis = true;
    bool Delimiter = true;

    // ---- controls (named as the window's design names them) ----
    TCoolBar* cbMain = nullptr;
    QWidget* panUpper = nullptr;
    QLabel* ImageL = nullptr;
    QLabel* L_ListTitles = nullptr;
    QLabel* ImageR = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* tbtnUpPanelVis = nullptr;
    QWidget* P_ShareData = nullptr;
    QLabel* L_ShareData = nullptr;
    QWidget* pnGrid = nullptr;
    TDBGrid* DBGrid = nullptr;
    QMenu* pmMain = nullptr;

    QAction *FixCurrentLine = nullptr, *HardRefresh = nullptr, *acUpPanelVis = nullptr, *CloseCotirsView = nullptr,
            *CounterZav = nullptr, *NewZav = nullptr, *EditZav = nullptr, *DelZav = nullptr, *acRecInfo = nullptr,
            *acRecInfoRefresh = nullptr, *acGroupInfo = nullptr, *acDefColumns = nullptr, *acAutosize = nullptr,
            *acDockable = nullptr, *acDelimiter = nullptr, *acFormEdit = nullptr, *acFormSave = nullptr;
    TShareWindowActions ShareActions;

    // The view of the book's summary and the grid's source.
    TClientDataSet CliDSItogCotir;
    TDataSource DataSource1;

    void ArrangeDocked() override;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void BindView();
    void ApplySettings(bool takeDockState);
    void SetCaptionAndColors();
    void WriteSettings();
    void DefaultColors();
    void SetGridHint();
    void SetOwnColumns();
    void DrawCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void CellClicked();
    // The row's fields into the presets of the instrument; the form opened.
    void OpenOrderForm(const TZavPresets& presets);
    // The user's own order behind the selected own-quantity cell; empty when none.
    std::string OwnZavOfCell();
    void NoOwnZavWarning();
    void LeaveBook();
    bool HasRows() const;

    std::string key_;
    TCotirWindow_abstract* book_ = nullptr;
    bool bound_ = false;
    std::string descrF1_;
    bool fixed_ = false;
    TItogBestRows best_;
    std::int64_t chosenPrice_ = kNoPrice;
    Currency minPrice_, maxPrice_;
    WindowHandle recInfo_ = 0;
    std::unique_ptr<TDBGridColumns> backup_;
    std::string savedCaption_;
    std::string initCaption_;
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
