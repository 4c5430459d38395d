#pragma once
// The dispatch of trading messages ("torg" records): the entry finds the message's trading
// system, holds the message while that system loads its tables, counts it, logs it when its
// protocol category is on, raises the stream event and hands it by the first character of its
// type's torg_kod (the letter) to one handler of the letter table. The handlers that only relay
// a notice (X, B, I, i, K, J, 9) and the key-text letter Y live here too.
//
// Handlers. Each letter has one handler function of the signature TTorgSoobHandler: it gets
// the message (decoder, trading system, descriptor, body text), returns nothing and logs its
// own failures; an exception it raises is caught and logged by the dispatch, which then answers
// false. A handler that writes a table follows TorgRowChange.h (one table lock at a time, the
// descriptions got before the lock). A new letter is one row of the letter table in
// ApServ_client1.cpp; a letter without a row makes the dispatch answer false.
//
// User-interface thread only.

#include <string>
#include <string_view>

#include "foundation/mxTypes.h"
#include "session/client/ApServ_work_util.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TorgChar.h"
#include "session/client/TTCP_message_obrab.h"

// One trading message as the handlers get it.
struct TTorgSoob {
    TTCP_message_obrab& mobrab;        // the parsed message
    TApserv_internal_data_item& torg;  // its trading system
    const TApServ_soob_item& soob;     // its message type (table_name: the table it writes)
    const std::string& body;           // the data part as text, UTF-8; empty when it has none
    char letter;                       // the first character of soob.torg_kod

    // The message's service, the source of every event it raises.
    const std::string& servis() const { return mobrab.wservis; }
};

using TTorgSoobHandler = void (*)(const TTorgSoob& m);

// One row of the letter table.
struct TTorgLetter {
    char letter;  // compared case-sensitively
    TTorgSoobHandler handler;
};

// The entry for kind "torg": false without a record, a descriptor or a trading system (two
// "error" lines), for a system not of kind 1, and when the dispatch answers false; true when the
// message was held or handled. A held message is moved out of the decoder.
bool ApServ_client1_new_soob(TTCP_message_obrab& mobrab);
// The dispatch proper, also run by the replay of held messages.
bool ApServ_client1_new_soob_internal(TTCP_message_obrab& mobrab, TApserv_internal_data_item& torg);

// The handler of a letter; none for a letter the table does not list.
TTorgSoobHandler torg_letter_handler(char letter);

// Installs the entry into the trading systems' replay (set_torg_message_dispatch).
void torg_dispatch_install();

// The body of a message as text: the data part read in code page 1251.
std::string torg_soob_body(const TTCP_message_obrab& mobrab);
// The "~" fields of a body: each "~" ends a field, a "~" at the end gives no empty last field,
// an empty body none.
TStrArray torg_fields(std::string_view body);

// The relays.
void ApServ_client1_soob_X(const TTorgSoob& m);
void ApServ_client1_soob_I(const TTorgSoob& m);  // B, I and i
void ApServ_client1_soob_K(const TTorgSoob& m);
void ApServ_client1_soob_J(const TTorgSoob& m);
void ApServ_client1_soob_9(const TTorgSoob& m);
void ApServ_client1_soob_Y(const TTorgSoob& m);
