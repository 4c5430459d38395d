#pragma once
// The instruments window "Товары на торгах": the instruments of the current trading system (a
// filtered clone of tor_tab_share, trading objects left out) in the list frame, under one of
// three instance names: "NORMAL", the trader's list with the own list kept on the server
// (tor_sp_modf_sharev), quotes, charts, tables and new orders; "SELECT", a modal chooser of an
// instrument; "SELECTZ", the chooser of the non-competitive section 'z'. Rows are coloured by
// their state and prices, a description panel tells of the current instrument, and the
// instruments filter (SHARE.INI) is edited in the filter dialog. User-interface thread only.

#include <string>
#include <utility>

#include "orders/launcher/ShareBounds.h"
#include "orders/launcher/TablePickers.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/DateTime.h"
#include "refdata/share/ShareSelectData.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
struct TZavPresets;

// What the row colours are chosen from.
struct TShareRowPrices {
    bool blocked = false;  // block, no_broc_zav, expired or not tradable
    double summt = 0, summt1 = 0;
    TDateTime datt = 0;
    double cot_b_sum = 0, cot_s_sum = 0, max_sum = 0, min_sum = 0, sdel_min = 0, sdel_max = 0;
};
// The layout colours of a row's background and text (indexes into the window's 20 colours);
// -1 for the grid's own. A blocked row answers background 4 and text -2: the complement of 4.
std::pair<int, int> ShareRowColourIndexes(const TShareRowPrices& row, TDateTime now, int monitorMinutes);

// The presets of a new order on the dataset's current instrument: the defaults, its session and
// share, order type '6' and the side of its section (ShareNewOrderSide).
void ShareRowZavPresets(TClientDataSet& ds, TZavPresets& presets);

class Tfor_ShareList : public TTradeListWindow, public TTablePickerWindow {
    Q_OBJECT

public:
    Tfor_ShareList();
    ~Tfor_ShareList() override;

    // Binds the window to the instruments under the instance name; logs and raises what the
    // binding raised.
    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;
    void SetPickerChoice(TPickerChoice* choice) override { choice_ = choice; }
    QDialog* MakeListOptionsDialog() override;

    bool clidsCL1FilterRecord(TClientDataSet& ds);
    // The current row's instrument has ended, can be traded.
    bool IsExpired();
    bool IsTradable();
    // Adds ('A'), removes ('D') or clears ('C') the own list on the server; the local list
    // follows only an answer without error. True when the server took it.
    bool ModifyOwnList(char op, const std::string& session, const std::string& share);
    // The description panel of the current row.
    void ShareListShowDescr();
    // The computed text of a cell of the current row; false when the grid draws the cell.
    bool CellText(const std::string& field, std::string& text);
    // The order presets of a new order on the current row.
    void NewZavPresets(TZavPresets& presets);
    // The filter taken from the dialog: written to the filter file when save, then applied.
    void TakeFilter(const TShareSelectData& data, bool save);
    void Refilter();

    const TShareSelectData& Filter() const { return filter_; }
    Tframe_List_1* frame_List_1_1 = nullptr;
    QLabel* lblShareDescr = nullptr;
    QLineEdit* edShareDescr = nullptr;
    QLineEdit* edShareParams01 = nullptr;
    QPlainTextEdit* meShareParams02 = nullptr;
    QLineEdit* edShareParams03 = nullptr;
    QToolButton* btShowParam02 = nullptr;
    QLabel* lbStatus = nullptr;

    // The settings beyond the common ones.
    std::string FilterSession;
    std::string FilterMnem;
    bool ActiveOnly = false;

    QAction* SelectShare = nullptr;
    QAction* SwitchForOwnList = nullptr;
    QAction* ClearOwnList = nullptr;
    QAction* ZavListOnShare = nullptr;
    QAction* NewZavOnShare = nullptr;
    QAction* TorgCotirsItog = nullptr;
    QAction* TorgCotirsN = nullptr;
    QAction* acShowActiveOnly = nullptr;
    QAction* acShareSelectEdit = nullptr;
    QAction* acClose = nullptr;
    QAction* acShowParam02 = nullptr;

    void SelectShareExecute();
    void SwitchForOwnListExecute();
    void ClearOwnListExecute();
    void NewZavOnShareExecute();
    void acShowActiveOnlyExecute();
    void acShareSelectEditExecute();
    void acCloseExecute();

protected:
    LResult ListMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void ReadMoreSettings(T_FormUserData& data) override;
    void WriteMoreSettings(T_FormUserData& data) override;
    void RegisterLayout() override;
    void AfterShowSettings() override;
    void UpdateActions() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void DrawColumnCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    bool Chooser() const;
    void OpenQuotes(char kind);
    void ShowStatus(const std::string& text);

    TShareSelectData filter_;
    double denomCen_ = 1000;
    TPickerChoice* choice_ = nullptr;
    int modalResult_ = 0;
    // The description follows an instrument's new bounds.
    TShareBoundsSubscription bounds_;
};

// The program's open instruments window ("NORMAL" or a chooser), none.
Tfor_ShareList* ShareListWindow();

// The data module's rebinding of an open instruments window after the store reloaded; its grid's
// repaint, a new dataset, and a refresh of its rows; nothing for another window.
void ShareListPostCreateForm(QWidget* form, const std::string& instance);
bool ShareListRefreshGrid();
TClientDataSet* ShareListGridDataSet();
void ShareListRefresh();
// The launcher's notice of new price bounds of an instrument.
void ShareListShareChanged();
