// The start's question about the local tables, as the trader sees it while the preference to
// clear them is set. Closing it answers Cancel: nothing is cleared and the preference stays.
#include "session/client/TTorgClientParams.h"
#include "tests/screenshots/QuestionWindow.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/CacheClearing.h"

namespace {

const screenshots::TScreenshot kShot("AskClearCache", [](const screenshots::TReplica&) -> QWidget* {
    const bool saved = TorgClientParams.clearcacheonstart;
    TorgClientParams.clearcacheonstart = true;
    screenshots::AskWithDialogs("AskClearCache", AskClearCache);
    TorgClientParams.clearcacheonstart = saved;
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
