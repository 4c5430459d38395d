#pragma once
// A system monitor as the main window and the logon see it: shown and hidden on request, the
// connection it was given and the presses of its connect kept, the program's monitor while it
// lives.

#include <string>

#include "shell/monitor/SysMonitor.h"

class ShownMonitor : public TSysMonitor {
public:
    ShownMonitor() { SetSysMonitor(this); }
    ~ShownMonitor() override { SetSysMonitor(nullptr); }
    void ShowMonitor() override { visible = true; }
    void HideMonitor() override { visible = false; }
    bool MonitorVisible() const override { return visible; }
    void ShowConnection(const std::string& host, std::int32_t port, bool ssl) override {
        connection = host + ":" + std::to_string(port) + (ssl ? " SSL" : "");
    }
    void PressConnect() override { ++connectPresses; }
    void StartHeartbeat() override {}
    void StopHeartbeat() override {}
    WindowHandle MonitorHandle() const override { return 0; }
    bool visible = false;
    std::string connection;  // "host:port", " SSL" after it when on
    int connectPresses = 0;
};
