/*
 * Binds the shared quote-window behaviour to one book and one key. Messages pass from here down
 * the base classes: a quote change reloads the window, and the layout message handled in the base
 * comes back through the virtual SetCaptionAndColors.
 */
#include "market/quotewindow/QuoteWindowForm.h"

#include <utility>

#include "market/quotewindow/QuoteWindowBook.h"
#include "market/store/SharesStore.h"
#include "platform/AppMessages.h"

TQuoteWindowForm::TQuoteWindowForm(int kind, char kindLetter, TTorgChar session, std::string share,
                                   const char* settingsFile, std::string designCaption)
    : TShareLayoutForm(kind, session, std::move(share), settingsFile, std::move(designCaption)),
      kindLetter_(kindLetter) {}

// Asks the registry at each call, so callers should not keep the result across events.
TCotirWindow_abstract* TQuoteWindowForm::Book() const { return ListedQuoteBook(book_); }

// Hands over book_ by reference, which leaves it null; a second call then does nothing.
void TQuoteWindowForm::LeaveBook() { LeaveQuoteBook(book_, this, kindLetter_, Session(), Share()); }

// With no title the design caption is stored too, so closing restores whichever was last shown.
// Colours stay as they are when the store has no layout under the key.
void TQuoteWindowForm::SetCaptionAndColors() {
    savedCaption_ = GetShareStoreTitle(Session(), Share());
    if (savedCaption_.empty()) savedCaption_ = initCaption_;
    setWindowTitle(QString::fromStdString(savedCaption_));
    if (HasFormLayout(this, key_)) GetFormColors(this, FormColors);
}

LResult TQuoteWindowForm::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_APP_COTIR_CHANGED) {
        Reload();
        return 0;
    }
    return TShareLayoutForm::HandleMessage(msg, wParam, lParam);
}
