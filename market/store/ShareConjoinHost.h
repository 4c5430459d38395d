#pragma once
// ShareConjoinHost: the frame that holds the joined windows of one share. It is a top-level
// window made on demand by the share-window store; the windows sit in nested splitters, each
// drop splitting the whole frame at the drop's side (1 top, 2 bottom, 3 left, 4 right). A
// window leaves the frame by being re-parented (floated in place, dropped elsewhere); the frame
// notices it as the toolkit's OnUnDock. Restoring rebuilds the splitters from the windows'
// saved rectangles by cutting them along lines that no rectangle crosses. User-interface
// thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "session/trading/TorgChar.h"

class QSplitter;
class QVBoxLayout;
class TShareWindowForm;

class TShareConjoinHostForm : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    TShareConjoinHostForm(QWidget* owner, const std::string& share, TTorgChar session);
    // Leaves the store's slot; brings the remembered window to front.
    ~TShareConjoinHostForm() override;

    std::int32_t UpdateLock = 0;
    std::string LayoutKey;
    std::string CaptionText;
    TTorgChar Session;
    std::string Share;
    std::int32_t UseCount = 0;
    bool Redocking = false;
    QRect RedockRect;
    std::int32_t ShowCount = 0;
    QPointer<QWidget> BringToFront;

    void LockUpdates();
    void UnlockUpdates();

    // The windows docked in the frame, in the order of the splitters.
    std::vector<TShareWindowForm*> DockedWindows() const;
    // Docks the window: with alignment 0 as the first window (or beside the others when there
    // are some), otherwise at that side of the whole frame. Runs OnDockDrop.
    void DockWindow(TShareWindowForm* window, int align);
    // Re-docking: the windows at their rectangles (host client coordinates), in order.
    void DockAtRects(const std::vector<TShareWindowForm*>& windows, const std::vector<QRect>& rects);
    // OnDockOver and the drop of a window at a point of the frame's client area.
    bool DockOver(TShareWindowForm* dragged, const QPoint& clientPoint, QRect& dockRect);
    bool DockDrop(TShareWindowForm* dragged, const QPoint& clientPoint);

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnDockDrop(TShareWindowForm* window);
    void OnUnDock(TShareWindowForm* window, QWidget* newTarget);
    void SetRoot(QWidget* root);
    QSplitter* NewSplitter(Qt::Orientation orientation);
    QWidget* BuildFromRects(std::vector<std::pair<TShareWindowForm*, QRect>> items);
    // Splitters left with one child are replaced by it; empty ones go.
    void Tidy();

    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> root_;
    // Set while the frame moves its own windows between splitters: no undocking then.
    int restructuring_ = 0;
};
