/*
 * Builds the controls the deal windows have in common, runs their server writes one at a time and
 * turns reference codes into names. RunExecute raises busy_ around the check and the call; the
 * action's OnUpdate and FormCloseQuery both read that count, which is how a second write and a
 * close are held off meanwhile. Names come from VBSpisName, which serves the status panel as well
 * as the grid texts that ShowVBSpisNames installs. CreateExecute has to come before RunExecute,
 * which uses the action it makes.
 */
#include "refdata/vbsdel/VBSdelControls.h"

#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QToolBar>

#include <algorithm>
#include <memory>

#include "foundation/MessageBoxes.h"
#include "foundation/mxStrings.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "refdata/spis/mxSpisEdit.h"
#include "refdata/vbsdel/VBSdelData.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/DBEdits.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"

namespace {

// The day 0 of the program's dates stands for no date.
const QDate kNoDate(1899, 12, 30);

}  // namespace

QDateEdit* MakeVBDatePicker(QWidget* parent, const char* name) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromUtf8(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Qt shows the special text when the date equals the minimum, so the minimum has to be the
    // no-date day itself. The text is a space because Qt takes an empty one to mean that there is
    // no special text.
    picker->setMinimumDate(kNoDate);
    picker->setSpecialValueText(QStringLiteral(" "));
    picker->setDate(kNoDate);
    return picker;
}

void SetVBPickerDate(QDateEdit* picker, TDateTime value) {
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    const QDate date(year, month, day);
    // Values below 1 have no day of their own: 0.75 is only a time on day 0 and shows blank, while
    // 1 shows 31.12.1899.
    picker->setDate(value < 1 || !date.isValid() ? kNoDate : date);
}

TDateTime VBPickerDate(const QDateEdit* picker) {
    const QDate date = picker->date();
    TDateTime value = 0;
    // The day is built from year, month and day alone, so no time of day gets in. A date that
    // cannot be encoded counts as none, like the blank one.
    if (date <= kNoDate || !TryEncodeDate(date.year(), date.month(), date.day(), value)) return 0;
    return value;
}

TDBEdit* MakeVBFieldEdit(QWidget* parent, TDataSource* source, const char* field) {
    auto* edit = new TDBEdit(parent);
    edit->setObjectName(QString("DBE_") + field);
    edit->setReadOnly(true);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    return edit;
}

TmxSpisEdit* MakeVBSpisEdit(QWidget* parent, TDataSource* source, const char* field, const char* list) {
    auto* edit = new TmxSpisEdit(parent);
    edit->setObjectName(QString("SE_") + field);
    edit->SetSpis(list);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    return edit;
}

QHBoxLayout* VBPair(QWidget* a, QWidget* b) {
    auto* row = new QHBoxLayout;
    row->addWidget(a, 1);
    row->addWidget(b, 1);
    return row;
}

void TVBSdelCallForm::CreateExecute(const char* hint, std::function<bool()> allowed) {
    acExecute = MakeAction(this, "acExecute", "Запись", hint);
    // The state is worked out anew at each update; allowed is not asked while a write is waiting.
    // It is moved into the action's handler, so whatever it captures by reference must live as
    // long as the action.
    acExecute->OnUpdate = [this, allowed = std::move(allowed)](TAction* a) { a->setEnabled(busy_ == 0 && allowed()); };
    TB_Actions = new QToolBar(this);
    TB_Actions->setObjectName(QStringLiteral("TB_Actions"));
    TB_Actions->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TB_Actions->addAction(acExecute);
    layout()->addWidget(TB_Actions);
}

void TVBSdelCallForm::RunExecute(const char* caption, const std::function<std::string()>& check,
                                 const std::function<bool()>& call) {
    // The enabled state may date from an earlier update, so it is refreshed before it decides
    // whether the write may start.
    acExecute->Update();
    if (!acExecute->isEnabled() || !VBTablesReady()) return;
    // Raised before the check, so that the action is already disabled while the warning or the
    // server call is on.
    ++busy_;
    acExecute->Update();
    bool ok = false;
    if (const std::string refusal = check(); !refusal.empty())
        ShowWarningAndLog(refusal, caption, true);
    else
        ok = call();
    --busy_;
    acExecute->Update();
    // Comes after busy_ is lowered, since FormCloseQuery would refuse the close otherwise. A
    // refusal or a failed call leaves ok false and the window open for another try.
    if (ok && TorgClientParams.closezavform) close();
}

