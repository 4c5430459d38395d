// The dock host of one instrument of the demo day holding three of its windows: the summary
// quotes on the left, the current quotes on the right and the deal messages along the bottom.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "market/current/TorgCotirsN.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/ShareConjoinHost.h"
#include "market/store/SharesStore.h"
#include "market/summary/TorgCotirsItog.h"
#include "platform/Clock.h"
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
    // Deals at the elevator's offer as the messages window is handed them: a rise, then a fall.
    const TDateTime at = DateOf(ClockDateTime()) + 10.5 / 24;
    const std::int64_t offer = 134000000;
    messages->ShareMsgsAppendLine(ShareMsgsDealLine(' ', at, messages->Descr(), offer, 3000000, 10000, 10000, 1));
    messages->ShareMsgsAppendLine(
        ShareMsgsDealLine('+', at + 0.01, messages->Descr(), offer + 500000, 1000000, 10000, 10000, 1));
    messages->ShareMsgsAppendLine(
        ShareMsgsDealLine('-', at + 0.02, messages->Descr(), offer - 500000, 2000000, 10000, 10000, 1));
    // The summary as wide as its five columns, which the host's split keeps.
    itog->resize(440, itog->height());
    TShareConjoinHostForm* host = GetShareConjoinHost(kT, kShare);
    host->DockWindow(itog, 0);
    host->DockWindow(current, 4);
    host->DockWindow(messages, 2);
    host->resize(1280, 560);
    host->show();
    return host;
});

}  // namespace
