#pragma once
// The main window's owner-drawn status panels: the countdown to the end of the trading session
// (panel 2 of the main status bar) and the one panel of the state bar that tells whether the
// system is initialised. What a panel shows is worked out from its inputs (the clock passed in,
// never read here) so that the drawing and its tests agree; TDrawnPanel is the panel widget
// that paints by such a routine. User-interface thread only.

#include <QLabel>
#include <QString>

#include <functional>

#include "platform/DateTime.h"
#include "ui/controls/VclColors.h"

class QPainter;
class QRect;

// What the countdown panel shows: a coloured box with the time left, or plain white.
struct TCountdownLook {
    bool Shown = false;      // the last hour before a known end
    QString Text;            // minutes without leading zero, ":", two-digit seconds, a space
    TColor Color = clWhite;  // lime, yellow or aqua by the current second modulo 3
};
// end is the session's end (0 while unknown), now the current local date-time.
TCountdownLook SessionCountdown(TDateTime end, TDateTime now);

// What the state panel shows.
struct TStatePanelLook {
    QString Text;
    TColor Background;
    TColor TextColor;
};
// Initialised only when the server list has been logged and the trader's tables are in.
TStatePanelLook StatePanelLook(bool serversLogged, bool tablesInitDone);

// Panel 2: the countdown box, its text centred in the rectangle moved 4 pixels down.
void MainStatusBarDrawPanel(QPainter& canvas, const QRect& rect, const TCountdownLook& look);
// The state panel: bold text on one line, centred both ways in the rectangle given, which is the
// part of the panel the window shows.
void StateStatusBarDrawPanel(QPainter& canvas, const QRect& rect, const TStatePanelLook& look);

// A status-bar panel drawn by its owner: a label (so that the bar's panels stay labels in their
// order) whose painting is the draw routine given, over its whole visible rectangle.
class TDrawnPanel : public QLabel {
    Q_OBJECT
public:
    using TDraw = std::function<void(QPainter& canvas, const QRect& rect)>;
    TDrawnPanel(QWidget* parent, TDraw draw);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TDraw draw_;
};
