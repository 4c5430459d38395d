#include "shell/main/ProgramWindows.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "ui/controls/ScreenForms.h"
#include "ui/layout/NewFormPlacement.h"

namespace {

// Set on a window once placed: shown again, or registered after its first showing, it stays.
constexpr const char* kPlacedProperty = "torgWindowPlaced";
// Between the main window's frame and the first window of the cascade.
constexpr int kGap = 4;

// A plain top-level window: not a dialog, pop-up, tool tip or other helper window.
bool PlainWindow(const QWidget* window) { return window->isWindow() && window->windowType() == Qt::Window; }

QRect FreeArea(const QWidget* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

TProgramWindows::TProgramWindows(QWidget* mainWindow) : main_(mainWindow) {
    SetNewFormPlacement([this](QWidget* form) { return Place(form); });
    qApp->installEventFilter(this);
}

TProgramWindows::~TProgramWindows() {
    qApp->removeEventFilter(this);
    SetNewFormPlacement(nullptr);
}

QRect TProgramWindows::CascadeRect(const QRect& area, const QRect& mainFrame, int step, int index, const QSize& size) {
    const QPoint origin(std::max(mainFrame.left(), area.left()), mainFrame.bottom() + 1 + kGap);
    // Room below the main window for at least half of the free height: else the cascade starts
    // again at its first place.
    const int rows = std::max((area.bottom() - origin.y()) / 2 / std::max(step, 1), 1);
    const int columns = std::max((area.right() - origin.x()) / 2 / std::max(step, 1), 1);
    const int k = index % std::min(rows, columns);
    QRect rect(origin + QPoint(k * step, k * step), size);
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::max(std::min(rect.height(), area.bottom() + 1 - rect.top()), 1));
    // A wide window moves left rather than leave the screen.
    if (rect.right() > area.right()) rect.moveLeft(std::max(area.right() + 1 - rect.width(), area.left()));
    return rect;
}

bool TProgramWindows::Place(QWidget* window) {
    if (window == nullptr || main_ == nullptr || !PlainWindow(window)) return false;
    if (window->property(kPlacedProperty).toBool()) return true;
    window->setProperty(kPlacedProperty, true);
    // The main window's screen: the cascade goes on below it.
    const QRect area = FreeArea(main_);
    if (area.isEmpty()) return true;
    if (window == main_) {
        window->move(area.topLeft());
        return true;
    }
    // The frame the window system draws around the window, when it is known already.
    const QSize frame = window->frameGeometry().size() - window->size();
    const int step = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 16);
    const QRect rect = CascadeRect(area, main_->frameGeometry(), step, next_++, window->size() + frame);
    window->resize(rect.size() - frame);
    window->move(rect.topLeft());
    return true;
}

bool TProgramWindows::eventFilter(QObject* watched, QEvent* event) {
    // A window shows before its own show handler runs: a window that registers there with a
    // saved layout is then moved back to it by the registry.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (PlainWindow(window)) {
            RegisterScreenForm(window);
            if (!window->testAttribute(Qt::WA_Moved) && !window->property(kPlacedProperty).toBool()) Place(window);
        }
    }
    return QObject::eventFilter(watched, event);
}
