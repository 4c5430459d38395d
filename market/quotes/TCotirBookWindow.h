#pragma once
// What a quote book asks of the quote windows that show it. A window registers with the quote
// registry (Tcotir_main::work_cotirwindow) and then binds itself to the book it got
// (TCotirWindow_abstract::BindWindow) with these hooks and its window handle; it unbinds before
// it goes. The book calls the hooks of its current-quotes window and of its summary window only,
// on the user-interface thread; a book without such a window skips the call.

class TCotirBookWindow {
public:
    virtual ~TCotirBookWindow() = default;

    // The current-quotes window rebinds and refreshes its views of the six quote lists.
    virtual void RefreshViews() = 0;
    // The summary window shows the changed ladder.
    virtual void AfterChangeCotirs() = 0;
    // The book freed its datasets: the window's clones still read the old rows, and the window
    // clones the book's new datasets once the book is loaded again.
    virtual void BookCleared() = 0;
};
