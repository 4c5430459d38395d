#pragma once
// The cancellation window of an off-exchange deal, "Расторжение сделки": the number and date of
// the cancellation agreement go to the signed server procedure "art_sp_vb_sdel_cancel". The
// deals list opens it on its current deal. One window at a time. User-interface thread only;
// "Запись" waits while a call does.

#include "refdata/vbsdel/VBSdelControls.h"
#include "refdata/vbsdel/VBSdelData.h"

class QDateEdit;
class QLabel;
class QLineEdit;

class TVBSdelCancelForm : public TVBSdelCallForm {
    Q_OBJECT

public:
    TVBSdelCancelForm() = default;

    // Number, status, cancellation number and date of the deal.
    void ShowData(const TVBSdelData& data);
    // The controls into the working record.
    void ControlsToData();
    void acExecuteExecute();

    const TVBSdelData& Data() const { return data_; }

    QLineEdit* ED_sdel = nullptr;
    QLabel* P_status = nullptr;
    QLineEdit* ED_num_can = nullptr;
    QDateEdit* DP_dat_can = nullptr;

protected:
    void InitFields() override;
    void CreateForm() override;

private:
    TVBSdelData data_;
};

// The window (made once, "NORMAL") showing the deal.
void ShowVBSdelCancel(const TVBSdelData& data);
// The open window; none.
TVBSdelCancelForm* VBSdelCancelWindow();
