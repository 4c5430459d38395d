/*
 * Keeps the list of open windows whose layouts are stored and carries out the layout commands of
 * their system menus. InitFormsControl builds the editor object and the list, proves that both
 * tables open, and sets the application hook last; TermFormsControl undoes this starting with the
 * hook. In between, RegActiveForm makes an entry and restores or creates the window's layout,
 * later calls find that entry by the window's message handle, and UnregActiveForm saves and frees
 * it. The editor object, the list and the earlier hook are shared file-level state that exists
 * only between start and stop.
 */
#include "ui/layout/mxBDEFormCtrl.h"

#include <QAction>
#include <QComboBox>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "foundation/BDEConvert.h"
#include "foundation/CDSTableSaves.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxStrings.h"
#include "platform/AppMessages.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/Sound.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/NewFormPlacement.h"

namespace {

constexpr const char* kCaption = "Управление визуальными формами";
// The editor window registers itself under this instance name, so its own layout goes through the
// same restore and save as that of other windows.
constexpr const char* kOwnInstance = "Inst0001";
constexpr int kErrorBeepHz = 1000;
constexpr int kErrorBeepMs = 300;
// Must equal the size of TActiveForm::CommandHooks: AppMessage admits this many commands and then
// indexes the array without a further check.
constexpr int kCommandHooks = 6;

// The registry: the hidden editor object with the tables, and the list beside it. Freed in the
// reverse order: the entries' links to their windows use the editor object as their context.
std::unique_ptr<TBDEFormsControl> gControl;
std::unique_ptr<TActiveFormList> gList;
// The application hook that was set before the registry's: it sees what the registry leaves, and
// comes back when the registry goes.
ApplicationMessageHook gEarlierHook;

// Also the clean-up of a start that failed half way: resetting an empty pointer does nothing, so
// it may run at any stage.
void FreeRegistry() {
    gList.reset();
    gControl.reset();
}

// An entry leaving while the editor runs for its window: the editor lets go of it and closes.
void LeaveEditor(const TActiveForm* entry) {
    if (!gControl || !gControl->Editing || !gList || !entry->Form) return;
    if (entry->Form == gList->EditForm && entry->Form != gControl.get()) gControl->EditedFormGone();
}

// An entry whose window was destroyed without unregistering: nothing to save any more.
void DropEntry(TActiveForm* entry) {
    // Membership is checked before the entry is read, so a call after the list has gone, or for an
    // entry already taken off it, does nothing.
    if (!gList || !gList->Find(entry)) return;
    LeaveEditor(entry);
    gList->Remove(entry);
    delete entry;
    --gList->FormCount;
}

void LogAndBeep(const std::string& routine, const std::exception& error) {
    LogException(routine, error, true);
    Beep(kErrorBeepHz, kErrorBeepMs);
}

// Centres the window on the virtual screen keeping its size; negative places become 0.
void CentreOnVirtualScreen(QWidget* form) {
    const QRect bounds = FormBounds(form);
    // On a screen 1920 wide, a window 800 wide goes to 560; one 2000 wide would give -40 and goes
    // to 0, so its left edge stays reachable.
    const int x = std::max((VirtualScreenWidth() - bounds.width()) / 2, 0);
    const int y = std::max((VirtualScreenHeight() - bounds.height()) / 2, 0);
    MoveFormBounds(form, x, y, bounds.width(), bounds.height());
}

// Common part of the two colour registrations. The result starts as 0 or -1 depending on whether a
// layout was stored beforehand, and becomes 1 only when a first registration has also been saved.
int RegisterWithColors(QWidget* form, const std::string& instanceName, const TFormColors& defaults, bool centre,
                       const TFormColorNames* names) {
    if (!form || !gControl) return -1;
    const bool had = HasFormLayout(form, instanceName);  // registration itself writes a first layout
    int result = had ? 0 : -1;
    TActiveForm* entry = RegActiveForm(form, instanceName);
    if (!entry) return result;
    if (!had) {
        entry->CurrentColors = defaults;
        // RegActiveForm has already placed and saved the new window once. With centre set it is
        // placed again, falling back to the middle of a monitor, and this must precede the save
        // below so that the stored position is the final one.
        if (centre && !PlaceNewForm(form)) CenterFormOnMonitor(form, 0);
        if (SaveActiveFormLayout(form)) result = 1;
    }
    // Defaults are not conditional on the stored layout: they are replaced on each call, while the
    // current colours of a window with a layout stay as registration left them.
    entry->DefaultColors = defaults;
    if (names) entry->ColorNames = *names;
    return result;
}

}  // namespace

