/*
 * Gives per-share windows their common docking behaviour. A drag starts at the grip, which puts
 * the window's handle number into the drag's data; the window under the cursor turns that number
 * back into a form, tests the point and shows or hides one shared rubber band. A drop goes to
 * ShareWindowDockClient, and a drag that no target takes floats a docked window out. The form
 * makes its message handle in the constructor and gives it up, with its store slot, in the
 * destructor.
 */
#include "market/store/ShareWindowForm.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRubberBand>

#include <algorithm>
#include <utility>

#include "market/store/ShareConjoinHost.h"
#include "market/store/SharesStore.h"
#include "ui/controls/mxVCL.h"

namespace {

// The rectangle of the zone under a drag, one for the whole program: one drag runs at a time.
QPointer<QRubberBand> gBand;

// The bounds a docked window keeps for when it floats again, read and written under one list of
// names.
constexpr std::pair<const char*, std::int32_t TShareWindowForm::*> kUndockedBounds[] = {
    {"UDLeft", &TShareWindowForm::UDLeft},
    {"UDTop", &TShareWindowForm::UDTop},
    {"UDWidth", &TShareWindowForm::UDWidth},
    {"UDHeight", &TShareWindowForm::UDHeight},
};

}  // namespace

// The band has no parent, so it is a window of its own placed in screen coordinates. It is made at
// the first non-empty rectangle and then moved and reused.
void ShowDockBand(const QRect& screenRect) {
    if (screenRect.isEmpty()) {
        HideDockBand();
        return;
    }
    if (!gBand) gBand = new QRubberBand(QRubberBand::Rectangle);
    gBand->setGeometry(screenRect);
    gBand->show();
}

void HideDockBand() {
    if (gBand) gBand->hide();
}

// The number is compared with the handles of live widgets and not turned into a pointer, so a
// window freed during the drag gives nullptr.
TShareWindowForm* DraggedShareWindow(const QMimeData* data) {
    if (!data || !data->hasFormat(kShareWindowMime)) return nullptr;
    bool ok = false;
    const WindowHandle handle = QString::fromLatin1(data->data(kShareWindowMime)).toULongLong(&ok);
    if (!ok || handle == 0) return nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* form = qobject_cast<TShareWindowForm*>(w); form && form->Handle() == handle) return form;
    return nullptr;
}

void AnswerDockDragMove(QDragMoveEvent* event, const TDockOverTest& over) {
    QRect rect;
    TShareWindowForm* dragged = DraggedShareWindow(event->mimeData());
    if (dragged && over(dragged, event->position().toPoint(), rect)) {
        ShowDockBand(rect);
        event->acceptProposedAction();
    } else {
        HideDockBand();
        event->ignore();
    }
}

void AnswerDockDragEnter(QDragEnterEvent* event, const TDockOverTest& over) {
    // This has to come before the accept below: outside a zone it ignores the event, and the
    // accept must have the last word.
    AnswerDockDragMove(event, over);
    if (DraggedShareWindow(event->mimeData())) event->accept();
}

TShareWindowForm::TShareWindowForm(int kind, TTorgChar session, std::string share, QWidget* parent)
    : QWidget(parent, Qt::Window), kind_(kind), session_(session), share_(std::move(share)) {
    layoutKey_ = session_.str() + share_;
    CreateHandle();
    setAcceptDrops(Dockable);
    // The window exists from its making, hidden, as the store's alive tests expect.
    create();
}

TShareWindowForm::~TShareWindowForm() {
    SharesStoreUnregisterWindow(session_, share_, kind_);
    DestroyHandle();
}

bool TShareWindowForm::IsDockedInHost() const {
    return qobject_cast<TShareConjoinHostForm*>(DockHostForm(const_cast<TShareWindowForm*>(this))) != nullptr;
}

// The frame's windows are counted before FloatControlInPlace, because floating takes this one out
// and a pair would then read as one.
void TShareWindowForm::ToggleDockable() {
    Dockable = !Dockable;
    if (!IsDockedInHost()) setAcceptDrops(Dockable);
    ArrangeDocked();
    if (auto* host = qobject_cast<TShareConjoinHostForm*>(DockHostForm(this))) {
        if (host->DockedWindows().size() == 2) host->BringToFront = this;
        FloatControlInPlace(this);
    }
}

