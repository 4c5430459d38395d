#pragma once
// The program's private window messages: WM_APP plus a decimal offset, the offsets
// grouped by unit in hundreds. Every number is declared here, once and under one name,
// so that no two units share a number by accident; add new ones to their unit's group.

#include "platform/MessageLoop.h"

// 0s: socket library.
// wParam: a TsvPostedFrame allocated by the frame parser; the receiver frees it.
constexpr MessageId WM_APP_SV_MESSAGE = WM_APP + 0;
// Refresh the cached local host names; no parameters; posted coalesced.
constexpr MessageId WM_APP_SV_HOSTS = WM_APP + 1;

// 500s: debug log and system monitor.
// wParam: a TSystemMessage allocated by the message log; the receiving window frees it.
// lParam: bit 0 = show the line, bit 1 = write it to the log file.
constexpr MessageId WM_APP_LOG_MESSAGE = WM_APP + 506;
