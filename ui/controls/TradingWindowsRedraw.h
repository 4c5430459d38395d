#pragma once
// Redrawing every shown trading window after the view settings changed (the server's notice
// or the trader's preferences). Each kind of trading window adds its own step; the steps run in
// the fixed order of the kinds below, each testing whether the form is of its class.
// User-interface thread only.

#include <functional>
#include <initializer_list>

class QAction;
class QAbstractItemView;
class QWidget;

// The order in which the steps of the trading windows are tried on a form.
enum class TRedrawStepOrder : int {
    TorgCotirsItog,
    TorgCotirsN,
    ShareList,
    ZavList,
    SdelsList,
    PozList,
    AdmLimits,
    AccList,
    ZavForm1,
};

// Does the window kind's redraw when the form is of its class; nothing otherwise.
using TRedrawStep = std::function<void(QWidget* form)>;

// Adds a step; a second step at the same place replaces the first.
void RegisterRedrawStep(TRedrawStepOrder order, TRedrawStep step);
// Takes a step out again (a window kind's library unloading, tests).
void UnregisterRedrawStep(TRedrawStepOrder order);

// The step of the list windows: the grids locked in order, refreshed, unlocked in reverse
// order (also when a refresh raises), then the record-information action, when given, run.
void RefreshGridsAndRecInfo(std::initializer_list<QAbstractItemView*> grids, QAction* recInfoRefresh);

// Pumps once (traced), runs the steps on every registered form that is shown, in creation
// order, and pumps once more.
void RedrawTradingWindows();
