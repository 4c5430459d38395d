#include "ui/layout/TCBaseData.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMetaObject>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "platform/MessageLoop.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/PictureFiles.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxMenus.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

TTCBaseData* gInstance = nullptr;

// The class of the table windows and its refresh action, found by name: the table window is
// built on this module, so the module cannot name its type.
constexpr const char* kTableFormClass = "TTCBaseTableForm";
constexpr const char* kRefreshTableAction = "acRefreshTable";

// The module's actions carry their hint as caption too: menus and buttons show it.
TAction* MakeHintAction(QObject* owner, const char* name, const char* hint) {
    return MakeAction(owner, name, hint, hint);
}

// A class name without its namespaces.
QString PlainClassName(const QMetaObject* meta) {
    const QString name = QString::fromLatin1(meta->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

bool IsTableForm(const QWidget* form) {
    for (const QMetaObject* m = form->metaObject(); m; m = m->superClass())
        if (PlainClassName(m) == QLatin1String(kTableFormClass)) return true;
    return false;
}

// Runs step on every live form of the screen, in the screen's order, after the pending messages
// and under the hourglass; a form that fails is logged and the walk goes on.
template <class Step>
void ForEveryForm(const char* place, Step step) {
    ProcessMessagesLogged();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    for (const QPointer<QWidget>& form : ScreenForms()) {
        if (!form) continue;
        try {
            step(form.data());
        } catch (const std::exception& e) {
            WriteLog(1, 0, std::string("TTCBaseData.") + place + ": " + e.what(), "error");
        }
    }
}

// A form that the window list offers: shown (a window hidden by region counts as shown), a
// window of its own (neither inside a panel nor docked in another window), not a dialog box.
bool ListedInWndList(const QWidget* form) {
    return form->isVisible() && form->isWindow() && (form->windowFlags() & Qt::WindowType_Mask) != Qt::Dialog;
}

std::string WndListCaption(const QWidget* form) {
    QString caption = form->windowTitle();
    if (caption.isEmpty()) caption = QString::fromLatin1(form->metaObject()->className());
    // A menu draws a control character (the backspaces of a selection dialog's tail) as a box.
    caption.removeIf([](QChar c) { return c.unicode() < 32; });
    // The items' hot keys are assigned by hand: an ampersand of a caption is shown as typed.
    return caption.replace(QLatin1Char('&'), QLatin1String("&&")).toStdString();
}

void RestoreChosen(QAction* item) { RestoreForm(PopupItemControl(item)); }

// The icon of the file, or none when it does not load.
std::unique_ptr<QIcon> LoadIcon(const std::string& folder, const char* file) {
    auto icon = std::make_unique<QIcon>();
    if (!LoadIconFromFile(folder + file, icon.get())) return nullptr;
    return icon;
}

}  // namespace

TTCBaseData* TCBaseData() { return gInstance; }

TTCBaseData::TTCBaseData() {
    setObjectName(QStringLiteral("TCBaseData"));
    // The shared images; indexes that no window uses stay empty.
    const std::pair<int, QStyle::StandardPixmap> images[] = {
        {imgRefreshAll, QStyle::SP_BrowserReload},
        {imgWndList, QStyle::SP_FileDialogDetailedView},
        {imgCloseForm, QStyle::SP_DialogCloseButton},
        {imgTerminateApp, QStyle::SP_TitleBarCloseButton},
        {imgSaveDesktop, QStyle::SP_DialogSaveButton},
        {imgSaveForm, QStyle::SP_DriveFDIcon},
        {imgRefreshTable, QStyle::SP_BrowserReload},
        {imgEditPanel, QStyle::SP_FileDialogContentsView},
        {imgTableLocate, QStyle::SP_FileDialogListView},
        {imgTableFilter, QStyle::SP_FileDialogInfoView},
        {imgTableSort, QStyle::SP_ArrowDown},
    };
    ImageList.resize(imgTableSort + 1);
    for (const auto& [index, pixmap] : images)
        ImageList[static_cast<std::size_t>(index)] = QApplication::style()->standardIcon(pixmap);
    SetMenuImages();

    acTerminateApp = MakeHintAction(this, "acTerminateApp", "Закрыть программу");
    acTerminateApp2 = MakeHintAction(this, "acTerminateApp2", "Закрыть программу");
    acMinimizeApp = MakeHintAction(this, "acMinimizeApp", "Свернуть программу");
    acSaveDesktop = MakeHintAction(this, "acSaveDesktop", "Сохранить расположение всех окон");
    acRefreshAllTables = MakeHintAction(this, "acRefreshAllTables", "Обновить все таблицы");
    acWndList = MakeHintAction(this, "acWndList", "Список открытых окон");
    acShowMainWindow = MakeHintAction(this, "acShowMainWindow", "");
    acHideWindows = MakeHintAction(this, "acHideWindows", "");
    SetActionImage(acTerminateApp, imgTerminateApp);
    SetActionImage(acTerminateApp2, imgTerminateApp);
    SetActionImage(acSaveDesktop, imgSaveDesktop);
    SetActionImage(acRefreshAllTables, imgRefreshAll);
    SetActionImage(acWndList, imgWndList);
    connect(acTerminateApp, &QAction::triggered, this, [this] { TerminateApp(); });
    connect(acTerminateApp2, &QAction::triggered, this, [this] { TerminateApp(); });
    connect(acMinimizeApp, &QAction::triggered, this, [this] {
        if (const WindowHandle main = FormHandle(MainForm)) PostMessage(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    });
    connect(acSaveDesktop, &QAction::triggered, this, [this] { SaveDesktop(); });
    connect(acRefreshAllTables, &QAction::triggered, this, [this] { RefreshAllTables(); });
    connect(acWndList, &QAction::triggered, this, [this] { ShowMainWindow(); });
    connect(acShowMainWindow, &QAction::triggered, this, [this] { ShowMainWindow(); });
    connect(acHideWindows, &QAction::triggered, this, [this] { HideWindows(); });

    // A menu without a parent: it belongs to no window, the module frees it.
    pmWndList = new QMenu;
    pmWndList->setObjectName(QStringLiteral("pmWndList"));
    connect(pmWndList, &QMenu::aboutToShow, this, [this] { BuildWndList(); });

    gInstance = this;
    LoadIcons();
    ODMenusHook({pmWndList});
}

TTCBaseData::~TTCBaseData() {
    if (gInstance == this) gInstance = nullptr;
    delete pmWndList;
    BigIconHandle = nullptr;
    SmallIconHandle = nullptr;
}

QIcon TTCBaseData::Image(int index) const {
    if (index < 0 || index >= static_cast<int>(ImageList.size())) return {};
    return ImageList[static_cast<std::size_t>(index)];
}

void TTCBaseData::SetActionImage(QAction* action, int index) const {
    action->setIcon(Image(index));
    action->setProperty(kImageIndexProperty, index);
}

void TTCBaseData::SetMenuImages() const {
    TWOXMenuControl* menus = WOXMenuControl();
    if (!menus) return;
    menus->Images.clear();
    for (const QIcon& icon : ImageList) menus->Images.push_back(icon.pixmap(16, 16));
}

void TTCBaseData::SetMainForm(QWidget* form) {
    MainForm = form;
    MainFormClass = form ? form->metaObject() : nullptr;
}

void TTCBaseData::SetFormIcons(QWidget* form) const {
    if (!form) return;
    if (BigIconHandle) form->setWindowIcon(*BigIconHandle);
    if (!SmallIconHandle) return;
    form->setWindowIcon(*SmallIconHandle);
}

void TTCBaseData::LoadIcons() {
    const std::string folder = ProgramDir() + "CDATA/";
    IconBASE = LoadIcon(folder, "BASE.ico");
    if (IconBASE) {
        BigIconHandle = IconBASE.get();
        QApplication::setWindowIcon(*IconBASE);
    }
    IconDEF = LoadIcon(folder, "DEF.ico");
    if (IconDEF) SmallIconHandle = IconDEF.get();
    IconSHA = LoadIcon(folder, "SHA.ico");
    IconZAV = LoadIcon(folder, "ZAV.ico");
    IconCOT = LoadIcon(folder, "COT.ico");
    IconSDL = LoadIcon(folder, "SDL.ico");
    IconPOZ = LoadIcon(folder, "POZ.ico");
    IconCLR = LoadIcon(folder, "CLR.ico");
}

// The main window's class first (the default item, a separator after it), then the other
// windows by caption, ignoring case, duplicates kept; the active window's item is checked.
void TTCBaseData::BuildWndList() {
    pmWndList->clear();
    std::vector<QWidget*> forms;
    for (const QPointer<QWidget>& form : ScreenForms())
        if (form) forms.push_back(form.data());
    std::stable_sort(forms.begin(), forms.end(), [](const QWidget* a, const QWidget* b) {
        return a->windowTitle().compare(b->windowTitle(), Qt::CaseInsensitive) < 0;
    });
    const QWidget* active = QApplication::activeWindow();
    int mainItems = 0;
    for (QWidget* form : forms) {
        if (!ListedInWndList(form)) continue;
        QAction* item = nullptr;
        if (MainFormClass && form->metaObject()->inherits(MainFormClass)) {
            item = InsertPopupItem(pmWndList, mainItems, WndListCaption(form), RestoreChosen, form);
            if (mainItems++ == 0) {
                pmWndList->setDefaultAction(item);
                InsertPopupItem(pmWndList, 1, "-", nullptr, nullptr);
            }
        } else {
            item = AddPopupItem(pmWndList, WndListCaption(form), form, RestoreChosen);
        }
        if (form == active) {
            item->setCheckable(true);
            item->setChecked(true);
        }
    }
    ODMenusHook({pmWndList});
}

void TTCBaseData::TerminateApp() {
    if (!MainForm) return;
    HideWindows();
    ShowMainWindow();
    MainForm->close();
}

void TTCBaseData::SaveDesktop() {
    ForEveryForm("acSaveDesktopExecute", [](QWidget* form) {
        if (SystemMenuItemExists(form, static_cast<int>(SC_SAVEFORM)))
            PostMessage(FormHandle(form), WM_SYSCOMMAND, SC_SAVEFORM, 0);
    });
}

void TTCBaseData::RefreshAllTables() {
    ForEveryForm("acRefreshAllTablesExecute", [](QWidget* form) {
        if (!IsTableForm(form)) return;
        if (auto* refresh = form->findChild<QAction*>(QLatin1String(kRefreshTableAction))) refresh->trigger();
    });
}

void TTCBaseData::HideWindows() {
    std::vector<QPointer<QWidget>> windows;
    for (const QPointer<QWidget>& form : ScreenForms())
        if (form && !(MainFormClass && form->metaObject()->inherits(MainFormClass))) windows.push_back(form);
    for (const QPointer<QWidget>& window : windows) HideFormByRegion(window);
}

void TTCBaseData::ShowMainWindow() { RestoreForm(MainForm); }
