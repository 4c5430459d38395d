#pragma once
// The reference data's table windows over the central data module's datasets: made once and
// brought up as windows of their own, or run as modal choosers. A chooser is a window made under
// a choosing instance name ("SELECT") that runs as a nested loop (posts, timers and the link go
// on; the program's end rejects it) until it is hidden or gone, and is freed afterwards; in it
// Enter on the grid chooses the current row, as a double click does. User-interface thread only.

#include <functional>
#include <span>
#include <string>
#include <utility>

#include "ui/grid/TCBaseTableForm.h"

class TdatmodTorgClient;

// The central data module while the tables are initialised; none, the user told, when they are
// not; none without a module.
TdatmodTorgClient* ReferenceDataModule();

// The window's caption and its grid's columns: field and title.
void AddTableColumns(TTCBaseTableForm& form, const char* caption,
                     std::span<const std::pair<const char*, const char*>> columns);

// The window of the variable, made over the dataset under "NORMAL" when there is none (the
// variable is cleared when it goes), brought up.
template <class Form>
Form* ShowTableWindowOnce(TTCBaseTableForm*& window, const char* caption, TClientDataSet* dataSet,
                          const std::string& baseFilter) {
    if (!window)
        window = TTCBaseTableForm::CreateForDataSet<Form>(nullptr, caption, "NORMAL", dataSet, baseFilter, &window);
    window->show();
    window->raise();
    window->activateWindow();
    return static_cast<Form*>(window);
}

// Shows the window modally; when it closed with a choice (mrOk) chosen reads the chosen row and
// the answer is true. The window is freed on every way out (it may already be gone).
bool RunTableChooser(TTCBaseTableForm* form, const std::function<void()>& chosen);
