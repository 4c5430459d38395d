/*
 * Switches a widget's repainting off and on, singly or for a list of widgets during the life of a
 * TRedrawLock.
 */
#include "ui/controls/Redraw.h"

#include "ui/controls/ClientState.h"

void SetRedraw(QWidget* control, WParam wParam, bool invalidate) {
    control->setUpdatesEnabled(wParam != 0);
    // update() does nothing while updates are disabled, so it must follow the line above.
    if (invalidate && !IsProgTerminated()) control->update();
}

void LockRedraw(QWidget* control) {
    if (control) SetRedraw(control, 0, false);
}

void UnlockRedraw(QWidget* control) {
    if (control) SetRedraw(control, static_cast<WParam>(-1), true);
}

TRedrawLock::TRedrawLock(const std::vector<QWidget*>& controls) {
    for (QWidget* control : controls) {
        LockRedraw(control);
        controls_.emplace_back(control);
    }
}

TRedrawLock::~TRedrawLock() {
    // A null entry is harmless, since UnlockRedraw skips it.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) UnlockRedraw(it->data());
}
