// The quote messages that change a loaded book. Nothing here pumps the message loop: a message
// that arrives while one is applied (from a window's hook) waits in the queue and is applied
// right after it, in arrival order.

#include <cmath>
#include <optional>
#include <utility>

#include "market/quotes/TCotirBookRows.h"
#include "market/quotes/TCotirWindow_abstract.h"
#include "platform/AppMessages.h"
#include "platform/dataset/FilterExpr.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"

using namespace cotirbook;

namespace {

// The instruments list shows the quote totals of the shares: it repaints on this.
void SendCotsEvent() {
    if (Ttuz_database_xran* store = tuz_database_xran()) store->send_event("mess", "4", "COTS", "", "tor_tab_share");
}

bool IsConditionType(TTorgChar t) { return t.is('c') || t.is('d'); }
bool IsStandardType(TTorgChar t) { return !IsConditionType(t) && !t.is('6'); }

double Change(const TQSoob_KVR& soob) {
    if (soob.podtip_soob == 'D') return -soob.kolich.ToDouble();
    if (soob.podtip_soob == 'I') return soob.kolich_delta.ToDouble();
    return soob.kolich.ToDouble();
}

bool AllQuantitiesZero(TClientDataSet& itog) {
    for (const TFieldName* q : {&kBuyKolich, &kSaleKolich, &kOwnBuyKolich, &kOwnSaleKolich})
        if (itog.FieldByName(*q).AsFloat() != 0) return false;
    return true;
}

// Quote fields a message carries for both standard and addressed rows.
void SetTerms(TClientDataSet& ds, const TQSoob_KVR& soob) {
    ds.FieldByName(kCReg).SetAsString(soob.c_reg);
    ds.FieldByName(kCStPos).SetAsString(soob.c_st_pos);
    ds.FieldByName(kCStOpl).SetAsString(soob.c_st_opl);
    ds.FieldByName(kCSrPos).SetAsInteger(soob.c_sr_pos);
    ds.FieldByName(kCSrOpl).SetAsInteger(soob.c_sr_opl);
    ds.FieldByName(kCDop).SetAsString(soob.c_dop);
    ds.FieldByName(kNodrob).SetAsBoolean(soob.nodrob_zav);
    ds.FieldByName(kShlot).SetAsInteger(soob.shlot_num);
}

// Keeps a dataset's filter through a deletion under a filter of its own.
class TFilterKept {
public:
    explicit TFilterKept(TClientDataSet& ds) : ds_(ds), text_(ds.Filter()), filtered_(ds.Filtered()) {}
    ~TFilterKept() {
        try {
            ds_.SetFiltered(false);
            ds_.SetFilter(text_);
            ds_.SetFiltered(filtered_);
        } catch (const std::exception& e) {
            Log(std::string("TCotirWindow.ApplyClear: фильтр не восстановлен: ") + e.what(), "error");
        }
    }
    TFilterKept(const TFilterKept&) = delete;
    TFilterKept& operator=(const TFilterKept&) = delete;

private:
    TClientDataSet& ds_;
    std::string text_;
    bool filtered_;
};

// A summary price: the price and the coupon sum of a quote row.
struct TItogLevel {
    Currency summ, cup;
    bool operator==(const TItogLevel&) const = default;
};

TItogLevel LevelOf(TClientDataSet& quote) {
    return {quote.FieldByName(kSumm).AsCurrency(), quote.FieldByName(kSummCup).AsCurrency()};
}

// The computed ladder's row of a price counted again from the standard quotes at that price, as
// the load sums them (ItogCalc): a quote moved to another price, replaced under its number or
// removed by a message whatever quantity that message carries leaves the row a fresh count would
// show. A row left with nothing goes (a limit row stays, emptied); a zero price has no row.
void RecountItog(TCotirWindow_abstract& book, const TItogLevel& level) {
    if (level.summ.raw == 0) return;
    double quantity[2] = {0, 0}, own[2] = {0, 0};  // sale, buy
    for (int side = 0; side < 2; ++side) {
        TClientDataSet quotes;
        quotes.CloneCursor(side == 0 ? *book.sale_std : *book.buy_std, true, true);
        for (quotes.First(); !quotes.Eof(); quotes.Next()) {
            if (!(LevelOf(quotes) == level)) continue;
            const double kolich = quotes.FieldByName(kKolich).AsFloat();
            quantity[side] += kolich;
            if (quotes.FieldByName(kVisFlags).AsString().find('+') != std::string::npos) own[side] += kolich;
        }
    }
    TClientDataSet& itog = *book.itog;
    const bool found = FindItog(itog, level.summ, level.cup);
    if (quantity[0] == 0 && quantity[1] == 0 && own[0] == 0 && own[1] == 0) {
        if (!found) return;
        if (itog.FieldByName(kFlag).AsInteger() != 0)
            book.ClearItogRow();
        else
            itog.Delete();
        return;
    }
    if (found)
        itog.Edit();
    else
        AppendItog(itog, level.summ, level.cup);
    const std::pair<const TFieldName*, double> sums[] = {
        {&kSaleKolich, quantity[0]}, {&kBuyKolich, quantity[1]}, {&kOwnSaleKolich, own[0]}, {&kOwnBuyKolich, own[1]}};
    for (const auto& [field, value] : sums)
        itog.FieldByName(*field).SetAsFloat(std::round(value * Currency::kScale) / Currency::kScale);
    itog.Post();
    book.SetVisual('I', itog);
}

}  // namespace

