/*
 * Shows message boxes through a replaceable interface and logs the outcome. The helpers at the end
 * check service mode, ask the object that MessageBoxes returns, and then write a log line. The Qt
 * implementation moves each request to the application's thread, translates the type bits into Qt
 * buttons and icon, and translates the pressed button back into an ID constant. The recording
 * implementation only stores the request and returns its preset answer.
 */
#include "foundation/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"

namespace {

// Not owned: an object set here must stay alive until it is replaced and calls already using it
// have returned. Null selects the Qt boxes.
std::atomic<TMessageBoxes*> gBoxes{nullptr};

// The buttons of a box type, in the order of the type's name (the default-button bits count in it).
std::vector<QMessageBox::StandardButton> ButtonsOf(std::uint32_t type) {
    switch (type & 0xF) {
        case MB_OKCANCEL: return {QMessageBox::Ok, QMessageBox::Cancel};
        case MB_ABORTRETRYIGNORE: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        case MB_YESNOCANCEL: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        case MB_YESNO: return {QMessageBox::Yes, QMessageBox::No};
        case MB_RETRYCANCEL: return {QMessageBox::Retry, QMessageBox::Cancel};
        default: return {QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(std::uint32_t type) {
    // The icon has its own four bits: MB_YESNO | MB_ICONWARNING is 0x34, where 0x4 picks the
    // buttons and 0x30 the icon.
    switch (type & 0xF0) {
        case MB_ICONERROR: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONWARNING: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Abort: return IDABORT;
        case QMessageBox::Retry: return IDRETRY;
        case QMessageBox::Ignore: return IDIGNORE;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        // Covers Cancel and also NoButton, so a box that ends without a known button counts as
        // cancelled.
        default: return IDCANCEL;
    }
}

int ShowOnGuiThread(const std::string& text, const std::string& caption, std::uint32_t type) {
    const auto buttons = ButtonsOf(type);
    QMessageBox::StandardButtons set;
    for (auto b : buttons) set |= b;
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text), set);
    if (type & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // An index into the list from ButtonsOf: MB_YESNO with MB_DEFBUTTON2 gives 1, which is No. The
    // third button wins if both bits are set.
    const std::size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button falls back to the first: MB_YESNO with MB_DEFBUTTON3 gives
    // index 2 of 2 buttons, so Yes.
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    box.exec();
    return AnswerOf(box.standardButton(box.clickedButton()));
}

}  // namespace

int TQtMessageBoxes::Show(const std::string& text, const std::string& caption, std::uint32_t type) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return IDCANCEL;
    // Must be a direct call here, since a blocking queued call to the caller's own thread would
    // deadlock.
    if (QThread::currentThread() == app->thread()) return ShowOnGuiThread(text, caption, type);
    // The lambda may capture this and the arguments by reference because the caller stays blocked
    // until it has run.
    int answer = IDCANCEL;
    // Widgets live on the application's thread only: the caller waits there for the answer.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowOnGuiThread(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

int TRecordedMessageBoxes::Show(const std::string& text, const std::string& caption, std::uint32_t type) {
    std::lock_guard lock(lock_);
    shown_.push_back({text, caption, type});
    return answer_;
}

std::vector<TRecordedMessageBoxes::Box> TRecordedMessageBoxes::Shown() const {
    std::lock_guard lock(lock_);
    // A copy made under the lock, so the caller can walk it while other threads add boxes.
    return shown_;
}

TMessageBoxes& MessageBoxes() {
    static TQtMessageBoxes qtBoxes;
    TMessageBoxes* boxes = gBoxes.load();
    return boxes ? *boxes : qtBoxes;
}

void SetMessageBoxes(TMessageBoxes* boxes) { gBoxes.store(boxes); }

void ShowMessageAndLog(const std::string& text, const std::string& caption, std::uint32_t type, bool show) {
    if (show && !ServiceMode()) MessageBoxes().Show(text, caption, type);
    // Written after Show returns, so an open Qt box delays the line.
    WriteLog(1, 1, text, "");
}

void ShowWarningAndLog(const std::string& text, const std::string& caption, bool show) {
    ShowMessageAndLog(text, caption, MB_TOPMOST | MB_ICONWARNING, show);
}

int AskAndLog(const std::string& text, const std::string& caption, std::uint32_t flags) {
    const int answer = ServiceMode() ? IDCANCEL : MessageBoxes().Show(text, caption, flags);
    // The number is the ID constant: Yes logs "answer=6", and service mode logs "answer=2".
    WriteLog(1, 1, text + " / answer=" + std::to_string(answer), "");
    return answer;
}
