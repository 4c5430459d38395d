#pragma once
// TCTableDialogs: the filter and locate dialogs of the table windows. Each shows the window's
// list of filter or locate fields in a property grid; with every change it builds the expression
// and filters the window by it, or makes the first matching record the window's current one. The
// lists live in the table window, so typed values survive closing and reopening a dialog; the
// presets are the window class's ".Filter.ini" and ".Locate.ini" files, built from the class's
// field definitions when empty. Both dialogs stay on top and do not block the window.
//
// One dialog of each kind serves all windows of one table-window class (one instance name), one
// window at a time: binding it to a second window takes it from the first, which is told
// (its LocateForm or FilterForm forgotten) and, should it still hold the dialog, sees that the
// dialog's TableForm is another window. User-interface thread only.

#include <QPointer>

#include <string>

#include "ui/controls/VclColors.h"
#include "ui/layout/TCBaseCustomDlgForm.h"

class QPushButton;
class TAction;
class TmxBaseProp;
class TmxPropEditor;
class Variant;
class TmxPropList;
class TTCBaseTableForm;

// What the two dialogs share: the binding to a window, the fields and their presets.
class TTCTablePropsForm : public TTCBaseCustomDlgForm {
    Q_OBJECT
public:
    QPointer<TTCBaseTableForm> TableForm;
    TmxPropList* Props = nullptr;  // the window's list; valid while bound
    std::string PropsFile;
    std::string PropsDefs;
    bool HasDefs = false;
    bool Busy = false;  // guards the apply step against the changes it causes itself

    TmxPropEditor* PE_Fields = nullptr;
    QPushButton* BT_Close = nullptr;
    QPushButton* BT_Reset = nullptr;
    QPushButton* BT_SetDefaults = nullptr;
    TAction* acClose = nullptr;
    TAction* acReset = nullptr;
    TAction* acSave = nullptr;
    TAction* acSetDefaults = nullptr;

    // Serves the window from now on (unbinding first).
    void Bind(TTCBaseTableForm* form);
    // Serves no window; the window it served forgets it.
    void Unbind();
    // The grid's list as a copy of the window's, which is loaded from the preset file first when
    // reset is asked or it is empty, and built from the definitions when still empty (and then
    // saved). Answers the number of fields; 0 when unbound.
    int LoadFields(bool reset, bool withValues);
    // Filters by, or locates, the grid's expression; nothing while Busy or unbound.
    void Run();
    // The status line shows the text in the colour (clWindowText: the window text's).
    void ShowStatus(const std::string& text, TColor colour);

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCreate() override;
    void FormClose() override;
    // The grid's events: every change runs the dialog; no field is chosen from outside.
    void PE_FieldsChange(QObject* sender);
    bool PE_FieldsSelectField(TmxBaseProp& sender, Variant& value, bool& assigned);

    // The window's side this dialog serves.
    virtual TmxPropList* SideProps(TTCBaseTableForm& form) const = 0;
    virtual const std::string& SideFile(const TTCBaseTableForm& form) const = 0;
    virtual const std::string& SideDefs(const TTCBaseTableForm& form) const = 0;
    // The window's LocateForm or FilterForm: this dialog from binding on, none at unbinding.
    virtual void Claim(TTCBaseTableForm& form) = 0;
    virtual void Forget(TTCBaseTableForm& form) const = 0;
    // The fields as reset brings them back (from the preset file, with its values when
    // ResetKeepsValues), then Run.
    void Reset();
    virtual bool ResetKeepsValues() const = 0;
    // Filters by, or locates, the expression and shows the outcome.
    virtual void Apply(const std::string& expression) = 0;
    void SetDefaults();
};

class TTCTableFilterForm : public TTCTablePropsForm {
    Q_OBJECT
public:
    QPushButton* BT_Save = nullptr;

protected:
    void InitFields() override;
    void CreateForm() override;
    TmxPropList* SideProps(TTCBaseTableForm& form) const override;
    const std::string& SideFile(const TTCBaseTableForm& form) const override;
    const std::string& SideDefs(const TTCBaseTableForm& form) const override;
    void Claim(TTCBaseTableForm& form) override;
    void Forget(TTCBaseTableForm& form) const override;
    bool ResetKeepsValues() const override { return false; }
    void Apply(const std::string& expression) override;
};

class TTCTableLocateForm : public TTCTablePropsForm {
    Q_OBJECT
protected:
    TmxPropList* SideProps(TTCBaseTableForm& form) const override;
    const std::string& SideFile(const TTCBaseTableForm& form) const override;
    const std::string& SideDefs(const TTCBaseTableForm& form) const override;
    void Claim(TTCBaseTableForm& form) override;
    void Forget(TTCBaseTableForm& form) const override;
    bool ResetKeepsValues() const override { return true; }
    void Apply(const std::string& expression) override;
};

// Opens (or brings back) the dialog of the window's class, bound to the window; the filter
// dialog filters at once when apply is set, the locate dialog always locates at once. None for
// no window.
TTCTableFilterForm* ShowFilterDialog(TTCBaseTableForm* form, bool apply);
TTCTableLocateForm* ShowLocateDialog(TTCBaseTableForm* form);
