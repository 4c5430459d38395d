#pragma once
// The dispatcher of received records: takes the oldest record of the incoming buffer, decodes
// it and hands it to the handler its kind and code name, in the order of the table below.
// Handlers live in later layers (the handshake, the local store, the trading systems); each
// reaches the dispatcher through a slot that its owner fills. A record whose slot is empty, or
// whose handler answers false, ends in the " IN::" line of the session's log.
//
//  1 "tst "/"1   "            raw      the data length to the log
//  2 "syst"/"con1","con2"     raw      soob_obrab_autorise
//  3 "syst"/"con5"            raw      cl_autorize_continue_message
//  4 any                      decode   refused: the parse line, the record dropped
//  5 any                      context  not found or not deciphered: dropped
//  6 "syst"/"con7","con8","slis" not enciphered here: refused, dropped
//  7 "syst"/"con8"                     tuz_autorize_receive_con8
//  8 "syst"/"rec0"                     cl_autorize_syst_rec0
//  9 "syst"/"rec1"                     cl_autorize_syst_rec1
// 10 "syst"/"txt1"                     cl_autorize_receive_syst_txt1
// 11 "syst"/"slis"                     d_server_input_soob
// 12 "tabl"/any                        d_cl_obrab_message; false: on to 13
// 13 "torg"/any                        ApServ_client1_new_soob; false: on
// 14 "tor1"/any                        ApServ_client1_tor1; false: on
// 15 the rest                          " IN::", header, " :: ", message text to the log
//
// User-interface thread only.

#include <cstdint>
#include <functional>

#include "net/TMessageRecord.h"
#include "session/client/TDecoderServices.h"
#include "session/client/TTCP_message_obrab.h"
#include "session/client/cl_client_data.h"

struct TDispatchSlots {
    using RecordHandler = std::function<void(TMessageRecord& record)>;
    using DecoderHandler = std::function<void(TTCP_message_obrab& decoder)>;
    // A trading handler may move the decoder away (a trading system that holds the message
    // while it loads); false hands the record on to the next row.
    using DecoderAnswer = std::function<bool(TTCP_message_obrab& decoder)>;

    RecordHandler soob_obrab_autorise;
    RecordHandler cl_autorize_continue_message;
    RecordHandler tuz_autorize_receive_con8;
    DecoderHandler cl_autorize_syst_rec0;
    DecoderHandler cl_autorize_syst_rec1;
    RecordHandler cl_autorize_receive_syst_txt1;
    RecordHandler d_server_input_soob;
    std::function<bool(TMessageRecord& record, std::int32_t contextIndex, bool enciphered)> d_cl_obrab_message;
    DecoderAnswer ApServ_client1_new_soob;
    DecoderAnswer ApServ_client1_tor1;
};

// Held by a handler that pumps while the records after its own must wait (a table message
// waiting for the readers of its table): while any hold lives, a dispatch takes no record, so
// that records are handled in arrival order, each once. User-interface thread.
class TDispatchHold {
public:
    TDispatchHold();
    ~TDispatchHold();
    TDispatchHold(const TDispatchHold&) = delete;
    TDispatchHold& operator=(const TDispatchHold&) = delete;
};
bool dispatch_held();

// One dispatch from a buffer: the oldest record, decoded in a decoder of this call's own (a
// handler that pumps and re-enters dispatches the next record in another). With the link not
// ready every record held is freed. A handler's std::exception is logged and loses only its
// record. Answers whether records remain after this one went; false, taking none, while the
// dispatch is held.
bool dispatch_oldest(Tcl_obrab_DataModule& buffer, bool linkReady, TDecoderServices& services,
                     const TDispatchSlots& handlers, const TSessionLogSink& log);

// The dispatch of the process-wide session (Tclient_full_description). Raises without a
// session; false, with a line in the session's log, without its buffer or link, and when
// called off the user-interface thread.
bool user_message_obrab(TDecoderServices& services);
