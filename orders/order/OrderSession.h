#pragma once
// What the order routines read of the running session beside the tables: whether the program or
// the client session is ending, the participant's first client of the own list, and the first
// letter of a field. User-interface thread only.

#include <string>

class TField;

// The user confirmed the end of the program: the main window's state is "BeginProgTerm" or
// "ProgTerminated", or the message loop has been told the program ends.
bool ProgTerminating();
// The client session is being torn down: the link has told the waiting requests to end.
bool ClientSessionStopping();
// The client code of the first row of the data module's client list whose own_list is '+';
// empty when none, when the list is closed or when there is no data module.
void FirstOwnListClient(std::string& client);
// The first character of the field's text as a single byte (the order letters are ASCII); def
// for no field, a null or empty value, or a letter beyond ASCII.
char FieldFirstChar(const TField* field, char def);
