/*
 * Routes questions, choosers, text input and wait windows to the one TMessageDialogs object
 * installed with SetMessageDialogs. Each free function loads that pointer, passes the request on,
 * and treats a missing object like a cancelled window. The message questions share AskDelayed,
 * which adds a pause and a default caption, while the plain boxes go through MessageBoxes instead.
 * The Quiet variants answer OK in service mode without asking. TScriptedMessageDialogs is an
 * implementation that replays queued answers and records the requests, with its queues and records
 * guarded by one lock.
 */
#include "foundation/MessageDialogs.h"

#include <array>
#include <atomic>

#include "foundation/CurrencyText.h"
#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"

namespace {

// Not owned: the installed object must outlive the calls that use it. Each function loads the
// pointer once, so its null check and its call see the same object.
std::atomic<TMessageDialogs*> gDialogs{nullptr};

// The pause before a question is built, so that the window that asks has finished painting.
constexpr int kDialogDelayMs = 100;

// Button texts by modal result, the help button's (result 0) first.
constexpr std::array<const char*, 11> kButtonTexts = {"Справка",   "OK",           "Отмена",     "Прервать",
                                                      "Повторить", "Продолжить",   "Да",         "Нет",
                                                      "Все",       "Нет для всех", "Да для всех"};
// Modal results by button number (the bit's number in a button set).
constexpr std::array<int, kMsgDlgButtonCount> kButtonResults = {
    mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};

// Takes the request by value because it may fill in the caption before passing it on.
TMessageDlgAnswer AskDelayed(TMessageDlgRequest request) {
    pumpFor(kDialogDelayMs, {});
    if (request.caption.empty()) request.caption = MsgDlgCaption(request.type);
    // Loaded after the pause, so an object installed or removed meanwhile is taken into account.
    TMessageDialogs* dialogs = gDialogs.load();
    // The check mark comes back as it was given, so MessageDlgCheck leaves its caller's flag
    // unchanged.
    if (!dialogs) return {mrCancel, request.checked};
    return dialogs->Ask(request);
}

}  // namespace

std::string MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return "Предупреждение";
        case TMsgDlgType::mtError: return "Ошибка";
        case TMsgDlgType::mtInformation: return "Информация";
        case TMsgDlgType::mtConfirmation: return "Подтверждение";
        // A custom question without a caption of its own therefore keeps an empty one.
        case TMsgDlgType::mtCustom: return {};
    }
    return {};
}

std::string MsgDlgButtonText(int modalResult) {
    // Guards the table index: 7 gives "Нет", while -1 and 11 give an empty text.
    if (modalResult < 0 || modalResult >= static_cast<int>(kButtonTexts.size())) return {};
    return kButtonTexts[static_cast<std::size_t>(modalResult)];
}

int MsgDlgButtonResult(int index) {
    // Button number 2 gives mrOk. The help button, number 10, has mrNone, the same answer as a
    // number out of range.
    if (index < 0 || index >= kMsgDlgButtonCount) return mrNone;
    return kButtonResults[static_cast<std::size_t>(index)];
}

void SetMessageDialogs(TMessageDialogs* dialogs) { gDialogs.store(dialogs); }

int MessageDlgDelayed(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                      int focusIndex) {
    // The nullopt stands where MessageDlgCheck passes its check caption; bold and checked follow
    // as false, and the returned check state is dropped.
    return AskDelayed({text, caption, type, buttons, focusIndex, std::nullopt, false, false}).modalResult;
}

int MessageDlgCheck(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                    int focusIndex, const std::string& checkCaption, bool bold, bool& checked) {
    const TMessageDlgAnswer answer =
        AskDelayed({text, caption, type, buttons, focusIndex, checkCaption, bold, checked});
    // Copied whatever button was pressed, so a cancelled question can change the flag too.
    checked = answer.checked;
    return answer.modalResult;
}

int MessageBoxPlain(const std::string& text, const std::string& caption, std::uint32_t type) {
    // Bypasses the installed dialogs: SetMessageDialogs has no effect here, and there is no pause.
    return MessageBoxes().Show(text, caption, type);
}

int MessageDlgQuiet(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                    int focusIndex) {
    // The answer is mrOk whatever buttons were offered, so a caller that asks Yes or No must
    // expect it as well.
    if (ServiceMode()) return mrOk;
    return MessageDlgDelayed(text, caption, type, buttons, focusIndex);
}

