/*
 * Appends OK and Cancel to a dialog's row and returns both, so that the caller can connect OK.
 */
#include "ui/controls/DialogButtons.h"

#include <QDialog>

TDialogButtons AddOkCancelButtons(QDialog* dialog, QHBoxLayout* row) {
    TDialogButtons buttons;
    // Added before the buttons, the stretch takes the spare width on their left.
    row->addStretch(1);
    buttons.ok = new QPushButton(QStringLiteral("OK"), dialog);
    buttons.ok->setObjectName(QStringLiteral("btOK"));
    buttons.ok->setDefault(true);
    buttons.cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    buttons.cancel->setObjectName(QStringLiteral("btCancel"));
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    return buttons;
}
