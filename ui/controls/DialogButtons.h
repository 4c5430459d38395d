#pragma once
// The OK and Cancel buttons that end a dialog's last row, right-aligned: OK the default button,
// Cancel rejecting the dialog; what OK does is the dialog's own.

#include <QHBoxLayout>
#include <QPushButton>

class QDialog;

struct TDialogButtons {
    QPushButton* ok = nullptr;      // btOK
    QPushButton* cancel = nullptr;  // btCancel
};

TDialogButtons AddOkCancelButtons(QDialog* dialog, QHBoxLayout* row);
