/*
 * Docks the windows of one session and share into a top-level frame, as a tree of splitters under
 * root_, or a bare window when there is just one. DockWindow halves the frame for a newcomer and
 * DockAtRects builds the tree from rectangles; both then report to the store through OnDockDrop.
 * Their own reparenting runs with restructuring_ raised, since at zero the event filter takes a
 * window's departure for an undocking. Tidy later removes splitters left with fewer than two
 * panes. Closing with exactly one docked window floats it in place and frees the frame; otherwise
 * the frame is just hidden.
 */
#include "market/store/ShareConjoinHost.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "market/store/ShareWindowForm.h"
#include "market/store/SharesStore.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/FormUserData.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// Splitter orientation and order of an alignment: the dropped window goes first for top and
// left, last for bottom and right.
Qt::Orientation OrientationOf(int align) { return align == 1 || align == 2 ? Qt::Vertical : Qt::Horizontal; }
bool DroppedFirst(int align) { return align == 1 || align == 3; }

}  // namespace

TShareConjoinHostForm::TShareConjoinHostForm(QWidget* owner, const std::string& share, TTorgChar session)
    : QWidget(owner, Qt::Window), Session(session), Share(share) {
    setObjectName(QStringLiteral("ShareConjoinHostForm"));
    LayoutKey = session.str() + share;
    resize(342, 290);
    setAcceptDrops(true);
    // A window embedded directly (the first one) leaves through the frame's own child list.
    installEventFilter(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    CaptionText = GetShareStoreTitle(session, share);
    setWindowTitle(QString::fromStdString(CaptionText));
    CreateHandle();
    create();
    TFormColors none{};
    RegActiveFormColors(this, LayoutKey, none);
}

TShareConjoinHostForm::~TShareConjoinHostForm() {
    SharesStoreClearHost(Session, Share);
    if (BringToFront && !IsProgTerminated()) {
        BringToFront->raise();
        BringToFront->activateWindow();
    }
    DestroyHandle();
}

void TShareConjoinHostForm::LockUpdates() {
    ++UpdateLock;
    setUpdatesEnabled(false);
}

void TShareConjoinHostForm::UnlockUpdates() {
    // Locks nest: after two locks the first unlock leaves 1 and the frame stays frozen, the second
    // reaches 0 and repaints. A surplus unlock stops at 0, and at program end the count falls
    // without painting.
    if (UpdateLock > 0) --UpdateLock;
    if (IsProgTerminated()) return;
    if (UpdateLock == 0) {
        setUpdatesEnabled(true);
        update();
    }
}

std::vector<TShareWindowForm*> TShareConjoinHostForm::DockedWindows() const {
    std::vector<TShareWindowForm*> list;
    for (TShareWindowForm* w : findChildren<TShareWindowForm*>())
        if (!w->isWindow()) list.push_back(w);
    return list;
}

QSplitter* TShareConjoinHostForm::NewSplitter(Qt::Orientation orientation) {
    auto* splitter = new QSplitter(orientation, this);
    splitter->setChildrenCollapsible(false);
    // A window in a splitter is the splitter's child, so its removal is seen there and not at the
    // frame.
    splitter->installEventFilter(this);
    return splitter;
}

void TShareConjoinHostForm::SetRoot(QWidget* root) {
    if (root_ && root_ != root) layout_->removeWidget(root_);
    root_ = root;
    if (root) {
        if (root->parentWidget() != this) root->setParent(this);
        layout_->addWidget(root);
        root->show();
    }
}

void TShareConjoinHostForm::DockWindow(TShareWindowForm* window, int align) {
    if (!window) return;
    // Raised until the tree is complete, so that the filter reports none of these moves as an
    // undocking. A window that is itself root_ would be paired with itself; DockDrop refuses that
    // case beforehand.
    ++restructuring_;
    // Moved to another side of this frame: it leaves its splitter first.
    if (DockHostForm(window) == this) window->setParent(nullptr);
    if (!root_) {
        window->setParent(this);
        SetRoot(window);
    } else {
        QWidget* old = root_;
        layout_->removeWidget(old);
        // Alignment 0 counts as right: the splitter is horizontal and the newcomer goes last.
        QSplitter* splitter = NewSplitter(OrientationOf(align == 0 ? 4 : align));
        const bool first = align != 0 && DroppedFirst(align);
        splitter->addWidget(first ? static_cast<QWidget*>(window) : old);
        splitter->addWidget(first ? old : static_cast<QWidget*>(window));
        const int extent = splitter->orientation() == Qt::Vertical ? height() : width();
        splitter->setSizes({extent / 2, extent - extent / 2});
        old->show();
        SetRoot(splitter);
    }
    window->show();
    --restructuring_;
    // Left to the event loop, so the splitter the window came from is collapsed after the current
    // event; with the frame as context the call lapses if the frame is deleted first.
    QTimer::singleShot(0, this, [this] { Tidy(); });
    OnDockDrop(window);
}

// Cuts the set recursively. Take A at 0,0 and B at 100,0, both 100 by 50, above C at 0,50, which
// is 200 by 50. C crosses the line between A and B, so the first pass finds no cut; the second
// cuts at height 50 into A with B and C, sizes 50 and 50. The call for A and B then cuts at 100.
QWidget* TShareConjoinHostForm::BuildFromRects(std::vector<std::pair<TShareWindowForm*, QRect>> items) {
    if (items.size() == 1) {
        TShareWindowForm* w = items.front().first;
        w->setParent(this);
        return w;
    }
    // A line that no rectangle crosses cuts the set in two; vertical lines first.
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        const auto lo = [&](const QRect& r) { return orientation == Qt::Horizontal ? r.left() : r.top(); };
        // One past the last pixel, as QRect::right() is left plus width minus one; rectangles that
        // just touch, 0 to 99 and 100 to 199, then count as separate.
        const auto hi = [&](const QRect& r) { return orientation == Qt::Horizontal ? r.right() + 1 : r.bottom() + 1; };
        std::sort(items.begin(), items.end(),
                  [&](const auto& a, const auto& b) { return lo(a.second) < lo(b.second); });
        // The farthest end among the rectangles before the cut, not just the previous one, because
        // a long early rectangle can reach past later ones.
        int reach = hi(items.front().second);
        for (std::size_t cut = 1; cut < items.size(); ++cut) {
            if (lo(items[cut].second) >= reach) {
                std::vector<std::pair<TShareWindowForm*, QRect>> before(items.begin(), items.begin() + cut);
                std::vector<std::pair<TShareWindowForm*, QRect>> after(items.begin() + cut, items.end());
                int lastHi = 0;
                for (const auto& item : before) lastHi = std::max(lastHi, hi(item.second));
                int nextLo = lo(after.front().second);
                for (const auto& item : after) nextLo = std::min(nextLo, lo(item.second));
                const int firstLo = lo(before.front().second);
                int end = 0;
                for (const auto& item : after) end = std::max(end, hi(item.second));
                QSplitter* splitter = NewSplitter(orientation);
                splitter->addWidget(BuildFromRects(std::move(before)));
                splitter->addWidget(BuildFromRects(std::move(after)));
                splitter->setSizes({std::max(1, lastHi - firstLo), std::max(1, end - nextLo)});
                return splitter;
            }
            reach = std::max(reach, hi(items[cut].second));
        }
    }
    // Overlapping rectangles have no free line: the windows go side by side.
    QSplitter* splitter = NewSplitter(Qt::Horizontal);
    for (auto& item : items) splitter->addWidget(item.first);
    return splitter;
}

