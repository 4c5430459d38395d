/*
 * Places an order from a template and moves order data between the order form and the template
 * window. Placing stops at the first refusal: ZavWrite resets the outputs, then CheckAndSend looks
 * up the instrument, applies the auction rule and the field checks, and sends one list of values
 * through ExecInstrErr. The storing functions copy the form's entries into its order object with
 * ZavFormToZav before handing that object to the template window. ZavTEditInForm goes the other
 * way and leaves the template's number in TemplateNo, which ZavTUpdateFromForm needs.
 */
#include "orders/templates/ZavTUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxWordProcs.h"
#include "orders/form/ZavForm1.h"
#include "orders/templates/ZavTADD.h"
#include "orders/order/ServerInstruction.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "platform/Clock.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxSpisComboBox.h"

namespace {

// Null stands for two cases: the data module is not a TdatmodTorgClient, or GetShareData threw.
// CheckAndSend reports both as "= nil"; only the second leaves a log line here.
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
    // Here kZavWritePlaced means "no objection", not that an order went out; CheckAndSend carries
    // on when it gets it. An instrument with br_emit 1 leaves at this point whatever its class and
    // section.
    if ((share.klas != 'o' && share.klas != 't') || (share.razdel_torg != 'u' && share.razdel_torg != 'v') ||
        share.br_emit == 1)
        return kZavWritePlaced;
    const std::string system = cur_torg_system_get();
    int outcome = kZavWritePlaced;
    if (!torg_auc_vz_shabl(system)) {
        error = "Использование шаблонов для встречных заякок запрещено администратором торгов";
        outcome = kZavWriteCounterForbidden;
    } else if (torg_auc_zs_shabl(system) && TShareData::GetAucPeriod(&share) != '3') {
        // Section 'u' pairs with buying, 'v' with selling. In section 'u' during period '2', a 'b'
        // template ends as kZavWriteOutsidePeriod and an 's' template as kZavWriteFailed; in
        // period '3' neither branch runs and both go on to the ordinary checks.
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

// Each check returns at once, so their order decides which message the caller gets: a template
// with neither client nor price reports the client. Nothing is sent until all have passed.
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
    // Needs the instrument found above. The rule's code is returned unchanged, so callers can tell
    // -1 and -2 from an ordinary 0.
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
    // rsumm is a raw scaled integer, so the step is multiplied by kScale and rounded to the same
    // scale before the comparison. A price off the step is refused, not moved to the nearest one.
    if (!price_step_round(d.rsumm, std::llround(share->c_chag * Currency::kScale), nearest)) {
        error = "цена не отвечает установленному шагу цены для товара";
        return kZavWriteFailed;
    }
    // Types 'n', 'c' and 'd' skip the range but not the step check above. Both limits are
    // inclusive: with 100 and 200, those two prices themselves pass.
    if (d.tip_dop != 'n' && d.tip_dop != 'c' && d.tip_dop != 'd' &&
        (d.rsumm < share->min_sum.raw || d.rsumm > share->max_sum.raw)) {
        error = "цена выходит за границы min..max для этого товара";
        return kZavWriteFailed;
    }

    // These two fields follow tip_dop, whatever the template holds: a counterparty goes out only
    // for '6', and the reverse amount is zeroed for '1'. A type '1' template holding both is sent
    // with neither.
    const std::string counterparty = d.tip_dop == '6' ? d.brocer2 : std::string();
    const std::int64_t reverse = d.tip_dop == '1' ? 0 : d.summ_obr;
    std::string prim = d.prim;
    std::string c_dop = d.c_dop;
    ZavTextClean(prim);
    ZavTextClean(c_dop);
    std::string lots;
    FormatLotQuantity(TTorgChar::Ascii(d.session), d.share, true,
                      std::llround(static_cast<double>(d.rsumm) / cen_value()), lots);
    // The values carry no names, so their order and wrapper types are part of the call and must
    // not be rearranged. There are 24 entries, and the number passed below is 23, the index of the
    // last.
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

// The -1 is set first because a refused check returns without touching resultCode. The prefix
// depends on the text, not the outcome: "не задана цена" comes back as "oшибка : не задана цена".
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

namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// A whole number typed into an edit; 0 when the text is not one.
std::int32_t WholeNumber(const QString& text) {
    // Surrounding spaces are dropped, so " 12 " gives 12; "12a", an empty edit and a number too
    // large for int give 0, just like a typed 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void Refuse(const std::string& text) { MessageDlgQuiet(text, "", TMsgDlgType::mtError, mbOK, 0); }

}  // namespace

// Writes straight into form->Zav, so when ExchangeAmounts fails the order already has its client
// replaced. The callers here stop on false and store nothing.
bool ZavFormToZav(Tfor_ZavForm1* form) {
    if (form == nullptr || !form->Zav) return false;
    TWOXZav& z = *form->Zav;
    z.subclient = form->ClientCode();
    if (!form->ExchangeAmounts('G')) return false;
    z.rsumm = z.summ;
    // One check box picks the type: checked gives '6' with a counterparty, unchecked gives '1'
    // with the counterparty and reverse amount cleared, the same pairing CheckAndSend applies.
    z.tip_dop = form->cbAddr->isChecked() ? '6' : '1';
    z.brocer2 = z.tip_dop == '6' ? Text(form->cbBrocer2->currentText().trimmed()) : std::string();
    if (z.tip_dop == '1') z.summ_obr = Currency{};
    z.tip_op = form->rbSale->isChecked() ? 's' : 'b';
    if (form->EditMode == 'i') z.zav = kNewZavNumber;
    z.zlocked = form->cbLocked->isChecked() ? 1 : 0;
    z.prim = Text(form->ED_Prim->text());
    z.c_reg.clear();
    z.c_st_pos = form->cbCStPos->Value();
    z.c_st_opl = form->cbCStOpl->Value();
    z.c_sr_pos = WholeNumber(form->edCSrPos->text());
    z.c_sr_opl = WholeNumber(form->edCSrOpl->text());
    z.c_dop = Text(form->meCDop->toPlainText());
    z.nodrob_zav = form->CB_nodrob_zav->isChecked();
    z.FindDefaultAccount();
    return true;
}

bool ZavTAddFromForm(Tfor_ZavForm1* form) {
    std::string name;
    std::int32_t count = 1;
    if (!ZavTAddDialog(name, count)) return false;
    return ZavTAddFromFormNamed(name, count, form);
}

bool ZavTAddFromFormNamed(const std::string& name, std::int32_t count, Tfor_ZavForm1* form) {
    if (name.empty()) {
        Refuse("Не введено имя шаблона.\r\nШаблоны заявки не были добавлены");
        return false;
    }
    if (name.find('&') != std::string::npos) {
        MessageBoxPlain("Имя шаблона заявки не может содержать символ <&&>", "", MB_OK);
        return false;
    }
    if (count < 0) {
        Refuse("Не введено количество шаблонов.\r\nШаблоны заявки не были добавлены");
        return false;
    }
    // Fetched before the form is read, so a form that fails to read can still leave a newly made
    // window behind. A count of 0 gets this far; only negative ones are refused.
    TZavTMainForm& window = ZavTMainFormNeeded();
    if (!ZavFormToZav(form)) return false;
    std::int32_t added = 0;
    const std::int64_t start = ClockMs();
    {
        const WaitCursor hourglass;
        window.AddZavTemplates(form->Zav.get(), name, added, count);
    }
    std::string word;
    PluralWord("", "шаблонов", "шаблон", added, "шаблона", "шаблонов", word);
    char line[128];
    std::snprintf(line, sizeof line, "Добавили %d %s PERIOD =%.3f seconds", added, word.c_str(),
                  static_cast<double>(ClockMs() - start) / 1000.0);
    WriteLog(1, 1, line);
    return added > 0;
}

bool ZavTAddFromFormQuiet(const std::string& name, std::int32_t count, Tfor_ZavForm1* form) {
    TZavTMainForm* window = ZavTMainFormFind();
    // The window and its data set are tested before ZavFormToZav, because that call changes the
    // form's order; with nowhere to store, the order stays untouched.
    if (window == nullptr || !window->cdsZavT().Active() || !ZavFormToZav(form)) return false;
    window->AppendZavTemplate(*form->Zav, name, count);
    return true;
}

bool ZavTUpdateFromForm(Tfor_ZavForm1* form) {
    TZavTMainForm* window = ZavTMainFormFind();
    // A negative TemplateNo means the form edits no template; ZavTEditInForm sets it to the
    // template's unique_id. The form is again read last.
    if (window == nullptr || form == nullptr || form->TemplateNo < 0 || !ZavFormToZav(form)) return false;
    return window->UpdateZavTemplate(*form->Zav, form->TemplateNo);
}

void ZavFormTemplateNoText(Tfor_ZavForm1* form, std::int32_t number) {
    if (form != nullptr)
        form->text_record_Status->setText(QString::fromStdString("Шаблон (№" + std::to_string(number) + ")"));
}

void ZavTEditInForm(const TZavTData& d) {
    auto* form = TTCBaseForm::Create<Tfor_ZavForm1>(nullptr, "", "NORMAL");
    // The presets take the instrument and the side; the order object below takes the rest.
    TZavPresets& p = form->Presets;
    ZavPresetsInit(p);
    p.session = TTorgChar::Ascii(d.session);
    p.share = d.share;
    p.tip_op = d.tip_op;
    p.tip_dop = d.tip_dop;
    p.account = d.account;
    form->SetEditMode('i');
    form->Zav->tip_op = d.tip_op;
    form->Zav->tip_dop = d.tip_dop;
    form->show();
    ZavFormShow(form, 'n');

    // The order is the template's own, whatever the instrument's defaults put in.
    TWOXZav& z = *form->Zav;
    z.state = 'W';
    z.zav.clear();
    z.account = d.account;
    z.brocer_client = d.br_client;
    z.subclient = d.subclient;
    z.session = TTorgChar::Ascii(d.session);
    z.share = d.share;
    z.tip_op = d.tip_op;
    z.tip_dop = d.tip_dop;
    z.zlocked = d.zlocked ? 1 : 0;
    z.kolich = Currency::FromRaw(d.kolich);
    z.summ = Currency::FromRaw(d.summ);
    z.rsumm = Currency::FromRaw(d.rsumm);
    z.brocer2 = d.brocer2;
    z.summ_obr = Currency::FromRaw(d.summ_obr);
    z.prim = d.prim;
    z.Terms() = d.Terms();
    z.lots = d.lots;
    z.nodrob_zav = d.nodrob_zav;
    z.shlot_num = d.shlot_num;
    z.FindDefaultAccount();
    // Must follow the assignments above, since a field set after this call would miss the load.
    // The account, note and lock controls are then set directly from the template.
    form->LoadZav();

    ZavFormTemplateNoText(form, d.unique_id);
    form->cbLocked->setChecked(d.zlocked);
    form->cbAcc->setEditText(d.account > 0 ? QString::number(d.account) : QString());
    form->ED_Prim->setText(QString::fromStdString(d.prim));
    form->TemplateNo = d.unique_id;
    form->UpdateControls();
}
