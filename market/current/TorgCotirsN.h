#pragma once
// Tfor_TorgCotirsN, "Текущие котировки": the current quotes of one instrument, buy quotes in the
// left grid and sale quotes in the right one, on the standard, condition or addressed page. The
// window shows its quote book's six lists through cloned cursors of its own, opens the order
// form from a quote, changes and deletes the user's own orders, writes to the quoting
// participant, and shows the auction indicators of its instrument (next price, countdown,
// quotes expected to trade). It is the per-share window of kind 2: made by the window launcher
// for tor_tab_cotir under the instance "N" + session + share, registered with the share-window
// store, and closed only by hiding until the program ends.
//
// User-interface thread only. Actions that open boxes or wait for the server pump messages; the
// window guards itself (QPointer) across them, as it may be freed meanwhile.

#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "market/quotes/CotirGroup.h"
#include "market/quotes/CotirsNAuction.h"
#include "market/quotewindow/QuoteWindowForm.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolButton;
class TColumn;
class TDBGrid;
class TDBGridColumns;
class TAucsForm;
struct TShareCodeNames;
struct TZavPresets;

class Tfor_TorgCotirsN final : public TQuoteWindowForm {
    Q_OBJECT
public:
    // FormCreate: controls, actions, timers off, columns backed up; no book yet.
    Tfor_TorgCotirsN(TTorgChar session, const std::string& share);
    ~Tfor_TorgCotirsN() override;

    // Binds the window to its instrument and book under the key "N" + session + share. What it
    // raises is logged and raised again.
    void PostCreateForm(const std::string& key);

    // ---- the book's hooks ----
    void RefreshViews() override;
    void AfterChangeCotirs() override {}
    void BookCleared() override;

    void Reload() override;
    // A change a grid shows (its model tells it) repaints the grid at the end of the frame it
    // came in, not at once: a busy book changes the rows in sight hundreds of times a second,
    // and a paint for each would keep the event loop from everything else while showing nothing
    // a frame's paint does not. Changes out of sight, which the model does not tell, repaint
    // only the grid's scroll bar and row indicator, paced alike.
    void PacePaint(QWidget* widget);
    void SetPriceBounds(Currency minimum, Currency maximum) override;
    void GetShareData();

    // ---- auction entry points (nothing unless session and share are the window's) ----
    void CotirsNAucNotify(TTorgChar session, const std::string& share, const std::string& zav);
    void CotirsNAucState(TTorgChar session, const std::string& share, const std::string& status,
                         const std::string& closed);
    void CotirsNAucTimer(TTorgChar session, const std::string& share, const std::string& mark, TDateTime remaining);
    void ShowNextPrice(bool found);
    void MarkExpectedDeals();

    // ---- pages and actions ----
    // '1' standard, '2' condition, '3' addressed.
    void SetPage(char page);
    char ActivePageLetter() const { return page_; }
    void AddZavExecute();
    void CounterZavExecute();
    void CounterZavGrpExecute();
    void EditZavExecute();
    void DelZavExecute();
    void SendConvLetterExecute();
    void GroupInfoExecute();
    // Enables the actions as opening the pop-up menu does.
    void UpdateActions();
    // Grid widths: the left grid nudged by a pixel when a grid's columns fill it.
    void CheckGridWidths();
    // The order hint of the current row of a grid; the hint window itself.
    void ShowOrderHint(TDBGrid* grid);
    QLabel* HintWindow() const { return hint_.data(); }
    void CloseHint();

    // The view of a grid (the active page's pair).
    TClientDataSet* LeftView() const;
    TClientDataSet* RightView() const;
    const TAucCountdown& Countdown() const { return countdown_; }
    const TAucOrderWatch& AucOrderWatch() const { return aucOrder_; }
    bool PageChosen() const { return pageChosen_; }
    std::string TitleText() const;

    // FormColors holds the five colours the window uses of its twenty.
    // Settings of "CotirsN.ini" besides UpPanelVis.
    std::int32_t LeftTableW = 0;
    bool FixFirstLineOn = false;
    std::int32_t ActivePage = 3;

    // ---- controls and actions of its own (named as the window's design names them) ----
    QToolButton* sbtnCommInfo = nullptr;
    QLabel* pnAucCotir = nullptr;
    QWidget* pnAucTimer = nullptr;
    QLabel* pnAucTimeout = nullptr;
    QToolButton *ToolButtonN = nullptr, *ToolButtonC = nullptr, *ToolButtonA = nullptr;
    QWidget* pnMain = nullptr;
    QSplitter* VSplitter = nullptr;
    TDBGrid *DBGridLeft = nullptr, *DBGridRight = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* tmAuction = nullptr;
    QAction *PageNorm = nullptr, *PageZaem = nullptr, *PageAddr = nullptr, *CounterZavGrp = nullptr, *AddZav = nullptr,
            *FixFirstLine = nullptr, *SendConvLetter = nullptr, *acCommInfo = nullptr;