// The connected lambda holds the bare entry pointer, so the link must be cut before the memory
// goes; otherwise the window's later destruction would hand DropEntry a freed address.
TActiveForm::~TActiveForm() { QObject::disconnect(DestroyedLink); }

TActiveForm* TActiveFormList::FindActiveForm(WindowHandle handle) const {
    // A window without a handle also reads as 0, so searching for 0 could match an entry that has
    // no usable handle.
    if (handle == 0) return nullptr;
    // The list reaches its first node only through First, which also makes it current; nothing
    // of the registry relies on the current node.
    for (T_spis* node = const_cast<TActiveFormList*>(this)->First(); node; node = T_spis::Next(node)) {
        auto* entry = static_cast<TActiveForm*>(node);
        // The handle is asked of the window at each search rather than stored in the entry, so an
        // entry stays findable if its window gets a new handle. The guarded pointer is tested
        // first because the window may be gone.
        if (entry->Form && FormHandle(entry->Form) == handle) return entry;
    }
    return nullptr;
}

TBDEFormsControl* FormsControl() { return gControl.get(); }

TActiveFormList* ActiveFormList() { return gList.get(); }

// A second call while the registry exists answers true and ignores its argument. On the failure
// paths the registry is freed again, so FormsControl goes back to nullptr.
bool InitFormsControl(const std::string& databasePath) {
    if (gControl) return true;
    try {
        gControl = std::make_unique<TBDEFormsControl>();
        gList = std::make_unique<TActiveFormList>();
        const std::string folder = ProgramDir() + "WIND";
        std::filesystem::create_directories(folder);
        // Conversion of the older tables comes before the tables are initialised and opened, so
        // that data kept in the earlier format is there to be found.
        ConvertDBTablesToCDS(folder, "CACHE", "*.DB", ".CDS", true, TDataPacketFormat::dfBinary);
        // A given path changes only the directory in which the two tables are opened; conversion,
        // InitFormsDB and InitGridsDB work on the WIND folder in either case.
        std::string directory = databasePath;
        if (directory.empty()) {
            int length = 0;
            directory = GetShortPath(folder, length);
            WriteLog(1, 0, "InitFormsControl DATABASE = " + directory + " (" + std::to_string(length) + ")", "debug");
        }
        gControl->FormsDB.SetDirectory(directory);
        gControl->GridsDB.SetDirectory(directory);
        gControl->Editing = false;
        InitFormsDB(folder);
        InitGridsDB(folder);
        for (auto [table, text] : {std::pair{&gControl->FormsDB, "Ошибка - не удалось открыть FormsDB"},
                                   std::pair{&gControl->GridsDB, "Ошибка - не удалось открыть GridsDB"}}) {
            // A trial open and close of each table, so an unusable store is reported once at start
            // and not by the first window that registers.
            try {
                FormsDBOpen(*table);
                FormsDBClose(*table);
            } catch (const std::exception&) {
                // The table pointers of this loop lead into gControl, so once it is freed the
                // function has to leave without another pass.
                FreeRegistry();
                MessageBoxQuiet(text, kCaption, MB_ICONWARNING);
                return false;
            }
        }
        // Every window saves its layout as it registers: with a busy disk the file's sync would
        // hold the window that long, so the store's files are written off this thread.
        SetCDSFolderSavesInBackground(directory, true);
        gControl->BindDataSources();
        // Goes through the normal registration, which needs gControl, gList and usable tables;
        // that is why it stands after all of them.
        if (!RegActiveForm(gControl.get(), kOwnInstance)) {
            FreeRegistry();
            MessageBoxQuiet("Ошибка - не удалось зарегистрировать управляющую форму", kCaption, MB_ICONWARNING);
            return false;
        }
        // Set last, so no message reaches a half-built registry. The lambda reads gControl and
        // gEarlierHook at the time of each message: true ends the handling, false passes the
        // message to the earlier hook if there is one.
        gEarlierHook = SetApplicationMessageHook([](WindowHandle target, MessageId msg, WParam wParam, LParam lParam) {
            if (gControl && gControl->AppMessage(target, msg, wParam, lParam)) return true;
            return gEarlierHook && gEarlierHook(target, msg, wParam, lParam);
        });
        return true;
    } catch (const std::exception& e) {
        LogException("mxBDEFormCtrl.InitFormsControl", e, true);
        FreeRegistry();
        return false;
    }
}

