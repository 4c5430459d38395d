#pragma once
// TAction: an action whose enabled state is decided by its owner's update handler, as the
// toolkit's actions are. The update runs whenever the window asks its actions to update
// (UpdateAllActions, ui/controls/mxVCL.h, which calls the invokable Update()), so that a state
// such as "the window is modal" is read at the moment it matters. User-interface thread only.

#include <QAction>

#include <functional>

class TAction : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;

    // Empty: the action keeps its state.
    std::function<void(TAction* action)> OnUpdate;

    Q_INVOKABLE void Update();
};

// An action of the owner named so (objectName), with its caption and its hint (tool tip and
// status tip), both UTF-8.
TAction* MakeAction(QObject* owner, const char* name, const char* caption = "", const char* hint = "");
