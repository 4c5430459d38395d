#pragma once
// mxBDEFormCtrl: the registry of open windows. Every window that keeps a layout registers here
// for as long as it lives; registration restores its saved layout from the layout store and
// unregistration saves it. The registry adds "Настройка формы..." (65000) and "Сохранить форму"
// (65001) to each registered window's system menu and carries those commands out for the whole
// program through the application's message hook. It also keeps each window's twenty selection
// colours (defaults, current ones and their names).
//
// The registry, the layout store and the layout editor are one object, FormsControl, made by
// InitFormsControl at client start and freed by TermFormsControl at client stop. While it does
// not exist every entry point does nothing and answers none, false or -1.
//
// A window here is a form (a top-level QWidget of the screen's forms that is a MessageTarget);
// its handle is its message handle (FormHandle, ui/controls/mxVCL.h). Entries hold their windows
// by guarded pointers: a window destroyed without unregistering leaves an entry that no look-up
// finds, and the registry drops it.
//
// User-interface thread only; no locks.

#include <array>
#include <functional>
#include <initializer_list>
#include <string>

#include <QPointer>
#include <QWidget>

#include "platform/MessageLoop.h"
#include "ui/controls/T_spis1.h"
#include "ui/controls/VclColors.h"

// The system-menu commands of a registered window.
constexpr WParam SC_SETUPFORM = 65000;  // "Настройка формы..."
constexpr WParam SC_SAVEFORM = 65001;   // "Сохранить форму"

constexpr int kFormColorCount = 20;
// A window's selection colours and their names; colour n (1 to 20) is at index n - 1.
using TFormColors = std::array<TColor, kFormColorCount>;
using TFormColorNames = std::array<std::string, kFormColorCount>;
// A command hook of an entry, called with the window and its own number (1 to 6).
using TFormCommandHook = std::function<void(QWidget* form, int n)>;

// One registered window.
class TActiveForm : public T_spis {
public:
    TActiveForm() = default;
    // Stops following its window's destruction.
    ~TActiveForm() override;

    QPointer<QWidget> Form;  // not owned
    std::string FormClassName;
    std::string InstanceName;
    TFormColors DefaultColors{};
    TFormColors CurrentColors{};
    TFormColorNames ColorNames;
    bool FormRestored = false;
    bool GridsRestored = false;
    std::array<TFormCommandHook, 6> CommandHooks;  // run by SC_FORMUSER .. SC_FORMUSER + 5
    // Drops the entry when its window is destroyed without unregistering.
    QMetaObject::Connection DestroyedLink;
};

// The registry: owns its entries, in registration order.
class TActiveFormList : public T_spis_vlad {
public:
    int FormCount = 0;
    QPointer<QWidget> EditForm;  // the window the layout editor was last opened for
    std::string EditInstance;
    QPointer<QWidget> EditGrid;  // the grid chosen in the editor; none each time it opens

    // The first entry whose window's current handle is the handle; nullptr for none.
    TActiveForm* FindActiveForm(WindowHandle handle) const;
};

class TBDEFormsControl;

// The one layout editor with the layout tables, and the registry beside it; nullptr while the
// registry does not exist.
TBDEFormsControl* FormsControl();
TActiveFormList* ActiveFormList();

// Life of the registry. databasePath empty: the program folder's "WIND".
bool InitFormsControl(const std::string& databasePath = {});
bool TermFormsControl();

// The entry of the window whose handle this is; nullptr without the registry or entry.
TActiveForm* FindActiveForm(WindowHandle handle);
// The class name under which the layout store keeps the window: the one recorded when it
// registered (a window unregistering from its base's destructor no longer reads as its own
// class), else its meta-object's.
std::string FormLayoutClassName(const QWidget* form);

// Registration. The form must have its message handle: without one it is not registered.
TActiveForm* RegActiveForm(QWidget* form, const std::string& instanceName);
// -1 not registered (or the first save failed), 0 a saved layout existed, 1 first registration.
int RegActiveFormColors(QWidget* form, const std::string& instanceName, const TFormColors& defaults);
int RegActiveFormColorsEx(QWidget* form, const std::string& instanceName, const TFormColors& defaults,
                          const TFormColorNames& names);
bool UnregActiveForm(QWidget* form);
void AddFormSysMenuItems(QWidget* form);

// Layout commands.
bool SaveActiveFormLayout(QWidget* form);
bool SaveFormSettings(WindowHandle handle);
bool EditFormSettings(WindowHandle handle);
bool HasFormLayout(QWidget* form, const std::string& instanceName);
bool GetSavedFormBounds(QWidget* form, const std::string& instanceName, int& left, int& top, int& width, int& height);
std::string GetActiveFormNames();

// Colours.
TColor GetFormColor(QWidget* form, int n);
void GetFormColors(QWidget* form, TFormColors& colors);
void SetFormColors(QWidget* form, const TFormColors& colors);
void SetFormColorsEx(QWidget* form, const TFormColors& colors, const TFormColorNames& names);
void ClearFormColors(TFormColors& colors);
// A window's own colours when it has no stored layout: the first ones in order, the rest cleared.
void SetOwnFormColors(TFormColors& colors, std::initializer_list<TColor> leading);
void ClearFormColorNames(TFormColorNames& names);
