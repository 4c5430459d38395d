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
// Where the cascade put a window, and its step's distance below the cascade's start: a window
// still there is the cascade's to move when the main window grows over it.
constexpr const char* kCascadeAtProperty = "torgCascadeAt";
constexpr const char* kCascadeStepProperty = "torgCascadeStep";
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

QRect TProgramWindows::FitRect(const QRect& area, int top, QRect rect) {
    rect.setWidth(std::min(rect.width(), area.width()));
    // A tall window moves up, no higher than top, rather than leave the screen.
    if (rect.bottom() > area.bottom()) rect.moveTop(std::max(area.bottom() + 1 - rect.height(), top));
    rect.setHeight(std::max(std::min(rect.height(), area.bottom() + 1 - rect.top()), 1));
    // A wide window moves left rather than leave the screen.
    if (rect.right() > area.right()) rect.moveLeft(std::max(area.right() + 1 - rect.width(), area.left()));
    return rect;
}

QRect TProgramWindows::CascadeRect(const QRect& area, const QRect& mainFrame, int step, int index, const QSize& size) {
    const QPoint origin(std::max(mainFrame.left(), area.left()), mainFrame.bottom() + 1 + kGap);
    // Room below the main window for at least half of the free height: else the cascade starts
    // again at its first place.
    const int rows = std::max((area.bottom() - origin.y()) / 2 / std::max(step, 1), 1);
    const int columns = std::max((area.right() - origin.x()) / 2 / std::max(step, 1), 1);
    const int k = index % std::min(rows, columns);
    return FitRect(area, origin.y(), QRect(origin + QPoint(k * step, k * step), size));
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
    // The window's layout may not have sized it yet: it never shows smaller than the layout wants.
    const QSize size = window->size().expandedTo(window->minimumSizeHint()) + frame;
    const QRect rect = CascadeRect(area, main_->frameGeometry(), step, next_++, size);
    window->resize(rect.size() - frame);
    window->move(rect.topLeft());
    window->setProperty(kCascadeAtProperty, rect.topLeft());
    window->setProperty(kCascadeStepProperty, rect.top() - (main_->frameGeometry().bottom() + 1 + kGap));
    return true;
}

void TProgramWindows::KeepBelowMain() {
    const QRect mainFrame = main_->frameGeometry();
    const QRect area = FreeArea(main_);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QVariant at = window->property(kCascadeAtProperty);
        // Left alone once the trader or a saved layout moved it.
        if (window == main_ || !at.isValid() || window->pos() != at.toPoint()) continue;
        QRect rect = window->frameGeometry();
        if (!rect.intersects(mainFrame)) continue;
        const QSize frame = rect.size() - window->size();
        rect.moveTop(mainFrame.bottom() + 1 + kGap + window->property(kCascadeStepProperty).toInt());
        if (!area.isEmpty()) rect.setHeight(std::max(std::min(rect.height(), area.bottom() + 1 - rect.top()), 1));
        // Where it goes first: the window's own resize then finds it still the cascade's.
        window->setProperty(kCascadeAtProperty, rect.topLeft());
        window->move(rect.topLeft());
        window->resize(rect.size() - frame);
    }
}

void TProgramWindows::KeepOnScreen(QWidget* window) {
    const QVariant at = window->property(kCascadeAtProperty);
    // Left alone once the trader or a saved layout moved it.
    if (!at.isValid() || window->pos() != at.toPoint()) return;
    const QRect area = FreeArea(main_);
    if (area.isEmpty()) return;
    const QRect frame = window->frameGeometry();
    const QRect rect = FitRect(area, main_->frameGeometry().bottom() + 1 + kGap, frame);
    if (rect == frame) return;
    const QSize edges = frame.size() - window->size();
    window->setProperty(kCascadeAtProperty, rect.topLeft());
    window->move(rect.topLeft());
    window->resize(rect.size() - edges);
}

void TProgramWindows::PlaceDialog(QWidget* dialog) {
    const QRect mainFrame = main_->frameGeometry();
    const QRect frame = dialog->frameGeometry();
    if (!frame.intersects(mainFrame)) return;
    const QRect area = FreeArea(main_);
    if (area.isEmpty()) return;
    const int top = mainFrame.bottom() + 1 + kGap;
    // Kept centred under the main window, as Qt centred it over it.
    const QRect below(QPoint(frame.left(), top), frame.size());
    dialog->move(FitRect(area, top, below).topLeft());
}

bool TProgramWindows::eventFilter(QObject* watched, QEvent* event) {
    // The main window grows with each auction's panel, over windows cascaded below it before.
    if (watched == main_ && event->type() == QEvent::Resize) KeepBelowMain();
    // A cascaded window that grows once placed (a list that widens itself to its main columns as it
    // first shows) moves left and up rather than leave the screen, and is cut to it.
    if (main_ != nullptr && watched != main_ && event->type() == QEvent::Resize && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow()) KeepOnScreen(window);
    }
    // A window shows before its own show handler runs: a window that registers there with a
    // saved layout is then moved back to it by the registry.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (PlainWindow(window)) {
            RegisterScreenForm(window);
            if (!window->testAttribute(Qt::WA_Moved) && !window->property(kPlacedProperty).toBool()) Place(window);
        } else if (main_ != nullptr && window->isWindow() && window->windowType() == Qt::Dialog &&
                   window->parentWidget() != nullptr && window->parentWidget()->window() == main_) {
            // Centred by Qt over the main window, which is a strip at the top of the screen: one of
            // its dialogs (the preferences) would hide the bars the trader steers by.
            PlaceDialog(window);
        }
    }
    return QObject::eventFilter(watched, event);
}
