#pragma once
// TCBaseTableForm: the base window of one table. A sortable grid over a clone cursor, either of a
// stored table of the current trading system (by name) or of a dataset the caller hands in, with
// the navigator and the record counter in the cool bar, a sort line, a panel for a subclass's
// buttons and an edit panel under the grid. The window filters and locates records through its
// filter and locate dialogs (ui/grid/TCTableDialogs.h), keeps its sort order, filter and edit
// panel in the section "TABLE:" + instance name of its class's settings file, and its filter and
// locate presets in two files of its own.
//
// Subclasses add columns, field definitions of the two dialogs (InitFields), colours and actions
// through the hook actions (empty here): acAfterOpenDataSets, acBeforeCloseDataSets,
// acAssignFieldEvents, acUpdateEditPanel, acTableSort, acGetGridColors, and the update handlers
// of acToggleEditPanel and acRecView. acShowRecInfo (Ctrl+F3) opens the record inspector on the
// table's dataset (ui/properties/DSListView.h).
//
// Made through CreateForTable or CreateForDataSet. User-interface thread only.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/dataset/ClientDataSet.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/layout/TCBaseCustomForm.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class TDataSource;
class TmxDBGrid;
class TmxDBNavigator;
class TmxPropList;
class TTCTableFilterForm;
class TTCTableLocateForm;

class TTCBaseTableForm : public TTCBaseCustomForm, private TDataSetListener {
    Q_OBJECT
public:
    static constexpr int kDefaultEditPanelCY = 200;

    // What a window shows: a stored table by name or a dataset handed in (it outlives the
    // window); baseFilter is always part of the filter; formVar (may be none) is set to none
    // when the window is destroyed.
    struct TTableSource {
        std::string tableName;
        TClientDataSet* dataSet = nullptr;
        std::string baseFilter;
        TTCBaseTableForm** formVar = nullptr;
    };

    // The base window made with its settings, then the table's (InitTableForm, before the
    // window's FormCreate opens the datasets). A subclass inherits the constructor.
    template <class Form = TTCBaseTableForm>
    static Form* CreateForTable(QWidget* owner, const std::string& caption, const std::string& instanceName,
                                const std::string& tableName, const std::string& baseFilter,
                                TTCBaseTableForm** formVar = nullptr) {
        return Create<Form>(owner, caption, instanceName, TTableSource{tableName, nullptr, baseFilter, formVar});
    }
    template <class Form = TTCBaseTableForm>
    static Form* CreateForDataSet(QWidget* owner, const std::string& caption, const std::string& instanceName,
                                  TClientDataSet* dataSet, const std::string& baseFilter,
                                  TTCBaseTableForm** formVar = nullptr) {
        return Create<Form>(owner, caption, instanceName, TTableSource{{}, dataSet, baseFilter, formVar});
    }

    TTCBaseTableForm();
    explicit TTCBaseTableForm(TTableSource source);
    ~TTCBaseTableForm() override;

    // The dataset the grid shows; none while the datasets are closed.
    TClientDataSet* TableDataSet() const;
    // The expression joined to the base filter becomes the filter; false (the base filter back
    // in force) when the dataset refuses it.
    bool ApplyFilter(const std::string& expression);
    // The base filter alone.
    bool ResetFilter();
    // The filter in force; empty when filtering is off.
    std::string CurrentFilter() const;
    // The first record of the current view matching the expression becomes the current one; the
    // view, its filter, the grid's selection and scroll stay. applied: the filter in force joined
    // with the expression; error: the expression was refused.
    bool LocateByFilter(const std::string& expression, std::string& applied, bool& error);
    void UpdateRecCount();
    // The filter evaluated anew, the current record kept.
    void RefreshTable();
    void SetSortText(const std::string& text);
    void ShowEditPanel();
    void HideEditPanel();
    void ToggleEditPanel();
    void OpenDataSets();
    void CloseDataSets();
    // A check for subclasses; false here.
    virtual bool DoExtraCheck(int argument);

    TTCBaseTableForm** FormVar = nullptr;
    std::string TableName;
    TClientDataSet* SourceCDS = nullptr;  // the caller's dataset; it outlives the window
    bool DataSetsOpen = false;
    bool Refreshing = false;
    std::string SortText;
    std::string FilterText;
    bool EditPanelOn = false;
    std::int32_t EditPanelCY = kDefaultEditPanelCY;
    std::unique_ptr<TDBGridColumns> ColumnsBackup;
    bool HasColumns = false;
    std::string BaseFilter;
    TClientDataSet* SpisDataSet = nullptr;  // the window's own cursor of the reference list, or none
    // The dialogs serving this window; a dialog bound to another window meanwhile is not this
    // window's (BoundLocateForm, BoundFilterForm).
    QPointer<TTCTableLocateForm> LocateForm;
    QPointer<TTCTableFilterForm> FilterForm;
    std::unique_ptr<TmxPropList> LocateProps;
    std::unique_ptr<TmxPropList> FilterProps;
    std::string LocateFile;
    std::string FilterFile;
    std::string LocateDefs;
    std::string FilterDefs;

