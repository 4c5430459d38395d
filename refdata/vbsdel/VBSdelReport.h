#pragma once
// The notifications window "Внебиржевые сделки. Уведомления" over the stored tor_tab_vb_report:
// the exchange's notifications on the participant's off-exchange deals, coloured by their type,
// with the way to the deal in the deals window. One window at a time ("NORMAL"). User-interface
// thread only.

#include <string>

#include "ui/grid/TCBaseTableForm.h"

class TVBSdelReportForm : public TTCBaseTableForm {
    Q_OBJECT

public:
    using TTCBaseTableForm::TTCBaseTableForm;
    // Gives the clone of the stored table back also when the window is deleted without closing.
    ~TVBSdelReportForm() override;

    // The latest notification of the deal becomes the current row; the row stays when the deal
    // has none.
    void LocateLastReport(const std::string& sdel);

    TAction* acShowSdelList = nullptr;

protected:
    void InitFields() override;
    void CreateForm() override;

private:
    void CreateEditPanel();
};

// The window, on the latest notification of the deal when a number is given; the user is told
// when the tables are not initialised.
void ShowVBSdelReport(const std::string& sdel);
// The open window; none.
TVBSdelReportForm* VBSdelReportWindow();
