#include "ui/controls/ModalRun.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace {

// Ends the modal run when its window is hidden.
class TModalEnd : public QObject {
public:
    TModalEnd(QWidget* window, QEventLoop& loop) : window_(window), loop_(loop) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && window_ && !window_->isVisible()) loop_.quit();
        return false;
    }

private:
    QPointer<QWidget> window_;
    QEventLoop& loop_;
};

}  // namespace

void RunModal(QWidget* window) {
    const QPointer<QWidget> guard(window);
    QEventLoop loop;
    TModalEnd end(window, loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    const Qt::WindowModality before = window->windowModality();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    // The program's end rejects a modal window as it is shown.
    if (guard && guard->isVisible()) loop.exec();
    if (guard) guard->setWindowModality(before);
}
