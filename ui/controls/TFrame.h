#pragma once
// TFrame: a reusable group of controls placed inside a window as one piece. The window walks
// that look for their own controls (the layout store's grids) stop at a frame: what lies inside
// belongs to the frame, which a window may hold several of.

#include <QFrame>

class TFrame : public QFrame {
    Q_OBJECT

public:
    explicit TFrame(QWidget* parent = nullptr) : QFrame(parent) {}
};