// On success nothing of the registry remains and InitFormsControl may be called again. Without a
// registry the answer is false.
bool TermFormsControl() {
    if (!gControl) return false;
    try {
        // The hook goes first, so no system command can start a save or open the editor while the
        // parts below are being taken down. The exchange also empties gEarlierHook.
        SetApplicationMessageHook(std::exchange(gEarlierHook, {}));
        // Saves the editor window's own layout, so it has to come before the tables are closed. No
        // other window's layout is saved by this function.
        UnregActiveForm(gControl.get());
        FormsDBClose(gControl->FormsDB);
        FormsDBClose(gControl->GridsDB);
        // The store's last saves land before it ends.
        SetCDSFolderSavesInBackground(gControl->FormsDB.Directory(), false);
        FreeRegistry();
        return true;
    } catch (const std::exception& e) {
        WriteLog(1, 0, std::string("mxBDEFormCtrl.TermFormsControl: ") + e.what(), "error");
        Beep(kErrorBeepHz, kErrorBeepMs);
        return false;
    }
}

TActiveForm* FindActiveForm(WindowHandle handle) { return gList ? gList->FindActiveForm(handle) : nullptr; }

// The form must not be null, since its meta-object is read when no entry is found. Before
// registration both sources agree, because RegActiveForm records this same meta-object name.
std::string FormLayoutClassName(const QWidget* form) {
    if (const TActiveForm* entry = FindActiveForm(FormHandle(form))) return entry->FormClassName;
    return form->metaObject()->className();
}

TActiveForm* RegActiveForm(QWidget* form, const std::string& instanceName) {
    if (!gControl || !form) return nullptr;
    const WindowHandle handle = FormHandle(form);
    if (handle == 0) return nullptr;  // a form without a handle could never be found again
    // Registering the same window twice gives back the first entry unchanged, and a different
    // instance name in the second call is ignored.
    if (TActiveForm* existing = FindActiveForm(handle)) return existing;
    auto* entry = new TActiveForm;
    entry->FormClassName = form->metaObject()->className();
    entry->InstanceName = instanceName;
    entry->Form = form;
    entry->DestroyedLink = QObject::connect(form, &QObject::destroyed, gControl.get(), [entry] { DropEntry(entry); });
    // The entry is listed before the restore, so code that looks the window up by handle during
    // the restore already finds it.
    gList->Add(entry);
    ++gList->FormCount;
    AddFormSysMenuItems(form);
    int restored = 0;
    try {
        restored = gControl->RestFormAttrs(form, instanceName);
    } catch (const std::exception& e) {
        // A damaged layout must not cost the window its life: it starts as one without a layout.
        LogException("mxBDEFormCtrl.RegActiveForm", e, true);
        restored = 0;
    }
    // Bit 1 stands for the window and bit 2 for its grids: 3 means both were restored, 2 means
    // grids only, and 0 means neither, as after an exception.
    entry->FormRestored = (restored & 1) != 0;
    entry->GridsRestored = (restored & 2) != 0;
    // Only a window whose own place was not restored is moved, and this happens before the save so
    // that the chosen place is what gets stored.
    if (!entry->FormRestored && !PlaceNewForm(form)) CentreOnVirtualScreen(form);
    // One missing half is enough to write the layout again. With 1 restored, for example, the
    // window keeps its place, the save runs, and both flags end up true.
    if (!entry->FormRestored || !entry->GridsRestored) {
        gControl->SaveFormToDB(form, instanceName, 'B');
        entry->FormRestored = true;
        entry->GridsRestored = true;
    }
    return entry;
}

