#pragma once
// The order form as the pictures open it: over a main window's core at work on the replica's
// trading system (the form opens only with the tables initialised), which goes with the form.

#include <QObject>
#include <QWidget>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/TorgMainForm.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"

namespace screenshots {

inline Tfor_ZavForm1* OpenZavForm(const TReplica& replica, const std::string& zav, const TZavPresets* presets) {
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

// A new standard order of session T: the lots of 60 t and the price.
inline TZavPresets ZavShotPresets(const char* share, char tipOp, std::int64_t lots, std::int64_t price) {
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

}  // namespace screenshots
