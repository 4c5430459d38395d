/*
 * Lets the user edit a list of field conditions and turns them into an expression that filters a
 * table window or finds a record in it. Opening a dialog finds or creates it, binds it to the
 * window, copies the window's field list into the editor, and may run it at once. Run builds the
 * expression and passes it to the derived dialog's Apply, which calls the window and colours the
 * status line with the outcome. Binding has to come first, because loading and running do nothing
 * without a window. The editor works on its own list, and closing returns the typed values to the
 * window's list before the binding is dropped.
 */
#include "ui/grid/TCTableDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ScreenForms.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/layout/TAction.h"
#include "ui/properties/mxPropEditor.h"
#include "ui/properties/mxPropList.h"

namespace {

constexpr int kFieldsColWidth = 80;

// The parent must already have a layout, since the button is appended to it. Text and tooltip are
// taken once; the enabled state follows later changes of the action.
QPushButton* MakeButton(QWidget* parent, const char* name, QAction* action) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(action->toolTip());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    parent->layout()->addWidget(button);
    return button;
}

// A std::exception from the step is logged and goes no further, so the caller continues with
// whatever state the step left behind. Other exception types pass through.
template <class Step>
void Logged(const char* where, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        LogException(std::string("TCTableDialogs.") + where, e, true);
    }
}

// The dialog of the window's class: the open one of this instance name, or a new one.
template <class Dialog>
Dialog* OpenDialog(TTCBaseTableForm* form, const char* captionHead) {
    // The name joins the dialog's class and the window's class, for example
    // "NORMAL:TTCTableFilterForm:TTCBaseTableForm". Two windows of one class therefore share a
    // single dialog, which moves to the window that opened it last.
    const std::string instance =
        std::string("NORMAL:") + Dialog::staticMetaObject.className() + ":" + form->metaObject()->className();
    auto* dialog = qobject_cast<Dialog*>(FindTCForm(&Dialog::staticMetaObject, instance));
    if (!dialog) dialog = TTCBaseForm::Create<Dialog>(nullptr, "", instance);
    dialog->Bind(form);
    dialog->setWindowTitle(QString::fromUtf8(captionHead) + form->windowTitle() + QStringLiteral(" ]"));
    return dialog;
}

// The dialog stays on top from its making on (a change of the flags would hide it again).
void ShowOnTop(QWidget* dialog) {
    dialog->show();
    dialog->raise();
}

}  // namespace

// ---- shared ----

void TTCTablePropsForm::InitFields() {
    TTCBaseCustomDlgForm::InitFields();
    TableForm = nullptr;
    Props = nullptr;
    PropsFile.clear();
    PropsDefs.clear();
    HasDefs = false;
    Busy = false;
}

void TTCTablePropsForm::CreateForm() {
    TTCBaseCustomDlgForm::CreateForm();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* controls = new QVBoxLayout(P_Controls);
    controls->setContentsMargins(2, 2, 2, 2);
    PE_Fields = new TmxPropEditor(P_Controls);
    PE_Fields->setObjectName(QStringLiteral("PE_Fields"));
    PE_Fields->SetVertLine(true);
    PE_Fields->SetHorzLine(true);
    PE_Fields->SetColSizing(true);
    PE_Fields->SetColWidth(kFieldsColWidth);
    PE_Fields->SetDupIdent(false);
    PE_Fields->SetPropEditShortCut(QKeySequence(Qt::Key_F4));
    // Edits in the grid lead straight to Run, so the table follows the fields without a separate
    // apply button.
    PE_Fields->OnChange = [this](QObject* sender) { PE_FieldsChange(sender); };
    PE_Fields->OnSelectField = [this](TmxBaseProp& sender, Variant& value, bool& assigned) {
        return PE_FieldsSelectField(sender, value, assigned);
    };
    controls->addWidget(PE_Fields);

    acClose = MakeAction(this, "acClose", "Закрыть", "Закрыть");
    acReset = MakeAction(this, "acReset", "Сброс", "Сброс");
    acSave = MakeAction(this, "acSave", "Сохранить", "Сохранить");
    acSetDefaults = MakeAction(this, "acSetDefaults", "По умолчанию", "Установить поля по умолчанию");
    // The state is computed on Update, so Bind and SetDefaults call that after HasDefs may have
    // changed.
    acSetDefaults->OnUpdate = [this](TAction* action) { action->setEnabled(HasDefs); };
    connect(acClose, &QAction::triggered, this, [this] { acCloseForm->trigger(); });
    connect(acReset, &QAction::triggered, this, [this] { Reset(); });
    connect(acSave, &QAction::triggered, this, [this] {
        // What is saved is the editor's list, not Props, so the editor must be filled before this
        // action is triggered.
        if (!PropsFile.empty()) Logged("acSave", [this] { PE_Fields->List().SaveToFile(PropsFile); });
    });
    connect(acSetDefaults, &QAction::triggered, this, [this] { SetDefaults(); });

    auto* buttons = new QVBoxLayout(P_Buttons);
    buttons->setContentsMargins(4, 4, 4, 4);
    BT_Close = MakeButton(P_Buttons, "BT_Close", acClose);
    BT_Reset = MakeButton(P_Buttons, "BT_Reset", acReset);
    BT_SetDefaults = MakeButton(P_Buttons, "BT_SetDefaults", acSetDefaults);
    buttons->addStretch(1);
    // Room for a few fields and a long expression, in the font's measure.
    resize(fontMetrics().averageCharWidth() * 72, fontMetrics().height() * 16);
}

