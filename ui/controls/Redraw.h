#pragma once
// Switching a control's drawing off while it changes many rows, and back on. No count is kept:
// one unlock switches drawing on however many locks came before. User-interface thread only.

#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/MessageLoop.h"

// Drawing off for a zero wParam, on otherwise; with invalidate set (and the program not
// ending) the whole control is repainted afterwards. The toolkit repaints a control whose
// drawing comes back on by itself, so the flag only adds a repaint to a plain switch.
void SetRedraw(QWidget* control, WParam wParam, bool invalidate);
// Nothing for a null control.
void LockRedraw(QWidget* control);
// Drawing back on, with a repaint; nothing for a null control.
void UnlockRedraw(QWidget* control);

// Locks the controls in the order given and unlocks them in the reverse order when it ends,
// also when the code between raises. A control gone meanwhile is skipped.
class TRedrawLock {
public:
    explicit TRedrawLock(const std::vector<QWidget*>& controls);
    ~TRedrawLock();
    TRedrawLock(const TRedrawLock&) = delete;
    TRedrawLock& operator=(const TRedrawLock&) = delete;

private:
    std::vector<QPointer<QWidget>> controls_;
};
