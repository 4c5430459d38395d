// The order form on the demo day: a new order of wheat with its quantity, price and contract
// total; the day's unprocessed order 7001 in view mode; a non-customer's order on the barley
// auction of section 'u', its operation fixed to a purchase, its boxes locked and the customer's
// terms and fixed lots taken; the customer's order on the maize auction of section 'v'; an
// instrument without a price step; and a dollar instrument with prices per lot.
#include <QWidget>

#include <stdexcept>
#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "session/client/TTorgClientParams.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

// The form over a main window's core at work on the replica's trading system (the form opens only
// with the tables initialised), which goes with the form.
QWidget* OpenForm(const screenshots::TReplica& replica, const std::string& zav, const TZavPresets* presets) {
    auto* core = new Tfor_TorgClient_main;
    core->TorgSystem = replica.TradingSystem();
    // The participant and trader a new order is written under, as the start takes them.
    if (const TApserv_internal_data_item* torg = get_torg(replica.TradingSystem())) {
        core->BrokerName = torg->brocer;
        core->TraderNumber = torg->trader;
    }
    core->SetAppState("Working_Init_Done");
    if (!ShowZavForm(zav, presets)) {
        delete core;
        throw std::runtime_error("ShowZavForm: окно заявки не открыто");
    }
    auto* form = FindOpenForm<Tfor_ZavForm1>();
    if (form == nullptr) {
        delete core;
        throw std::runtime_error("ShowZavForm: окно заявки не найдено");
    }
    QObject::connect(form, &QObject::destroyed, [core] { delete core; });
    form->adjustSize();
    return form;
}

TZavPresets Presets(const char* share, char tipOp, std::int64_t lots, std::int64_t price) {
    TZavPresets p;
    ZavPresetsInit(p);
    p.session = TTorgChar::Ascii('T');
    p.share = share;
    p.tip_op = tipOp;
    p.tip_dop = '1';
    p.kolich = Currency::FromInt(lots * 60);
    p.summ = Currency::FromInt(price);
    return p;
}

const screenshots::TScreenshot kNew("Tfor_ZavForm1", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = Presets("KRD-FCA-PSH401-EL1-NAV", 'b', 3, 15200);
    return OpenForm(replica, "", &p);
});

const screenshots::TScreenshot kView("Tfor_ZavForm1.view", [](const screenshots::TReplica& replica) -> QWidget* {
    return OpenForm(replica, "7001", nullptr);
});

// The maize auction of section 'v', whose customer the demo participant is: its order buys.
const screenshots::TScreenshot kCustomer("Tfor_ZavForm1.customer",
                                         [](const screenshots::TReplica& replica) -> QWidget* {
                                             const TZavPresets p = Presets("VRN-FCA-KUKU01-EL1-NAV", 's', 2, 12000);
                                             return OpenForm(replica, "", &p);
                                         });

// The participant's oats, which have no price step: a price in kopecks stands as given.
const screenshots::TScreenshot kNoStep("Tfor_ZavForm1.nostep", [](const screenshots::TReplica& replica) -> QWidget* {
    TZavPresets p = Presets("KVR-001-OVES01-EL1-NAV", 's', 1, 11037);
    p.summ = Currency::FromDouble(11037.25).value_or(p.summ);
    return OpenForm(replica, "", &p);
});

// Linseed in dollars with prices per lot (the trader's preference, for this window alone): the
// lot's price, and the price in roubles beside it.
const screenshots::TScreenshot kPerLot("Tfor_ZavForm1.perlot", [](const screenshots::TReplica& replica) -> QWidget* {
    const bool perLot = TorgClientParams.summshowlot;
    TorgClientParams.summshowlot = true;
    const TZavPresets p = Presets("KRD-FCA-LEN001-EL2-MSH01", 'b', 2, 43000);
    QWidget* form = OpenForm(replica, "", &p);
    QObject::connect(form, &QObject::destroyed, [perLot] { TorgClientParams.summshowlot = perLot; });
    return form;
});

const screenshots::TScreenshot kAuction("Tfor_ZavForm1.auction", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = Presets("RST-EXW-YACH01-EL1-MSH", 's', 2, 13400);
    return OpenForm(replica, "", &p);
});

}  // namespace