void TTCTablePropsForm::FormCreate() {
    TTCBaseCustomDlgForm::FormCreate();
    activateWindow();
    PE_Fields->setFocus();
}

void TTCTablePropsForm::Bind(TTCBaseTableForm* form) {
    // The previous window is released first, so it does not keep pointing at a dialog that now
    // serves another one. A null form leaves the dialog unbound.
    Unbind();
    if (!form) return;
    TableForm = form;
    // The list is borrowed: the window owns it through a unique_ptr, so this pointer must not
    // outlive the binding.
    Props = SideProps(*form);
    PropsFile = SideFile(*form);
    // Trimming makes a text of blanks or line breaks count as no defaults, which leaves HasDefs
    // false and the defaults action disabled.
    PropsDefs = QString::fromStdString(SideDefs(*form)).trimmed().toStdString();
    HasDefs = !PropsDefs.empty();
    Claim(*form);
    acSetDefaults->Update();
}

void TTCTablePropsForm::Unbind() {
    if (TableForm) Forget(*TableForm);
    TableForm = nullptr;
    Props = nullptr;
    PropsFile.clear();
    PropsDefs.clear();
    HasDefs = false;
}

// Fields come from the window's list if it has any, then from the preset file, then from the
// default definitions. With three fields in the list and reset false, the file is not read; reset
// true reads it regardless. withValues affects the file alone, as defaults load with their values.
// The result is the editor's row count, or 0 when unbound.
int TTCTablePropsForm::LoadFields(bool reset, bool withValues) {
    if (!TableForm || !Props) return 0;
    PE_Fields->Clear(true, false);
    bool save = false;
    Logged("LoadFields", [&] {
        if (reset || Props->Count() == 0) {
            // If this read throws, the defaults below are skipped too and save stays false, so the
            // preset file is not overwritten.
            Props->LoadFromFile(PropsFile, withValues);
            if (Props->Count() == 0 && HasDefs) {
                Props->LoadFromText(PropsDefs, true);
                save = true;
            }
        }
    });
    PE_Fields->List().Assign(*Props);
    PE_Fields->RefreshRows(true);
    // This waits until the editor holds the defaults; triggered earlier, it would write the list
    // just cleared.
    if (save) acSave->trigger();
    return PE_Fields->Count();
}

// Replaces both the window's list and the preset file with the default definitions. Unlike Reset,
// it does not call Run itself.
void TTCTablePropsForm::SetDefaults() {
    acSetDefaults->Update();
    if (!acSetDefaults->isEnabled() || !TableForm || !Props) return;
    PE_Fields->Clear(true, false);
    Logged("acSetDefaults", [this] { Props->LoadFromText(PropsDefs, true); });
    PE_Fields->List().Assign(*Props);
    PE_Fields->RefreshRows(true);
    acSave->trigger();
}

void TTCTablePropsForm::PE_FieldsChange(QObject*) { Run(); }

// No chooser of field values from outside the grid.
bool TTCTablePropsForm::PE_FieldsSelectField(TmxBaseProp&, Variant&, bool&) { return false; }

void TTCTablePropsForm::Run() {
    // Busy drops a change notice that arrives while an expression is being built or applied, so
    // Run cannot nest.
    if (Busy || !TableForm) return;
    Busy = true;
    std::string expression;
    PE_Fields->BuildExpression(expression);
    Apply(expression);
    Busy = false;
}

void TTCTablePropsForm::Reset() {
    // Reading the file again discards unsaved edits; ResetKeepsValues decides whether the stored
    // values come back with the fields. The Run that follows brings the table in line with them.
    LoadFields(true, ResetKeepsValues());
    PE_Fields->SelectRow(0);
    Run();
}

void TTCTablePropsForm::ShowStatus(const std::string& text, TColor colour) {
    QPalette palette = ED_Status->palette();
    // The ordinary colour is taken from the application palette, so after a red message the text
    // returns to the current theme's colour.
    palette.setColor(QPalette::Text,
                     colour == clWindowText ? QApplication::palette().color(QPalette::Text) : ColorToQColor(colour));
    ED_Status->setPalette(palette);
    ED_Status->setText(QString::fromStdString(text));
}