void TVBSdelCallForm::FormCloseQuery(bool& canClose) {
    TTCBaseCustomForm::FormCloseQuery(canClose);
    // Set after the base has answered, so a waiting write overrules its consent; a refusal by the
    // base is left as it is.
    if (busy_ > 0) canClose = false;
}

std::string VBSpisName(TClientDataSet* spis, const char* list, const std::string& code) {
    if (!spis || !spis->Active()) return {};
    // A cursor of its own: the look-up leaves the window's cursor of the list where it is.
    TClientDataSet look;
    look.CloneCursor(*spis, false, true);
    // The same code may occur in several lists, so the list and the code are matched together.
    if (!look.Locate("spis;kod", {Variant(std::string(list)), Variant(TrimEx(code))})) return {};
    return TrimEx(look.FieldByName("name").AsString());
}

void FitVBNumber(QLineEdit* edit) {
    // The frame and the text margins either side: two more characters.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString::fromLatin1(kNewVBSdelNumber) + "00"));
}

void ShowVBStatus(QLabel* panel, const std::string& status) {
    // The cursor is opened for this one look-up and freed on return. A null cursor is passed on as
    // it is, and VBSpisName answers it with an empty name.
    const std::unique_ptr<TClientDataSet> spis = OpenVBSpisCursor();
    const std::string name = VBSpisName(spis.get(), "VBSS", status);
    panel->setText(QString::fromStdString(name.empty() ? status : name));
}

namespace {

// The field's grid column as wide as the longest name of the list, so that no name is cut.
void WidenToNames(TTCBaseTableForm& form, const char* field, const char* list) {
    TClientDataSet* spis = form.SpisDataSet;
    if (!spis || !spis->Active()) return;
    constexpr int kCellMargins = 20;  // the grid's text margins either side and its line
    const QFontMetrics metrics = form.DBGrid->fontMetrics();
    int widest = 0;
    TClientDataSet look;
    look.CloneCursor(*spis, false, true);
    for (look.First(); !look.Eof(); look.Next())
        if (TrimEx(look.FieldByName("spis").AsString()) == list)
            widest = std::max(
                widest, metrics.horizontalAdvance(QString::fromStdString(TrimEx(look.FieldByName("name").AsString()))));
    // Columns are only ever widened: with a longest name of 150 pixels, a column of 120 becomes
    // 170 and one of 200 stays. When the list has no names, widest is 0 and the width is left
    // alone.
    TDBGridColumns& columns = form.DBGrid->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        if (columns.Items(i)->FieldName() == field && widest > 0)
            columns.Items(i)->SetWidth(std::max(columns.Items(i)->Width(), widest + kCellMargins));
}

}  // namespace

void ShowVBSpisNames(TTCBaseTableForm& form, std::initializer_list<std::pair<const char*, const char*>> fields) {
    // The initializer list's array ends with the calling expression, while apply runs later from
    // the actions, so the pairs are copied. Only the pointers are copied: the strings themselves
    // must outlive the form, as literals do.
    const std::vector<std::pair<const char*, const char*>> named(fields);
    // The names follow the fields as they are made; the widths, once the reference list is there too.
    const auto apply = [&form, named] {
        TClientDataSet* ds = form.TableDataSet();
        if (!ds || !ds->Active()) return;
        for (const auto& [name, list] : named) {
            TField* field = ds->FindField(name);
            if (!field) continue;
            // The list is looked up each time a text is asked for, so names appear as soon as the
            // reference list is open, and the raw code shows until then. The binding is captured
            // by an initialiser because C++17 lambdas cannot capture a structured binding
            // directly.
            field->OnGetText = [&form, list = list](TField& f, std::string& text, bool) {
                const std::string shown = VBSpisName(form.SpisDataSet, list, f.AsString());
                text = shown.empty() ? f.AsString() : shown;
            };
            WidenToNames(form, name, list);
        }
    };
    // Running apply at both steps, and again at each reopening, does no harm: the handler is
    // replaced by an equal one and the widths only grow. With the form as context, the connections
    // end when it is destroyed.
    for (QAction* step :
         {static_cast<QAction*>(form.acAssignFieldEvents), static_cast<QAction*>(form.acAfterOpenDataSets)})
        QObject::connect(step, &QAction::triggered, &form, apply);
}
