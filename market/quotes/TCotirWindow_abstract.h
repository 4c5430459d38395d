#pragma once
// The quote book's generic part: the class is declared with the quote registry
// (session/trading/ApServ_umas_cotir.h), which reaches it only through its virtual operations;
// its bodies live here, in market/quotes/: the datasets and their load from the local tables
// (TCotirWindow_abstract.cpp) and the quote messages that change them afterwards
// (TCotirWindow_abstract_apply.cpp).
//
// Locks: a load step finds its stored table (the store's lock, let go at once), then holds
// that table's lock while it walks its clone, and never pumps the message loop under it; the
// load lets the user interface process messages only between steps, or every 400 ms of the
// process clock in the walks over the book's own datasets. Messages that the dispatcher
// delivers meanwhile are queued (load states 1 and 2) and replayed in arrival order until the
// queue stays empty. Applying a message never pumps.

#include "market/quotes/TCotirBookWindow.h"
#include "session/trading/ApServ_umas_cotir.h"
