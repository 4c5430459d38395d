#pragma once
// What the two quote windows of an instrument (current and summary quotes) do alike with their
// quote book and their window key: find whether the registry still holds the book they bound,
// leave it, and read the session and share from the key. User-interface thread only.

#include <string>

#include "session/trading/TorgChar.h"

class TCotirWindow_abstract;

// The book while the quote registry still lists it (its trading system may have gone and taken
// it); none otherwise.
TCotirWindow_abstract* ListedQuoteBook(TCotirWindow_abstract* book);

// Unbinds the window from its book, when the registry still holds it, and leaves the registry
// under the window's kind letter ('C' current, 'I' summary); the book is forgotten.
void LeaveQuoteBook(TCotirWindow_abstract*& book, const void* window, char kind, TTorgChar session,
                    const std::string& share);

// The session and share of a window key: the kind letter, the session and the share code; false
// when the key is too short to hold them.
bool SplitQuoteWindowKey(const std::string& key, TTorgChar& session, std::string& share);
