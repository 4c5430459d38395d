// The order form on the demo day: a new order of wheat with its quantity, price and contract
// total; the day's unprocessed order 7001 in view mode; a non-customer's order on the barley
// auction of section 'u', its operation fixed to a purchase, its boxes locked and the customer's
// terms and fixed lots taken; the customer's order on the maize auction of section 'v'; an
// instrument without a price step; and a dollar instrument with prices per lot.
#include <QWidget>

#include "session/client/TTorgClientParams.h"
#include "tests/screenshots/ZavFormShots.h"

namespace {

using screenshots::OpenZavForm;
using screenshots::ZavShotPresets;

const screenshots::TScreenshot kNew("Tfor_ZavForm1", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = ZavShotPresets("KRD-FCA-PSH401-EL1-NAV", 'b', 3, 15200);
    return OpenZavForm(replica, "", &p);
});

const screenshots::TScreenshot kView("Tfor_ZavForm1.view", [](const screenshots::TReplica& replica) -> QWidget* {
    return OpenZavForm(replica, "7001", nullptr);
});

// The maize auction of section 'v', whose customer the demo participant is: its order buys.
const screenshots::TScreenshot kCustomer("Tfor_ZavForm1.customer",
                                         [](const screenshots::TReplica& replica) -> QWidget* {
                                             const TZavPresets p =
                                                 ZavShotPresets("VRN-FCA-KUKU01-EL1-NAV", 's', 2, 12000);
                                             return OpenZavForm(replica, "", &p);
                                         });

// The participant's oats, which have no price step: a price in kopecks stands as given.
const screenshots::TScreenshot kNoStep("Tfor_ZavForm1.nostep", [](const screenshots::TReplica& replica) -> QWidget* {
    TZavPresets p = ZavShotPresets("KVR-001-OVES01-EL1-NAV", 's', 1, 11037);
    p.summ = Currency::FromDouble(11037.25).value_or(p.summ);
    return OpenZavForm(replica, "", &p);
});

// Linseed in dollars with prices per lot (the trader's preference, for this window alone): the
// lot's price, and the price in roubles beside it.
const screenshots::TScreenshot kPerLot("Tfor_ZavForm1.perlot", [](const screenshots::TReplica& replica) -> QWidget* {
    const bool perLot = TorgClientParams.summshowlot;
    TorgClientParams.summshowlot = true;
    const TZavPresets p = ZavShotPresets("KRD-FCA-LEN001-EL2-MSH01", 'b', 2, 43000);
    QWidget* form = OpenZavForm(replica, "", &p);
    QObject::connect(form, &QObject::destroyed, [perLot] { TorgClientParams.summshowlot = perLot; });
    return form;
});

const screenshots::TScreenshot kAuction("Tfor_ZavForm1.auction", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = ZavShotPresets("RST-EXW-YACH01-EL1-MSH", 's', 2, 13400);
    return OpenZavForm(replica, "", &p);
});

}  // namespace
