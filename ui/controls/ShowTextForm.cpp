/*
 * Builds and runs the modal text viewer. Show refills the instance held in gViewer, or creates
 * one, fills it, blocks in exec until it closes and then deletes it. The step buttons run the
 * caller's handlers, which can call back into ShowTextEx and refill the window while their own
 * action is still running. Wheel turns become posted line messages that return through
 * HandleMessage, so the window keeps a message handle from its constructor to its destructor.
 */
#include "ui/controls/ShowTextForm.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <exception>

#include "platform/AppMessages.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ScreenForms.h"

namespace {

// The open viewer; cleared by its going.
QPointer<TShowTextForm> gViewer;

// The default action gives the button its icon, tool tip and click, so no connection is made for
// the button itself. The parent owns it.
QToolButton* StepButton(QWidget* parent, const char* name, QAction* action) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setAutoRaise(false);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(28, 26);
    return button;
}

}  // namespace

TShowTextForm::TShowTextForm() : QDialog(nullptr) {
    setObjectName("ShowTextForm");
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // The comment line at the top: read-only, borderless, navy, its hint its text.
    P_Comment = new QFrame(this);
    P_Comment->setObjectName("P_Comment");
    auto* commentLayout = new QHBoxLayout(P_Comment);
    commentLayout->setContentsMargins(2, 2, 2, 2);
    ED_Comment = new QLineEdit(P_Comment);
    ED_Comment->setObjectName("ED_Comment");
    ED_Comment->setReadOnly(true);
    ED_Comment->setFrame(false);
    QPalette commentColours = ED_Comment->palette();
    commentColours.setColor(QPalette::Text, QColor(0, 0, 128));
    // The base takes the window colour, so that the read-only line blends into the form and does
    // not look like an input field.
    commentColours.setColor(QPalette::Base, commentColours.color(QPalette::Window));
    ED_Comment->setPalette(commentColours);
    commentLayout->addWidget(ED_Comment);
    layout->addWidget(P_Comment);

    // The memo fills the middle.
    ED_Text = new QPlainTextEdit(this);
    ED_Text->setObjectName("ED_Text");
    ED_Text->setReadOnly(true);
    ED_Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // In a scroll area the wheel events arrive at the viewport, not at the memo itself, so the
    // filter has to sit there to see them before the memo scrolls.
    ED_Text->viewport()->installEventFilter(this);
    layout->addWidget(ED_Text, 1);

    // The actions and, at the bottom, their buttons.
    acPrevText = new QAction(style()->standardIcon(QStyle::SP_ArrowUp), "Предыдущая запись", this);
    acPrevText->setObjectName("acPrevText");
    acPrevText->setToolTip("Предыдущая запись");
    acNextText = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), "Следующая запись", this);
    acNextText->setObjectName("acNextText");
    acNextText->setToolTip("Следующая запись");
    acClose = new QAction("Закрыть", this);
    acClose->setObjectName("acClose");
    acClose->setShortcut(QKeySequence(Qt::Key_Escape));
    acClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut works only through a widget that holds its action; the context set above then
    // covers the dialog and its children.
    addAction(acClose);

    auto* buttons = new QHBoxLayout;
    BT_PrevText = StepButton(this, "BT_PrevText", acPrevText);
    BT_NextText = StepButton(this, "BT_NextText", acNextText);
    BT_Close = new QPushButton("Закрыть", this);
    BT_Close->setObjectName("BT_Close");
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then press
    // it.
    BT_Close->setAutoDefault(false);
    buttons->addWidget(BT_PrevText);
    buttons->addWidget(BT_NextText);
    buttons->addStretch(1);
    buttons->addWidget(BT_Close);
    layout->addLayout(buttons);

    // UserValue goes in by reference, so a value the handler changes is the one the next step
    // starts from. The handler's answer is not used here.
    connect(acPrevText, &QAction::triggered, this, [this] {
        const TShowTextStep step = OnPrevText;  // the handler may set new ones while it runs
        if (step) step(UserValue);
    });
    connect(acNextText, &QAction::triggered, this, [this] {
        const TShowTextStep step = OnNextText;
        if (step) step(UserValue);
    });
    // Closing is a posted request, so that a handler that runs now finishes first.
    connect(acClose, &QAction::triggered, this,
            [this] { QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection); });
    // The button goes through the action, so that a click and Escape share the same queued reject.
    connect(BT_Close, &QPushButton::clicked, acClose, &QAction::trigger);

    // No handler is set yet, so both step buttons start hidden.
    UpdateButtons();
    CreateHandle();
    RegisterScreenForm(this);
}

// This body runs before the QDialog part deletes the child widgets, so the handle is given up
// while the memo that HandleMessage scrolls still exists.
TShowTextForm::~TShowTextForm() { DestroyHandle(); }

