#pragma once
// Records that carry a one-row dataset to the application server: the dataset becomes a
// dataset packet, the packet the data of an addressed version-3 record. The link's reconnect
// and goodbye records are built here, from the session's layouts.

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

// "syst"/"reco": the session's thread numbers, the last number received, the user and the
// application server, sent to resume a dropped session.
PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields);
// "syst"/"end0": the user's name, said to the application server before a disconnect.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server);
