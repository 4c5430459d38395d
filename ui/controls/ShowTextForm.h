#pragma once
// The text viewer: a longer text (a line of the monitor's protocol, an instrument's
// description, the result of a connection test) in a read-only memo under a one-line comment,
// with buttons that step to the previous or next text when the caller gives handlers for them.
// One viewer at a time, modal; a second ShowText while it is open refills it. User-interface
// thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>
#include <QPointer>

#include "platform/MessageLoop.h"

class QAction;
class QFont;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// A step handler: takes the caller's value (and may change it, typically to the neighbouring
// entry's, calling ShowTextEx again to refill the viewer); false when there is no such entry.
using TShowTextStep = std::function<bool(std::int32_t& userValue)>;

class TShowTextForm : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    TShowTextForm();
    ~TShowTextForm() override;

    // The open viewer; nullptr when none is open.
    static TShowTextForm* Current();

    // Caption, comment (and its hint), memo; an empty comment hides the comment line.
    void SetTexts(const std::string& text, const std::string& caption, const std::string& comment);
    // A step button shows exactly when its handler is set.
    void UpdateButtons();

    QFrame* P_Comment;
    QLineEdit* ED_Comment;
    QPlainTextEdit* ED_Text;
    QToolButton* BT_PrevText;
    QToolButton* BT_NextText;
    QPushButton* BT_Close;
    QAction* acPrevText;
    QAction* acNextText;
    QAction* acClose;

    std::int32_t UserValue = 0;
    TShowTextStep OnPrevText;
    TShowTextStep OnNextText;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Posts a line step for the wheel event unless the active control takes the wheel itself;
    // true when it did.
    bool WheelToLine(QWheelEvent* event);
    void ScrollLine(bool up);
};

// Shows the text in the viewer (font optional): refills the open viewer, or opens one modally.
void ShowText(const std::string& text, const std::string& caption, const std::string& comment,
              const QFont* font = nullptr);
// The same with the step handlers and the value handed to them.
void ShowTextEx(const std::string& text, const std::string& caption, const std::string& comment, std::int32_t userValue,
                TShowTextStep prevText, TShowTextStep nextText, const QFont* font = nullptr);
