// The dock host of one instrument of the demo day holding three of its windows: the summary
// quotes on the left, the current quotes on the right and the deal messages along the bottom.
#include <stdexcept>
#include <string>

#include "market/current/TorgCotirsN.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/ShareConjoinHost.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "platform/MessageLoop.h"
#include "tests/screenshots/Screenshots.h"

namespace {

constexpr int kLoadMs = 30000;  // only ends a book that never loads
const TTorgChar kT = TTorgChar::Ascii('T');
const std::string kShare = "RST-EXW-YACH01-EL1-MSH";

const screenshots::TScreenshot kHost("TShareConjoinHostForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowShareCotirs('I', kT, kShare);
    ShowShareCotirs('N', kT, kShare);
    Tfor_TorgCotirsItog* itog = nullptr;
    Tfor_TorgCotirsN* current = nullptr;
    const bool loaded = pumpFor(kLoadMs, [&] {
        for (Tfor_TorgCotirsItog* w : CotirsItogWindows())
            if (w->Share() == kShare && w->Book()) itog = w;
        for (Tfor_TorgCotirsN* w : CotirsNWindows())
            if (w->Share() == kShare && w->Book()) current = w;
        return itog && current;
    });
    auto* messages = qobject_cast<TShareMsgsForm*>(ShowShareMsgs(kT, kShare));
    if (!loaded || !messages) throw std::runtime_error("окна товара не открылись");
    TShareConjoinHostForm* host = GetShareConjoinHost(kT, kShare);
    host->DockWindow(itog, 0);
    host->DockWindow(current, 4);
    host->DockWindow(messages, 2);
    host->resize(900, 560);
    host->show();
    return host;
});

}  // namespace
