#pragma once
// The client's question and message dialogs, the colour choice and the wait window. The
// routines here decide what is asked (captions, button texts, the focused button, the check
// box, the quiet answer in service mode); the windows themselves come through one interface,
// which the window library implements with real dialogs and tests with scripted answers.
// The dialogs do not log: their callers log where they must.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ThreadSafety.h"
#include "platform/Currency.h"

// Dialog types.
enum class TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button sets: one bit per button; the dialog creates its buttons in the order of the bits.
using TMsgDlgButtons = std::uint32_t;
constexpr TMsgDlgButtons mbYes = 1u << 0;
constexpr TMsgDlgButtons mbNo = 1u << 1;
constexpr TMsgDlgButtons mbOK = 1u << 2;
constexpr TMsgDlgButtons mbCancel = 1u << 3;
constexpr TMsgDlgButtons mbAbort = 1u << 4;
constexpr TMsgDlgButtons mbRetry = 1u << 5;
constexpr TMsgDlgButtons mbIgnore = 1u << 6;
constexpr TMsgDlgButtons mbAll = 1u << 7;
constexpr TMsgDlgButtons mbNoToAll = 1u << 8;
constexpr TMsgDlgButtons mbYesToAll = 1u << 9;
constexpr TMsgDlgButtons mbHelp = 1u << 10;
constexpr int kMsgDlgButtonCount = 11;

// Modal results; the help button has none (0) and does not close the dialog.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;
constexpr int mrNoToAll = 9;
constexpr int mrYesToAll = 10;

// The caption of a dialog type; empty for the custom type, which keeps the application's.
std::string MsgDlgCaption(TMsgDlgType type);
// The text of the button with that modal result (0 to 10); empty for any other.
std::string MsgDlgButtonText(int modalResult);
// The modal result of button number index (0 to 10, the bit's number in a button set).
int MsgDlgButtonResult(int index);

// One question as the window library builds it: the caption already chosen (by type or the
// caller's), the buttons, and the focused one counted in creation order from 0 (an index past
// the last focuses nothing special).
struct TMessageDlgRequest {
    std::string text;
    std::string caption;
    TMsgDlgType type = TMsgDlgType::mtInformation;
    TMsgDlgButtons buttons = mbOK;
    int focusIndex = 0;
    // The check box below the text, when the caption is set.
    std::optional<std::string> checkCaption;
    bool checkBold = false;
    bool checked = false;
};

struct TMessageDlgAnswer {
    int modalResult = mrCancel;
    bool checked = false;  // the check box's state when the dialog closed
};

// The non-modal wait window of a long request: the caller polls Stopped in its waiting loop,
// shows the elapsed time in the ticker and frees the window when the wait ends.
class TWaitWindow {
public:
    virtual ~TWaitWindow() = default;
    virtual void SetTicker(const std::string& text) = 0;
    // The user asked to stop (the stop button or closing the window).
    virtual bool Stopped() const = 0;
};

// A font as the font dialog offers and answers it: family, size in points, the styles (bits 1
// bold, 2 italic, 4 underline, 8 strike-out) and the colour (0x00BBGGRR).
struct TFontChoice {
    std::string name;
    int size = 0;
    std::uint8_t style = 0;
    std::uint32_t color = 0;
    bool operator==(const TFontChoice&) const = default;
};

// A file dialog of a caller's own: opening or saving, its caption, the folder and the file name
// it offers, and its filter as "description|pattern" (one pattern, e.g. "Файлы|*.XML").
struct TFileDialogRequest {
    bool save = false;
    std::string caption;
    std::string folder;
    std::string fileName;
    std::string filter;
    bool operator==(const TFileDialogRequest&) const = default;
};

