#pragma once
// The rows of a quote book as its load and its message handlers both work on them: the field
// and index names, the look-ups by order number and by summary price, and the frame that keeps
// a dataset's controls off and its position while rows change. Private to market/quotes/.

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "platform/Currency.h"
#include "platform/dataset/ClientDataSet.h"

namespace cotirbook {

inline const TFieldName kZav("zav"), kTipDop("tip_dop"), kTipOp("tip_op"), kBrCot("br_cot"), kSumm("summ"),
    kKolich("kolich"), kVdat("vdat"), kDat("dat"), kVisFlags("VisFlags"), kVisSumm("VisSumm"), kVisKolich("VisKolich"),
    kSummCup("summ_cup"), kBrocer("brocer"), kBrocer2("brocer2"), kCReg("c_reg"), kCStPos("c_st_pos"),
    kCStOpl("c_st_opl"), kCSrPos("c_sr_pos"), kCSrOpl("c_sr_opl"), kCDop("c_dop"), kNodrob("nodrob_zav"),
    kShlot("shlot_num"), kSummObr("summ_obr"), kVisSummObr("VisSumm_obr");
inline const TFieldName kBuyKolich("BuyKolich"), kSaleKolich("SaleKolich"), kOwnBuyKolich("OwnBuyKolich"),
    kOwnSaleKolich("OwnSaleKolich"), kVisBuyKolich("VisBuyKolich"), kVisSaleKolich("VisSaleKolich"),
    kVisOwnBuyKolich("VisOwnBuyKolich"), kVisOwnSaleKolich("VisOwnSaleKolich"), kFlag("flag");

inline const std::string kZavPK = "zav_PK", kIndexASC = "IndexASC", kIndexDESC = "IndexDESC", kSummPK = "summ_PK";

inline void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// The sender and addressee text of an addressed quote: another's quote tells its sender ("от:  ",
// nothing without one) and "(*)" when it is offered to all; the user's own (own: the user's
// participant code) tells whom it is for. The addressee is taken without its padding blanks.
inline std::string AddressedText(const std::string& brocer, std::string recipient, const std::string& own) {
    const std::size_t first = recipient.find_first_not_of(' ');
    recipient = first == std::string::npos ? std::string()
                                           : recipient.substr(first, recipient.find_last_not_of(' ') - first + 1);
    if (brocer == own) return "для: " + recipient;
    std::string text;
    if (!brocer.empty()) text = "от:  " + brocer + " ";
    if (recipient == "*") text += "(*)";
    return text;
}

inline void UseIndex(TClientDataSet& ds, const std::string& name) {
    if (ds.IndexName() != name) ds.SetIndexName(name);
}

// The quote row of an order number, made current ("zav_PK" made active).
inline bool FindZav(TClientDataSet& ds, const std::string& zav) {
    UseIndex(ds, kZavPK);
    return ds.FindKey(1, [&](std::size_t, TField& f) { f.SetAsString(zav); });
}

// The summary row of (summ, summ_cup), made current; an absent summ_cup looks for an empty one.
inline bool FindItog(TClientDataSet& itog, Currency summ, std::optional<Currency> cup) {
    UseIndex(itog, kSummPK);
    return itog.FindKey(2, [&](std::size_t k, TField& f) {
        if (k == 0)
            f.SetAsCurrency(summ);
        else if (cup)
            f.SetAsCurrency(*cup);
        else
            f.Clear();
    });
}

// Appends an ordinary summary row of (summ, summ_cup) with no quantities, left in insert state.
inline void AppendItog(TClientDataSet& itog, Currency summ, std::optional<Currency> cup) {
    itog.Append();
    itog.FieldByName(kSumm).SetAsCurrency(summ);
    for (const TFieldName* q : {&kBuyKolich, &kSaleKolich, &kOwnBuyKolich, &kOwnSaleKolich})
        itog.FieldByName(*q).SetAsFloat(0);
    if (cup) itog.FieldByName(kSummCup).SetAsCurrency(*cup);
    itog.FieldByName(kFlag).SetAsInteger(0);
}

// Quantities are whole ten-thousandths: a sum is rounded to them, so that what was added and
// taken away again leaves an exact 0.
inline void AddQuantity(TClientDataSet& ds, const TFieldName& field, double change) {
    TField& f = ds.FieldByName(field);
    f.SetAsFloat(std::round((f.AsFloat() + change) * Currency::kScale) / Currency::kScale);
}

// Keeps the controls of datasets off and their positions while rows change; at the end cancels
// what is still being edited, goes back and lets the controls on again, also when an exception
// passes.
class TUpdateFrame {
public:
    explicit TUpdateFrame(std::initializer_list<TClientDataSet*> dataSets) {
        for (TClientDataSet* ds : dataSets) {
            if (!ds) continue;
            ds->DisableControls();
            kept_.push_back({ds, ds->IsEmpty() || ds->Eof() ? TBookmark{} : ds->GetBookmark()});
        }
    }
    ~TUpdateFrame() {
        for (Kept& k : kept_) {
            try {
                if (k.ds->State() == dsEdit || k.ds->State() == dsInsert) k.ds->Cancel();
                if (!k.position.IsNull() && k.ds->BookmarkValid(k.position)) k.ds->GotoBookmark(k.position);
            } catch (const std::exception& e) {
                Log(std::string("TCotirWindow: позиция не восстановлена: ") + e.what(), "error");
            }
            k.ds->EnableControls();
        }
    }
    TUpdateFrame(const TUpdateFrame&) = delete;
    TUpdateFrame& operator=(const TUpdateFrame&) = delete;

private:
    struct Kept {
        TClientDataSet* ds;
        TBookmark position;
    };
    std::vector<Kept> kept_;
};

// The frame of one dataset.
class TRowFrame : public TUpdateFrame {
public:
    explicit TRowFrame(TClientDataSet& ds) : TUpdateFrame({&ds}) {}
};

}  // namespace cotirbook
