#pragma once
// TBDEFormsControl: the layout editor window, which also holds the layout store's two tables and
// the registry's editing state (FormLayoutStore.h, mxBDEFormCtrl.h). It is made hidden once with
// the registry and shown modally, as a nested loop of the registry's hook, for one registered
// window at a time ("Настройка формы..."): its caption, bounds, font, background and first ten
// selection colours ("Форма"), the columns of its grids ("Таблицы в форме"), the registered
// windows ("Активные формы"), and the maintenance of the whole store: its rows ("Содержание БД"),
// deleting stored descriptions ("Управление БД") and copying or deleting the form rows of a screen
// size ("Настройки").
//
// The edited window and grid are held by guarded pointers: a window that goes while the editor
// runs closes the editor, and the program's end ends its modal run.
//
// User-interface thread only; no locks.

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/MessageLoop.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TActiveForm;
class TColsListBox;
class TColumn;
class TDataSource;
class TDBGrid;
class TmxDBGrid;
class TmxDBNavigator;

class TBDEFormsControl : public QDialog, public MessageTarget {
    Q_OBJECT

public:
    static constexpr int kShownColors = 10;  // selection colours edited on the form page

    // Defines both tables (fields, indexes, table names "FORM.DB" and "GRID.DB") and builds the
    // editor's pages; stays hidden.
    explicit TBDEFormsControl(QWidget* parent = nullptr);
    ~TBDEFormsControl() override;

    TCDSTable FormsDB;
    TCDSTable GridsDB;
    // True while the layout editor is shown for a window.
    bool Editing = false;

    // ---- the store (FormLayoutStore.cpp) ----
    // Writes the window's rows: 'A' form and grid rows, the stored bounds of an existing row
    // kept while the window is maximised or minimised; 'B' form and grid rows; 'F' the form row;
    // 'G' the grid rows. Any other mode writes nothing. The form row needs the window's registry
    // entry. Raises nothing.
    void SaveFormToDB(QWidget* form, const std::string& instanceName, char mode);
    // Applies the saved rows: 0 no form row for the current screen (nothing applied), 1 form
    // row applied and no grid restored, 3 form row applied and at least one grid's columns
    // restored. Errors of the tables reach the caller, the tables closed again.
    int RestFormAttrs(QWidget* form, const std::string& instanceName);
    // The user-data block between the window and the field; true when the whole block fits
    // (at most 254 bytes) and, when restoring, the stored block was applied or was empty.
    bool UDataFormToDB(QWidget* form, TField& field);
    bool UDataDBToForm(QWidget* form, TField& field);

    // The application's message hook: carries out the registry's system commands (65000 to
    // 65007) of any window; answers whether the message is handled (not to be delivered).
    bool AppMessage(WindowHandle target, MessageId msg, WParam wParam, LParam lParam);

    // ---- the editor ----
    // Opens the editor for a registered window: modally, or, for the editor itself while it
    // runs, on its own layout in the running loop. False without a window, an instance name or
    // the window's registry entry.
    bool ShowFormsControl(QWidget* form, const std::string& instanceName);
    // Paints the entry's colours 1 to 10 into the shapes, their names as the hints.
    void ShowFormColors(const TActiveForm* entry);
    // The edited window is going: its pointers are dropped and the editor closes.
    void EditedFormGone();
    // After the registry bound the tables: the screen lists.
    void BindDataSources();

    // The colour dialog's custom colours, "ColorA=" .. lines; the column colours keep a
    // two-deep history in them.
    std::vector<std::string> CustomColors;
    int DragFrom = -1;                    // line of the column list where a drag started
    int DragTo = -1;                      // line the drag is over
    std::vector<std::string> ScreenKeys;  // sorted, without repeats
    std::string CurScreenKey;

