/*
 * Hides, shows, restores and centres top-level windows. The operations on a form climb to its
 * top-level window and run inside one guard that turns an exception into a log entry; the
 * overloads for handles look up the form and pass it on. Hiding sets two things together, a window
 * mask and a dynamic property, and showing or restoring must undo both, or the mark and the
 * picture on screen would disagree.
 */
#include "ui/controls/WindowUtils.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <exception>

#include "foundation/DebugLog.h"
#include "ui/controls/mxVCL.h"

namespace {

// A mask that covers no pixel of the window: Qt reads an empty region as "no mask".
const QRegion kNoPixel(-1, -1, 1, 1);

// Runs the step and logs what it throws. Steps finished before the throw are not undone, so a
// window may be left half changed.
template <class Step>
void Guarded(const char* place, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        WriteLog(1, 0, std::string(place) + ": " + e.what(), "error");
    } catch (...) {
        WriteLog(1, 0, std::string(place) + ": неизвестная ошибка", "error");
    }
}

void ClearRegion(QWidget* window) {
    window->clearMask();
    window->setProperty(kHiddenByRegionProperty, false);
}

QRect VirtualScreen() {
    QRect all;
    // A null rectangle united with another gives the other, so the start value adds nothing.
    // Monitors 1920 wide at x 0 and 1280 wide at x -1280 unite to a width of 3200.
    for (const QScreen* screen : QGuiApplication::screens()) all = all.united(screen->geometry());
    return all;
}

}  // namespace

void HideFormByRegion(QWidget* form) {
    if (!form) return;
    Guarded("HideFormByRegion", [&] {
        QWidget* window = form->window();
        window->setMask(kNoPixel);
        window->setProperty(kHiddenByRegionProperty, true);
        window->update();
    });
}

void HideWindowByRegion(WindowHandle window) { HideFormByRegion(FormOfHandle(window)); }

void ShowMainFormByRegion(QWidget* form) {
    if (!form) return;
    Guarded("ShowMainFormByRegion", [&] {
        QWidget* window = form->window();
        window->show();
        ClearRegion(window);
        window->repaint();
    });
}

void ShowWindowByRegion(WindowHandle window) { ShowMainFormByRegion(FormOfHandle(window)); }

void RestoreForm(QWidget* form) {
    if (!form) return;
    Guarded("RestoreForm", [&] {
        QWidget* window = form->window();
        // Just these two flags are cleared; other state bits, such as full screen, stay as they
        // were.
        if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        ClearRegion(window);
        window->raise();
    });
}

void RestoreWindow(WindowHandle window) { RestoreForm(FormOfHandle(window)); }

bool IsHiddenByRegion(const QWidget* form) {
    return form && form->window()->property(kHiddenByRegionProperty).toBool();
}

int VirtualScreenWidth() { return VirtualScreen().width(); }

int VirtualScreenHeight() { return VirtualScreen().height(); }

QScreen* GetMonitorN(int n) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // This must come before the clamp, whose upper bound would be -1 for an empty list.
    if (screens.isEmpty()) return nullptr;
    return screens.at(std::clamp(n, 0, static_cast<int>(screens.size()) - 1));
}

QPoint CenteredOnMonitor(const QRect& monitor, const QSize& form) {
    // Integer division truncates toward zero, as the toolkit's div does.
    const int left = monitor.left() + (monitor.width() - form.width()) / 2;
    const int top = monitor.top() + (monitor.height() - form.height()) / 2;
    // A form larger than its monitor starts at the edge: width 1200 on a monitor of 1024 at x 0
    // gives -88, raised to 0.
    return {std::max(left, 0), std::max(top, 0)};
}

void CenterFormOnMonitor(QWidget* form, int n) {
    if (!form) return;
    Guarded("CenterFormOnMonitor", [&] {
        const QScreen* monitor = GetMonitorN(n);
        if (!monitor) return;
        QWidget* window = form->window();
        // The frame's size is used because move() places the outer frame, title bar included.
        window->move(CenteredOnMonitor(monitor->geometry(), window->frameGeometry().size()));
    });
}
