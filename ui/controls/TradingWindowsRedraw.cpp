#include "ui/controls/TradingWindowsRedraw.h"

#include <map>

#include <QAbstractItemView>
#include <QAction>

#include "foundation/DebugLog.h"
#include "ui/controls/Redraw.h"
#include "ui/controls/ScreenForms.h"

namespace {

// The user-interface thread's steps, kept in their order.
std::map<TRedrawStepOrder, TRedrawStep>& Steps() {
    static std::map<TRedrawStepOrder, TRedrawStep> steps;
    return steps;
}

}  // namespace

void RegisterRedrawStep(TRedrawStepOrder order, TRedrawStep step) { Steps()[order] = std::move(step); }

void UnregisterRedrawStep(TRedrawStepOrder order) { Steps().erase(order); }

void RefreshGridsAndRecInfo(std::initializer_list<QAbstractItemView*> grids, QAction* recInfoRefresh) {
    {
        const TRedrawLock lock(std::vector<QWidget*>(grids.begin(), grids.end()));
        for (QAbstractItemView* grid : grids)
            if (grid) grid->viewport()->update();
    }
    if (recInfoRefresh) recInfoRefresh->trigger();
}

void RedrawTradingWindows() {
    ProcessMessagesTraced();
    // Copied: a step that pumps may let a window kind add or take out its step meanwhile.
    const auto steps = Steps();
    for (const QPointer<QWidget>& form : ScreenForms()) {
        if (!FormIsShown(form)) continue;
        // A step may pump: a later step finds the form gone then.
        for (const auto& [order, step] : steps)
            if (form) step(form);
    }
    ProcessMessagesTraced();
}
