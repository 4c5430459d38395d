#pragma once
// What the two quote windows of an instrument (current and summary quotes) do alike with their
// quote book and their window key: find whether the registry still holds the book they bound,
// leave it, show its lists through views of their own, and read the session and share from the
// key. User-interface thread only.

#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "session/trading/TorgChar.h"

class TCotirWindow_abstract;

// The book while the quote registry still lists it (its trading system may have gone and taken
// it); none otherwise.
TCotirWindow_abstract* ListedQuoteBook(TCotirWindow_abstract* book);

// Unbinds the window from its book, when the registry still holds it, and leaves the registry
// under the window's kind letter ('C' current, 'I' summary); the book is forgotten.
void LeaveQuoteBook(TCotirWindow_abstract*& book, const void* window, char kind, TTorgChar session,
                    const std::string& share);

// The view made a cloned cursor of a list of the book again (the clone's own settings dropped),
// on its index, filtered by the rows it shows, back on the row it was on when that row is still
// there. Its controls stay disabled meanwhile; what the clone raises passes on.
void BindQuoteView(TClientDataSet& view, TClientDataSet& source, const char* index,
                   TClientDataSet::FilterCallback shown);

// The session and share of a window key: the kind letter, the session and the share code; false
// when the key is too short to hold them.
bool SplitQuoteWindowKey(const std::string& key, TTorgChar& session, std::string& share);
