// A quote window of the screenshot program's demo day: the trading system's quotes of its first
// instrument.
#include "platform/dataset/ClientDataSet.h"
#include "shell/monitor/Tfor_cotir_show.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_cotir_show", [](const screenshots::TReplica& replica) {
    std::unique_ptr<screenshots::TReplicaTable> quotes = replica.Table("tor_tab_cotir");
    TClientDataSet& rows = **quotes;
    Tfor_cotir_show* window = CreateCotirShow(replica.TradingSystem(), rows.FieldByName("share").AsString(),
                                              rows.FieldByName("session").AsString());
    window->ShowDataSet(&**screenshots::KeepWith(window, std::move(quotes)), "Котировки: Buy Common");
    return window;
});

}  // namespace