    QFrame* P_Navigator = nullptr;
    TmxDBNavigator* DBNavigator = nullptr;
    QFrame* P_RecCount = nullptr;
    QLabel* L_RecCount = nullptr;
    QLabel* L_RecCountV = nullptr;
    QToolButton* BT_RefreshTable = nullptr;
    QToolButton* BT_RefreshAllTables = nullptr;
    QToolButton* BT_TableLocate = nullptr;
    QToolButton* BT_TableFilter = nullptr;
    QToolButton* BT_ToggleEditPanel = nullptr;
    QFrame* P_Actions = nullptr;
    QFrame* P_Sort = nullptr;
    QLineEdit* ED_Sort = nullptr;
    QFrame* P_TableBase = nullptr;
    QSplitter* Splitter = nullptr;
    QFrame* P_Table = nullptr;
    TmxDBGrid* DBGrid = nullptr;
    QFrame* P_Edit = nullptr;
    TDataSource* TableDataSource = nullptr;
    TClientDataSet* TableCDSDataSet = nullptr;

    QMenu* pmRefreshTable = nullptr;
    QMenu* pmTableLocate = nullptr;
    QMenu* pmTableFilter = nullptr;
    QMenu* pmTableSort = nullptr;
    QMenu* pmTable = nullptr;

    QObject* ActionList_Table = nullptr;
    TAction* acEscapeAction = nullptr;
    TAction* acRefreshTable = nullptr;
    TAction* acTableLocate = nullptr;
    TAction* acTableLocateReset = nullptr;
    TAction* acTableFilter = nullptr;
    TAction* acTableFilterReset = nullptr;
    TAction* acTableSort = nullptr;
    TAction* acTableSortReset = nullptr;
    TAction* acToggleEditPanel = nullptr;
    TAction* acUpdateEditPanel = nullptr;
    TAction* acAssignSpisDataSet = nullptr;
    TAction* acOpenDataSets = nullptr;
    TAction* acCloseDataSets = nullptr;
    TAction* acAfterOpenDataSets = nullptr;
    TAction* acBeforeCloseDataSets = nullptr;
    TAction* acSetDBHints = nullptr;
    TAction* acShowRecInfo = nullptr;
    TAction* acRecView = nullptr;
    TAction* acGetGridColors = nullptr;
    TAction* acSetDefColumns = nullptr;
    TAction* acSaveDefColumns = nullptr;
    TAction* acAssignFieldEvents = nullptr;

    // The dialogs that serve this window now (none when closed or rebound to another window).
    TTCTableLocateForm* BoundLocateForm() const;
    TTCTableFilterForm* BoundFilterForm() const;

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCreate() override;
    void FormClose() override;
    void FormDestroy() override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void InitTableForm();
    void LoadSpisDataSet();
    void ApplyStoredFilter();

private:
    std::string Section() const { return "TABLE:" + InstName; }
    void CreateActions();
    void CreateBars();
    void CreateBody();
    void ConnectHandlers();
    void LoadTableConfig();
    void SaveTableConfig();
    // Sets the filter text and switches filtering on, with the grid and the dataset's controls
    // disabled and always enabled again; false when the dataset refuses the text, the base filter
    // then being in force.
    bool SetFilterFrame(const std::string& filter);
    void ReleaseSpisDataSet();
    void DrawGridCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void GridDoubleClick();
    // The dataset's notices: the counter and the actions' states follow once per turn of the
    // event loop, however many rows changed.
    void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) override;
    void DataSetDestroying(TClientDataSet& sender) override;
    void Listen(TClientDataSet* dataSet);
    void ChangesSettled();

    TTableSource source_;  // kept for InitTableForm: InitFields clears the fields first
    std::unique_ptr<TClientDataSet> tableCds_;
    std::unique_ptr<TClientDataSet> spis_;
    TClientDataSet* listened_ = nullptr;
    bool settlePosted_ = false;
    bool openedClone_ = false;  // TableCDSDataSet is a clone of the stored table TableName
};
