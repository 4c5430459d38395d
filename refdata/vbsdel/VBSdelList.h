#pragma once
// The off-exchange deals window "Внебиржевые сделки. Список" over the stored tor_tab_vb_sdel:
// rows coloured by the deal's status, the good's description under the grid, and the actions on
// the current deal: a new deal from it, editing, cancellation, deletion and its latest
// notification. One window at a time ("NORMAL"). User-interface thread only.

#include <string>
#include <string_view>

#include "ui/controls/FieldDataLink.h"
#include "ui/grid/TCBaseTableForm.h"

class QLineEdit;
struct TVBSdelData;

// The row colours of a list window: the letter in the row's field (trimmed) picks the layout
// colour of its place in letters; a colour that is set (ColorIsSet) colours the row, selected or
// not; other letters, and colours not set, leave the grid's own.
void ColourVBRow(TTCBaseTableForm& form, const char* field, std::string_view letters);

class TVBSdelListForm : public TTCBaseTableForm {
    Q_OBJECT

public:
    using TTCBaseTableForm::TTCBaseTableForm;
    // Gives the clone of the stored table back also when the window is deleted without closing.
    ~TVBSdelListForm() override;

    // The good of the current row in the two fields under the grid.
    void ShowShareDescr();
    // The current row's status, trimmed; empty without a row.
    std::string CurrentStatus();
    // The current row as a deal record; false without a row.
    bool CurrentDeal(TVBSdelData& data);

    QLineEdit* ED_ShareDescr = nullptr;
    QLineEdit* ED_ShareGroup = nullptr;
    TAction* acSdelCreate = nullptr;
    TAction* acSdelEdit = nullptr;
    TAction* acSdelCancel = nullptr;
    TAction* acSdelDelete = nullptr;
    TAction* acSdelLastReport = nullptr;

    void acSdelDeleteExecute();

protected:
    void InitFields() override;
    void CreateForm() override;

private:
    void CreateEditPanel();
    void CreateDealActions();

    TFieldDataLink shareLink_;  // the current row's good: the panel follows each move
};

// The window, on the deal of the number when one is given (exact, trimmed; the current row stays
// when there is none); the user is told when the tables are not initialised.
void ShowVBSdelList(const std::string& sdel);
// The open window; none.
TVBSdelListForm* VBSdelListWindow();
