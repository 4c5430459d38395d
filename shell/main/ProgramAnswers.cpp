/*
 * Chooses the program's answerers for a run, registers them with the message functions and
 * withdraws them at the end. With a display just the dialogs are replaced; without one, fixed
 * answers stand in for both dialogs and boxes.
 */
#include "shell/main/ProgramAnswers.h"

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "ui/dialogs/MessageDialogForms.h"

namespace {

class TServiceModeDialogs final : public TMessageDialogs {
public:
    TMessageDlgAnswer Ask(const TMessageDlgRequest& request) override { return {mrOk, request.checked}; }
    std::optional<std::uint32_t> ChooseColor(std::uint32_t) override { return std::nullopt; }
    std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string&) override { return nullptr; }
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

class TServiceModeBoxes final : public TMessageBoxes {
public:
    int Show(const std::string&, const std::string&, std::uint32_t) override { return IDOK; }
};

}  // namespace

TProgramAnswers::TProgramAnswers(bool display) {
    if (display) {
        dialogs_ = std::make_unique<TQtMessageDialogs>();
    } else {
        dialogs_ = std::make_unique<TServiceModeDialogs>();
        boxes_ = std::make_unique<TServiceModeBoxes>();
    }
    // The registry gets a bare pointer while ownership stays here, so the destructor must clear it
    // before the members are freed.
    SetMessageDialogs(dialogs_.get());
    if (boxes_) SetMessageBoxes(boxes_.get());
}

TProgramAnswers::~TProgramAnswers() {
    if (boxes_) SetMessageBoxes(nullptr);
    SetMessageDialogs(nullptr);
}
