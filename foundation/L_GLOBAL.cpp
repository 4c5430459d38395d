#include "foundation/L_GLOBAL.h"

// ---- Windows of the screen ----

bool MainFormAlive(const MessageTarget* form) {
    try {
        return form && IsWindow(form->Handle());
    } catch (...) {
        return false;
    }
}

void PostToAllForms(MessageId message, WParam wParam, LParam lParam) { PostToAllWindows(message, wParam, lParam); }