int MessageDlgCheckQuiet(const std::string& text, const std::string& caption, TMsgDlgType type, TMsgDlgButtons buttons,
                         int focusIndex, const std::string& checkCaption, bool bold, bool& checked) {
    // Returns before anything touches checked, which keeps the caller's value.
    if (ServiceMode()) return mrOk;
    return MessageDlgCheck(text, caption, type, buttons, focusIndex, checkCaption, bold, checked);
}

int MessageBoxQuiet(const std::string& text, const std::string& caption, std::uint32_t type) {
    // Differs from AskAndLog, which answers IDCANCEL in service mode.
    if (ServiceMode()) return IDOK;
    return MessageBoxPlain(text, caption, type);
}

// colour is both the initial choice and the result; it changes only when the function returns
// true.
bool SelectColor(std::uint32_t& colour) {
    TMessageDialogs* dialogs = gDialogs.load();
    if (!dialogs) return false;
    const std::optional<std::uint32_t> chosen = dialogs->ChooseColor(colour);
    if (!chosen) return false;
    colour = *chosen;
    return true;
}

// Default for implementations without custom colours: the list is ignored and the ordinary chooser
// is used.
std::optional<std::uint32_t> TMessageDialogs::ChooseColorCustom(std::uint32_t colour, const std::vector<std::string>&) {
    return ChooseColor(colour);
}

// An implementation that does not override this behaves as if the user cancelled, so SelectFont
// returns false and leaves the font alone.
std::optional<TFontChoice> TMessageDialogs::ChooseFont(const TFontChoice&) { return std::nullopt; }

bool SelectColor(std::uint32_t& colour, const std::vector<std::string>& customColors) {
    TMessageDialogs* dialogs = gDialogs.load();
    if (!dialogs) return false;
    const std::optional<std::uint32_t> chosen = dialogs->ChooseColorCustom(colour, customColors);
    if (!chosen) return false;
    colour = *chosen;
    return true;
}

bool SelectFont(TFontChoice& font) {
    TMessageDialogs* dialogs = gDialogs.load();
    if (!dialogs) return false;
    const std::optional<TFontChoice> chosen = dialogs->ChooseFont(font);
    if (!chosen) return false;
    font = *chosen;
    return true;
}

// The caller owns the window and must test for null, which is the result when no dialogs are
// installed.
std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string& prompt) {
    TMessageDialogs* dialogs = gDialogs.load();
    return dialogs ? dialogs->OpenWaitWindow(prompt) : nullptr;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    TMessageDialogs* dialogs = gDialogs.load();
    if (!dialogs) return false;
    const std::optional<std::string> answer = dialogs->InputQuery(caption, prompt, value);
    // Only a missing answer means cancelled: an empty text that was accepted returns true and
    // empties value.
    if (!answer) return false;
    value = *answer;
    return true;
}

std::optional<std::string> TMessageDialogs::OpenFileName(const std::string&, const std::string&) {
    return std::nullopt;
}

// nullopt means either that nothing was chosen or that no dialogs are installed; the caller cannot
// tell the two apart.
std::optional<std::string> OpenFileName(const std::string& folder, const std::string& fileName) {
    TMessageDialogs* dialogs = gDialogs.load();
    return dialogs ? dialogs->OpenFileName(folder, fileName) : std::nullopt;
}

std::optional<std::string> TMessageDialogs::ChooseFileName(const TFileDialogRequest&) { return std::nullopt; }

std::optional<std::string> ChooseFileName(const TFileDialogRequest& request) {
    TMessageDialogs* dialogs = gDialogs.load();
    return dialogs ? dialogs->ChooseFileName(request) : std::nullopt;
}

std::optional<std::string> TMessageDialogs::SelectFolder(const std::string&, const std::string&) {
    return std::nullopt;
}

std::optional<std::string> SelectFolder(const std::string& folder, const std::string& title) {
    TMessageDialogs* dialogs = gDialogs.load();
    return dialogs ? dialogs->SelectFolder(folder, title) : std::nullopt;
}

std::string mxCurrToStr(Currency value) { return CurrToStrNoSymbol(value); }
std::string mxCurrToStr2(Currency value) { return CurrToStrNoSymbol(value); }

std::optional<Currency> TryStrToCurr(const std::string& text) {
    // StrToCurrDefault answers its default for a text it refuses: a text it accepts answers the
    // same value under two different defaults.
    const Currency first = StrToCurrDefault(text, Currency::FromRaw(0));
    const Currency second = StrToCurrDefault(text, Currency::FromRaw(1));
    // A refused text yields raw 0 and then raw 1, which differ. An accepted zero yields 0 both
    // times, which a single call could not tell from a refusal.
    if (first != second) return std::nullopt;
    return first;
}