int RegActiveFormColors(QWidget* form, const std::string& instanceName, const TFormColors& defaults) {
    return RegisterWithColors(form, instanceName, defaults, true, nullptr);
}

int RegActiveFormColorsEx(QWidget* form, const std::string& instanceName, const TFormColors& defaults,
                          const TFormColorNames& names) {
    return RegisterWithColors(form, instanceName, defaults, false, &names);
}

// False means no registry, no entry, or a failed save. After a failed save the entry is still
// listed, because removal comes later in the same block.
bool UnregActiveForm(QWidget* form) {
    if (!gControl || !form) return false;
    TActiveForm* entry = FindActiveForm(FormHandle(form));
    if (!entry) return false;
    try {
        // Saving comes while the entry is still listed, so FormLayoutClassName can answer the
        // recorded class name even when the window is already partly destroyed.
        gControl->SaveFormToDB(form, entry->InstanceName, 'A');
        LeaveEditor(entry);
        gList->Remove(entry);
        delete entry;
        --gList->FormCount;
        // As in Win32, true puts the system menu back to its default, which takes away the items
        // added at registration.
        GetSystemMenu(form, true);
        return true;
    } catch (const std::exception& e) {
        LogAndBeep("mxBDEFormCtrl.UnregActiveForm", e);
        return false;
    }
}

// Each command is looked for before it is added, so repeated calls don't double the items. If the
// separator or the first command cannot be added, the second is not tried.
void AddFormSysMenuItems(QWidget* form) {
    if (!form || FormHandle(form) == 0) return;
    if (!SystemMenuItemExists(form, static_cast<int>(SC_SETUPFORM))) {
        if (!AppendSystemMenuItem(form, 0, "-")) return;
        if (!AppendSystemMenuItem(form, static_cast<int>(SC_SETUPFORM), "Настройка формы...")) return;
    }
    if (!SystemMenuItemExists(form, static_cast<int>(SC_SAVEFORM)))
        AppendSystemMenuItem(form, static_cast<int>(SC_SAVEFORM), "Сохранить форму");
}

// Unlike SaveFormSettings, this saves even while the editor is open, and an unregistered window
// answers false. Exceptions from the save reach the caller.
bool SaveActiveFormLayout(QWidget* form) {
    if (!gControl || !form) return false;
    TActiveForm* entry = FindActiveForm(FormHandle(form));
    if (!entry) return false;
    gControl->SaveFormToDB(form, entry->InstanceName, 'A');
    return true;
}

bool SaveFormSettings(WindowHandle handle) {
    if (!gControl) return false;
    // While the editor is open, a request for another window is answered as done without writing
    // anything; only the editor's own window is saved then.
    if (gControl->Editing && handle != gControl->Handle()) return true;
    if (TActiveForm* entry = FindActiveForm(handle); entry && entry->Form) {
        QWidget* form = entry->Form;
        const std::string instanceName = entry->InstanceName;
        gControl->SaveFormToDB(form, instanceName, 'F');
        gControl->SaveFormToDB(form, instanceName, 'G');
    }
    return true;
}

