#pragma once
// The authorisation handshake: after the link's socket has connected, the client proves itself
// to the authorisation server through a context of the crypto-context cache and the server to
// it, token by token in "syst" records; the server confirms with the session's names, thread
// numbers and time-outs. When the application server is another server, the authorisation
// server grants a credential for it and the exchange runs again with that server. Once the
// application server has confirmed, every record of the link is enciphered whole.
//
// The same records carry the server's answer to a reconnect and free texts from the server.
// Everything runs on the user-interface thread: TCP_autorisation sends the logon and pumps
// while the dispatcher hands the server's answers to the handlers below.
//
// The session's user, link and handlers are those of the process-wide session; the cache is
// the process-wide one (autorize_work_cesh).

#include <atomic>
#include <cstdint>
#include <string>

#include "net/TDataTCP.h"
#include "net/TMessageRecord.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/TTCP_message_obrab.h"

// Set when the server refused the logon because the client is outdated; the shell then does
// not reconnect by itself. Cleared by every confirmation or refusal that follows.
extern std::atomic<bool> client_outdated;

// Starts the handshake and waits for its end (the link's state leaves '3', an error, the
// connect panel's cancel, the socket's close, program end or the connect limit). True only
// when the application server has authorised the session (state '4').
bool TCP_autorisation(Tclient_full_description& session, TDataTCP& link);

// "syst"/"con5": the server's next token for a context.
void cl_autorize_continue_message(Tclient_full_description& session, TMessageRecord& record);
// "syst"/"con1" (confirmation) and "syst"/"con2" (refusal).
void soob_obrab_autorise(Tclient_full_description& session, TMessageRecord& record);
// "syst"/"con8": the authorisation server's answer to the request for a further server.
void tuz_autorize_receive_con8(Tclient_full_description& session, TMessageRecord& record);
// "syst"/"rec0" and "syst"/"rec1": the server resumes a dropped session or refuses to.
void cl_autorize_syst_rec0(Tclient_full_description& session, TTCP_message_obrab& decoder);
void cl_autorize_syst_rec1(Tclient_full_description& session, TTCP_message_obrab& decoder);
// "syst"/"txt1": a text from the server.
void cl_autorize_receive_syst_txt1(Tclient_full_description& session, TMessageRecord& record);

// "syst"/"con5" to the server of the item's context with this side's next token.
bool cl_autorize_send_con5(const Ttautorize_work_cesh_item& item, const std::string& token);
// The logon to a further server: the slot's first step with the authorisation server's token,
// then "conN" (with a token) or "conn" to it.
bool cl_server_autorize_upper_aserver_send(const std::string& server, const std::string& service, std::int32_t slot,
                                           const std::string& token);

// Makes the handshake the session's: its authorisation hook and its six dispatcher slots.
void cl_autorize_install(Tclient_full_description& session);
