#pragma once
// A system monitor as the main window sees it: shown and hidden on request, the program's
// monitor while it lives.

#include "shell/monitor/SysMonitor.h"

class ShownMonitor : public TSysMonitor {
public:
    ShownMonitor() { SetSysMonitor(this); }
    ~ShownMonitor() override { SetSysMonitor(nullptr); }
    void ShowMonitor() override { visible = true; }
    void HideMonitor() override { visible = false; }
    bool MonitorVisible() const override { return visible; }
    void UpdateCaption() override {}
    void StartHeartbeat() override {}
    void StopHeartbeat() override {}
    WindowHandle MonitorHandle() const override { return 0; }
    bool visible = false;
};
