/*
 * Adds the dialog frame to the window that TTCBaseCustomForm::CreateForm has begun. The base step
 * runs first because it creates the column layout to which the panels are then appended, below the
 * bar. The row of P_Controls and P_Buttons takes the spare height, and the status panel ends the
 * column.
 */
#include "ui/layout/TCBaseCustomDlgForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace {

constexpr int kButtonsWidth = 120;
const QColor kCream(255, 251, 240);

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

}  // namespace

void TTCBaseCustomDlgForm::CreateForm() {
    TTCBaseCustomForm::CreateForm();
    // A window of its own with the system menu and the minimise button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    P_Controls = MakePanel(this, "P_Controls");
    // The stretch goes to the controls alone: a window widened by 50 pixels gives P_Controls all
    // 50.
    body->addWidget(P_Controls, 1);
    P_Buttons = MakePanel(this, "P_Buttons");
    P_Buttons->setFixedWidth(kButtonsWidth);
    body->addWidget(P_Buttons);
    // The cast relies on the base installing a QVBoxLayout; a different layout there needs a
    // change here too.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addLayout(body, 1);

    P_Status = MakePanel(this, "P_Status");
    auto* statusLayout = new QHBoxLayout(P_Status);
    statusLayout->setContentsMargins(2, 2, 2, 2);
    ED_Status = new QLineEdit(P_Status);
    ED_Status->setObjectName(QStringLiteral("ED_Status"));
    ED_Status->setReadOnly(true);
    ED_Status->setFrame(false);
    QPalette colours = ED_Status->palette();
    colours.setColor(QPalette::Base, kCream);
    ED_Status->setPalette(colours);
    statusLayout->addWidget(ED_Status);
    layout->addWidget(P_Status);
}
