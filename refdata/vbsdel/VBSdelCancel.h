#pragma once
// The cancellation window of an off-exchange deal, "Расторжение сделки": the number and date of
// the cancellation agreement go to the signed server procedure "art_sp_vb_sdel_cancel". The
// deals list opens it on its current deal. One window at a time. User-interface thread only;
// the call waits for the server with the message loop running, so the window guards itself with
// its busy counter.

#include "refdata/vbsdel/VBSdelData.h"
#include "ui/layout/TCBaseCustomForm.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QToolBar;
class TAction;

class TVBSdelCancelForm : public TTCBaseCustomForm {
    Q_OBJECT

public:
    TVBSdelCancelForm() = default;

    // Number, status, cancellation number and date of the deal.
    void ShowData(const TVBSdelData& data);
    // The controls into the working record.
    void ControlsToData();
    void acExecuteExecute();

    const TVBSdelData& Data() const { return data_; }
    bool Busy() const { return busy_ > 0; }

    QLineEdit* ED_sdel = nullptr;
    QLabel* P_status = nullptr;
    QLineEdit* ED_num_can = nullptr;
    QDateEdit* DP_dat_can = nullptr;
    QToolBar* TB_Actions = nullptr;
    TAction* acExecute = nullptr;

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCloseQuery(bool& canClose) override;

private:
    TVBSdelData data_;
    int busy_ = 0;  // cancellations waiting for the server; the window does not close meanwhile
};

// The window (made once, "NORMAL") showing the deal.
void ShowVBSdelCancel(const TVBSdelData& data);
// The open window; none.
TVBSdelCancelForm* VBSdelCancelWindow();