bool TCotirWindow_abstract::ApplySoob(PQSoob_KVR soob) {
    if (!soob || !sale_std) return false;
    if (applying_) {
        queue.push_back(std::move(soob));
        return true;
    }
    if (soob->tip_soob == 'Z' && mode == 'C') return false;
    struct TApplying {
        bool& flag;
        explicit TApplying(bool& f) : flag(f) { flag = true; }
        ~TApplying() { flag = false; }
    } applying(applying_);
    const std::shared_ptr<bool> alive = alive_;
    Dispatch(*soob);
    // A ready book applies what its windows' hooks sent meanwhile; a loading one leaves it to
    // its replay.
    while (*alive && load_state == 3 && !queue.empty()) {
        std::vector<PQSoob_KVR> batch;
        batch.swap(queue);
        for (PQSoob_KVR& next : batch) {
            if (!*alive) return true;
            if (next->tip_soob != 'Z' || mode != 'C') Dispatch(*next);
        }
    }
    return true;
}

void TCotirWindow_abstract::Dispatch(const TQSoob_KVR& soob) {
    switch (soob.tip_soob) {
        case 'Z': ApplyItog(soob); break;
        case 'C': ApplyChange(soob); break;
        case 'A': ApplyAdd(soob); break;
        case 'e': ApplyOwn(soob); break;
        case 'D':
            if (soob.podtip_soob == 'Z') {
                ApplyClear(soob);
                if (owner_handle) PostMessage(owner_handle, WM_APP_COTIR_CHANGED, 0, 0);
            }
            break;
        default: break;
    }
}

bool TCotirWindow_abstract::ApplyItog(const TQSoob_KVR& soob) {
    {
        TUpdateFrame frame({itog.get()});
        TClientDataSet& ds = *itog;
        const bool sale = soob.tip_op.is('s');
        const bool found = FindItog(ds, soob.summ, soob.summ_cup);
        if (!found) {
            if (soob.podtip_soob != 'D') AppendItog(ds, soob.summ, soob.summ_cup);
        } else if (soob.podtip_soob == 'D' && ds.FieldByName(sale ? kBuyKolich : kSaleKolich).AsFloat() == 0) {
            if (ds.FieldByName(kFlag).AsInteger() != 0)
                ClearItogRow();
            else
                ds.Delete();
        } else {
            ds.Edit();
        }
        if (ds.State() == dsEdit || ds.State() == dsInsert) {
            ds.FieldByName(sale ? kSaleKolich : kBuyKolich)
                .SetAsFloat(soob.podtip_soob == 'D' ? 0 : soob.kolich.ToDouble());
            ds.Post();
            SetVisual('I', ds);
        }
    }
    AfterChangeCotirs();
    return true;
}