bool mxTryStrToCurr(const std::string& text, Currency& value) {
    const std::optional<Currency> read = TryStrToCurr(text);
    // Unlike TryStrToInt, this overwrites value on failure too, with a default Currency.
    value = read.value_or(Currency{});
    return read.has_value();
}

bool mxTryStrToCurr2(const std::string& text, Currency& value) { return mxTryStrToCurr(text, value); }

// ---- scripted windows ----

class TScriptedMessageDialogs::ScriptedWaitWindow : public TWaitWindow {
public:
    // The window holds a reference to its owner's lock and uses it even when destroyed, so it must
    // not outlive the owner. The stop count is copied, so a later StopWaitAfterTickers does not
    // affect a window already open.
    ScriptedWaitWindow(std::shared_ptr<WaitLog> log, Mutex& lock, int stopAfter)
        : lock_(lock), log_(std::move(log)), stopAfter_(stopAfter) {}
    ~ScriptedWaitWindow() override {
        MutexLock guard(lock_);
        // The record outlives the window because the owner's waits_ shares it; the flag is how the
        // owner learns of the closing.
        log_->closed = true;
    }
    void SetTicker(const std::string& text) override {
        MutexLock guard(lock_);
        log_->tickers.push_back(text);
    }
    bool Stopped() const override {
        MutexLock guard(lock_);
        // With a count of 3 this is false after two tickers and true from the third on. Zero or a
        // negative count never stops the wait.
        return stopAfter_ > 0 && static_cast<int>(log_->tickers.size()) >= stopAfter_;
    }

private:
    Mutex& lock_;                         // the owner's lock, which guards the log the owner reads
    const std::shared_ptr<WaitLog> log_;  // read and written under lock_
    const int stopAfter_;
};

void TScriptedMessageDialogs::Script(TMessageDlgAnswer answer) {
    MutexLock guard(lock_);
    answers_.push_back(answer);
}

void TScriptedMessageDialogs::ScriptColor(std::optional<std::uint32_t> colour) {
    MutexLock guard(lock_);
    // One value rather than a queue: it answers each later colour choice until it is replaced.
    colour_ = colour;
}

void TScriptedMessageDialogs::StopWaitAfterTickers(int count) {
    MutexLock guard(lock_);
    stopAfter_ = count;
}

TMessageDlgAnswer TScriptedMessageDialogs::Ask(const TMessageDlgRequest& request) {
    MutexLock guard(lock_);
    asked_.push_back(request);
    TMessageDlgAnswer answer = defaultAnswer_;
    // Applies to the default answer only: a scripted answer replaces the whole structure,
    // including its own check state.
    answer.checked = request.checked;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    return answer;
}

std::optional<std::uint32_t> TScriptedMessageDialogs::ChooseColor(std::uint32_t colour) {
    MutexLock guard(lock_);
    coloursOffered_.push_back(colour);
    return colour_;
}

std::optional<std::uint32_t> TScriptedMessageDialogs::ChooseColorCustom(std::uint32_t colour,
                                                                        const std::vector<std::string>& customColors) {
    {
        // The inner block ends this hold before ChooseColor takes the same lock. A custom choice
        // is thus recorded in both lists but a plain one only in coloursOffered_, so their indexes
        // need not match.
        MutexLock guard(lock_);
        customOffered_.push_back(customColors);
    }
    return ChooseColor(colour);
}

std::vector<std::vector<std::string>> TScriptedMessageDialogs::CustomColorsOffered() const {
    MutexLock guard(lock_);
    return customOffered_;
}

void TScriptedMessageDialogs::ScriptFont(std::optional<TFontChoice> answer) {
    MutexLock guard(lock_);
    // A queued nullopt scripts a cancelled window, which lets a cancel stand between two real
    // answers.
    fonts_.push_back(std::move(answer));
}

std::optional<TFontChoice> TScriptedMessageDialogs::ChooseFont(const TFontChoice& font) {
    MutexLock guard(lock_);
    fontsOffered_.push_back(font);
    if (fonts_.empty()) return std::nullopt;
    // Moved out before pop_front destroys the element.
    std::optional<TFontChoice> answer = std::move(fonts_.front());
    fonts_.pop_front();
    return answer;
}

