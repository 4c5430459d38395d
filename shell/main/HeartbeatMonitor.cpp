/*
 * Registers itself as the program's monitor and makes the heartbeat only when a start finds the
 * session's decoder services, so a start before then does nothing and can be repeated later.
 */
#include "shell/main/HeartbeatMonitor.h"

#include "shell/main/client_main.h"

THeartbeatMonitor::THeartbeatMonitor() { SetSysMonitor(this); }

THeartbeatMonitor::~THeartbeatMonitor() {
    // A monitor registered since then keeps its place.
    if (SysMonitor() == this) SetSysMonitor(nullptr);
}

void THeartbeatMonitor::StartHeartbeat() {
    if (!heartbeat_) {
        TDecoderServices* services = client_decoder_services();
        if (services == nullptr) return;
        heartbeat_ = std::make_unique<TMonitorHeartbeat>(*services);
        heartbeat_->reconnect = client_reconnect;
    }
    heartbeat_->StartHeartbeat();
}

void THeartbeatMonitor::StopHeartbeat() {
    if (heartbeat_) heartbeat_->StopHeartbeat();
}
