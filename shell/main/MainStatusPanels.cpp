/*
 * Works out each panel's look as plain values and paints from those values alone. SessionCountdown
 * or StatePanelLook makes the look, the matching draw routine fills the rectangle and writes the
 * text, and TDrawnPanel calls the routine it was given at each repaint. A look holds no clock, so
 * the time shown moves on only when a new look is worked out.
 */
#include "shell/main/MainStatusPanels.h"

#include <QPainter>
#include <QRect>

#include <cmath>
#include <cstdint>

namespace {

// This is 3599.424 seconds, so the longest countdown is "59:59 " and the minutes never reach 60.
constexpr double kLastHour = 0.04166;  // of a day: the countdown shows within it
constexpr TColor kCountdownColors[3] = {clLime, clYellow, clAqua};

}  // namespace

TCountdownLook SessionCountdown(TDateTime end, TDateTime now) {
    TCountdownLook look;
    const double left = end - now;
    if (end == 0 || left <= 0 || left >= kLastHour) return look;
    // Whole milliseconds first, so that 59:30 left is not shown as 59:29 by rounding below.
    const std::int64_t seconds = std::llround(left * 86400000.0) / 1000;
    look.Shown = true;
    look.Text = QStringLiteral("%1:%2 ").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    int hour = 0, minute = 0, second = 0, ms = 0;
    DecodeTime(now, hour, minute, second, ms);
    // The colour follows the clock's second, not the time left: at second 31, 31 % 3 = 1 gives
    // yellow.
    look.Color = kCountdownColors[second % 3];
    return look;
}

TStatePanelLook StatePanelLook(bool serversLogged, bool tablesInitDone) {
    if (serversLogged && tablesInitDone) return {QStringLiteral("система проинициализирована"), clWhite, clNavy};
    return {QStringLiteral("система не проинициализирована"), clRed, clWhite};
}

void MainStatusBarDrawPanel(QPainter& canvas, const QRect& rect, const TCountdownLook& look) {
    // Filled even when nothing is shown, which paints over an old countdown in white.
    canvas.fillRect(rect, RgbOf(look.Color));
    if (!look.Shown) return;
    canvas.setPen(Qt::black);
    canvas.drawText(rect.translated(0, 4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, look.Text);
}

void StateStatusBarDrawPanel(QPainter& canvas, const QRect& rect, const TStatePanelLook& look) {
    canvas.fillRect(rect, RgbOf(look.Background));
    QFont font = canvas.font();
    font.setBold(true);
    canvas.setFont(font);
    canvas.setPen(RgbOf(look.TextColor));
    canvas.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, look.Text);
}

TDrawnPanel::TDrawnPanel(QWidget* parent, TDraw draw) : QLabel(parent), draw_(std::move(draw)) {}

void TDrawnPanel::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    // The part of the panel the window shows: a panel wider than its bar still centres there.
    QRect shown = visibleRegion().boundingRect().intersected(rect());
    if (shown.isEmpty()) shown = rect();
    draw_(canvas, shown);
}