    // ---- controls, named as the window names them ----
    QTabWidget* PageControl1;
    QLabel* lblScreen;
    QPushButton* btCancel;
    TDataSource* FormsDS;
    TDataSource* GridsDS;
    QMenu* MenuColList;
    QAction* mnAddCol;
    QAction* mnDelCol;
    QAction* mnDelAllCols;
    QAction* mnAddAllCols;
    QAction* acRecInfo;
    QAction* acSetDefFormColors;
    // "Форма"
    QLabel* lbFNameInst;
    QLineEdit* edFCaption;
    QLineEdit* edFLeft;
    QLineEdit* edFTop;
    QLineEdit* edFWidth;
    QLineEdit* edFHeight;
    std::array<QToolButton*, kShownColors> BT_SelColor{};
    std::array<QWidget*, kShownColors> SH_SelColor{};
    QPushButton* BT_SetDefFormColors;
    QPushButton* btFFont;
    QLabel* lbFFont;
    QPushButton* btFColor;
    QPushButton* btApplyForm;
    QPushButton* btWriteForm;
    // "Таблицы в форме"
    QComboBox* cbGridsList;
    TColsListBox* lbColsList;
    QTabWidget* PageControl2;
    QComboBox* cbFieldName;
    QLineEdit* lbColWidth;
    QComboBox* cbColAlign;
    QPushButton* btColFontSel;
    QPushButton* btColColor;
    QLineEdit* edTitCaption;
    QComboBox* cbColTitAlign;
    QPushButton* btTitFontSel;
    QPushButton* btCoTitlColor;
    QPushButton* btApplyGrid;
    QPushButton* btWriteGrid;
    // "Активные формы"
    QListWidget* lbActFormList;
    // "Содержание БД"
    TmxDBNavigator* DBNavigator1;
    QRadioButton* rbForms;
    QRadioButton* rbGrids;
    TmxDBGrid* dbgForms;
    TmxDBGrid* dbgGrids;
    // "Управление БД"
    QCheckBox* cbEForm;
    QCheckBox* cbEGrid;
    QRadioButton* rbtnAllForms;
    QRadioButton* rbtnForm;
    QTreeWidget* lvForms;
    QPushButton* btClearDB;
    // "Настройки"
    QListWidget* LB_CopyScreens;
    QRadioButton* RB_Copy;
    QRadioButton* RB_CopyDiff;
    QLineEdit* ED_CopySRC;
    QLineEdit* ED_CopyDST_CX;
    QLineEdit* ED_CopyDST_CY;
    QPushButton* BT_SettingsCopy;
    QListWidget* LB_DropScreens;
    QLineEdit* ED_DropSRC;
    QPushButton* BT_SettingsDrop;

    // ---- handlers ----
    // The state of the current screen: its key, the copy's target size, the screen line.
    void FormCreate();
    void FormShow();
    void PageControl1Change();
    void btApplyFormClick();
    void btWriteFormClick();
    void btFFontClick();
    void btFColorClick();
    void SelectFormColor(int n);
    void acSetDefFormColorsExecute();
    void cbGridsListChange();
    // The grid of the chosen key, its columns listed; select a line number to choose it.
    void ShowGridColumns(int select);
    void lbColsListClick();
    void lbColsListStartDrag(int line);
    bool lbColsListDragOver(int line);
    void lbColsListDragDrop();
    void lbColsListEndDrag();
    void mnAddColClick();
    void mnDelColClick();
    void mnAddAllColsClick();
    void mnDelAllColsClick();
    void btApplyGridClick();
    void btWriteGridClick();
    void btColFontSelClick();
    void btTitFontSelClick();
    void btColColorClick();
    void btCoTitlColorClick();
    // the maintenance pages
    void rbSelTableClick();
    void acRecInfoExecute();
    void FillFormsList();
    void UpdateClearButton();
    bool IsFormChecked(const QTreeWidgetItem* item) const;
    void lvFormsMouseUp(QTreeWidgetItem* item, Qt::MouseButton button, Qt::KeyboardModifiers keys);
    void btClearDBClick();
    void CollectScreenKeys();
    void InitScreensPage();
    void FillScreensList(QListWidget* list);
    void SingleCheck(QListWidget* list);
    std::string GetCheckedScreen(const QListWidget* list) const;
    // The target screen of the copy from the two edits (rewritten "%.4d"); empty for none.
    std::string GetCopyTargetKey();
    void LB_CopyScreensClickCheck();
    void LB_DropScreensClickCheck();
    void BT_SettingsCopyClick();
    void BT_SettingsDropClick();

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The contents page's grids follow the layout tables only while the editor is on the screen:
    // every window that opens or closes saves its layout through these tables, and a hidden grid
    // would lay itself out anew each time.
    void FollowTables(bool on);

    void SaveFormRow(QWidget* form, const std::string& instanceName, char mode);
    void SaveGridRows(QWidget* form, const std::string& instanceName);
    bool RestoreGrids(QWidget* form, const std::string& instanceName);

    // A button that runs the handler when clicked; never the default button.
    QPushButton* CommandButton(QWidget* parent, const char* name, const char* caption,
                               void (TBDEFormsControl::*click)());
    QWidget* BuildFormPage();
    QWidget* BuildGridsPage();
    QWidget* BuildActiveFormsPage();
    QWidget* BuildContentsPage();
    QWidget* BuildManagePage();
    QWidget* BuildScreensPage();

    // The edited window and grid (none when gone).
    QWidget* EditedForm() const;
    TDBGrid* EditedGrid() const;
    // The column of the selected line; none without a grid or a selected line.
    TColumn* SelectedColumn() const;
    // The double beep of a font or colour command without a grid or columns; true when it
    // sounded.
    bool BeepWithoutColumns() const;
    void ChooseColumnFont(bool title);
    void ChooseColumnColor(bool title);
    void SendGridSettings();

    bool checking_ = false;  // a check list's own unchecking is not a user's check
};
