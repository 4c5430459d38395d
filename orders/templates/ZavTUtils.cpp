#include "orders/templates/ZavTUtils.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/DebugLog.h"
#include "orders/order/ServerInstruction.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "ui/controls/ShareQueries.h"

namespace {

std::unique_ptr<TShareData> ShareDataOf(const TZavTData& d) {
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (module == nullptr) return nullptr;
    try {
        return module->GetShareData(d.share, TTorgChar::Ascii(d.session));
    } catch (const std::exception& e) {
        // A row the descriptor cannot be read from is no instrument to place on.
        WriteLog(1, 1, std::string("ZavTUtils.ZavWrite: ") + e.what(), "error");
        return nullptr;
    }
}

// The rule for templates of counter orders (auction instruments of sections 'u' and 'v'); 1
// when it lets the template go on to the ordinary checks.
int CounterOrderRule(const TZavTData& d, const TShareData& share, std::string& error) {
    if ((share.klas != 'o' && share.klas != 't') || (share.razdel_torg != 'u' && share.razdel_torg != 'v') ||
        share.br_emit == 1)
        return kZavWritePlaced;
    const std::string system = cur_torg_system_get();
    int outcome = kZavWritePlaced;
    if (!torg_auc_vz_shabl(system)) {
        error = "Использование шаблонов для встречных заякок запрещено администратором торгов";
        outcome = kZavWriteCounterForbidden;
    } else if (torg_auc_zs_shabl(system) && TShareData::GetAucPeriod(&share) != '3') {
        const char counterSide = share.razdel_torg == 'u' ? 'b' : 's';
        if (d.tip_op == counterSide) {
            error = counterSide == 'b' ? "Заявки на покупку могут ставится только в период (3) после открытия аукциона"
                                       : "Заявки на продажу могут ставится только в период (3) после открытия аукциона";
            outcome = kZavWriteOutsidePeriod;
        } else {
            error = std::string("Недопустимый тип операции: ") + d.tip_op;
            outcome = kZavWriteFailed;
        }
    }
    if (outcome != kZavWritePlaced)
        WriteLog(1, 1, "ZavTUtils.ZavWrite " + std::string(1, d.session) + "/" + d.share + " " + error, "error");
    return outcome;
}

int CheckAndSend(const TZavTData& d, std::string& error, std::int32_t& resultCode) {
    if (d.share.empty()) {
        error = "не выбран товар для заявки";
        return kZavWriteFailed;
    }
    const std::unique_ptr<TShareData> share = ShareDataOf(d);
    if (!share) {
        error = "SHARE_DATA " + std::string(1, d.session) + "/" + d.share + " = nil";
        return kZavWriteFailed;
    }
    if (const int rule = CounterOrderRule(d, *share, error); rule != kZavWritePlaced) return rule;
    if (d.subclient.empty()) {
        error = "не указан или неверно указан счет клиента";
        return kZavWriteFailed;
    }
    if (d.kolich <= 0) {
        error = "не задано количество";
        return kZavWriteFailed;
    }
    if (d.rsumm <= 0) {
        error = "не задана цена";
        return kZavWriteFailed;
    }
    // The price the order carries is the one tested.
    std::int64_t nearest = 0;
    if (!price_step_round(d.rsumm, std::llround(share->c_chag * Currency::kScale), nearest)) {
        error = "цена не отвечает установленному шагу цены для товара";
        return kZavWriteFailed;
    }
    if (d.tip_dop != 'n' && d.tip_dop != 'c' && d.tip_dop != 'd' &&
        (d.rsumm < share->min_sum.raw || d.rsumm > share->max_sum.raw)) {
        error = "цена выходит за границы min..max для этого товара";
        return kZavWriteFailed;
    }

    const std::string counterparty = d.tip_dop == '6' ? d.brocer2 : std::string();
    const std::int64_t reverse = d.tip_dop == '1' ? 0 : d.summ_obr;
    std::string prim = d.prim;
    std::string c_dop = d.c_dop;
    ZavTextClean(prim);
    ZavTextClean(c_dop);
    std::string lots;
    FormatLotQuantity(TTorgChar::Ascii(d.session), d.share, true,
                      std::llround(static_cast<double>(d.rsumm) / cen_value()), lots);
    const std::vector<TInstrValue> values = {
        std::string(kNewZavNumber),
        d.subclient,
        d.share,
        TInstrChar{std::string(1, d.session)},
        TInstrChar{std::string(1, d.tip_op)},
        Currency::FromRaw(d.kolich),
        Currency::FromRaw(d.rsumm),
        TInstrChar{std::string(1, d.tip_dop)},
        prim,
        d.zlocked,
        Currency::FromRaw(reverse),
        counterparty,
        d.account,
        d.br_client,
        Currency{},
        d.c_reg,
        d.c_st_pos,
        d.c_st_opl,
        c_dop,
        d.c_sr_pos,
        d.c_sr_opl,
        lots,
        d.nodrob_zav,
        d.sid,
    };
    return ExecInstrErr("art_sp_zavedit_broc", values, static_cast<int>(values.size()) - 1, resultCode, error, true)
               ? kZavWritePlaced
               : kZavWriteFailed;
}

}  // namespace

int ZavWrite(const TZavTData& data, std::string& error, std::int32_t& resultCode) {
    error.clear();
    resultCode = -1;
    const int outcome = CheckAndSend(data, error, resultCode);
    if (!error.empty()) error = "oшибка : " + error;  // the first letter is the Latin "o"
    return outcome;
}

int ZavWriteWait(const TZavTData& data, std::string& error, std::int32_t& resultCode) {
    return ZavWrite(data, error, resultCode);
}
