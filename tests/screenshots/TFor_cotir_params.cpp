// The quote-view control window for the screenshot program's trading system: its instruments.
#include "session/trading/TApserv_internal_data.h"
#include "shell/monitor/TFor_cotir_params.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TFor_cotir_params", [](const screenshots::TReplica& replica) {
    ShowCotirParams(get_torg(replica.TradingSystem()));
    return For_cotir_params();
});

}  // namespace
