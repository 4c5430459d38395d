#pragma once
// The client's start, stop and reconnect: the process-wide objects of the client (workstation
// settings, current user, log state, layout store, event store, quote-book registry, statistics,
// command queue) made with the main window, those of a session (crypto-context cache, session
// with its link and handshake, local store) made after logon and freed at the end, the clearing
// of a lost session and one reconnect attempt. The logon comes from the logon profile
// (session/logon/ClientLogon.h). User-interface thread only; a QApplication must exist.

#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"

class TDecoderServices;
class Tuser_cl_stat_all;

// The workstation settings made and loaded (the link's fail-over takes their server list), the
// current user made with the system "ORTA55" and client kind 99, the date and number formats.
void client_settings_init();
// client_settings_init, the layout store (its failure told once; the program goes on without
// saved layouts), the log state with the message log as its sink (without a screen errors and
// warnings also go to stderr), the event store, the quote-book registry, the traffic statistics
// and the server-command queue.
void client_init();
// The layout store started in client_init.
bool client_forms_control();
// The logon dialog (shell/logon/shi_user_logon.h: the logon profile, then a start string among
// the command line's arguments, confirmed without a window when valid), then the session of the
// user it entered, who becomes the current user: signing-key store (opened with the key
// password, which is then overwritten; the main window's close closes it at its step),
// crypto-context cache, session with its handshake, the version line, local store (folders below
// the program's, by the user's name; the tables saved by earlier runs removed, old-format tables
// put aside), message-type registry, the line of the work's start. False, with nothing made,
// when the user left the dialog unconfirmed.
bool client_work_start(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded);
// The decoder services of the session's dispatcher; none before client_work_start.
TDecoderServices* client_decoder_services();
// The traffic statistics the session adds to; none before client_init and after client_done.
Tuser_cl_stat_all* client_stats();
// A lost session: waiting requests end, pumping a moment; the crypto contexts and every table's
// reload end; the store keeps its tables.
void client_session_clear();
// One attempt: resume the session while the server may still know it, else restart (the store
// reset by its tables' modes when ready, cleared otherwise) and connect again. True when the
// link is connected afterwards.
bool client_reconnect();
// Stops the heartbeat's main timer, says goodbye, disconnects, clears the store's descriptions
// (saving its tables and releasing its folders), stops the layout store last; every step runs
// whatever the others do, and nothing raises.
void client_stop();
// Frees the signing-key store when the close has not, the store, the quote-book registry, the
// session, the cache, the statistics and the command queue. The central data module's clones
// must be gone first.
void client_done();