// True only when the editor reports that it opened. While it is already open, only its own window
// is accepted.
bool EditFormSettings(WindowHandle handle) {
    if (!gControl) return false;
    if (gControl->Editing && handle != gControl->Handle()) return false;
    TActiveForm* entry = FindActiveForm(handle);
    if (!entry || !entry->Form) return false;
    // The account windows keep their columns: the editor only restyles them.
    bool columnsFixed = false;
    // Walks up the base classes, so a window derived from one of the two named classes counts as
    // well.
    for (const QMetaObject* m = entry->Form->metaObject(); m; m = m->superClass())
        if (TextInArray(m->className(), {"TAccTraderForm", "TAccDepoForm"})) columnsFixed = true;
    TBDEFormsControl& editor = *gControl;
    for (QAction* item : {editor.mnAddCol, editor.mnDelCol, editor.mnDelAllCols, editor.mnAddAllCols})
        item->setEnabled(!columnsFixed);
    editor.cbFieldName->setEnabled(!columnsFixed);
    QPalette palette = editor.cbFieldName->palette();
    // The field box takes the button-face colour when disabled and the window colour otherwise. It
    // has to be set each time, since one editor serves all windows.
    palette.setColor(QPalette::Base, ResolveColor(columnsFixed ? clBtnFace : clWindow, palette));
    editor.cbFieldName->setPalette(palette);
    // A guarded pointer and a copied name are passed on, so the editor doesn't depend on the
    // entry's lifetime.
    QPointer<QWidget> form = entry->Form;
    const std::string instanceName = entry->InstanceName;
    return editor.ShowFormsControl(form, instanceName);
}

// Looks for a row with the class name and the screen key joined to the instance name by a colon. A
// layout stored under another screen key therefore doesn't count. A failed look-up is answered as
// no layout.
bool HasFormLayout(QWidget* form, const std::string& instanceName) {
    if (!gControl || !form) return false;
    try {
        TCDSTable& table = gControl->FormsDB;
        FormsDBOpen(table);
        const bool found =
            !table
                 .Lookup("FormName;InstID",
                         {Variant(FormLayoutClassName(form)), Variant(CurScreenSizeKey() + ":" + instanceName)},
                         "FormName")
                 .IsNull();
        FormsDBClose(table);
        return found;
    } catch (const std::exception&) {
        FormsDBClose(gControl->FormsDB);
        return false;
    }
}

// The outputs are filled in stages: zeros if the window is gone, its current bounds if it is not
// registered or has no row, and the stored bounds with true if a row is found.
bool GetSavedFormBounds(QWidget* form, const std::string& instanceName, int& left, int& top, int& width, int& height) {
    left = top = width = height = 0;
    if (!gControl || FormIsGone(form)) return false;
    const QRect bounds = FormBounds(form);
    left = bounds.x();
    top = bounds.y();
    width = bounds.width();
    height = bounds.height();
    if (!FindActiveForm(FormHandle(form))) return false;
    TCDSTable& table = gControl->FormsDB;
    // Bound controls would otherwise follow the table to the row being located. Every way out
    // below has to call EnableControls again.
    table.DisableControls();
    bool found = false;
    try {
        FormsDBOpen(table);
        if (table.Locate("FormName;InstID",
                         {Variant(FormLayoutClassName(form)), Variant(CurScreenSizeKey() + ":" + instanceName)})) {
            left = table.FieldByName("FrLeft").AsInteger();
            top = table.FieldByName("FrTop").AsInteger();
            width = table.FieldByName("FrWidth").AsInteger();
            height = table.FieldByName("FrHeight").AsInteger();
            found = true;
        }
    } catch (...) {
        // Restores the table's state and lets the exception go on, unlike HasFormLayout, which
        // turns it into false.
        FormsDBClose(table);
        table.EnableControls();
        throw;
    }
    FormsDBClose(table);
    table.EnableControls();
    return found;
}

// Each visible window adds its class and instance, both ended by a tilde, as in
// TAccDepoForm~Inst0001~. If the walk throws, the names gathered so far are returned.
std::string GetActiveFormNames() {
    std::string names;
    if (!gList) return names;
    try {
        for (T_spis* node = gList->First(); node; node = T_spis::Next(node)) {
            const auto* entry = static_cast<TActiveForm*>(node);
            // A window hidden by region is still shown (it only draws nothing): it is named.
            if (entry->Form && entry->Form->isVisible())
                names += entry->FormClassName + "~" + entry->InstanceName + "~";
        }
    } catch (const std::exception& e) {
        LogAndBeep("mxBDEFormCtrl.GetActiveFormNames", e);
    }
    return names;
}

