#pragma once
// The controls the deal windows share: the date pickers (a day or none, the date 0 shown
// blank, read as the date part alone) and the read-only fields of a row. User-interface thread
// only.

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "ui/layout/TCBaseCustomForm.h"

#include "platform/DateTime.h"

class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolBar;
class TAction;
class QWidget;
class TClientDataSet;
class TDataSource;
class TDBEdit;
class TmxSpisEdit;

QDateEdit* MakeVBDatePicker(QWidget* parent, const char* name);
void SetVBPickerDate(QDateEdit* picker, TDateTime value);
// The day chosen at midnight; 0 for none.
TDateTime VBPickerDate(const QDateEdit* picker);

// A read-only edit of the source's field, named "DBE_" + field.
TDBEdit* MakeVBFieldEdit(QWidget* parent, TDataSource* source, const char* field);
// The name of the code in the source's field, looked up in the reference list, named "SE_" + field.
TmxSpisEdit* MakeVBSpisEdit(QWidget* parent, TDataSource* source, const char* field, const char* list);
// Two controls side by side, as wide as each other.
QHBoxLayout* VBPair(QWidget* a, QWidget* b);

class TTCBaseTableForm;
// The table window's grid shows, for each (field, list), the name the reference list gives the
// field's code (the code itself when the list lacks it), each time the window opens its data.
void ShowVBSpisNames(TTCBaseTableForm& form, std::initializer_list<std::pair<const char*, const char*>> fields);
// The name the reference list gives the code (both compared trimmed); empty when it has none.
std::string VBSpisName(TClientDataSet* spis, const char* list, const std::string& code);
// The deal number's edit wide enough for a whole number, whatever the status beside it takes.
void FitVBNumber(QLineEdit* edit);
// The deal's status in its panel as the statuses' list names it; the letter itself when the list
// lacks it (or is not there), nothing for none.
void ShowVBStatus(QLabel* panel, const std::string& status);

// What the registration and cancellation windows share: "Запись" on a bar of its own, enabled
// only while no write waits for the server (one click, one call: the wait runs the message
// loop), and the window kept open while one does.
class TVBSdelCallForm : public TTCBaseCustomForm {
public:
    bool Busy() const { return busy_ > 0; }

    QToolBar* TB_Actions = nullptr;
    TAction* acExecute = nullptr;

protected:
    // The action and its bar below the cool bar; allowed: whether the window's state lets it write.
    void CreateExecute(const char* hint, std::function<bool()> allowed);
    // A write: nothing without initialised tables or while another waits; check reads the
    // controls and answers the refusal, shown as a warning under the caption (empty: none); call
    // sends and answers its success, after which the window closes when the trader's
    // preference asks.
    void RunExecute(const char* caption, const std::function<std::string()>& check, const std::function<bool()>& call);
    void FormCloseQuery(bool& canClose) override;

private:
    int busy_ = 0;  // writes waiting for the server
};
