/*
 * Gives the account windows their common frame, message handling and life cycle. The constructor
 * creates the message handle and an empty cool bar; a derived constructor adds its bands and only
 * then calls LoadSettings. The first showing registers the colours and the caption and closing
 * undoes both, so registered_ separates the time when FormColor asks the layout store from the
 * time when it uses the window's own defaults. Dataset changes and new form settings post messages
 * to the handle, and HandleMessage turns these into the virtual UpdateActions and Recolour.
 */
#include "refdata/accounts/AccFormBase.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "foundation/ConfigPaths.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "platform/AppMessages.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxODMenus.h"
#include "ui/layout/RowKindColors.h"

TFormColors AccFormColors(TColor third, TColor fourth) { return TwoRowKindColors(third, fourth, clRed); }

// The format must take exactly one int. The result is cut at 199 bytes, which in UTF-8 is about 99
// Cyrillic letters.
std::string AccText(const char* format, std::int32_t value) {
    char text[200];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void AccErrorBox(const std::string& text) { MessageBoxQuiet(text, "Ошибка", MB_ICONERROR | MB_TOPMOST); }

// close() goes through closeEvent, which unregisters the window or, during a server call, refuses
// and leaves it open. The other branch frees at once, so the caller must not touch the pointer
// afterwards.
void CloseRefused(TAccFormBase* form) {
    if (form->Registered())
        form->close();
    else
        delete form;
}

void TAccFormBase::TChangeWatch::DataSetChanged(TClientDataSet&, TDataChange change, int) {
    // Scrolls are dropped because an update may itself walk the rows: TAccListForm::UpdateActions
    // runs through the watched positions, and answering those moves would post one update after
    // another.
    if (change == TDataChange::Scrolled || !form_.isVisible() || IsProgTerminated()) return;
    form_.PostActions();
}

TAccFormBase::TAccFormBase(const char* className, const char* caption, const char* iniFile, const TFormColors& colors)
    : caption_(caption), iniFile_(iniFile), colors_(colors) {
    setObjectName(QString::fromUtf8(className));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(caption));
    CreateHandle();
    // Without the main window the participant code stays empty and the trader number 0.
    if (const TTorgClientMainFace* main = torg_client_main()) main->GetMainTorgSystem(brocer_, trader_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    CoolBar1 = new TCoolBar(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setAutoFillBackground(true);
    QPalette white = CoolBar1->palette();
    white.setColor(QPalette::Window, Qt::white);
    CoolBar1->setPalette(white);
    column_->addWidget(CoolBar1);
}

TAccFormBase::~TAccFormBase() { DestroyHandle(); }

std::string TAccFormBase::IniPath() const {
    const std::string dir = ProgramDir() + "CONFIG/FORMS/";
    std::error_code error;
    // The error is swallowed: if the directory can't be made, the path is still returned.
    std::filesystem::create_directories(dir, error);
    return dir + iniFile_;
}

void TAccFormBase::LoadSettings() { LoadCoolBarBands(CoolBar1, IniPath()); }

void TAccFormBase::SaveSettings() {
    SaveCoolBarBands(CoolBar1, IniPath(), true);
    WriteMoreSettings(IniPath());
}

QColor TAccFormBase::FormColor(int n) const {
    // Colours count from 1, the array from 0: n = 3 reads colors_[2]. n must be 1 to 5.
    const TColor fallback = colors_[static_cast<std::size_t>(n - 1)];
    // Before the registration, and without the layout store, the window's own defaults.
    const QColor stored =
        registered_ ? ResolveColor(GetFormColor(const_cast<TAccFormBase*>(this), n), palette()) : QColor();
    return stored.isValid() ? stored : ResolveColor(fallback, palette());
}

QAction* TAccFormBase::MakeAction(const char* name, const char* text, const QKeySequence& key) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // Attaching the action to the window itself lets its key work even when no tool bar or menu
    // shows it.
    addAction(action);
    return action;
}

QAction* TAccFormBase::MakeMenuTwin(const char* name, QAction* first) {
    auto* twin = new QAction(first->text(), this);
    twin->setObjectName(QString::fromUtf8(name));
    twin->setToolTip(first->toolTip());
    twin->setEnabled(first->isEnabled());
    // Only the enabled state follows the first action. Caption and hint are copied once, so a twin
    // may be renamed, and hiding the first does not hide the twin.
    connect(first, &QAction::changed, twin, [first, twin] { twin->setEnabled(first->isEnabled()); });
    connect(twin, &QAction::triggered, first, &QAction::trigger);
    return twin;
}

QMenu* TAccFormBase::MakePopup(const char* name, QWidget* control, std::initializer_list<QAction*> actions) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::fromUtf8(name));
    menu->addActions(QList<QAction*>(actions));
    ODMenusHook({menu});
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // A grid's request comes in its viewport's coordinates.
    auto* scroll = qobject_cast<QAbstractScrollArea*>(control);
    QWidget* origin = scroll ? scroll->viewport() : control;
    connect(control, &QWidget::customContextMenuRequested, menu,
            [menu, origin](const QPoint& at) { menu->popup(origin->mapToGlobal(at)); });
    return menu;
}

TmxDBNavigator* TAccFormBase::MakeNavigator(const char* name, TDataSource* source) {
    auto* navigator = new TmxDBNavigator(this);
    navigator->setObjectName(QString::fromUtf8(name));
    navigator->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    navigator->SetDataSource(source);
    return navigator;
}

void TAccFormBase::TablesNotify(WParam state) {
    const bool on = state != 0;
    // Any nonzero state counts as on, so 1 followed by 2 reloads once. The flag is set before
    // Reload because the loading reads it through FormEnabled.
    if (on == enabled_) return;
    enabled_ = on;
    Reload();
}

// A burst of changes leaves one queued message, hence one update.
void TAccFormBase::PostActions() { PostMessageUnique(Handle(), WM_APP_ACC_ACTIONS, 0, 0, 1024); }

LResult TAccFormBase::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_ACC_ACTIONS: UpdateActions(); return 1;
        case WM_APP_ACC_REPAINT: Recolour(); return 1;
        case WM_APP_COOLBAR_LAYOUT: SetCoolBarHeight(CoolBar1, coolBarHeight_, CoolBarHeight(CoolBar1)); return 1;
        case WM_APP_APPLY_FORM_SETTINGS:
            MakeFormCaption(this, false, savedCaption_, caption_);
            PostMessageUnique(Handle(), WM_APP_ACC_REPAINT, 0, 0, 1024);
            return 1;
        case WM_SYSCOMMAND:
            if (wParam == SC_SAVEFORM) SaveSettings();
            return 0;
        default: return 0;
    }
}

void TAccFormBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event at every showing, so the flag keeps the registration to the first one.
    if (registered_) return;
    registered_ = true;
    RegActiveFormColors(this, "Inst0001", colors_);
    MakeFormCaption(this, true, savedCaption_, caption_);
    PostMessageUnique(Handle(), WM_APP_ACC_REPAINT, 0, 0, 1024);
}

void TAccFormBase::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    if (registered_) {
        // Without a saved layout the next window starts from the defaults again.
        if (!HasFormLayout(this, "Inst0001")) SetFormColors(this, colors_);
        setWindowTitle(QString::fromStdString(savedCaption_));
        UnregActiveForm(this);
        registered_ = false;
    }
    QWidget::closeEvent(event);
}
