#pragma once
// The messages and news windows' place in the program: the main window's toggle of the messages
// window ("Вкл / Выкл окно сообщений") and its news command, the current-quotes window's letter
// to a participant, and the data module's messages and news changes handed on to the windows.
// Until the wiring is installed a message only goes to the log, so nothing the server said is
// lost. User-interface thread only.

#include <string>

// on: fills the hooks in; off: takes them away and frees the windows.
void InstallMessagesWiring(bool on);
// A message event of the data module for the messages window.
void MessagesWiringAddMessage(char kind, const std::string& text);
// web_tab_news changed: every open news window reads it again.
void MessagesWiringWebNewsRefreshAll();
