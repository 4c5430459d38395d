#pragma once
// The system monitor before its window exists: it owns the heartbeat (made at its start, once
// the client's start made the session's decoder services) and answers for a monitor that is
// never visible. User-interface thread only; registered as the program's monitor while it lives.

#include <memory>

#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/monitor/SysMonitor.h"

class THeartbeatMonitor final : public TSysMonitor {
public:
    THeartbeatMonitor();
    ~THeartbeatMonitor() override;
    THeartbeatMonitor(const THeartbeatMonitor&) = delete;
    THeartbeatMonitor& operator=(const THeartbeatMonitor&) = delete;

    // No window: nothing shows, nothing hides, never visible, no caption.
    void ShowMonitor() override {}
    void HideMonitor() override {}
    bool MonitorVisible() const override { return false; }
    void UpdateCaption() override {}
    // Makes the heartbeat on the first start (nothing without the client's session) and starts
    // its main timer.
    void StartHeartbeat() override;
    void StopHeartbeat() override;
    WindowHandle MonitorHandle() const override { return 0; }

    // The heartbeat; none before the first start. It goes before the client's session does.
    TMonitorHeartbeat* Heartbeat() const { return heartbeat_.get(); }
    void FreeHeartbeat() { heartbeat_.reset(); }

private:
    std::unique_ptr<TMonitorHeartbeat> heartbeat_;
};
