#pragma once
// The terminal without windows, until its windows exist: logs on with the profile, lets the
// heartbeat load the replica of the server's tables, tells the progress (at most a line a
// second) and the result, and stops cleanly. Once the tables are ready the server's list of
// application servers is logged and kept with the workstation settings (when there are any).

#include <cstdio>
#include <functional>

#include "shell/main/client_main.h"

// A step of the caller's, run once with the replica ready and the link up, before the stop (the
// heartbeat still runs while it does); it answers the run's status (0: done).
using THeadlessReadyStep = std::function<int()>;

// 0 once the replica is ready («Реплика готова: N таблиц, M строк за T с»: the store is ready and
// every table asked of the server has come, or limitSeconds passed with the store ready) and the ready step,
// when there is one, answered 0; 1, with the reason, when the logon or the connection fails,
// the store's initialisation is aborted, the link drops or the store is not ready within
// limitSeconds; the step's answer when it fails.
int RunHeadless(const TClientLogon& logon, std::FILE* out, int limitSeconds = 60,
                const THeadlessReadyStep& ready = nullptr);