void TTCTablePropsForm::FormClose() {
    TTCBaseCustomDlgForm::FormClose();
    if (TableForm && Props) {
        // What was typed goes back to the window's list, not to the preset file.
        TmxPropList& typed = PE_Fields->List();
        // Values are paired by position and stop at the shorter list: with five typed rows and
        // three in Props, rows 0 to 2 are copied.
        for (int i = 0; i < typed.Count() && i < Props->Count(); ++i)
            Props->Items(i)->SetValue(typed.Items(i)->GetValue());
    }
    // This has to follow the copy, because it clears Props.
    Unbind();
}

// ---- filter ----

void TTCTableFilterForm::InitFields() {
    TTCTablePropsForm::InitFields();
    if (ED_Status) ED_Status->clear();
}

void TTCTableFilterForm::CreateForm() {
    TTCTablePropsForm::CreateForm();
    BT_Save = MakeButton(P_Buttons, "BT_Save", acSave);
    // Save stands under reset, before the defaults.
    auto* buttons = static_cast<QVBoxLayout*>(P_Buttons->layout());
    // MakeButton appended Save after the stretch, at index 4. Once it is removed, the defaults
    // button is at index 2, so Save goes in there and the defaults button moves to 3.
    buttons->removeWidget(BT_Save);
    buttons->insertWidget(buttons->indexOf(BT_SetDefaults), BT_Save);
}

void TTCTableFilterForm::Apply(const std::string& expression) {
    // On refusal the window falls back to its base filter, and the rejected expression stays
    // visible in red.
    const bool ok = TableForm->ApplyFilter(expression);
    ShowStatus(expression, ok ? clWindowText : clRed);
}

TmxPropList* TTCTableFilterForm::SideProps(TTCBaseTableForm& form) const { return form.FilterProps.get(); }
const std::string& TTCTableFilterForm::SideFile(const TTCBaseTableForm& form) const { return form.FilterFile; }
const std::string& TTCTableFilterForm::SideDefs(const TTCBaseTableForm& form) const { return form.FilterDefs; }
void TTCTableFilterForm::Claim(TTCBaseTableForm& form) { form.FilterForm = this; }
void TTCTableFilterForm::Forget(TTCBaseTableForm& form) const {
    // The check keeps a dialog being unbound from clearing the pointer to another dialog that has
    // since claimed the window.
    if (form.FilterForm == this) form.FilterForm = nullptr;
}

// ---- locate ----

void TTCTableLocateForm::Apply(const std::string& expression) {
    std::string applied;
    bool error = false;
    const bool found = TableForm->LocateByFilter(expression, applied, error);
    // A refused expression shows red whatever found says; otherwise a match gives the normal text
    // colour and no match gives silver. The text includes the window's filter joined with the
    // expression.
    ShowStatus(applied, error ? clRed : found ? clWindowText : clSilver);
}

TmxPropList* TTCTableLocateForm::SideProps(TTCBaseTableForm& form) const { return form.LocateProps.get(); }
const std::string& TTCTableLocateForm::SideFile(const TTCBaseTableForm& form) const { return form.LocateFile; }
const std::string& TTCTableLocateForm::SideDefs(const TTCBaseTableForm& form) const { return form.LocateDefs; }
void TTCTableLocateForm::Claim(TTCBaseTableForm& form) { form.LocateForm = this; }
void TTCTableLocateForm::Forget(TTCBaseTableForm& form) const {
    if (form.LocateForm == this) form.LocateForm = nullptr;
}

// ---- opening ----

TTCTableFilterForm* ShowFilterDialog(TTCBaseTableForm* form, bool apply) {
    if (!form) return nullptr;
    auto* dialog = OpenDialog<TTCTableFilterForm>(form, "Фильтр записей [ ");
    // The status first shows the filter in force, base filter included; if apply is set, Run
    // replaces it with the expression built from the fields.
    dialog->ShowStatus(form->CurrentFilter(), clWindowText);
    dialog->LoadFields(false, true);
    dialog->PE_Fields->SelectRow(0);
    if (apply) dialog->Run();
    ShowOnTop(dialog);
    return dialog;
}

TTCTableLocateForm* ShowLocateDialog(TTCBaseTableForm* form) {
    if (!form) return nullptr;
    auto* dialog = OpenDialog<TTCTableLocateForm>(form, "Поиск записи [ ");
    dialog->LoadFields(false, true);
    ShowOnTop(dialog);
    dialog->PE_Fields->SelectRow(0);
    // The search runs on each opening, so the current record may move at once, while the window's
    // filter stays as it was.
    dialog->Run();
    return dialog;
}