bool TCotirWindow_abstract::ApplyChange(const TQSoob_KVR& soob) {
    const bool condition = IsConditionType(soob.tip_dop);
    const bool sale = soob.tip_op.is('s');
    TClientDataSet& ds = sale ? (condition ? *sale_cond : *sale_std) : (condition ? *buy_cond : *buy_std);
    {
        TUpdateFrame frame({&ds, itog.get()});
        const bool found = FindZav(ds, soob.zav);
        const std::optional<TItogLevel> before = found ? std::optional(LevelOf(ds)) : std::nullopt;
        if (found && soob.podtip_soob == 'D') {
            ds.Delete();
        } else {
            if (found) {
                ds.Edit();
            } else if (soob.podtip_soob == 'D') {
                Log("TCotirWindow:C: нет информации о котировке zav=" + soob.zav, "error");
                SendCotsEvent();
                return true;
            } else {
                ds.Append();
                ds.FieldByName(kZav).SetAsString(soob.zav);
            }
            ds.FieldByName(kSumm).SetAsCurrency(soob.summ);
            if (condition) ds.FieldByName(kSummObr).SetAsCurrency(soob.summ_obr);
            ds.FieldByName(kKolich).SetAsFloat(soob.kolich.ToDouble());
            ds.FieldByName(kSummCup).SetAsCurrency(soob.summ_cup);
            ds.FieldByName(kDat).SetAsDateTime(soob.dat);
            ds.FieldByName(kVdat).SetAsDateTime(soob.vdat);
            ds.FieldByName(kTipDop).SetAsString(soob.tip_dop.str());
            ds.FieldByName(kBrCot).SetAsString(soob.br_cot);
            SetTerms(ds, soob);
            ds.FieldByName(kBrocer).SetAsString(soob.brocer);
            SetVisual(condition ? 'Y' : 'Z', ds);
            CheckOwnZav(ds);
            ds.Post();
        }
        RefreshViews();
        if (mode == 'C') {
            if (condition) {
                SendCotsEvent();
                return true;
            }
            // The price the quote left and the one it stands at now.
            if (before) RecountItog(*this, *before);
            if (soob.podtip_soob != 'D' && FindZav(ds, soob.zav) && !(before && LevelOf(ds) == *before))
                RecountItog(*this, LevelOf(ds));
            AfterChangeCotirs();
        }
    }
    SendCotsEvent();
    return true;
}

// The summary row of a standard quote's change: found or started, the change added to the
// side's quantity; a row left with nothing goes (a limit row stays, emptied). False when a
// deletion found no row.
bool TCotirWindow_abstract::ChangeItog(const TQSoob_KVR& soob, const TFieldName& side, const std::string& place) {
    // A zero-priced quote has no ladder row: the load's summing passes it by too.
    if (soob.summ.raw == 0) return true;
    TClientDataSet& ds = *itog;
    double change = Change(soob);
    const bool found = FindItog(ds, soob.summ, soob.summ_cup);
    if (!found && soob.podtip_soob == 'D') {
        Log(place + "не найдена удаляемая итоговая позиция: " + GetTitle() + " zav=" + soob.zav, "");
        return false;
    }
    if (!found && soob.podtip_soob == 'I') {
        Log(place + "не найдена изменяемая итоговая позиция: " + GetTitle() + " zav=" + soob.zav, "error");
        change = soob.kolich.ToDouble();
    }
    if (found)
        ds.Edit();
    else
        AppendItog(ds, soob.summ, soob.summ_cup);
    AddQuantity(ds, side, change);
    ds.Post();
    if (AllQuantitiesZero(ds)) {
        if (ds.FieldByName(kFlag).AsInteger() != 0)
            ClearItogRow();
        else
            ds.Delete();
    } else {
        SetVisual('I', ds);
    }
    AfterChangeCotirs();
    return true;
}

