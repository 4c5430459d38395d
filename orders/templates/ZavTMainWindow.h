#pragma once
// The order-template window "Шаблоны заявок - FILE": the face of the template data
// (TZavTMainForm): its menus, tool bar and right-hand buttons, the grid of the templates, the
// description of the selected one, the messages of the last operations and the status bar; the
// auction lists and the scheduler's switch. One instance, owned by the template data and freed
// with it; hidden when closed, and not closed while an operation runs. While shown it is
// registered with the layout store under "Inst0001" with its five colours: sell rows, buy rows,
// the instrument's description, the note and a fifth one. User-interface thread only.

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/mxTypes.h"
#include "orders/templates/ZavTSort.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/DataSource.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QColor;
class QLabel;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TCoolBar;
class TmxDBGrid;
class TColumn;
class TZavTMainForm;

class TZavTMainWindow : public QMainWindow, public MessageTarget {
    Q_OBJECT
public:
    explicit TZavTMainWindow(TZavTMainForm& data);
    ~TZavTMainWindow() override;

    TZavTMainForm& Data() { return data_; }

    // Every action's state from the operation, the view, the selection and the tables' state.
    void UpdateActions();
    // The dynamic sub-menus of names and instruments, rebuilt from the list.
    void BuildMenus();
    // The description of the selected template.
    void ShowTemplateDetails();
    // The view: the list filtered, the filter and the record count shown.
    void SetViewFilter(const std::string& filter);
    void ViewAll();
    // The caption with the template file's name, its menus, all its templates, sorted.
    void ShowOpenedFile();
    void ViewIdent(const std::string& name);
    void ViewShare(char session, const std::string& share);
    // The status bar and the messages list brought up to the data.
    void SyncStatus();
    // The text of a grid cell for the current row ("" where the grid draws the field itself).
    std::string GetDBGridDrawString(const std::string& fieldName);
    // A date-time field as "hh:mm:ss  dd.mm.yyyy"; "?" for 0 or an unreadable value.
    static std::string TimeFieldText(double value);
    // The sort list brought in line with the grid's data columns.
    void SyncSortFields();
    // The list sorted by the sort list's ticked fields, the grid on its first row.
    void ApplySort();
    const std::vector<TZavTSortField>& SortList() const { return sortList_; }
    // Creates templates from an auction list file already chosen.
    void NewZavsFromFile(const std::string& fileName);
    // The window's colour n (1 to 5): the stored one while registered, else its default.
    QColor FormColor(int n);
    // The colours on the description, the note and the grid.
    void ApplyColors();
    // "ZavT.ini": the tool bar's bands and the data's settings.
    void SaveSettings();
    // The parameters dialog; OK stores its pauses.
    void EditParams();

    TmxDBGrid* dbgrdZavT = nullptr;
    QTreeWidget* lvMsgs = nullptr;
    QLabel* lbShare = nullptr;
    QLabel* lbPrim = nullptr;
    QLabel* lbFilter = nullptr;
    QLabel* lbCount = nullptr;
    QLabel* sbOperation = nullptr;
    QLabel* sbProgress = nullptr;
    QWidget* pnMain = nullptr;     // the hidden order forms of an auction list are made inside it
    QWidget* pnButtons = nullptr;  // the right-hand button panel
    TCoolBar* cbMain = nullptr;

    QAction* acNewZav = nullptr;
    QAction* acNewZavs = nullptr;
    QAction* acDBFileCreate = nullptr;
    QAction* acDBFileLoad = nullptr;
    QAction* acDBFileSave = nullptr;
    QAction* acWrite = nullptr;
    QAction* acWrite2 = nullptr;
    QAction* acWriteSelected = nullptr;
    QAction* acWriteIdent = nullptr;
    QAction* acWriteShare = nullptr;
    QAction* acWriteAll = nullptr;
    QAction* acWriteAll2 = nullptr;
    QAction* acDelete = nullptr;
    QAction* acDelete2 = nullptr;
    QAction* acDeleteSelected = nullptr;
    QAction* acDeleteIdent = nullptr;
    QAction* acDeleteShare = nullptr;
    QAction* acDeleteAll = nullptr;
    QAction* acOperStop = nullptr;
    QAction* acExit = nullptr;
    QAction* acView = nullptr;
    QAction* acView2 = nullptr;
    QAction* acViewIdent = nullptr;
    QAction* acViewShare = nullptr;
    QAction* acViewAll = nullptr;
    QAction* acEditZav = nullptr;
    QAction* acEditZavIdent = nullptr;
    QAction* acEditZavZCount = nullptr;
    QAction* acSort = nullptr;
    QAction* acEditParams = nullptr;
    QAction* acSettings = nullptr;
    QAction* acRecInfo = nullptr;
    QAction* acDefColumns = nullptr;
    QAction* acTogglePanel = nullptr;
    QAction* acViewMsg = nullptr;
    QAction* acDeleteMsg = nullptr;
    QAction* acClearMsgs = nullptr;
    QAction* acShowShe = nullptr;
    QAction* acStartShe = nullptr;
    QAction* acStopShe = nullptr;
    QAction* acToggleShe = nullptr;

    // The three sub-menus of each kind: main menu, grid menu, drop-down menu.
    std::vector<QMenu*> identMenus[3];  // view, place, remove
    std::vector<QMenu*> shareMenus[3];
    QMenu* pmGrid = nullptr;
    QMenu* pmWrite = nullptr;
    QMenu* pmDelete = nullptr;
    QMenu* pmView = nullptr;
    QMenu* pmMsgs = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    QAction* MakeAction(const char* name, const char* text, const QKeySequence& key = {});
    // An operation's actions over the templates, named name + "", "2", "Selected", "Ident",
    // "Share" and "All": the menu and its key's twin (text), then the selected template's, a
    // name's, an instrument's and all templates'.
    void MakeScopeActions(const char* name, const char* text, const QKeySequence& key,
                          const std::array<QAction**, 6>& into);
    void BuildActions();
    void BuildMenuBar();
    void BuildBody();
    QMenu* SubMenu(QMenu* parent, QAction* action, int kind, bool byShare);
    // The menu lies in the grid's pop-up menu, whose items the owner drawing hooks.
    bool InGridMenu(const QMenu* menu) const;
    void DrawCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state);
    void MsgClicked(QTreeWidgetItem* line);
    void ViewMsg();
    void NewZav();
    void EditZav();
    void RenameZav();
    void EditZCount();
    void NewZavs();
    // The distinct template names and session "|" instrument pairs of the whole list.
    void DistinctChoices(TStrArray& names, TStrArray& pairs);
    void ShowShe();
    void ToggleShe(bool on);
    void SetPanelShown(bool shown);
    void RestoreColumns();
    // The current template's number; -1 without one.
    std::int32_t CurrentNumber();
    bool HasSession();
    // The number of templates the view shows.
    int VisibleCount();

    TZavTMainForm& data_;
    TDataSource source_;
    std::size_t shownMsgs_ = 0;  // lines of the messages list already shown
    struct TColumnCopy {
        std::string field;
        std::string title;
        int width;
    };
    std::vector<TColumnCopy> defaultColumns_;
    std::vector<TZavTSortField> sortList_;
    bool registered_ = false;  // with the layout store, from showing to closing
    int coolBarHeight_ = 0;    // the cool bar's height as last fitted
};

// Opens the template window (made once, over the template data), the list read again and shown
// whole; nothing in information-only mode.
void ShowZavTMain();
// The window when it was made.
TZavTMainWindow* ZavTMainWindowFind();