void TShareConjoinHostForm::DockAtRects(const std::vector<TShareWindowForm*>& windows,
                                        const std::vector<QRect>& rects) {
    if (windows.empty()) return;
    ++restructuring_;
    std::vector<std::pair<TShareWindowForm*, QRect>> items;
    QRect bounds;
    for (std::size_t i = 0; i < windows.size() && i < rects.size(); ++i) {
        items.emplace_back(windows[i], rects[i]);
        bounds = bounds.united(rects[i]);
    }
    // The rectangles are in the frame's own coordinates; DockOver hands out this screen rectangle
    // while Redocking is set.
    if (Redocking) RedockRect = QRect(mapToGlobal(bounds.topLeft()), bounds.size());
    QWidget* root = BuildFromRects(std::move(items));
    SetRoot(root);
    for (TShareWindowForm* w : windows) w->show();
    --restructuring_;
    // Reported once the whole tree stands, because OnDockDrop calls ArrangeDocked on the windows
    // docked in the frame.
    for (TShareWindowForm* w : windows) OnDockDrop(w);
}

void TShareConjoinHostForm::Tidy() {
    ++restructuring_;
    // Each change ends the pass and searches anew, since the found list is out of date and
    // removing an empty splitter can leave the outer one with a single pane.
    bool changed = true;
    while (changed) {
        changed = false;
        for (QSplitter* splitter : findChildren<QSplitter*>()) {
            if (splitter->count() > 1) continue;
            QWidget* only = splitter->count() == 1 ? splitter->widget(0) : nullptr;
            QWidget* parent = splitter->parentWidget();
            if (auto* outer = qobject_cast<QSplitter*>(parent)) {
                const int at = outer->indexOf(splitter);
                // Sizes are noted before the exchange: with outer panes of 100 and 200, a lone
                // window taking the second splitter's place gets 200.
                const QList<int> sizes = outer->sizes();
                if (only) outer->insertWidget(at, only);
                splitter->deleteLater();
                // Detached at once, since deleteLater leaves it among the frame's children until
                // the event loop runs, and the next pass would find it again.
                splitter->setParent(nullptr);
                outer->setSizes(sizes);
            } else if (splitter == root_) {
                layout_->removeWidget(splitter);
                splitter->setParent(nullptr);
                splitter->deleteLater();
                root_ = nullptr;
                if (only) SetRoot(only);
            }
            changed = true;
            break;
        }
    }
    // A root that has become a window of its own has left the frame, so the next window docked
    // starts a new tree.
    if (root_ && root_->isWindow()) root_ = nullptr;
    --restructuring_;
}

