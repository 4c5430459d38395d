/*
 * Keeps a quote window's link to its book valid and shows the book's lists through cloned views.
 * The registry decides whether a book still exists, so a stored pointer is checked against it
 * before use.
 */
#include "market/quotewindow/QuoteWindowBook.h"

#include <utility>

#include "market/quotes/TCotirWindow_abstract.h"
#include "session/trading/TApserv_internal_data.h"

// Only compares the pointer with the registry's slots and never follows it, so it may be called
// with a book that has since been destroyed.
TCotirWindow_abstract* ListedQuoteBook(TCotirWindow_abstract* book) {
    Tcotir_main* registry = cotir_main();
    if (!book || !registry) return nullptr;
    for (std::size_t i = 0; i < registry->Slots(); ++i)
        if (registry->Book(i) == book) return book;
    return nullptr;
}

void LeaveQuoteBook(TCotirWindow_abstract*& book, const void* window, char kind, TTorgChar session,
                    const std::string& share) {
    Tcotir_main* registry = cotir_main();
    if (!book || !registry) {
        book = nullptr;
        return;
    }
    // A book no longer listed is not touched, but the registry is still told that the window
    // leaves.
    if (TCotirWindow_abstract* listed = ListedQuoteBook(book)) listed->UnbindWindow(window);
    book = nullptr;
    registry->work_cotirwindow('D', kind, window, share, session.str(), cur_torg_system_get());
}

void BindQuoteView(TClientDataSet& view, TClientDataSet& source, const char* index,
                   TClientDataSet::FilterCallback shown) {
    TBookmark position;
    // Taken before Close, which loses the current row; the bookmark stays null when the view is
    // closed, empty or past its end.
    if (view.Active() && !view.IsEmpty() && !view.Eof()) position = view.GetBookmark();
    view.DisableControls();
    try {
        view.Close();
        // Cloning resets the view's own settings, so index and filter are set after it.
        view.CloneCursor(source, true, false);
        view.SetIndexName(index);
        view.SetFilter("");
        view.SetOnFilterRecord(std::move(shown));
        view.SetFiltered(true);
        if (!position.IsNull() && view.BookmarkValid(position)) view.GotoBookmark(position);
    } catch (...) {
        // Balances DisableControls before the exception passes on.
        view.EnableControls();
        throw;
    }
    view.EnableControls();
}

// Skips the kind letter, then cuts by the session's own length in bytes: with a one-byte session,
// "CAXYZ" gives session "A" and share "XYZ". On false the outputs are left as they were.
bool SplitQuoteWindowKey(const std::string& key, TTorgChar& session, std::string& share) {
    if (key.size() < 3) return false;
    session = torg_first_char(key.substr(1));
    share = key.substr(1 + session.view().size());
    return true;
}
