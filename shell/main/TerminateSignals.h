#pragma once
// SIGTERM and SIGINT as the program's own end: the handler only writes a byte to a pipe, whose
// reading end a socket notifier watches on the user-interface thread, where the end is asked
// for as the service agent asks it (a posted WM_APP_HOLT_TE, which runs the exit command). One
// instance at a time; the earlier handlers come back when it goes.

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

class TTerminateSignals {
public:
    // onSignal runs on the user-interface thread once per signal that arrived.
    explicit TTerminateSignals(std::function<void(int signal)> onSignal);
    ~TTerminateSignals();
    TTerminateSignals(const TTerminateSignals&) = delete;
    TTerminateSignals& operator=(const TTerminateSignals&) = delete;

private:
    void Drain();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction earlierTerm_ {};
    struct sigaction earlierInt_ {};
};