void TShareConjoinHostForm::OnDockDrop(TShareWindowForm* window) {
    // With drops off on the window itself, Qt offers a drag over it to the frame around it.
    window->setAcceptDrops(false);
    SharesStoreDockEvent(Session, Share, window, 1, this, this);
    for (TShareWindowForm* w : DockedWindows()) w->ArrangeDocked();
}

void TShareConjoinHostForm::OnUnDock(TShareWindowForm* window, QWidget* newTarget) {
    LockUpdates();
    window->setAcceptDrops(window->Dockable);
    SharesStoreDockEvent(Session, Share, window, 2, newTarget, this);
    UnlockUpdates();
    // Deferred because this runs inside the ChildRemoved event, while the splitter is still giving
    // up the window.
    QTimer::singleShot(0, this, [this] { Tidy(); });
}

bool TShareConjoinHostForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildRemoved && restructuring_ == 0) {
        // A window being destroyed no longer casts to TShareWindowForm at this point, so just
        // living ones are reported.
        auto* child = static_cast<QChildEvent*>(event)->child();
        // Whoever takes the window next is not known yet: it leaves for no target.
        if (auto* window = qobject_cast<TShareWindowForm*>(child)) OnUnDock(window, nullptr);
    }
    return QWidget::eventFilter(watched, event);
}

LResult TShareConjoinHostForm::HandleMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_CLOSE) close();
    return 0;
}

void TShareConjoinHostForm::showEvent(QShowEvent* event) {
    // Shown again after its layout was saved at a close: it registers anew.
    if (ShowCount >= 2) {
        TFormColors none{};
        RegActiveFormColors(this, LayoutKey, none);
    }
    ++ShowCount;
    for (TShareWindowForm* w : DockedWindows()) w->show();
    QWidget::showEvent(event);
}

void TShareConjoinHostForm::closeEvent(QCloseEvent* event) {
    hide();
    UseCount = 0;
    const std::vector<TShareWindowForm*> docked = DockedWindows();
    bool free = false;
    if (docked.size() == 1) {
        TShareWindowForm* last = docked.front();
        const QRect bounds = geometry();
        last->setUpdatesEnabled(false);
        // Floating the window removes it from the frame. The filter is kept quiet meanwhile, and
        // the undocking is reported by hand below, once the window has its place and its drop
        // setting.
        ++restructuring_;
        FloatControlInPlace(last);
        --restructuring_;
        last->setGeometry(bounds);
        last->setAcceptDrops(last->Dockable);
        SharesStoreDockEvent(Session, Share, last, 2, nullptr, this);
        last->setUpdatesEnabled(true);
        free = true;
    } else {
        for (TShareWindowForm* w : docked) {
            const QPoint at = w->mapTo(this, QPoint(0, 0));
            // Right and bottom are exclusive: a window at 10,20 of 100 by 50 gives 10, 20, 110,
            // 70.
            w->DockRect = TRect{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
        }
    }
    if (!FormIsGone(this)) UnregActiveForm(this);
    if (free) {
        event->accept();
        deleteLater();
    } else {
        // Hidden, not closed: an accepted close would also end the native window, and the host
        // comes back when one of its windows is shown.
        event->ignore();
    }
}

void TShareConjoinHostForm::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDockDragEnter(event, [this](TShareWindowForm* dragged, const QPoint& at, QRect& rect) {
        return DockOver(dragged, at, rect);
    });
}

void TShareConjoinHostForm::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDockDragMove(event, [this](TShareWindowForm* dragged, const QPoint& at, QRect& rect) {
        return DockOver(dragged, at, rect);
    });
}

void TShareConjoinHostForm::dragLeaveEvent(QDragLeaveEvent*) { HideDockBand(); }

void TShareConjoinHostForm::dropEvent(QDropEvent* event) {
    HideDockBand();
    TShareWindowForm* dragged = DraggedShareWindow(event->mimeData());
    if (dragged && DockDrop(dragged, event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool TShareConjoinHostForm::DockOver(TShareWindowForm* dragged, const QPoint& clientPoint, QRect& dockRect) {
    if (Redocking) {
        dockRect = RedockRect;
        return true;
    }
    return ShareWindowDockOver(this, Session, Share, dragged, clientPoint, dockRect);
}

bool TShareConjoinHostForm::DockDrop(TShareWindowForm* dragged, const QPoint& clientPoint) {
    QRect rect;
    if (!DockOver(dragged, clientPoint, rect)) return false;
    const TDockZone z = GetDockZone(this, clientPoint);
    // Zone 0 is no side to dock to; the other values are passed on as the alignment of DockWindow.
    if (z.zone == 0) return false;
    // A window alone in the frame has nowhere else to go.
    if (DockHostForm(dragged) == this && DockedWindows().size() < 2) return false;
    LockUpdates();
    DockWindow(dragged, z.zone);
    UnlockUpdates();
    return true;
}
