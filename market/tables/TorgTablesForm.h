#pragma once
// TTorgTablesForm, "Таблицы": the saved deals, prices and indices of the current trading system
// on three tabs, each over a table of its own on the saved file, filtered by a date period or
// range and, for deals and prices, by one instrument, for indices by the index kind. The filter
// of the active tab is edited in TTorgTablesPropsForm ("Отбор"). At most one window exists; it
// is freed whenever it closes. Settings in "TorgTable.ini".
//
// User-interface thread only.

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/DataSource.h"
#include "ui/controls/PeriodDates.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolBar;
class TColumn;
class TCoolBar;
class TDBGrid;
class TDBGridColumns;
class TmxDBNavigator;
class T_FormUserData;

// The filter of one tab as "TorgTable.ini" keeps it. For indices the session holds the index
// kind and the share is unused.
struct TTorgTableFilter {
    std::string session = "*";
    std::string share;
    bool useShare = false;
    std::int32_t dateType = 0;    // 0 a period, 1 a date range
    std::int32_t datePeriod = 8;  // the period kinds of PeriodDates.h
    TPeriodRange range;
};

// The tabs: 1 deals, 2 prices, 3 indices.
enum TTorgTableKind { kTorgSdels = 1, kTorgCens = 2, kTorgIndex = 3 };

// What a tab's filter lets through: start <= dat < end, and the filter text (empty: none).
struct TTorgTableBounds {
    TDateTime start = 0;
    TDateTime end = 0;
    std::string filter;
};
// The bounds of a tab's filter with today taken from the process clock; the end is the day after
// the last one shown.
TTorgTableBounds TorgTableBounds(TTorgTableKind kind, const TTorgTableFilter& filter);
// The share switch of deals or prices counts only with a session and a share set.
bool TorgShareFilterOn(const TTorgTableFilter& filter);
// The pick list of the indices grid's kind column, as the window shows it.
const std::vector<std::string>& IndexTipPickList();
// The item of that list for a stored kind ("1" gives "’1’ – индекс открытия "); empty for a kind
// the list does not name.
std::string IndexTipPickItem(const std::string& tip);

class TTorgTablesForm final : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    explicit TTorgTablesForm(QWidget* parent = nullptr);
    ~TTorgTablesForm() override;

    // Registers with the layout store and reads the settings, as a showing does.
    void RegisterAndReadSettings();
    // Activates the tab of TorgTable (opening its table with its filter recomputed).
    void ActivateTable();
    // Reopens the table of a tab; with recompute its filter is made again from the settings.
    void OpenSdelsDataSet(bool recompute);
    void OpenCensDataSet(bool recompute);
    void OpenIndexDataSet(bool recompute);
    void OpenDataSet(TTorgTableKind kind, bool recompute);
    // The active tab's table reopened with its filter as it stands.
    void RefreshActive();
    void UpdateCaption();
    // The tab shown: 1 deals, 2 prices, 3 indices.
    TTorgTableKind ActiveKind() const;

    bool SdelsShareOn() const { return TorgShareFilterOn(Sdels); }
    bool CensShareOn() const { return TorgShareFilterOn(Cens); }
    TTorgTableFilter& FilterOf(TTorgTableKind kind);
    TTorgTableFilter& DefFilterOf(TTorgTableKind kind);
    TCDSTable& TableOf(TTorgTableKind kind);
    // The record count after the table's last opening.
    int RecordCountOf(TTorgTableKind kind) const { return counts_[kind - 1]; }
    // The session and share the chart actions open: the active tab's share filter when it is on,
    // else the current row's; false on the indices tab or without one.
    bool ChartShare(std::string& session, std::string& share);
    // The cell text a computed column shows for the current row; empty for a column drawn as
    // stored.
    std::string CellText(TTorgTableKind kind, const std::string& field);
    // Enables the pop-up's items as opening it does.
    void UpdateActions();
    void WriteSettings();
    std::string SettingsFolder() const;

    // ---- settings of "TorgTable.ini" ----
    bool UpPanelVis = true;
    std::int32_t TorgTable = kTorgSdels;
    TTorgTableFilter DefSdels, Sdels, DefCens, Cens, DefIndex, Index;

    // ---- controls (named as the window's design names them) ----
    TCoolBar* cbMain = nullptr;
    QToolBar* tbMain = nullptr;
    TmxDBNavigator* dbnMain = nullptr;
    QLabel* lbRecCount = nullptr;
    QTabWidget* pcTables = nullptr;
    QWidget *tsSdels = nullptr, *tsCens = nullptr, *tsIndex = nullptr;
    TDBGrid *dbgrdSdels = nullptr, *dbgrdCens = nullptr, *dbgrdIndex = nullptr;
    QLineEdit* edShare = nullptr;
    QLineEdit *edCurMin = nullptr, *edCurMax = nullptr, *edObKol = nullptr, *edObSum = nullptr, *edKolSdel = nullptr,
              *edMOpen = nullptr, *edMClose = nullptr;
    QMenu* pmMain = nullptr;
    QAction *acRefresh = nullptr, *acExit = nullptr, *acRecInfo = nullptr, *acDefColumns = nullptr,
            *acUpPanelVis = nullptr, *acParams = nullptr, *acDefParams = nullptr, *acCotirsChart = nullptr,
            *acSdelsChart = nullptr, *acCensChart = nullptr, *acIndexChart = nullptr;

    TCDSTable cdsSdels, cdsCens, cdsIndex;
    TDataSource dsSdels, dsCens, dsIndex;
    TFormColors FormColors{};

    // The hint over a point of the indices grid (its cells, or with title its titles): the
    // kind's pick-list item, or the whole list over its title; empty elsewhere.
    std::string IndexTipHint(const QPoint& at, bool title) const;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void DefaultSettings();
    void ReadSettings(T_FormUserData& data);
    void DefaultColors();
    void PrepareTables();
    void TabChanged(int index);
    void RememberAndClose(TTorgTableKind kind);
    // The table's rows: a clone of the store's memory table, or its file for a file table.
    bool OpenStored(TTorgTableKind kind);
    // The row lies within the tab's date bounds.
    bool InBounds(int slot, TClientDataSet& ds) const;
    void ShowRowDetails(TTorgTableKind kind);
    void DrawCell(TTorgTableKind kind, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void ChartExecute(int which);
    TDBGrid* GridOf(TTorgTableKind kind) const;
    std::string Description(const std::string& session, const std::string& share);
    std::string MoneyText(double value, int decimals) const;

    struct TRowKey {
        std::string session, share, sdel, tip;
        TDateTime dat = 0;
    };
    std::array<TRowKey, 3> keys_{};
    std::array<TTorgTableBounds, 3> bounds_{};
    std::array<int, 3> counts_{};
    // The trading system whose memory table the tab's table is a clone of; empty: none.
    std::array<std::string, 3> clonedSystem_{};
    std::array<std::unique_ptr<TDBGridColumns>, 3> backups_;
    double divisor_ = 1;
    bool showKol_ = true, showLot_ = true;
    int showCount_ = 0;
    int coolBarHeight_ = 0;  // the cool bar's height as last applied
    WindowHandle recInfo_ = 0;
    std::string savedCaption_;
    const std::string initCaption_ = "Таблицы";
};

// The open window; none.
TTorgTablesForm* TorgTablesFormInstance();
