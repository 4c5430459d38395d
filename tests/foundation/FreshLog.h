#pragma once
// A fixture that starts each test with a fresh debug log (empty, open buffer; no state; every
// kind switched on) recording into a LogRecorder, and a scope that runs the program as a
// service.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/foundation/FakeSystemctl.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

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
