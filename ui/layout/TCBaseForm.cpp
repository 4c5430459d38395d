/*
 * Carries a window from construction to deletion by triggering its own actions in a fixed order,
 * so that a subclass's handlers run beside the base's. Construct builds the components, reads the
 * settings and registers the window; the first showing posts a message whose handling lifts the
 * mask that kept the window undrawn. Closing saves the settings, hides the window and leaves the
 * deletion to Qt, whose deferred-delete event then unregisters it. The flag destroyed_ keeps these
 * ways of ending, the owner's going included, from unregistering twice.
 */
#include "ui/layout/TCBaseForm.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxMenus.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"

namespace {

// Appended to the caption of a selection dialog: two blanks, two backspaces, two blanks and the
// word, so that the tail stands apart from the caption.
constexpr const char* kSelectTail = "  \b\b  ВЫБОР";
// Marks a control whose clicks focus its scroll area.
constexpr const char* kScrollBoxClickProperty = "ScrollBoxClick";

// The settings folder of the windows: "CONFIG/FORMS/" beside the program, made with its
// parents; the program folder when it cannot be made.
std::string FormsConfigDir() {
    const std::string dir = ProgramDir() + "CONFIG/FORMS/";
    std::error_code error;
    // The error_code forms do not throw. create_directories also returns false for a folder that
    // already exists, so the outcome is judged by is_directory and not by that return value.
    std::filesystem::create_directories(dir, error);
    return std::filesystem::is_directory(dir, error) ? dir : ProgramDir();
}

// A label or a panel (a plain frame, or a class named ...Panel).
bool IsLabelOrPanel(const QWidget* control) {
    // The meta-object is compared exactly because QScrollArea and other widgets derive from QFrame
    // too; a qobject_cast would count them as panels.
    return qobject_cast<const QLabel*>(control) || control->metaObject() == &QFrame::staticMetaObject ||
           QLatin1String(control->metaObject()->className()).endsWith(QLatin1String("Panel"));
}

// Gives the focus to the nearest scroll area among the control's parents; a failure to focus
// changes nothing.
void FocusScrollParent(QWidget* control) {
    try {
        if (QScrollArea* box = FindParentScrollBox(control)) box->setFocus();
    } catch (const std::exception&) {}
}

void SetImage(QAction* action, int index) {
    if (const TTCBaseData* data = TCBaseData()) data->SetActionImage(action, index);
}

}  // namespace

TTCBaseForm::TTCBaseForm() : QWidget(nullptr) {}

TTCBaseForm::~TTCBaseForm() {
    if (!destroyed_) {
        // Deleted directly: the subclass is gone already, so its hooks must not run from here,
        // and the base's part of FormDestroy runs without them. The window reads as a base
        // window now (its meta-object is the base's): close it or deleteLater it instead, so
        // that it unregisters as what it is.
        for (QAction* action : findChildren<QAction*>())
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        destroyed_ = true;
        // Called directly, since the loop above cut the handler that acUnRegisterForm would run.
        // For the same reason the acSetDefFormColors trigger inside CheckFormColors changes no
        // colours here.
        UnRegisterForm();
    }
    DestroyHandle();
}

void TTCBaseForm::Construct(QWidget* owner, const std::string& caption, const std::string& instanceName) {
    InitFields();
    CreateForm();
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] {
            // The owner is not the Qt parent, so this connection is what frees the window.
            // FormDestroy comes first, while virtual calls still reach the subclass, and sets
            // destroyed_, so the destructor skips its own unregistration. If the window goes
            // first, Qt drops the connection.
            FormDestroy();
            delete this;
        });
    // The window exists from here on, laid out but not drawn until its first showing.
    CreateHandle();
    RegisterScreenForm(this);
    create();
    HideFormByRegion(this);
    InitAfterCreate();
    InstName = instanceName.empty() ? "NORMAL" : instanceName;
    setProperty(kInstanceNameProperty, QString::fromStdString(InstName));
    CfgDir = FormsConfigDir();
    // Named after the most derived class, so instances of one class share a file: a class TMyForm
    // opened as NORMAL and as SELECT uses TMyForm.ini for both.
    CfgFile = CfgDir + metaObject()->className() + ".ini";
    LoadConfig();
    InitCaption = caption;
    if (!InitCaption.empty())
        setWindowTitle(QString::fromStdString(InitCaption));
    else
        InitCaption = windowTitle().toStdString();
    // The defaults are filled before registration, since RegisterForm hands FormColors and
    // FormColorNames to the registry and may then replace the colours with stored ones.
    acSetObjectProps->trigger();
    acSetDefFormColors->trigger();
    acRegisterForm->trigger();
    FormCreate();
}