void TShareWindowForm::ReadDockSettings(T_FormUserData& data, bool takeDockState) {
    data.ReadBoolVar("Dockable", Dockable);
    if (takeDockState) data.ReadIntegerVar("DockState", DockedFlag);
    data.ReadRectVar("DockRect", DockRect);
    for (const auto& [name, bound] : kUndockedBounds) data.ReadIntegerVar(name, this->*bound);
}

void TShareWindowForm::WriteDockSettings(T_FormUserData& data) {
    data.WriteBoolVar("Dockable", Dockable);
    data.WriteIntegerVar("DockState", DockedFlag);
    data.WriteRectVar("DockRect", DockRect);
    for (const auto& [name, bound] : kUndockedBounds) data.WriteIntegerVar(name, this->*bound);
}

QWidget* TShareWindowForm::MakeDockGrip(QWidget* parent) { return new TShareDockGrip(this, parent); }

int TShareWindowForm::FontScaled(int pixels) const {
    const int digit = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
    // Multiplying before dividing keeps the fraction: 10 design pixels with 9-pixel digits give 90
    // / 7 = 12, while 9 / 7 taken first would leave 10.
    return pixels * digit / 7;
}

LResult TShareWindowForm::HandleMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_CLOSE) close();
    return 0;
}

void TShareWindowForm::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDockDragEnter(event, [this](TShareWindowForm* dragged, const QPoint& at, QRect& rect) {
        return ShareWindowDockOver(this, session_, share_, dragged, at, rect);
    });
}

void TShareWindowForm::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDockDragMove(event, [this](TShareWindowForm* dragged, const QPoint& at, QRect& rect) {
        return ShareWindowDockOver(this, session_, share_, dragged, at, rect);
    });
}

void TShareWindowForm::dragLeaveEvent(QDragLeaveEvent*) { HideDockBand(); }

void TShareWindowForm::dropEvent(QDropEvent* event) {
    // Qt sends no drag-leave after a drop, so the band is hidden here as well.
    HideDockBand();
    TShareWindowForm* dragged = DraggedShareWindow(event->mimeData());
    if (dragged && ShareWindowDockClient(this, dragged, event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// ---- the grip ----

TShareDockGrip::TShareDockGrip(TShareWindowForm* window, QWidget* parent)
    : QLabel(QStringLiteral("⠿"), parent), window_(window) {
    setObjectName(QStringLiteral("DockGrip"));
    setToolTip(QStringLiteral("Перетащите, чтобы присоединить окно к другому окну инструмента"));
    setCursor(Qt::OpenHandCursor);
    setAlignment(Qt::AlignCenter);
    setMinimumWidth(fontMetrics().horizontalAdvance(text()) + 8);
}

void TShareDockGrip::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressAt_ = event->position().toPoint();
}

void TShareDockGrip::mouseMoveEvent(QMouseEvent* event) {
    // The distance is |dx| + |dy|, so 6 across and 5 down count as 11. A shorter move leaves the
    // press pending.
    if (!pressed_ || !window_ ||
        (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag's nested loop, so that another drag needs a new press.
    pressed_ = false;
    auto* data = new QMimeData;
    data->setData(kShareWindowMime, QByteArray::number(static_cast<qulonglong>(window_->Handle())));
    // The drag runs a nested loop in which the window, and this grip with it, may be freed.
    QPointer<TShareDockGrip> self(this);
    // The drag takes ownership of the mime data, and Qt deletes the drag object after exec, so
    // neither is freed here.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::MoveAction);
    HideDockBand();
    // Members may be read again only past this test; window_ is then tested separately, as it can
    // go null during the drag.
    if (!self) return;
    // Dropped on no target: a docked window floats out where it is.
    if (done == Qt::IgnoreAction && window_ && DockHostForm(window_)) FloatControlInPlace(window_);
}
