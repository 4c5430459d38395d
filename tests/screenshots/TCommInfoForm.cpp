// The commodity-information window of the demo day's barley auction lot, over the quote that
// offers it with its delivery and payment terms.
#include <stdexcept>
#include <string>

#include "market/comminfo/CommInfoForm.h"
#include "platform/Variant.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kCommInfo("TCommInfoForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::unique_ptr<screenshots::TReplicaTable> quotes = replica.Table("tor_tab_cotir");
    if (!(*quotes)->Locate("zav", Variant("7021"))) throw std::runtime_error("нет котировки 7021");
    ShowCommInfo(TTorgChar::Ascii('T'), "RST-EXW-YACH01-EL1-MSH", &**quotes);
    TCommInfoForm* window = CommInfoFormInstance();
    if (!window) throw std::runtime_error("окно не открыто");
    screenshots::KeepWith(window, std::move(quotes));
    return window;
});

}  // namespace