void TTCBaseForm::InitFields() {
    CfgIni.reset();
    ShowCount = 0;
    SavedCaption.clear();
    FormColors.fill(0);
    FormColorNames.fill(std::string());
}

// Actions that get no handler here, such as acLoadCFG or acRefreshControls, do nothing until a
// subclass connects to them. The menus at the end take actions made above, so the actions come
// first.
void TTCBaseForm::CreateForm() {
    acSetObjectProps = MakeAction(this, "acSetObjectProps");
    acLoadCFG = MakeAction(this, "acLoadCFG");
    acSaveCFG = MakeAction(this, "acSaveCFG");
    acCloseForm = MakeAction(this, "acCloseForm", "Закрыть форму", "Закрыть форму");
    acHideForm = MakeAction(this, "acHideForm", "Скрыть форму", "Скрыть форму");
    acTerminateApp = MakeAction(this, "acTerminateApp", "Закрыть программу", "Закрыть программу");
    acSaveForm = MakeAction(this, "acSaveForm", "Сохранить форму", "Сохранить форму");
    acSetupForm = MakeAction(this, "acSetupForm", "Настройка формы...", "Настройка формы");
    acRegisterForm = MakeAction(this, "acRegisterForm");
    acUnRegisterForm = MakeAction(this, "acUnRegisterForm");
    acSetDefFormColors = MakeAction(this, "acSetDefFormColors", "Цветовые настройки по умолчанию",
                                    "Установить цветовые настройки по умолчанию");
    acSaveDefFormColors = MakeAction(this, "acSaveDefFormColors", "Цветовые настройки по умолчанию",
                                     "Установить и сохранить цветовые настройки по умолчанию");
    acRefreshControls = MakeAction(this, "acRefreshControls");
    acAppFCApplyForm = MakeAction(this, "acAppFCApplyForm");
    acAppFCApplyGrid = MakeAction(this, "acAppFCApplyGrid");
    acAppFCSaveForm = MakeAction(this, "acAppFCSaveForm");
    SetImage(acCloseForm, TTCBaseData::imgCloseForm);
    SetImage(acTerminateApp, TTCBaseData::imgTerminateApp);
    SetImage(acSaveForm, TTCBaseData::imgSaveForm);

    connect(acCloseForm, &QAction::triggered, this, [this] {
        // ModalResult can still be written after close(), because WA_DeleteOnClose deletes through
        // deleteLater and not inside the call. The value is set also when FormCloseQuery refuses.
        close();
        ModalResult = mrCancel;
    });
    connect(acHideForm, &QAction::triggered, this, [this] {
        hide();
        ProcessMessagesLogged();
    });
    // A modal window cannot end the program: its caller waits for it.
    acTerminateApp->OnUpdate = [this](TAction* action) { action->setEnabled(!isModal()); };
    connect(acTerminateApp, &QAction::triggered, this, [this] {
        if (acTerminateApp->isEnabled() && TCBaseData()) TCBaseData()->acTerminateApp->trigger();
    });
    connect(acSaveForm, &QAction::triggered, this, [this] { PostMessage(Handle(), WM_SYSCOMMAND, SC_SAVEFORM, 0); });
    connect(acSetupForm, &QAction::triggered, this, [this] { PostMessage(Handle(), WM_SYSCOMMAND, SC_SETUPFORM, 0); });
    connect(acRegisterForm, &QAction::triggered, this, [this] { RegisterForm(); });
    connect(acUnRegisterForm, &QAction::triggered, this, [this] { UnRegisterForm(); });
    // Qt runs handlers in the order of connection. As this one is connected first, a subclass that
    // connects after calling the inherited CreateForm finds the colours cleared and can put its
    // own defaults on top.
    connect(acSetDefFormColors, &QAction::triggered, this, [this] {
        FormColors.fill(0);
        FormColorNames.fill(std::string());
    });
    // Kept from the user: the defaults are saved by the window's own code only.
    acSaveDefFormColors->setEnabled(false);
    acSaveDefFormColors->OnUpdate = [](TAction* action) { action->setEnabled(false); };
    connect(acSaveDefFormColors, &QAction::triggered, this, [this] {
        acSetDefFormColors->trigger();
        SetFormColorsEx(this, FormColors, FormColorNames);
        acSaveForm->trigger();
    });
    connect(acAppFCSaveForm, &QAction::triggered, this, [this] { SaveConfig(); });

    pmCloseForm = new QMenu(this);
    pmCloseForm->setObjectName(QStringLiteral("pmCloseForm"));
    pmCloseForm->addAction(acCloseForm);
    pmCloseForm->setDefaultAction(acCloseForm);
    pmCloseForm->addSeparator();
    if (const TTCBaseData* data = TCBaseData()) pmCloseForm->addAction(data->acMinimizeApp);
    pmCloseForm->addAction(acTerminateApp);

    pmSaveForm = new QMenu(this);
    pmSaveForm->setObjectName(QStringLiteral("pmSaveForm"));
    pmSaveForm->addAction(acSaveForm);
    pmSaveForm->setDefaultAction(acSaveForm);
    pmSaveForm->addAction(acSetupForm);
    pmSaveForm->addSeparator();
    pmSaveForm->addAction(acSaveDefFormColors);
}