bool TCotirWindow_abstract::ApplyAdd(const TQSoob_KVR& soob) {
    TClientDataSet& ds = soob.tip_op.is('s') ? *sale_addr : *buy_addr;
    {
        TUpdateFrame frame({&ds});
        const bool found = FindZav(ds, soob.zav);
        if (found && soob.podtip_soob == 'D') {
            ds.Delete();
        } else if (soob.podtip_soob == 'D') {
            SendCotsEvent();
            return true;
        } else {
            if (found) {
                ds.Edit();
            } else {
                ds.Append();
                ds.FieldByName(kZav).SetAsString(soob.zav);
            }
            ds.FieldByName(kBrocer).SetAsString(soob.brocer);
            ds.FieldByName(kBrocer2).SetAsString(soob.brocer2);
            ds.FieldByName(kSumm).SetAsCurrency(soob.summ);
            ds.FieldByName(kKolich).SetAsFloat(soob.kolich.ToDouble());
            ds.FieldByName(kDat).SetAsDateTime(soob.vdat);
            ds.FieldByName(kVdat).SetAsDateTime(soob.vdat);
            ds.FieldByName(kTipDop).SetAsString(soob.tip_dop.str());
            // The addressed message carries no text of its own: the row tells its sender or
            // addressee as the load writes it, so a book that follows the stream shows what a
            // fresh load would.
            std::string own;
            if (TApserv_internal_data_item* t = get_torg(torg_code)) t->get_brocer(own);
            ds.FieldByName(kBrCot).SetAsString(soob.br_cot.empty() ? AddressedText(soob.brocer, soob.brocer2, own)
                                                                   : soob.br_cot);
            SetTerms(ds, soob);
            SetVisual('Z', ds);
            CheckOwnZav(ds);
            ds.Post();
        }
    }
    RefreshViews();
    SendCotsEvent();
    return true;
}

bool TCotirWindow_abstract::ApplyOwn(const TQSoob_KVR& soob) {
    const bool sale = soob.tip_op.is('s');
    TClientDataSet* ds = nullptr;
    if (soob.tip_dop.is('6'))
        ds = sale ? sale_addr.get() : buy_addr.get();
    else if (IsConditionType(soob.tip_dop))
        ds = sale ? sale_cond.get() : buy_cond.get();
    else
        ds = sale ? sale_std.get() : buy_std.get();
    TUpdateFrame frame({ds, itog.get()});
    const bool found = FindZav(*ds, soob.zav);
    if (found) {
        ds->Edit();
        ds->FieldByName(kVisFlags).SetAsString(std::string(soob.podtip_soob == 'D' ? " " : "+") +
                                               (soob.tip_dop.is('a') ? "M" : " "));
        ds->Post();
    }
    // Own orders change the summary's own quantities in both modes; no refresh and no store
    // event: the quote message of the same change has sent them. The computed ladder counts its
    // own quantities from the marks of the quotes, as the load does.
    if (!IsStandardType(soob.tip_dop)) return true;
    if (mode != 'C') {
        ChangeItog(soob, sale ? kOwnSaleKolich : kOwnBuyKolich, "TCotirWindow:e: ");
    } else if (found) {
        RecountItog(*this, LevelOf(*ds));
        AfterChangeCotirs();
    }
    return true;
}

bool TCotirWindow_abstract::ApplyClear(const TQSoob_KVR& soob) {
    std::vector<TClientDataSet*> lists;
    if (!soob.tip_op.is('b')) lists.insert(lists.end(), {sale_std.get(), sale_cond.get(), sale_addr.get()});
    if (!soob.tip_op.is('s')) lists.insert(lists.end(), {buy_std.get(), buy_cond.get(), buy_addr.get()});
    std::string filter = " 1=1 ";
    if (!soob.tip_dop.is('*')) filter += " AND tip_dop=" + QuotedFilterText(soob.tip_dop.str()) + " ";
    for (TClientDataSet* ds : lists) {
        TUpdateFrame frame({ds});
        TFilterKept kept(*ds);
        ds->SetFiltered(false);
        ds->SetFilter(filter);
        ds->SetFiltered(true);
        // No messages are processed meanwhile: none can land in a half-emptied list.
        for (ds->First(); !ds->IsEmpty(); ds->First()) ds->Delete();
    }
    clear_clientdataset(*itog);
    MarkLimitRows();
    const bool pump = pump_;
    pump_ = false;
    try {
        if (mode == 'C')
            ItogCalc();
        else
            ItogLoad();
    } catch (...) {
        pump_ = pump;
        throw;
    }
    pump_ = pump;
    // The rebuilt ladder shows its own marks and texts as a load's last pass sets them.
    {
        TUpdateFrame frame({itog.get()});
        for (itog->First(); !itog->Eof(); itog->Next()) SetVisual('I', *itog);
    }
    RefreshViews();
    return true;
}
