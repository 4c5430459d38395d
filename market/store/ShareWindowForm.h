#pragma once
// ShareWindowForm: what every per-share window (summary and current quotes, the three charts,
// the deal messages) has in common for the share-window store and its docking: its session and
// share, its kind number, the docking settings it keeps in [UserData], the grip of its tool
// band that starts a drag, and the drag-and-drop handling that joins it with another window of
// its share.
//
// Docking here is a layer of the program's own, not Qt's dock widgets: those dock only into a
// main window's four areas and cannot be re-docked by a title-bar drag on X11 or Wayland. A drag
// carries the dragged window's handle under a private MIME type; a window that accepts drops
// (its DockSite) answers drag-enter and drag-move as the toolkit's OnDockOver, showing the
// zone's rectangle with a rubber band, and a drop as CM_DOCKCLIENT. User-interface thread only.

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/MessageLoop.h"
#include "session/trading/TorgChar.h"
#include "ui/layout/FormUserData.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QMimeData;

// The MIME type of a dragged per-share window; the data is its handle in decimal.
inline constexpr const char* kShareWindowMime = "application/x-torg-share-window";

// The window kinds of the store: 1 summary quotes, 2 current quotes, 3 quotes chart, 4 deals
// chart, 5 price chart, 6 deal messages.
inline constexpr int kShareWindowKinds = 6;

class TShareWindowForm : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    TShareWindowForm(int kind, TTorgChar session, std::string share, QWidget* parent = nullptr);
    // Leaves the store's slot of its kind.
    ~TShareWindowForm() override;

    int ShareWindowKind() const { return kind_; }
    TTorgChar Session() const { return session_; }
    const std::string& Share() const { return share_; }
    // Session and share, the key of its layout.
    const std::string& LayoutKey() const { return layoutKey_; }

    // Docking settings, kept in [UserData] of the window's settings file.
    bool Dockable = true;
    // 1 while docked in the share's host; written as DockState when the window closes.
    std::int32_t DockedFlag = 0;
    // Bounds in the host's client area while docked (written by the host when it closes).
    TRect DockRect;
    std::int32_t UDLeft = 0, UDTop = 0, UDWidth = 0, UDHeight = 0;

    // Embedded in a dock host.
    bool IsDockedInHost() const;
    // "Плавающая": Dockable switched; a docked window floats out in place, the host remembering
    // it to bring to front when it was one of two.
    void ToggleDockable();
    // The window's own arrangement of its controls, run after it was dropped into a host and
    // when Dockable changes.
    virtual void ArrangeDocked() {}
    // The store's refresh of a chart after its table changed: every chart of the kind first lets
    // its table's file go, then each reads it again.
    virtual void ReleaseShareData() {}
    virtual void RefreshShareData() {}
    // The deal messages' new last line, selected; true when the window has been shown since it
    // was made or last closed.
    virtual bool AppendShareMessage(const std::string&) { return false; }

    // The settings read and written by the window's settings object, which is open; each read
    // takes the current value as its default; DockState only when asked.
    void ReadDockSettings(T_FormUserData& data, bool takeDockState);
    void WriteDockSettings(T_FormUserData& data);

    // The grip that the window puts in its tool band.
    QWidget* MakeDockGrip(QWidget* parent);

protected:
    // Pixels of the window's design at its font: the design's are those of an 8-point font whose
    // digits are 7 pixels wide.
    int FontScaled(int pixels) const;
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int kind_;
    TTorgChar session_;
    std::string share_;
    std::string layoutKey_;
};

// The rubber band over the zone a drop would dock into; an empty rectangle hides it.
void ShowDockBand(const QRect& screenRect);
void HideDockBand();

// The dragged per-share window a drag's data names; nullptr when none or gone.
TShareWindowForm* DraggedShareWindow(const QMimeData* data);

// Answers a drag over a dock target: `over` tells whether the dragged window docks at the point
// and the rectangle to show. An entering drag of a per-share window is taken even outside a
// zone, so that its moves keep coming.
using TDockOverTest = std::function<bool(TShareWindowForm* dragged, const QPoint& clientPoint, QRect& rect)>;
void AnswerDockDragMove(QDragMoveEvent* event, const TDockOverTest& over);
void AnswerDockDragEnter(QDragEnterEvent* event, const TDockOverTest& over);

// The grip: pressing and moving it drags its window; a drag dropped on no target floats a
// docked window out at its screen rectangle.
class TShareDockGrip : public QLabel {
    Q_OBJECT
public:
    TShareDockGrip(TShareWindowForm* window, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The window may be freed while the drag's own loop runs.
    QPointer<TShareWindowForm> window_;
    QPoint pressAt_;
    bool pressed_ = false;
};