class TMessageDialogs {
public:
    virtual ~TMessageDialogs() = default;
    // Shows the question modally (above every other window) and answers it.
    virtual TMessageDlgAnswer Ask(const TMessageDlgRequest& request) = 0;
    // A colour dialog opened on colour (0x00BBGGRR): the colour chosen, nothing when cancelled.
    virtual std::optional<std::uint32_t> ChooseColor(std::uint32_t colour) = 0;
    // The same with the dialog's custom colours given as "ColorA=BBGGRR" .. "ColorP=BBGGRR"
    // (hexadecimal), the first sixteen lines taken; the default offers none of them.
    virtual std::optional<std::uint32_t> ChooseColorCustom(std::uint32_t colour,
                                                           const std::vector<std::string>& customColors);
    // A font dialog opened on the font (with its effects): the font chosen, nothing when
    // cancelled (the default, as above).
    virtual std::optional<TFontChoice> ChooseFont(const TFontChoice& font);
    // Shows a wait window with the prompt.
    virtual std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string& prompt) = 0;
    // Asks for a line of text under the prompt, offering value: the text, nothing when cancelled.
    virtual std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                                  const std::string& value) = 0;
    // A file-open dialog without a filter, in folder with fileName offered: the file chosen,
    // nothing when cancelled (the default: dialogs that show nothing choose nothing).
    virtual std::optional<std::string> OpenFileName(const std::string& folder, const std::string& fileName);
    // A folder dialog captioned title, starting in folder: the folder chosen, nothing when
    // cancelled (the default, as above).
    virtual std::optional<std::string> SelectFolder(const std::string& folder, const std::string& title);
    // The file dialog of the request: the file chosen (a full name), nothing when cancelled
    // (the default, as above). A save dialog does not ask about an existing file: its caller
    // does.
    virtual std::optional<std::string> ChooseFileName(const TFileDialogRequest& request);
};

// The dialogs in use; nullptr (the start) sets none: nothing can be shown then, so questions
// answer mrCancel, no colour is chosen and no wait window opens (OpenWaitWindow answers nullptr).
void SetMessageDialogs(TMessageDialogs* dialogs);

// Builds the question after a pause of 100 ms (which pumps the message loop) and answers its
// modal result. An empty caption takes the type's.
int MessageDlgDelayed(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                      int focusIndex);
// The same with a check box below the text; its state is read from checked and written back.
int MessageDlgCheck(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                    int focusIndex, const std::string& checkCaption, bool bold, bool& checked);
// A plain message box without an owner window (MessageBoxes.h types and answers).
int MessageBoxPlain(const std::string& text, const std::string& caption, std::uint32_t type);
// A line of text from the user, value offered and replaced by the answer; false when cancelled
// or when no dialogs are set.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// A file chosen in the file-open dialog (folder, fileName offered); nothing when cancelled or
// when no dialogs are set.
std::optional<std::string> OpenFileName(const std::string& folder, const std::string& fileName);
// A folder chosen in the folder dialog; nothing when cancelled or when no dialogs are set.
std::optional<std::string> SelectFolder(const std::string& folder, const std::string& title);
// A file chosen in the file dialog of the request; nothing when cancelled or when no dialogs are
// set.
std::optional<std::string> ChooseFileName(const TFileDialogRequest& request);

// The twins that the client calls: in service mode they show nothing and answer 1 (OK) at
// once, leaving checked as it was; a Yes/No caller must take any other answer as No.
int MessageDlgQuiet(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                    int focusIndex);
int MessageDlgCheckQuiet(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                         int focusIndex, const std::string& checkCaption, bool bold, bool& checked);
int MessageBoxQuiet(const std::string& text, const std::string& caption, std::uint32_t type);

// True and the colour chosen when the user confirms the colour dialog; false and colour
// unchanged otherwise.
bool SelectColor(std::uint32_t& colour);
// The same with the dialog's custom colours ("ColorA=BBGGRR" lines).
bool SelectColor(std::uint32_t& colour, const std::vector<std::string>& customColors);
// True and the font chosen when the user confirms the font dialog; false and font unchanged
// otherwise.
bool SelectFont(TFontChoice& font);
// A wait window with the prompt; nullptr when no dialogs are set.
std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string& prompt);

// The currency text without a symbol (CurrencyText.h).
std::string mxCurrToStr(Currency value);
std::string mxCurrToStr2(Currency value);
// The text read by TryStrToCurr: true and the value, or false and 0.
bool mxTryStrToCurr(const std::string& text, Currency& value);
bool mxTryStrToCurr2(const std::string& text, Currency& value);

// The runtime's text to currency: blanks around, a sign, digits with the program's decimal
// separator, an optional exponent; nothing for any other text.
std::optional<Currency> TryStrToCurr(const std::string& text);