void TTCBaseForm::InitAfterCreate() {}

bool TTCBaseForm::IsSelectMode() const {
    return QString::fromStdString(InstName).startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
}

// A nested call would reuse the open CfgIni and then free it, leaving the outer hook with a null
// pointer, so a handler of acLoadCFG or acSaveCFG must not call LoadConfig or SaveConfig.
void TTCBaseForm::WithCfgIni(TAction* hook) {
    if (!CfgIni) CfgIni = std::make_unique<TSDS_MemIniFile>(CfgFile);
    struct Free {
        std::unique_ptr<TSDS_MemIniFile>& ini;
        ~Free() { ini.reset(); }
    } free{CfgIni};
    hook->trigger();
}

void TTCBaseForm::LoadConfig() { WithCfgIni(acLoadCFG); }

void TTCBaseForm::SaveConfig() { WithCfgIni(acSaveCFG); }

void TTCBaseForm::UpdateCaption(bool refresh) {
    std::string caption;
    MakeTCFormCaption(this, refresh, SavedCaption, InitCaption, caption);
    if (IsSelectMode()) caption += kSelectTail;
    setWindowTitle(QString::fromStdString(caption));
}

void TTCBaseForm::RestoreFormColors() {
    if (HasFormLayout(this, InstName))
        GetFormColors(this, FormColors);
    else
        acSetDefFormColors->trigger();
    acRefreshControls->trigger();
}

void TTCBaseForm::CheckFormColors() {
    if (!HasFormLayout(this, InstName)) acSetDefFormColors->trigger();
}

void TTCBaseForm::ResetScrollBoxes() {
    for (QScrollArea* box : findChildren<QScrollArea*>()) {
        box->horizontalScrollBar()->setValue(0);
        box->verticalScrollBar()->setValue(0);
    }
}

void TTCBaseForm::HookScrollBoxClicks() {
    for (QWidget* control : findChildren<QWidget*>()) {
        // The property serves twice: eventFilter recognises a hooked control by it, and a later
        // call skips controls already marked, so the method can be repeated after controls are
        // added.
        if (!IsLabelOrPanel(control) || control->property(kScrollBoxClickProperty).toBool()) continue;
        if (!FindParentScrollBox(control)) continue;
        control->setProperty(kScrollBoxClickProperty, true);
        control->installEventFilter(this);
    }
}

