#pragma once
// The instruments and clients lists as modal choosers. A picker asks the registry of table
// windows for the list under a choosing instance name ("SELECT", or "SELECTZ" for the
// instruments of non-competitive orders), hands it the choice to fill and runs it modally, as a
// nested loop in which the heartbeat, posted messages and the link go on; the program's end ends
// it. One picker at a time: a second one asked for while one runs answers false at once.
// User-interface thread only.

#include <string>

// What a choosing list fills before it closes: the chosen row's text, at most 255 characters
// (for the instruments list the session letter followed by the share code, for the clients list
// the client code), and whether it closed with a result other than cancel.
struct TPickerChoice {
    std::string text;
    bool chosen = false;
};

// A list window that serves as a chooser implements this beside being a QWidget.
class TTablePickerWindow {
public:
    virtual ~TTablePickerWindow() = default;
    // The choice to fill, handed over before the modal run; nullptr once the run is over.
    virtual void SetPickerChoice(TPickerChoice* choice) = 0;
};

// The instruments list under "SELECT" / "SELECTZ": true with the session letter and the share
// code chosen; false, both untouched, when cancelled, refused or without the list's window.
// Without initialised tables the user is told.
bool SelectShare(std::string& session, std::string& share);
bool SelectShareZ(std::string& session, std::string& share);
// The clients list under "SELECT": true with the client code chosen.
bool SelectClient(std::string& client);
