#pragma once
// TCBaseForm: the window that the dialog-style and table windows derive from. Every such window
// gets an instance name (one class opened several times), a settings file of its class, a place
// in the registry of open windows (ui/layout/mxBDEFormCtrl.h: its layout and colours are
// restored and saved), the caption rule with the selection tail, twenty colours, a window that
// stays undrawn until its first showing is laid out, and the shared actions and pop-up menus.
//
// Subclasses fill hooks rather than override the base's handlers: the hooks are actions with
// empty handlers (acSetObjectProps, acLoadCFG, acSaveCFG, acSetDefFormColors, acRefreshControls,
// acAppFCApplyForm, acAppFCApplyGrid) that a subclass connects to while it builds its window
// (CreateForm), and that the base triggers in a fixed order.
//
// Construction is in two phases, because a constructor's virtual calls do not reach the
// subclass: Create<Form>(owner, caption, instance) makes the object and then runs Construct,
// whose steps are, in this order: InitFields; CreateForm (the components; the window is made and
// at once hidden by region); InitAfterCreate; the instance name; CfgDir and CfgFile; LoadConfig;
// the caption; acSetObjectProps, acSetDefFormColors, acRegisterForm; FormCreate.
//
// Destruction: closing saves the settings and schedules the window's deletion, which runs
// FormDestroy (unregistration) while the subclass still exists; so does deleteLater and the
// owner's going. A window deleted directly unregisters from the base's destructor, after the
// subclass's hooks were cut off (C++ has no step before the subclass's destructor); its layout
// still goes under the class it registered as, but its own hooks do not run: delete windows by
// close or deleteLater.
//
// The window's context menu is its system menu (ui/controls/mxMenus.h). User-interface thread
// only.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "foundation/MessageDialogs.h"
#include "platform/MessageLoop.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QMenu;
class TAction;
class TSDS_MemIniFile;

class TTCBaseForm : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    // Makes a window of the class Form (its constructor given args) and constructs it: owner
    // (may be nullptr) frees it when it goes; an empty caption keeps the one that CreateForm
    // set; an empty instance name means "NORMAL".
    template <class Form, class... Args>
    static Form* Create(QWidget* owner, const std::string& caption, const std::string& instanceName, Args&&... args) {
        auto* form = new Form(std::forward<Args>(args)...);
        form->Construct(owner, caption, instanceName);
        return form;
    }

    ~TTCBaseForm() override;

    // The instance name begins with "SELECT", case ignored: the window is a selection dialog.
    bool IsSelectMode() const;
    // Open CfgIni on CfgFile (when not open), run acLoadCFG / acSaveCFG, free CfgIni whatever
    // happens. The settings object does not write itself: a subclass's acSaveCFG that writes
    // values ends with CfgIni->UpdateFile().
    void LoadConfig();
    void SaveConfig();
    // Rebuilds the caption (MakeTCFormCaption, ui/controls/FormCaption.h), with refresh first
    // taking the window's current caption, and adds the selection tail in selection mode.
    void UpdateCaption(bool refresh);
    // The registry's colours when the layout store holds a layout for the window, otherwise the
    // defaults; then acRefreshControls.
    void RestoreFormColors();
    // The defaults when the layout store holds no layout for the window.
    void CheckFormColors();
    // Every scroll area below the window back to its top left corner.
    void ResetScrollBoxes();
    // Every label and plain panel inside a scroll area focuses that scroll area when clicked.
    void HookScrollBoxClicks();

    TFormColors FormColors{};
    TFormColorNames FormColorNames;
    std::string SavedCaption;
    std::string InitCaption;
    int ShowCount = 0;
    std::string InstName = "NORMAL";
    std::unique_ptr<TSDS_MemIniFile> CfgIni;  // open only while settings are loaded or saved
    std::string CfgDir;                       // with a trailing "/"
    std::string CfgFile;
    int ModalResult = 0;  // mrCancel (foundation/MessageDialogs.h) after acCloseForm

    TAction* acSetObjectProps;
    TAction* acLoadCFG;
    TAction* acSaveCFG;
    TAction* acCloseForm;
    TAction* acHideForm;
    TAction* acTerminateApp;
    TAction* acSaveForm;
    TAction* acSetupForm;
    TAction* acRegisterForm;
    TAction* acUnRegisterForm;
    TAction* acSetDefFormColors;
    TAction* acSaveDefFormColors;
    TAction* acRefreshControls;
    TAction* acAppFCApplyForm;
    TAction* acAppFCApplyGrid;  // its data: the grid (a QWidget*) whose columns the editor changed
    TAction* acAppFCSaveForm;

    QMenu* pmCloseForm;
    QMenu* pmSaveForm;

protected:
    TTCBaseForm();

    // Resets the base's fields; a subclass resets its own first-thing and calls this one.
    virtual void InitFields();
    // Makes the window's components; a subclass calls this one first, then adds its own and
    // connects its hooks.
    virtual void CreateForm();
    // Right after the components are made; nothing in the base.
    virtual void InitAfterCreate();

    // The published event handlers; a subclass calls the inherited one from its own.
    virtual void FormCreate();
    virtual void FormShow();
    // May refuse closing; nothing in the base.
    virtual void FormCloseQuery(bool& canClose);
    virtual void FormClose();
    virtual void FormDestroy();

    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Construct(QWidget* owner, const std::string& caption, const std::string& instanceName);
    // Runs the hook with CfgIni open, and frees it whatever happens.
    void WithCfgIni(TAction* hook);
    void RegisterForm();
    void UnRegisterForm();
    void FirstShow();

    bool destroyed_ = false;  // FormDestroy ran
};
