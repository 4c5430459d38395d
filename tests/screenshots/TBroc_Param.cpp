// The trader's preferences dialog on the demo day's preferences: as the start shows it before
// logon (the fixed fields open, the sum hidden), and in the logged-on session (the currency list
// of the day, the largest sum with kopecks). Closing it takes nothing.
#include "session/client/T_tuz_shi_user.h"
#include "shell/settings/TBroc_Param.h"
#include "tests/screenshots/Screenshots.h"

namespace {

// The dialog shown with the logon flag as given, the session's flag restored afterwards.
QWidget* ShowPreferences(bool loggedOn) {
    T_tuz_shi_user* user = shi_user_get();
    const bool entered = user != nullptr && user->entered;
    if (user) user->entered = loggedOn;
    TBroc_Param form;
    // Logged on, the page "Вид" with the day's currencies and the largest sum with kopecks.
    form.ShowAtPage(loggedOn ? -2 : 0);
    if (user) user->entered = entered;
    return nullptr;  // modal: grabbed and closed inside its loop
}

const screenshots::TScreenshot kBeforeLogon("TBroc_Param",
                                            [](const screenshots::TReplica&) { return ShowPreferences(false); });
const screenshots::TScreenshot kLoggedOn("TBroc_Param.LoggedOn",
                                         [](const screenshots::TReplica&) { return ShowPreferences(true); });

}  // namespace