TShowTextForm* TShowTextForm::Current() { return gViewer.data(); }

void TShowTextForm::SetTexts(const std::string& text, const std::string& caption, const std::string& comment) {
    setWindowTitle(QString::fromStdString(caption));
    const QString commentText = QString::fromStdString(comment);
    ED_Comment->setText(commentText);
    ED_Comment->setToolTip(commentText);
    // Setting the text leaves the cursor at its end, which would show the tail of a comment wider
    // than the line; position 0 shows its beginning.
    ED_Comment->setCursorPosition(0);
    P_Comment->setVisible(!comment.empty());
    ED_Text->setPlainText(QString::fromStdString(text));
}

// A tool button does not take its visibility from its default action, so action and button are
// switched separately. Nothing watches the handlers: call this after changing them.
void TShowTextForm::UpdateButtons() {
    acPrevText->setVisible(static_cast<bool>(OnPrevText));
    BT_PrevText->setVisible(static_cast<bool>(OnPrevText));
    acNextText->setVisible(static_cast<bool>(OnNextText));
    BT_NextText->setVisible(static_cast<bool>(OnNextText));
}

LResult TShowTextForm::HandleMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_APP_SHOWTEXT_LINEUP || msg == WM_APP_SHOWTEXT_LINEDOWN) {
        try {
            ScrollLine(msg == WM_APP_SHOWTEXT_LINEUP);
        } catch (const std::exception&) {
            // a failed scroll changes nothing
        }
    }
    return 0;
}

// The memo scrolls vertically in whole lines, so a single step is one line. The scroll bar stops
// at the ends of its range, and further steps there do nothing.
void TShowTextForm::ScrollLine(bool up) {
    ED_Text->verticalScrollBar()->triggerAction(up ? QAbstractSlider::SliderSingleStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd);
}

// Only the sign of the turn counts: a delta of 120 and one of 240 each ask for one line up. A
// purely horizontal turn has a y of 0 and is left to the normal handling.
bool TShowTextForm::WheelToLine(QWheelEvent* event) {
    if (qobject_cast<QComboBox*>(focusWidget())) return false;
    const int delta = event->angleDelta().y();
    if (delta == 0) return false;
    PostMessageUnique(Handle(), delta > 0 ? WM_APP_SHOWTEXT_LINEUP : WM_APP_SHOWTEXT_LINEDOWN, 0, 0, 1024);
    event->accept();
    return true;
}

// Answering true stops the event, so the memo does not scroll by itself on top of the posted line.
bool TShowTextForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == ED_Text->viewport())
        return WheelToLine(static_cast<QWheelEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

// Takes the turns that reach the dialog outside the memo's viewport, for example over the buttons.
void TShowTextForm::wheelEvent(QWheelEvent* event) {
    if (!WheelToLine(event)) QDialog::wheelEvent(event);
}

void TShowTextForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ED_Text->moveCursor(QTextCursor::Start);
}

namespace {

// The call that opens the viewer returns only after it closes, while a nested call refills it and
// returns at once. Without withSteps an open viewer keeps its handlers and value, and without a
// font it keeps its font.
void Show(const std::string& text, const std::string& caption, const std::string& comment, const QFont* font,
          bool withSteps, std::int32_t userValue, TShowTextStep prevText, TShowTextStep nextText) {
    const auto fill = [&](TShowTextForm* viewer) {
        if (font) viewer->ED_Text->setFont(*font);
        if (withSteps) {
            viewer->UserValue = userValue;
            // The handlers are moved out of the parameters, so fill may run only once in a call of
            // Show; both paths below keep to that.
            viewer->OnPrevText = std::move(prevText);
            viewer->OnNextText = std::move(nextText);
        }
        viewer->UpdateButtons();
        viewer->SetTexts(text, caption, comment);
    };
    // The open viewer is modal and on screen already: it is refilled, not shown again.
    if (TShowTextForm* open = gViewer.data()) {
        fill(open);
        return;
    }
    QPointer<TShowTextForm> viewer = new TShowTextForm;
    gViewer = viewer;
    fill(viewer);
    viewer->exec();
    // The dialog has no parent to delete it. The guarded pointer is null if it went during exec,
    // and deleting null does nothing; gViewer clears itself with the object.
    delete viewer.data();
}

}  // namespace

void ShowText(const std::string& text, const std::string& caption, const std::string& comment, const QFont* font) {
    Show(text, caption, comment, font, false, 0, nullptr, nullptr);
}

void ShowTextEx(const std::string& text, const std::string& caption, const std::string& comment, std::int32_t userValue,
                TShowTextStep prevText, TShowTextStep nextText, const QFont* font) {
    Show(text, caption, comment, font, true, userValue, std::move(prevText), std::move(nextText));
}
