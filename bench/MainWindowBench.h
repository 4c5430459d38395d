#pragma once
// What the benchmarks of the trading main window in this process share: their start as the
// program starts, the program's questions that nobody answers, and the test of a window the
// trader can use.

#include <algorithm>
#include <cstddef>
#include <vector>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "bench/ReplicaLogon.h"
#include "crypto/acPGPCore.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "session/store/d_server.h"
#include "shell/logon/shi_user_logon.h"
#include "shell/main/AucsForm.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"

namespace benchwindow {

// Nobody answers: the logon is confirmed from the profile without its window, the signing key's
// question after it gets ОТМЕНА, boxes close; taken back at the end.
class Unanswered {
public:
    Unanswered() {
        SetLogonWithoutWindow(true);
        SetMessageDialogs(&dialogs_);
        SetMessageBoxes(&boxes_);
    }
    ~Unanswered() {
        SetMessageBoxes(nullptr);
        SetMessageDialogs(nullptr);
    }
    Unanswered(const Unanswered&) = delete;
    Unanswered& operator=(const Unanswered&) = delete;

private:
    TScriptedMessageDialogs dialogs_{{mrCancel, false}};
    TRecordedMessageBoxes boxes_;
};

// Runs the benchmarks that the command line names, reported to reporter, as a main-window
// program starts: the test server's scenarios found, Qt's offscreen platform, the widget
// application made, nobody answering and the signing engine loaded, as the program loads it.
// The application ends with the runs; reporter keeps their figures.
inline void RunMainWindowBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchlogon::FindScenarios();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Unanswered unanswered;
    PGPSetEngineMissing(false);
    PGPLoadAndInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

inline bool PanelsShown() {
    const std::vector<TAucsForm*>& panels = AucsPanelList();
    return !panels.empty() && std::all_of(panels.begin(), panels.end(), [](TAucsForm* p) { return p->isVisible(); });
}

// A window the trader can use: "Working_Conn" once the second stage has ended, the auction panels
// shown, every table of the replica active.
inline bool Usable(Tfor_TorgClient_main& core) {
    if (core.AppState() != "Working_Conn" || !AfterConnectDone() || !PanelsShown()) return false;
    Ttuz_database_xran* store = tuz_database_xran();
    if (store == nullptr || store->get_state() != TStoreState::Ready) return false;
    std::size_t active = 0, tables = 0;
    benchlogon::ActiveRows(active, tables);
    return active == tables;
}

}  // namespace benchwindow
