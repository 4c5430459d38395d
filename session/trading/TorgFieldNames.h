#pragma once
// The field names of the trading tables that the message handlers read and write for every
// message: each is found in a table once per opening of its dataset (TFieldName), also as a
// key field (TTorgKey).

#include "platform/dataset/ClientDataSet.h"

namespace torgf {

// The order tables (tor_tab_cotir, tor_tab_zav, tor_tab_zavaddr).
inline const TFieldName zav{"zav"};
inline const TFieldName vdat{"vdat"};
inline const TFieldName dat{"dat"};
inline const TFieldName summ{"summ"};
inline const TFieldName summ_obr{"summ_obr"};
inline const TFieldName kolich{"kolich"};
inline const TFieldName summ_cup{"summ_cup"};
inline const TFieldName share{"share"};
inline const TFieldName session{"session"};
inline const TFieldName tip_op{"tip_op"};
inline const TFieldName tip_dop{"tip_dop"};
inline const TFieldName br_cot{"br_cot"};
inline const TFieldName c_reg{"c_reg"};
inline const TFieldName c_st_pos{"c_st_pos"};
inline const TFieldName c_st_opl{"c_st_opl"};
inline const TFieldName c_sr_pos{"c_sr_pos"};
inline const TFieldName c_sr_opl{"c_sr_opl"};
inline const TFieldName c_dop{"c_dop"};
inline const TFieldName brocer{"brocer"};
inline const TFieldName brocer2{"brocer2"};
inline const TFieldName subclient{"subclient"};
inline const TFieldName nodrob_zav{"nodrob_zav"};
inline const TFieldName shlot_num{"shlot_num"};
inline const TFieldName state{"state"};
inline const TFieldName updated{"updated"};

// The clients' positions (tor_tab_mpoz_client).
inline const TFieldName client{"client"};
inline const TFieldName vidopl{"vidopl"};

}  // namespace torgf
