#pragma once
// TCBaseData: what every window shares. The image list that the windows' actions and tool bars
// use by index, the program-wide actions (quit, minimise, save the layout of all windows,
// refresh all tables, the list of open windows), the pop-up list of open windows and the
// program's icons. One instance, made by the main block before the main window, reached through
// TCBaseData(); the main window announces itself with SetMainForm.
//
// The toolkit's notions here:
// - the image list holds Qt's standard icons at the indexes the windows use (the menus' image
//   column reads the same list: ODMenus draw an item's "ImageIndex" from it);
// - an icon "handle" is the loaded icon object itself; a window takes an icon as its window icon
//   (Qt keeps one icon per window, so the small icon, when loaded, is the one a window shows);
// - the application window has no counterpart: the application's icon stands for its class
//   icons.
// User-interface thread only.

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMetaObject;
class QWidget;
class TAction;

class TTCBaseData : public QObject {
    Q_OBJECT
public:
    // The image indexes that the windows' actions use.
    static constexpr int imgRefreshAll = 2;
    static constexpr int imgWndList = 3;
    static constexpr int imgCloseForm = 11;
    static constexpr int imgTerminateApp = 12;
    static constexpr int imgSaveDesktop = 13;
    static constexpr int imgSaveForm = 37;
    // Of the table windows.
    static constexpr int imgRefreshTable = 1;
    static constexpr int imgEditPanel = 8;
    static constexpr int imgTableLocate = 10;
    static constexpr int imgTableFilter = 16;
    static constexpr int imgTableSort = 38;

    // Becomes the one instance (DataModuleCreate); loads the icons.
    TTCBaseData();
    // Frees the icons (DataModuleDestroy); the instance is gone.
    ~TTCBaseData() override;
    TTCBaseData(const TTCBaseData&) = delete;
    TTCBaseData& operator=(const TTCBaseData&) = delete;

    // The image at the index; an empty icon for an index without one.
    QIcon Image(int index) const;
    // Gives the action the image: its icon and, for the owner-drawn menus, its image index.
    void SetActionImage(QAction* action, int index) const;

    // Gives the owner-drawn menus the image list; the main window calls it again after it made
    // the menus' controller.
    void SetMenuImages() const;
    // Remembers the main trading window and its class (from the main window's creation).
    void SetMainForm(QWidget* form);
    // Gives the form the program's window icon: BASE, or DEF when it loaded.
    void SetFormIcons(QWidget* form) const;
    // Loads the icons from the program folder's "CDATA/"; each file that does not load leaves
    // its icon empty.
    void LoadIcons();
    // Refills pmWndList with the open windows (see the .cpp).
    void BuildWndList();

    std::vector<QIcon> ImageList;

    TAction* acTerminateApp;
    TAction* acTerminateApp2;
    TAction* acMinimizeApp;
    TAction* acSaveDesktop;
    TAction* acRefreshAllTables;
    TAction* acWndList;
    TAction* acShowMainWindow;
    TAction* acHideWindows;
    // Rebuilt each time it pops up.
    QMenu* pmWndList;

    QPointer<QWidget> MainForm;
    const QMetaObject* MainFormClass = nullptr;  // its windows are never hidden and head the list

    // Present only when their files loaded.
    std::unique_ptr<QIcon> IconBASE;         // the application icon
    std::unique_ptr<QIcon> IconDEF;          // the small window icon
    std::unique_ptr<QIcon> IconSHA;          // instruments
    std::unique_ptr<QIcon> IconZAV;          // orders
    std::unique_ptr<QIcon> IconCOT;          // quotes
    std::unique_ptr<QIcon> IconSDL;          // deals
    std::unique_ptr<QIcon> IconPOZ;          // positions
    std::unique_ptr<QIcon> IconCLR;          // clients
    const QIcon* BigIconHandle = nullptr;    // IconBASE when loaded
    const QIcon* SmallIconHandle = nullptr;  // IconDEF when loaded

private:
    void TerminateApp();
    void SaveDesktop();
    void RefreshAllTables();
    void HideWindows();
    void ShowMainWindow();
};

// The one data module; nullptr before it is made and after it is freed.
TTCBaseData* TCBaseData();
