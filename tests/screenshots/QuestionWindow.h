#pragma once
// Entries whose window is one of the client's questions: the routine asks through the real
// question dialogs, and the dialog is named after the entry when it shows, so that the run
// grabs it as the entry's window (from inside its loop) and closes it, which answers Cancel.

#include <QApplication>
#include <QEvent>

#include <functional>
#include <string>

#include "foundation/MessageDialogs.h"
#include "ui/dialogs/MessageDialogForms.h"

namespace screenshots {

class TQuestionWindowName : public QObject {
public:
    explicit TQuestionWindowName(std::string name) : name_(std::move(name)) { qApp->installEventFilter(this); }
    ~TQuestionWindowName() override { qApp->removeEventFilter(this); }

protected:
    // Installed after the run's own watcher, so it sees the showing first.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<TMessageDialogForm*>(watched))
            watched->setObjectName(QString::fromStdString(name_));
        return false;
    }

private:
    std::string name_;
};

// Runs ask with the real dialogs installed and its question named name; no window is kept.
inline QWidget* AskWithDialogs(const std::string& name, const std::function<void()>& ask) {
    TQtMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    const TQuestionWindowName naming(name);
    try {
        ask();
    } catch (...) {
        SetMessageDialogs(nullptr);
        throw;
    }
    SetMessageDialogs(nullptr);
    return nullptr;
}

}  // namespace screenshots