// Colour 20 is read from index 19. The answer 0 is ambiguous: it is a bad number, an unregistered
// window, or a colour that really is 0.
TColor GetFormColor(QWidget* form, int n) {
    if (!gControl || !form || n < 1 || n > kFormColorCount) return 0;
    const TActiveForm* entry = FindActiveForm(FormHandle(form));
    return entry ? entry->CurrentColors[n - 1] : 0;
}

// An unregistered window gives twenty zeros, so the caller's earlier values never survive.
void GetFormColors(QWidget* form, TFormColors& colors) {
    for (int n = 1; n <= kFormColorCount; ++n) colors[n - 1] = GetFormColor(form, n);
}

// Changes only the entry in memory; nothing is written to the store here.
void SetFormColors(QWidget* form, const TFormColors& colors) {
    if (!gControl || !form) return;
    if (TActiveForm* entry = FindActiveForm(FormHandle(form))) {
        entry->CurrentColors = colors;
        // If this is the window the editor was last opened for, the colours it displays are
        // brought up to date as well.
        if (form == gList->EditForm) gControl->ShowFormColors(entry);
    }
}

void SetFormColorsEx(QWidget* form, const TFormColors& colors, const TFormColorNames& names) {
    if (!gControl || !form) return;
    if (TActiveForm* entry = FindActiveForm(FormHandle(form))) {
        entry->CurrentColors = colors;
        entry->ColorNames = names;
        if (form == gList->EditForm) gControl->ShowFormColors(entry);
    }
}

void ClearFormColors(TFormColors& colors) { colors.fill(0); }

void SetOwnFormColors(TFormColors& colors, std::initializer_list<TColor> leading) {
    ClearFormColors(colors);
    // Three given colours fill indexes 0 to 2 and leave seventeen zeros; colours beyond the
    // twentieth are dropped.
    std::copy_n(leading.begin(), std::min(leading.size(), colors.size()), colors.begin());
}

void ClearFormColorNames(TFormColorNames& names) { names.fill({}); }

// True stops the message here; false lets it go on to the earlier hook and to normal handling.
bool TBDEFormsControl::AppMessage(WindowHandle target, MessageId msg, WParam wParam, LParam) {
    if (msg != WM_SYSCOMMAND) return false;
    // While the editor is open, other windows' system commands go their normal way.
    if (Editing && target != Handle()) return false;
    if (wParam == SC_SETUPFORM) {
        PostMessage(target, WM_APP_SETUP_FORM, 0, 0);
        // An editor that opened lets the command continue; a refusal is made audible and ends the
        // message.
        if (EditFormSettings(target)) return false;
        MessageBeep(0);
        return true;
    }
    if (wParam == SC_SAVEFORM) {
        PostMessage(target, WM_APP_SAVE_FORM_SETTINGS, 0, 0);
        SaveFormSettings(target);
        return false;
    }
    if (wParam >= SC_FORMUSER && wParam < SC_FORMUSER + kCommandHooks) {
        // The number counts from SC_SAVEFORM, so the command right after it is hook 1, kept at
        // index 0.
        const int n = static_cast<int>(wParam - SC_SAVEFORM);
        TActiveForm* entry = FindActiveForm(target);
        if (!entry || !entry->CommandHooks[n - 1]) {
            MessageBeep(0);
            return true;
        }
        try {
            const TFormCommandHook hook = entry->CommandHooks[n - 1];  // the hook may unregister the window
            hook(entry->Form, n);
        } catch (...) {
            // A hook's failure is the window's own business: the user hears it, nothing more.
            MessageBeep(0);
            return true;
        }
        return false;
    }
    return false;
}
