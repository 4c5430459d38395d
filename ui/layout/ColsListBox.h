#pragma once
// The layout editor's column list: a plain list whose lines are dragged onto other lines with the
// mouse. The list does the dragging itself (press, move, release), not through the platform's
// drag and drop, so that the editor decides every step: where a drag starts, which line takes a
// drop, what a drop does and how the drag ends. While a drag runs the list draws a focus
// rectangle round the line the editor names. User-interface thread only.

#include <QListWidget>

#include <functional>

class TColsListBox : public QListWidget {
public:
    explicit TColsListBox(QWidget* parent = nullptr);

    // A drag starts on a line (-1: no line under the pointer).
    std::function<void(int line)> OnStartDrag;
    // The pointer is over a line during a drag (-1: none): whether a drop there is taken.
    std::function<bool(int line)> OnDragOver;
    // The button was let go where a drop is taken.
    std::function<void()> OnDragDrop;
    // The drag ended, dropped or not.
    std::function<void()> OnEndDrag;

    // The line drawn with the focus rectangle; -1 for none.
    int FocusLine() const { return focusLine_; }
    void SetFocusLine(int line);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int LineAt(const QPoint& pos) const;

    bool dragging_ = false;
    bool accepted_ = false;  // the last line the pointer was over takes a drop
    int focusLine_ = -1;
};
