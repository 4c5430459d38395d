#pragma once
// A log callback that keeps every line it gets, and a fixture that starts each test with a
// fresh debug log (empty, open buffer; no state; every kind switched on).

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeSystemctl.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "support/TestSupport.h"

struct LoggedLine {
    int toFile;
    int toDisplay;
    std::string text;
    std::string category;
};

class LogRecorder {
public:
    TLogCallback Callback() {
        return [this](int f, int d, const std::string& t, const std::string& c) {
            std::lock_guard lock(lock_);
            lines_.push_back({f, d, t, c});
        };
    }
    std::vector<LoggedLine> Lines() const {
        std::lock_guard lock(lock_);
        return lines_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& l : Lines()) texts.push_back(l.text);
        return texts;
    }

private:
    mutable std::mutex lock_;  // lines arrive from the writers' threads
    std::vector<LoggedLine> lines_;
};

// Runs the program as the service-control agent's service while it lives: the agent's
// service (a stand-in systemctl answers for it) starts this program's path.
class ServiceModeScope {
public:
    ServiceModeScope() {
        fake_.Set("unit", "[Service]\nExecStart=/opt/agent/agent \"" + ProgramPath() + "\"\n");
        ReadStartParams({"service=agent"});
    }
    ~ServiceModeScope() { ReadStartParams({}); }

private:
    FakeSystemctl fake_;
};

class FreshLog : public ::testing::Test {
protected:
    // The log's unit start prepares the log folder beside the program: here a temporary one.
    void SetUp() override {
        savedPath_ = ProgramPath();
        SetProgramPath(programDir.file("torgclient"));
        Reset();
    }
    void TearDown() override {
        Reset();
        SetProgramPath(savedPath_);
    }

    // Installs a ready state whose callback records into recorder.
    void MakeReady() {
        InstallLogState(std::make_unique<TTuz_global_var>(recorder.Callback()));
        SetLogReady();
    }

    LogRecorder recorder;
    testsupport::TempDir programDir;

private:
    static void Reset() {
        L_GLOBAL_Leave();
        L_GLOBAL_Enter();
        for (int k = 0; k < 128; ++k) SetLogKindOutput(static_cast<char>(k), true, true);
    }

    std::string savedPath_;
};
