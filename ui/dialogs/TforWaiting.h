#pragma once
// The small wait window of a long server request: a prompt, a ticker line that the waiting
// caller updates, and a stop button. The caller polls the stop flag in its own waiting loop and
// frees the window when the wait ends; the window never frees itself.

#include <string>

#include <QWidget>

#include "foundation/MessageDialogs.h"

class QFrame;
class QLabel;
class QToolButton;

class TforWaiting : public QWidget, public TWaitWindow {
    Q_OBJECT
public:
    // Builds the window with the prompt and shows it (not modal), centred on the screen.
    explicit TforWaiting(const std::string& prompt);

    void SetTicker(const std::string& text) override;
    bool Stopped() const override { return StopFlag; }

    QLabel* lbPrompt;
    QLabel* lbTicker;
    QToolButton* SpeedButton1;
    QFrame* Bevel1;
    // Set by the stop button and by closing the window in any other way.
    bool StopFlag = false;

protected:
    void closeEvent(QCloseEvent* event) override;
};