void TTCBaseForm::RegisterForm() {
    if (FormIsGone(this)) return;
    // Registration comes first because RestoreFormColors reads the colours back from the registry.
    RegActiveFormColorsEx(this, InstName, FormColors, FormColorNames);
    UpdateCaption(true);
    RestoreFormColors();
}

void TTCBaseForm::UnRegisterForm() {
    if (FormIsGone(this)) return;
    CheckFormColors();
    setWindowTitle(QString::fromStdString(SavedCaption));
    UnregActiveForm(this);
}

void TTCBaseForm::FormCreate() {
    HookScrollBoxClicks();
    ODMenusHook({pmCloseForm, pmSaveForm});
}

void TTCBaseForm::FormShow() {
    // Only the first showing posts: show, hide, show gives the counts 1 and 2 and one message.
    // Posting lets the show event finish before FirstShow draws the window.
    if (++ShowCount == 1) PostMessage(Handle(), WM_APP_FIRST_SHOW, 0, 0);
}

void TTCBaseForm::FormCloseQuery(bool&) {}

void TTCBaseForm::FormClose() {
    SaveConfig();
    // Set only on closing, so a plain hide keeps the window. Qt reads the attribute after
    // closeEvent has accepted, then calls deleteLater, which arrives in event() as DeferredDelete.
    setAttribute(Qt::WA_DeleteOnClose);
    acHideForm->trigger();
}

void TTCBaseForm::FormDestroy() {
    // Set before the trigger, so neither event() nor the destructor starts a second
    // unregistration. Going through the action also runs handlers that a subclass connected to it.
    destroyed_ = true;
    acUnRegisterForm->trigger();
}

// The window is laid out and placed: it is drawn from now on.
void TTCBaseForm::FirstShow() {
    UpdateAllActions(this);
    clearMask();
    setProperty(kHiddenByRegionProperty, false);
    RefreshAllControls(this);
}

LResult TTCBaseForm::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_FIRST_SHOW: FirstShow(); break;
        case WM_APP_APPLY_FORM_SETTINGS:
            UpdateCaption(true);
            RestoreFormColors();
            RefreshAllControls(this);
            acAppFCApplyForm->trigger();
            break;
        case WM_APP_APPLY_GRID_SETTINGS:
            // The grid's pointer travels in wParam and is stored as an unsigned 64-bit number; a
            // handler reads it with data().toULongLong() and casts it back. It must be set before
            // the trigger.
            acAppFCApplyGrid->setData(QVariant::fromValue(static_cast<qulonglong>(wParam)));
            acAppFCApplyGrid->trigger();
            break;
        case WM_APP_SAVE_FORM_SETTINGS: acAppFCSaveForm->trigger(); break;
        case WM_SYSCOMMAND:
            if (wParam == SC_MINIMIZE) showMinimized();
            break;
        default: break;
    }
    return 0;
}

bool TTCBaseForm::event(QEvent* event) {
    // Deletion scheduled by closing: unregister while the subclass still exists.
    if (event->type() == QEvent::DeferredDelete && !destroyed_) FormDestroy();
    return QWidget::event(event);
}

bool TTCBaseForm::eventFilter(QObject* watched, QEvent* event) {
    // The static_cast holds because HookScrollBoxClicks marks only widgets. The event is passed on
    // after the focus change, so the control still gets its click.
    if (event->type() == QEvent::MouseButtonRelease && watched->property(kScrollBoxClickProperty).toBool())
        FocusScrollParent(static_cast<QWidget*>(watched));
    return QWidget::eventFilter(watched, event);
}

void TTCBaseForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
    // The actions' state may depend on how the window is shown (modal or not).
    UpdateAllActions(this);
}

void TTCBaseForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    // A refusal returns before FormClose, so nothing is saved, the window stays visible and it is
    // not marked for deletion.
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TTCBaseForm::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = GetSystemMenu(this);
    if (menu && !menu->isEmpty()) menu->popup(event->globalPos());
}
