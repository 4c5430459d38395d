#pragma once
// The program's run on a display: the trading main window over the application's objects. Its
// first showing runs the start sequence (the logon dialog, confirmed from the profile or shown,
// then the connection and the replica); the trader works until the window is closed, the exit
// command runs or the service agent asks for the end, and SIGTERM and SIGINT end it the same way.

class TApplicationObjects;

// 0 once the close of the main window has run (the session stopped, the layout saved).
int RunWithWindow(TApplicationObjects& objects);
