#pragma once
// A per-share window dragged onto a dock target and dropped there, as the toolkit delivers the
// drag: the enter event, then the drop at a point of the target's client area.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "market/store/ShareWindowForm.h"

namespace sharedrops {

// Whether the target took the drag and the drop.
inline bool DragAndDrop(QWidget* target, TShareWindowForm* dragged, QPoint at) {
    QMimeData data;
    data.setData(kShareWindowMime, QByteArray::number(static_cast<qulonglong>(dragged->Handle())));
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace sharedrops
