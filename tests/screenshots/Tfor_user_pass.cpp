// The logon dialog as the trader meets it, filled from the demo profile (the passwords masked).
// Closing it confirms nothing.
#include "session/logon/ClientLogon.h"
#include "shell/logon/Tfor_user_pass.h"
#include "shell/logon/shi_user_logon.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_user_pass", [](const screenshots::TReplica&) -> QWidget* {
    T_tuz_shi_user user;
    Tfor_user_pass form(user);
    if (const TClientLogon* profile = ClientLogon()) form.SetEntry(ProfileEntry(*profile, form.Entry()));
    form.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