// Scripted windows for tests of the callers: records every question and answers from a script
// (then the default answer); wait windows record their prompt and tickers and report a stop
// from the given ticker update on. Its wait windows must be freed before it.
class TScriptedMessageDialogs : public TMessageDialogs {
public:
    struct WaitLog {
        std::string prompt;
        std::vector<std::string> tickers;
        bool closed = false;  // the caller freed the window
    };

    explicit TScriptedMessageDialogs(TMessageDlgAnswer defaultAnswer = {mrOk, false}) : defaultAnswer_(defaultAnswer) {}
    void Script(TMessageDlgAnswer answer);
    void ScriptColor(std::optional<std::uint32_t> colour);
    // Wait windows opened from now on report a stop once they got that many tickers (0: never).
    void StopWaitAfterTickers(int count);

    TMessageDlgAnswer Ask(const TMessageDlgRequest& request) override;
    std::optional<std::uint32_t> ChooseColor(std::uint32_t colour) override;
    // Answers as ChooseColor and records the custom colours offered.
    std::optional<std::uint32_t> ChooseColorCustom(std::uint32_t colour,
                                                   const std::vector<std::string>& customColors) override;
    std::vector<std::vector<std::string>> CustomColorsOffered() const;
    // Font dialogs answer from their own script (then cancel) and record the font offered.
    void ScriptFont(std::optional<TFontChoice> answer);
    std::optional<TFontChoice> ChooseFont(const TFontChoice& font) override;
    std::vector<TFontChoice> FontsOffered() const;
    std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string& prompt) override;
    // Text questions answer from their own script (then cancel) and record caption, prompt and
    // the value offered.
    void ScriptInput(std::optional<std::string> answer);
    std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                          const std::string& value) override;
    struct InputLog {
        std::string caption;
        std::string prompt;
        std::string value;
    };
    std::vector<InputLog> InputsAsked() const;
    // File dialogs answer from their own script (then cancel) and record folder and file offered.
    void ScriptFile(std::optional<std::string> answer);
    std::optional<std::string> OpenFileName(const std::string& folder, const std::string& fileName) override;
    std::vector<std::pair<std::string, std::string>> FilesAsked() const;
    // File dialogs of a request answer from the same script and record the requests.
    std::optional<std::string> ChooseFileName(const TFileDialogRequest& request) override;
    std::vector<TFileDialogRequest> FileRequests() const;
    // Folder dialogs: the same with the start folder and the title.
    void ScriptFolder(std::optional<std::string> answer);
    std::optional<std::string> SelectFolder(const std::string& folder, const std::string& title) override;
    std::vector<std::pair<std::string, std::string>> FoldersAsked() const;

    std::vector<TMessageDlgRequest> Asked() const;
    std::vector<std::uint32_t> ColorsOffered() const;
    std::vector<WaitLog> WaitWindows() const;

private:
    class ScriptedWaitWindow;

    mutable Mutex lock_;  // the callers of a session test may ask from several threads
    const TMessageDlgAnswer defaultAnswer_;
    std::deque<TMessageDlgAnswer> answers_ GUARDED_BY(lock_);
    std::optional<std::uint32_t> colour_ GUARDED_BY(lock_);
    int stopAfter_ GUARDED_BY(lock_) = 0;
    std::vector<TMessageDlgRequest> asked_ GUARDED_BY(lock_);
    std::vector<std::uint32_t> coloursOffered_ GUARDED_BY(lock_);
    std::vector<std::vector<std::string>> customOffered_ GUARDED_BY(lock_);
    std::deque<std::optional<TFontChoice>> fonts_ GUARDED_BY(lock_);
    std::vector<TFontChoice> fontsOffered_ GUARDED_BY(lock_);
    std::vector<std::shared_ptr<WaitLog>> waits_ GUARDED_BY(lock_);
    std::deque<std::optional<std::string>> inputs_ GUARDED_BY(lock_);
    std::vector<InputLog> inputsAsked_ GUARDED_BY(lock_);
    std::deque<std::optional<std::string>> files_ GUARDED_BY(lock_);
    std::vector<std::pair<std::string, std::string>> filesAsked_ GUARDED_BY(lock_);
    std::vector<TFileDialogRequest> fileRequests_ GUARDED_BY(lock_);
    std::deque<std::optional<std::string>> folders_ GUARDED_BY(lock_);
    std::vector<std::pair<std::string, std::string>> foldersAsked_ GUARDED_BY(lock_);
};
