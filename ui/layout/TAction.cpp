/*
 * Runs an action's own update handler on request and builds named actions that their owner, as
 * QObject parent, deletes.
 */
#include "ui/layout/TAction.h"

void TAction::Update() {
    if (OnUpdate) OnUpdate(this);
}

TAction* MakeAction(QObject* owner, const char* name, const char* caption, const char* hint) {
    auto* action = new TAction(QString::fromUtf8(caption), owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromUtf8(hint));
    action->setStatusTip(QString::fromUtf8(hint));
    return action;
}
