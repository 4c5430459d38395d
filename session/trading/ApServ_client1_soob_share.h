#pragma once
// Handlers of the trading messages that change an instrument's row of tor_tab_share (letters Q,
// 3, 4, V, H and the currency-rate notice of I), an auction's row of tor_tab_share_aucs (R), a
// row of the index or price table (f) or of the news table (E) that the message type names, and
// the currency list spr_tab_valut. Each follows TorgRowChange.h: whatever it needs from the store
// is read before it takes the one table it changes, and the events go out after the lock.
//
// The instrument's row is found under the share table's lock, by session and instrument, so the
// row edited is the row found. A short or malformed body is logged and changes nothing.
//
// User-interface thread only.

#include <string>
#include <string_view>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "session/trading/ApServ_client1.h"

class TClientDataSet;

void ApServ_client1_soob_Q(const TTorgSoob& m);
void ApServ_client1_soob_R(const TTorgSoob& m);
void ApServ_client1_soob_F(const TTorgSoob& m);
void ApServ_client1_soob_E(const TTorgSoob& m);
void ApServ_client1_soob_3(const TTorgSoob& m);
void ApServ_client1_soob_4_comm(const TTorgSoob& m);
void ApServ_client1_soob_V(const TTorgSoob& m);
void ApServ_client1_soob_H(const TTorgSoob& m);
// The rate of the notice "$VC$code~rate[~name]" into the instruments of that currency and into
// spr_tab_valut; a rate of 0 or less changes nothing.
void ApServ_client1_soob_I_VC(const std::string& service, const TApServ_soob_item& soob, const std::string& text,
                              TApserv_internal_data_item& torg);

// The time of day of a count of seconds since midnight: the fractional part of seconds/86400,
// 0 when that is negative.
TDateTime SecondsToTimeOfDay(double seconds);
// The date-time of the integers of the text, in the order year, month, day, hour, minute, second
// and an optional millisecond; 0 unless there are exactly six or seven and they make one.
TDateTime IntsToDateTime(std::string_view text);
// Set a field by name only when the dataset has it; false when it has not.
bool SetFieldVariantIfExists(TClientDataSet& ds, std::string_view field, const Variant& value);
bool SetFieldCurrIfExists(TClientDataSet& ds, std::string_view field, Currency value);
