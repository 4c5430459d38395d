#pragma once
// The terminal without windows, until its windows exist: logs on with the profile, lets the
// heartbeat load the replica of the server's tables, tells the progress (at most a line a
// second) and the result, and stops cleanly. Once the tables are ready the server's list of
// application servers is logged and kept with the workstation settings (when there are any).

#include <cstdio>

#include "shell/main/client_main.h"

// 0 once the replica is ready («Реплика готова: N таблиц, M строк за T с»); 1, with the reason,
// when the logon or the connection fails, the store's initialisation is aborted, the link drops
// or the store is not ready within limitSeconds.
int RunHeadless(const TClientLogon& logon, std::FILE* out, int limitSeconds = 60);