std::vector<TFontChoice> TScriptedMessageDialogs::FontsOffered() const {
    MutexLock guard(lock_);
    return fontsOffered_;
}

std::unique_ptr<TWaitWindow> TScriptedMessageDialogs::OpenWaitWindow(const std::string& prompt) {
    MutexLock guard(lock_);
    auto log = std::make_shared<WaitLog>();
    log->prompt = prompt;
    // The record is shared with the window, so its later tickers reach waits_ without another call
    // to the owner.
    waits_.push_back(log);
    return std::make_unique<ScriptedWaitWindow>(log, lock_, stopAfter_);
}

void TScriptedMessageDialogs::ScriptInput(std::optional<std::string> answer) {
    MutexLock guard(lock_);
    inputs_.push_back(std::move(answer));
}

std::optional<std::string> TScriptedMessageDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                                                               const std::string& value) {
    MutexLock guard(lock_);
    // Recorded before the script is consulted, so a question that finds no answer left is listed
    // as well.
    inputsAsked_.push_back({caption, prompt, value});
    if (inputs_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(inputs_.front());
    inputs_.pop_front();
    return answer;
}

std::vector<TScriptedMessageDialogs::InputLog> TScriptedMessageDialogs::InputsAsked() const {
    MutexLock guard(lock_);
    return inputsAsked_;
}

namespace {

// One scripted answer of a path dialog, the question recorded.
std::optional<std::string> NextPath(std::deque<std::optional<std::string>>& script,
                                    std::vector<std::pair<std::string, std::string>>& asked, const std::string& first,
                                    const std::string& second) {
    // Takes no lock itself: the calling methods hold lock_, which guards both the script and the
    // list.
    asked.emplace_back(first, second);
    if (script.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(script.front());
    script.pop_front();
    return answer;
}

}  // namespace

void TScriptedMessageDialogs::ScriptFile(std::optional<std::string> answer) {
    MutexLock guard(lock_);
    // OpenFileName and ChooseFileName draw on this one queue: after scripting A and B, a call to
    // each in turn gets A, then B.
    files_.push_back(std::move(answer));
}

std::optional<std::string> TScriptedMessageDialogs::OpenFileName(const std::string& folder,
                                                                 const std::string& fileName) {
    MutexLock guard(lock_);
    return NextPath(files_, filesAsked_, folder, fileName);
}

std::vector<std::pair<std::string, std::string>> TScriptedMessageDialogs::FilesAsked() const {
    MutexLock guard(lock_);
    return filesAsked_;
}

std::optional<std::string> TScriptedMessageDialogs::ChooseFileName(const TFileDialogRequest& request) {
    MutexLock guard(lock_);
    fileRequests_.push_back(request);
    // Adds the folder and name to filesAsked_ as well, so FilesAsked covers both kinds of file
    // question and FileRequests only this one.
    return NextPath(files_, filesAsked_, request.folder, request.fileName);
}

std::vector<TFileDialogRequest> TScriptedMessageDialogs::FileRequests() const {
    MutexLock guard(lock_);
    return fileRequests_;
}

void TScriptedMessageDialogs::ScriptFolder(std::optional<std::string> answer) {
    MutexLock guard(lock_);
    // Folder answers have their own queue, so file questions do not use them up.
    folders_.push_back(std::move(answer));
}

std::optional<std::string> TScriptedMessageDialogs::SelectFolder(const std::string& folder, const std::string& title) {
    MutexLock guard(lock_);
    return NextPath(folders_, foldersAsked_, folder, title);
}

std::vector<std::pair<std::string, std::string>> TScriptedMessageDialogs::FoldersAsked() const {
    MutexLock guard(lock_);
    return foldersAsked_;
}

std::vector<TMessageDlgRequest> TScriptedMessageDialogs::Asked() const {
    MutexLock guard(lock_);
    return asked_;
}

std::vector<std::uint32_t> TScriptedMessageDialogs::ColorsOffered() const {
    MutexLock guard(lock_);
    return coloursOffered_;
}

std::vector<TScriptedMessageDialogs::WaitLog> TScriptedMessageDialogs::WaitWindows() const {
    MutexLock guard(lock_);
    std::vector<WaitLog> logs;
    // Copies the record itself, not the shared pointer: the result is a snapshot that later
    // tickers or a closing do not change.
    for (const auto& log : waits_) logs.push_back(*log);
    return logs;
}
