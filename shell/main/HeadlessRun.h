#pragma once
// The program's run until its main window can be shown: the application's objects run the
// start sequence with the profile's logon (StartApplication) up to "Working_Conn", the progress
// of the replica is told (at most a line a second), and once the second stage has finished
// ("Working_Conn" after WM_APP_INIT_FINISH) and the replica is whole, the result; then the exit
// command ends the program in its order. SIGTERM and SIGINT end it the same way earlier.

#include <cstdio>
#include <functional>

class TApplicationObjects;

// A step of the caller's, run once with the replica ready and the link up, before the exit (the
// heartbeat still runs while it does); it answers the run's status (0: done).
using THeadlessReadyStep = std::function<int()>;

// How long the replica may take to be whole after the start, unless the caller says.
inline constexpr int kHeadlessReadySeconds = 60;

// 0 once the replica is ready («Реплика готова: N таблиц, M строк за T с») and the ready step,
// when there is one, answered 0, or when a signal ended the run; 1, with «Ошибка: …» and the
// reason, when the start ends short (no logon, no connection, the trader's tables missing), the
// store's initialisation is aborted, the link drops or the replica is not whole within
// limitSeconds of the start's end; the step's answer when it fails. The program has ended (the
// main window's close ran) when it answers.
int RunHeadless(TApplicationObjects& objects, std::FILE* out, int limitSeconds = kHeadlessReadySeconds,
                const THeadlessReadyStep& ready = nullptr);