    // Six views of the book's lists and the two sources of the grids.
    TClientDataSet CLiDSleft, CLiDSright, CLiDSleftCond, CLiDSrightCond, CLiDSleftAddr, CLiDSrightAddr;
    TDataSource DSRCleft, DSRCright;

    void ArrangeDocked() override;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void DefaultColors() override;
    void TransferOwnSettings(T_FormUserData& data, bool write) override;

private:
    void BuildControls();
    void BuildActions();
    void BuildMenu();
    void SetupGrid(TDBGrid* grid, const char* name);
    void BindView(TClientDataSet& view, TClientDataSet* source, const char* index);
    void BindViews();
    void CloseViews();
    void ApplySettings(bool takeDockState);
    void ChoosePageOnShow();
    void SetAddrTitle();
    // A page's pair of views into the grids, with its columns of the quoting participant and of
    // the reverse deal's price shown or not.
    void ShowPageViews(TClientDataSet& left, TClientDataSet& right, bool brCot, bool priceObr);
    void SetTitleText(const std::string& text);
    void SetGridHints();
    void DrawCell(TDBGrid* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void CellClicked(TDBGrid* grid);
    // The focused grid ('L' or 'R'), 0 for none: the grid that has the focus, else the grid
    // last entered while the window is not active.
    char FocusedGrid() const;
    TClientDataSet* FocusedView() const;
    void OpenOrderForm(TZavPresets& presets);
    // A counter order's account and the row's terms, then the form.
    void OpenCounterForm(TClientDataSet& view, TZavPresets& presets);
    void FillTermsFromRow(TClientDataSet& row, TZavPresets& presets, bool keepPeriods);
    void AuctionTick();
    // The own-order table of the current trading system and whether the auction order is there.
    void LookForAuctionOrder(bool notice);
    char AucState() const;
    void StatusDescription();
    bool IsCustomer() const { return br_emit_ == 1; }

    Currency lot_ = Currency::FromInt(1);
    bool flot_ = false;
    char page_ = 0;
    bool pageChosen_ = false;
    bool shareKindV_ = false;
    // Share flags.
    std::int32_t br_emit_ = 0;
    char razdel_torg_ = 0;
    bool addr_zav_ = true;
    char auc_mode_ = 0;
    char auc_z_status_ = 0;
    bool auc_vz_nodrob_ = false;
    std::string aucs_code_;
    char aucs_mode_ = 0;
    TAucsForm* aucs_form_ = nullptr;  // the share's open auction panel; not owned, checked on use
    std::string auc_comode_;
    bool actionInProgress_ = false;
    // Holds a grid's paint back for a frame after a change it shows (PacePaint).
    QTimer* paintPace_ = nullptr;
    bool reloading_ = false;  // Reload holds the grids' paint itself until it ends
    std::string selectedLeft_, selectedRight_;
    QPointer<TDBGrid> lastEntered_;
    // The hint window; a child top-level of the window, so it goes with it.
    QPointer<QLabel> hint_;
    QPointer<TDBGrid> hintGrid_;
    QPoint hintCell_{-1, -1};
    std::unique_ptr<TDBGridColumns> leftBackup_, rightBackup_;
    TAucCountdown countdown_;
    TAucOrderWatch aucOrder_;
    bool aucOrderFound_ = false;
    // acCommInfo ran from this window: the commodity window follows its rows from then on.
    bool commInfoFollows_ = false;
};

// The status bar's text of an instrument: a blank, its region name, " / " and its basis name,
// then " / " and the plant name and " / " and the packing name, each only when not empty.
std::string CotirsNStatusText(const TShareCodeNames& names);

// ---- the program's current-quotes windows ----

// The open windows, in making order.
std::vector<Tfor_TorgCotirsN*> CotirsNWindows();
// The window of a handle; nullptr when none.
Tfor_TorgCotirsN* CotirsNWindowOf(WindowHandle handle);

// The window kind's registrations while it lives: its maker with the window launcher
// (tor_tab_cotir, 'N') and its redraw step.
class TCotirsNRegistration {
public:
    TCotirsNRegistration();
    ~TCotirsNRegistration();
    TCotirsNRegistration(const TCotirsNRegistration&) = delete;
    TCotirsNRegistration& operator=(const TCotirsNRegistration&) = delete;

private:
    TTableWindowRegistration maker_;
};
