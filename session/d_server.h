#pragma once
// Records that carry a one-row dataset to the application server: the dataset becomes a
// dataset packet, the packet the data of an addressed version-3 record. The link's reconnect
// and goodbye records are built here, from the session's layouts.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/TLinkSession.h"
#include "net/TTCP_message.h"

class TClientDataSet;

// The dataset (its rows, in packet mode 2) as the data of a new version-3 record addressed to
// server for the service wservis: `cl` -1, -1, `sour` empty, `sour_n` = `sour_a` = -3 for the
// service "?", else -2. Nothing, with the reason logged under "error", when the packet or the
// record cannot be made.
PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server);

// Builds the record as above and sends it on the process-wide session's link; false (logged)
// when it cannot be built or sent. User-interface thread.
bool cl_send_create_message_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                std::string_view wservis, std::string_view server);
// The same addressed to the server of a crypto slot's context, sent with cl_send_crmessage.
bool cl_send_create_crmessage_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                  bool encipherBody, std::int32_t slot, std::string_view wservis);
// Addresses a version-3 or version-6 record to the server of the slot's context for wservis,
// enciphers its data under that context when asked, and sends it; takes the record.
bool cl_send_crmessage(PMessageRecord record, std::string_view wservis, std::int32_t slot, bool client,
                       bool encipherBody);

// "syst"/"reco": the session's thread numbers, the last number received, the user and the
// application server, sent to resume a dropped session.
PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields);
// "syst"/"end0": the user's name, said to the application server before a disconnect.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server);
