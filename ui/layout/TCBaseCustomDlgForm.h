#pragma once
// TCBaseCustomDlgForm: the base window with the cool bar and a dialog frame below it: the
// controls on the left, a column of buttons on the right and a one-line status at the bottom.
// A subclass puts its controls into P_Controls and its buttons into P_Buttons.
// User-interface thread only.

#include "ui/layout/TCBaseCustomForm.h"

class QFrame;
class QLineEdit;

class TTCBaseCustomDlgForm : public TTCBaseCustomForm {
    Q_OBJECT
public:
    TTCBaseCustomDlgForm() = default;

    QFrame* P_Status = nullptr;
    QLineEdit* ED_Status = nullptr;  // read-only, borderless, cream
    QFrame* P_Buttons = nullptr;     // 120 pixels wide
    QFrame* P_Controls = nullptr;

protected:
    void CreateForm() override;
};
