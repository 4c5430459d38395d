// The signing-key check's offer to open the settings, as an order sent without a configured key
// shows it. Closing it answers Cancel: nothing is opened.
#include <string>

#include "session/client/TTorgClientParams.h"
#include "tests/screenshots/QuestionWindow.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/SignKeyCheck.h"

namespace {

const screenshots::TScreenshot kShot("CheckSignKey", [](const screenshots::TReplica&) -> QWidget* {
    const std::string saved = TorgClientParams.zavdsignkeyident;
    TorgClientParams.zavdsignkeyident.clear();
    screenshots::AskWithDialogs("CheckSignKey", [] { CheckSignKey(true); });
    TorgClientParams.zavdsignkeyident = saved;
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
