#pragma once
// The in-memory description of one instrument: one row of tor_tab_share for a session letter and
// a share code, as the central data module fills it (TdatmodTorgClient.FillShareData). The order
// form, the quote windows and the lists keep one per instrument they show.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "session/trading/TorgChar.h"

class TAucsForm;

class TShareData {
public:
    // TShareData.Create: an empty descriptor, a good (is_good true, is_object false).
    TShareData() = default;

    // The kind letter (sha_klas) and the two flags that follow from it.
    void SetKlas(char klas);
    // Mnemonic, kind words ("фьючерс (dd.mm.yyyy),", "объект,", "товар,"), type text and,
    // for a positive lot, ",лот:" and the lot.
    std::string GetTitle() const;
    // The region, basis, plant and packing names of the code, joined by ", " once the text
    // has begun; empty until the reference data installs its names source.
    std::string GetCodeParts() const;
    // The auction period letter of a descriptor: 0 without one; the state letter of its open
    // auction panel while it has one; else the state the instrument's row gave (auc_z_status).
    static char GetAucPeriod(const TShareData* data);

    char klas = 0;  // 'f' futures, 'o' trading object, anything else a good
    std::string share;
    TTorgChar session;
    std::string name;
    std::string mnem;
    double nominal = 0;
    std::string sha_tip;
    double c_chag = 0;  // price step
    Currency min_sum, max_sum;
    Currency min_cotir, max_cotir;
    std::string valut;
    double valut_curs = 0;
    TDateTime dat_end = 0;
    Currency lot;
    Currency summt, summt1;
    Currency sdel_min, sdel_max, sdel_kol, sdel_mon;
    TDateTime dat = 0, datt = 0;
    Currency s_curs, nmar_stav, nmar_stav1, all_cont;
    // The user's market-maker rights row of this session and share.
    char status = 0;
    bool pr_mm = false, pr_zaem_s = false, pr_zaem_m = false, pr_addr_yes = false;
    bool mm_work = false, mm_zaem_s = false, mm_zaem_m = false, mm_adr = false, mm_spred_tip = false;
    Currency mm_spred;
    char sp_sbor_tip = 0;  // fee type; a blank when the column is empty
    Currency sp_sbor_kof;
    double NDS = 0;  // VAT rate as a fraction (the column's per cent / 100)
    std::int32_t br_emit = 0;
    char razdel_torg = 0;
    bool nodrob = false;
    bool addr_zav = false;
    bool NDS_zinc = false;
    std::string c_unit, c_upack, c_section, c_group, c_descr, reg_nom;
    TDateTime reg_dat = 0;
    bool summ_scaled = false;
    std::int32_t summ_scale = 0;
    bool kolich_scaled = false;
    std::int32_t kolich_scale = 0;
    bool flot = false, slot = false;
    std::string lots;
    bool shlot = false, no_broc_zav = false, nodrob_sale = false, nodrob_buy = false, nodrob_edit = false;
    std::string aucs_code;
    char aucs_mode = 0;
    TAucsForm* aucs_form = nullptr;  // the open auctions panel of this code and mode; not owned
    bool auc_z_locked = false;
    char auc_z_status = 0;
    Currency auc_vz_max_share_lots, auc_vz_fix_share_lots, auc_vz_max_share, auc_vz_fix_share;
    char auc_mode = 0;
    bool auc_vz_no_edit = false, auc_vz_no_delete = false, auc_vz_nodrob = false;
    std::string auc_conv_mode;
    bool is_object = false;
    bool is_good = true;
};

// The names of the parts of a structured share code (region, basis, plant, packing): the
// reference data knows them and installs its look-up at start; false when the code has none.
struct TShareCodeNames {
    std::string region, basis, plant, packing;
};
using TShareCodeNamesSource = std::function<bool(const std::string& code, TShareCodeNames& names)>;
void SetShareCodeNamesSource(TShareCodeNamesSource source);
