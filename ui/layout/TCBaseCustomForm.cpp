/*
 * Builds the window's outer column and the cool bar at its top. CreateForm makes both bands and
 * leaves the column open for subclasses to append to; FormCreate then colours the finished bar.
 * The save and close buttons use the window's own actions and menus, while the shared commands
 * come from the TTCBaseData module when it exists.
 */
#include "ui/layout/TCBaseCustomForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/controls/CoolBar.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseData.h"

namespace {

constexpr TColor kBarsColor = 0xFFFFFF;

QToolBar* MakeToolBar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return bar;
}

}  // namespace

QToolButton* TTCBaseCustomForm::AddBarButton(QToolBar* bar, const char* name, QAction* action, QMenu* menu,
                                             QAction* before) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    // The default action gives the button its icon, tip and enabled state and is triggered by a
    // click; without one the button is still added, blank.
    if (action) button->setDefaultAction(action);
    if (menu) {
        button->setMenu(menu);
        // Splits the button: its main part triggers the action, its arrow opens the menu.
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // The bar wraps the button in an action of its own, so hiding the button later goes through
    // that action.
    bar->insertWidget(before, button);
    return button;
}

void TTCBaseCustomForm::CreateForm() {
    TTCBaseForm::CreateForm();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CB_Table = new TCoolBar(this);
    CB_Table->setObjectName(QStringLiteral("CB_Table"));
    // Read once: without the module at this moment both shared buttons stay without an action,
    // even if it is created later.
    const TTCBaseData* data = TCBaseData();
    TB_Base = MakeToolBar(CB_Table, "TB_Base");
    BT_SaveForm = AddBarButton(TB_Base, "BT_SaveForm", acSaveForm, pmSaveForm);
    BT_SaveDesktop = AddBarButton(TB_Base, "BT_SaveDesktop", data ? data->acSaveDesktop : nullptr, nullptr);
    BT_WndList =
        AddBarButton(TB_Base, "BT_WndList", data ? data->acWndList : nullptr, data ? data->pmWndList : nullptr);
    CB_Table->AddBand(TB_Base, true);

    // The close button keeps its size at the bar's right end.
    P_CloseForm = new QFrame(CB_Table);
    P_CloseForm->setObjectName(QStringLiteral("P_CloseForm"));
    auto* closeLayout = new QHBoxLayout(P_CloseForm);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    // Takes the spare width, which pushes the close tool bar to the right.
    closeLayout->addStretch(1);
    TB_CloseForm = MakeToolBar(P_CloseForm, "TB_CloseForm");
    BT_CloseForm = AddBarButton(TB_CloseForm, "BT_CloseForm", acCloseForm, pmCloseForm);
    closeLayout->addWidget(TB_CloseForm);
    CB_Table->AddBand(P_CloseForm);
    layout->addWidget(CB_Table);
}

// CreateForm has to have run by now, since it makes CB_Table.
void TTCBaseCustomForm::FormCreate() {
    TTCBaseForm::FormCreate();
    SetBarsColor(CB_Table, kBarsColor, true);
}
