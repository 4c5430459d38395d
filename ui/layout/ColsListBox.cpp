/*
 * A left press starts a drag and hands the editor the line under the pointer, each move asks
 * whether that line takes a drop, and the release reports the drop, if the last answer was yes,
 * and then the end. dragging_ and accepted_ carry the state from one mouse event to the next.
 */
#include "ui/layout/ColsListBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

TColsListBox::TColsListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
}

void TColsListBox::SetFocusLine(int line) {
    if (focusLine_ == line) return;
    focusLine_ = line;
    viewport()->update();
}

int TColsListBox::LineAt(const QPoint& pos) const {
    const QListWidgetItem* line = itemAt(pos);
    return line ? row(line) : -1;
}

void TColsListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // A press and release with no move between them must not count as a drop.
    accepted_ = false;
    if (OnStartDrag) OnStartDrag(LineAt(event->position().toPoint()));
}

void TColsListBox::mouseMoveEvent(QMouseEvent* event) {
    // The list's own handling would move the selection with the pointer: the drag is the editor's.
    if (!dragging_) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    accepted_ = OnDragOver && OnDragOver(LineAt(event->position().toPoint()));
}

void TColsListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    dragging_ = false;
    if (accepted_ && OnDragDrop) OnDragDrop();
    accepted_ = false;
    if (OnEndDrag) OnEndDrag();
}

void TColsListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    // Nothing ties focusLine_ to the list's length, so a number left over from a longer list is
    // ignored here.
    if (focusLine_ < 0 || focusLine_ >= count()) return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = visualItemRect(item(focusLine_));
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
