// The deal-messages window of the demo day's barley lot: deals around the elevator's offer as the
// messages window hands them in, one of every sign (a rise, a fall, no change and a highlighted
// line).
#include <memory>
#include <stdexcept>
#include <string>

#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/sharemsgs/ShareMsgsForm.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ClientState.h"

namespace {

const TTorgChar kT = TTorgChar::Ascii('T');
const std::string kShare = "RST-EXW-YACH01-EL1-MSH";

// The window describes its instrument through the program's main window: a core of the replica's
// trading system while no main window is there, going with the window.
std::unique_ptr<Tfor_TorgClient_main> Core(const screenshots::TReplica& replica) {
    if (MainFormExists()) return nullptr;
    auto core = std::make_unique<Tfor_TorgClient_main>();
    core->TorgSystem = replica.TradingSystem();
    core->SetAppState("Working_Init_Done");
    return core;
}

const screenshots::TScreenshot kShareMsgs("TShareMsgsForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::unique_ptr<screenshots::TReplicaTable> quotes = replica.Table("tor_tab_cotir");
    if (!(*quotes)->Locate("zav", Variant("7021"))) throw std::runtime_error("нет котировки 7021");
    const TDateTime at = (*quotes)->FieldByName("vdat").AsDateTime();
    const std::int64_t offer = (*quotes)->FieldByName("summ").AsCurrency().raw;
    Tfor_TorgClient_main* core = Core(replica).release();
    auto* window = new TShareMsgsForm(kT, kShare);
    QObject::connect(window, &QObject::destroyed, [core] { delete core; });
    struct Deal {
        char sign;
        int minutes;
        std::int64_t price, quantity;
    };
    const Deal deals[] = {{' ', 2, offer, 20000},
                          {' ', 5, offer, 500000},
                          {'+', 9, offer + 500000, 100000},
                          {'-', 14, offer - 1000000, 3000000},
                          {'*', 20, offer - 1000000, 150000}};
    for (const Deal& d : deals)
        window->ShareMsgsAppendLine(ShareMsgsDealLine(d.sign, at + d.minutes / (24.0 * 60), window->Descr(), d.price,
                                                      d.quantity, 10000, 10000, 1));
    window->show();
    return window;
});

}  // namespace
