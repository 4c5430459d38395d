#pragma once
// Message boxes to the user. Every box goes through one small interface: the program shows
// Qt Widgets boxes, tests record the questions. The helpers that always log what they show
// (and show nothing in service mode) are built on it.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Box types: the buttons, the icon, the default button and the options, or-ed together.
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
constexpr std::uint32_t MB_TOPMOST = 0x40000;
// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;
    // Shows a modal box and answers the button pressed.
    virtual int Show(const std::string& text, const std::string& caption, std::uint32_t type) = 0;
};

// Qt Widgets boxes, shown on the application's thread (a caller on another thread waits for
// the answer). Without a widget application nothing can be shown and the answer is IDCANCEL.
class TQtMessageBoxes : public TMessageBoxes {
public:
    int Show(const std::string& text, const std::string& caption, std::uint32_t type) override;
};

// Records every box and answers with a preset answer.
class TRecordedMessageBoxes : public TMessageBoxes {
public:
    struct Box {
        std::string text;
        std::string caption;
        std::uint32_t type;
    };
    explicit TRecordedMessageBoxes(int answer = IDOK) : answer_(answer) {}
    int Show(const std::string& text, const std::string& caption, std::uint32_t type) override;
    std::vector<Box> Shown() const;

private:
    mutable std::mutex lock_;  // boxes may be asked for from several threads
    std::vector<Box> shown_;
    int answer_;
};

// The boxes in use: the Qt ones unless others were set. nullptr sets the Qt ones back.
TMessageBoxes& MessageBoxes();
void SetMessageBoxes(TMessageBoxes* boxes);

// Shows the box when show is set and the program is not in service mode; in every case then
// logs text (both flags, no category).
void ShowMessageAndLog(const std::string& text, const std::string& caption, std::uint32_t type, bool show);
// ShowMessageAndLog with a warning icon, top-most.
void ShowWarningAndLog(const std::string& text, const std::string& caption, bool show);
// Asks with flags unchanged; in service mode answers IDCANCEL without asking. Logs
// "text / answer=N" (both flags, no category).
int AskAndLog(const std::string& text, const std::string& caption, std::uint32_t flags);
