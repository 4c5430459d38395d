#pragma once
// The program's windows as they open, while the main window runs.
//
// Each plain window that shows counts among the screen's forms (ui/controls/ScreenForms.h) from
// then on, whatever its class: the window list of the main window's tool bar, the hiding and
// closing of every window and the other walks over the screen's forms see it, not only the windows
// of the framework's base class that register themselves.
//
// Where they open, so that they never hide the main window, the narrow strip of bars and auction
// panels the trader steers by: the main window opens at the top left of its screen's free area.
// Every other window that opens without a saved layout opens below the main window, cascaded: each
// one a title bar's height right of and below the one before, starting again below the main window
// when the next would leave the screen, and higher up where a tall one would leave it at the
// bottom; it is made no wider than the screen's free area and no higher than the free area below
// the main window; one that grows once placed (a list widening itself to its columns as it first
// shows) moves left and up to stay on the screen. A window the program placed itself before showing
// it is left alone, and so are dialogs, centred over their owner by Qt, but for a dialog of the
// main window that would cover it: that one opens below the main window. A window with a saved
// layout opens where it was. The placement takes two ways in: the registry of open windows asks it
// for each window it would otherwise centre (SetNewFormPlacement, ui/layout/NewFormPlacement.h),
// and an application event filter places, as they show, the windows that never register. A window
// is placed once in its life; while it stays where the cascade put it, it moves down with the main
// window's bottom when the main window grows over it (an auction's panel opens in it).
//
// One instance while the main window runs; user-interface thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class TProgramWindows : public QObject {
    Q_OBJECT

public:
    explicit TProgramWindows(QWidget* mainWindow);
    ~TProgramWindows() override;
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    // Places the window as above; false for a window it leaves alone (not a plain window, no
    // main window, or none). A window placed before stays where it is and answers true.
    bool Place(QWidget* window);

    // The place and size of the cascade's step for a window of the size, in the free area, below
    // the main window's frame (for a test: the rule alone).
    static QRect CascadeRect(const QRect& area, const QRect& mainFrame, int step, int index, const QSize& size);
    // The frame kept in the free area: no wider than it, moved left rather than pass its right
    // edge, moved up (no higher than top) rather than pass its bottom, then no higher than the
    // room left.
    static QRect FitRect(const QRect& area, int top, QRect rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the cascaded windows the grown main window covers to below it.
    void KeepBelowMain();
    // Moves and cuts a window still where the cascade put it back into the free area.
    void KeepOnScreen(QWidget* window);
    // Moves a dialog of the main window that covers it to below it.
    void PlaceDialog(QWidget* dialog);

    QPointer<QWidget> main_;
    int next_ = 0;  // the cascade step of the next window
};
