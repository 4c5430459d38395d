#pragma once
// The client's start, stop and reconnect without windows: the process-wide objects of a session
// (crypto-context cache, session with its link and handshake, local store) made after logon and
// freed at the end, the clearing of a lost session and one reconnect attempt. The logon comes
// from the logon profile (session/logon/ClientLogon.h) instead of the logon dialog.
// User-interface thread only.

#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"

class TDecoderServices;
class Tuser_cl_stat_all;

// The log state (errors and warnings go to stderr, the rest is dropped), the server-command
// queue and the traffic statistics.
void client_init();
// The session of the profile's user: signing-key store (opened with the key password, which is
// then overwritten), crypto-context cache, session with its handshake, local store (folders
// below the program's, by the user's name; the tables saved by earlier runs removed, old-format
// tables put aside). False, with the reason logged, when the profile has no user.
bool client_work_start(const TClientLogon& logon, TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded);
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
// (saving its tables); never raises.
void client_stop();
// Frees the store, the session and the cache.
void client_done();

// The next restart within a reconnect is soft (same server) rather than hard (the server list).
extern std::atomic<bool> restart_soft;
