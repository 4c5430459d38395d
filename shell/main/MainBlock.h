#pragma once
// The program's main block: crash handlers, start parameters (a finish time already past ends the
// program at once), the single-instance guard, the logon profile, privileges, the application (Qt's
// offscreen platform when there is no screen, where the dialogs and the logon answer as in service
// mode; on a screen the questions are windows, ProgramAnswers.h), the application's objects (the
// monitor made with the trading program's start switches) and the run (the main window on a
// display, WindowRun.h; the summary without one, HeadlessRun.h), then the tear-down: the agent's
// link, the agent's service in service mode and the single-instance guard, each whatever the others
// do. Its steps are told to the event log in service mode.

#include <string>

#include "shell/main/HeadlessRun.h"

// The program's exit status: the run's, 0 when the finish time has passed, 1 when another copy
// runs or the start raised, 2 without a display when the logon profile is not complete (the
// missing keys are named). version is the program's version and build, for its first line.
// Without a display the run takes the ready step given (HeadlessRun.h): a program that watches
// the replica is the terminal with a step of its own.
int MainBlock(int argc, char** argv, const char* version, const THeadlessReadyStep& ready = nullptr);

// The keys of the logon profile that the command line lacks (srvhost, srvport, srvname,
// username, torgsystem), joined by ", "; empty when none is missing.
std::string MissingLogonKeys();
