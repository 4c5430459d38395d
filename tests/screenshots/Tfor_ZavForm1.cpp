// The order form on the demo day: a new order of wheat with its quantity, price and contract
// total; the day's unprocessed order 7001 in view mode; and a non-customer's order on the
// barley auction of section 'u', its operation fixed to a purchase and its boxes locked.
#include <QWidget>

#include <stdexcept>
#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace {

// The form over a main window's core at work on the replica's trading system (the form opens only
// with the tables initialised), which goes with the form.
QWidget* OpenForm(const screenshots::TReplica& replica, const std::string& zav, const TZavPresets* presets) {
    auto* core = new Tfor_TorgClient_main;
    core->TorgSystem = replica.TradingSystem();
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
    const TZavPresets p = Presets("PSH4", 'b', 3, 15200);
    return OpenForm(replica, "", &p);
});

const screenshots::TScreenshot kView("Tfor_ZavForm1.view", [](const screenshots::TReplica& replica) -> QWidget* {
    return OpenForm(replica, "7001", nullptr);
});

const screenshots::TScreenshot kAuction("Tfor_ZavForm1.auction", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = Presets("RST-EXW-YACH01-EL1-MSH", 's', 2, 13400);
    return OpenForm(replica, "", &p);
});

}  // namespace
