#pragma once
// TCBaseCustomForm: the base window with a cool bar at its top. The bar's first band is the tool
// bar of the shared commands (save the window's layout, with the save menu; save every window's
// layout; the list of open windows); its second, reaching to the right edge, holds the close
// button with the close menu. A subclass adds its controls below the bar, to the window's
// layout. User-interface thread only.

#include "ui/layout/TCBaseForm.h"

class QAction;
class QFrame;
class QMenu;
class QToolBar;
class QToolButton;
class TCoolBar;

class TTCBaseCustomForm : public TTCBaseForm {
    Q_OBJECT
public:
    TTCBaseCustomForm() = default;

    TCoolBar* CB_Table = nullptr;
    QToolBar* TB_Base = nullptr;
    QToolButton* BT_SaveForm = nullptr;
    QToolButton* BT_SaveDesktop = nullptr;
    QToolButton* BT_WndList = nullptr;
    QFrame* P_CloseForm = nullptr;
    QToolBar* TB_CloseForm = nullptr;
    QToolButton* BT_CloseForm = nullptr;

    // A button of the bar for the action, with the drop-down menu when one is given, before the
    // item before (none: at the end).
    static QToolButton* AddBarButton(QToolBar* bar, const char* name, QAction* action, QMenu* menu,
                                     QAction* before = nullptr);

protected:
    void CreateForm() override;
    // The base's, then every panel and bar of the cool bar white.
    void FormCreate() override;
};
