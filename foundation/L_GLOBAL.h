#pragma once
// L_GLOBAL: process-wide helpers of the foundation library that every subsystem shares.

#include "platform/MessageLoop.h"

// ---- Windows of the screen ----

// The form exists, has a window handle, and that handle is a live window; false on any
// failure.
bool MainFormAlive(const MessageTarget* form);
// Posts the message to the window of every form, in the order the forms were created.
void PostToAllForms(MessageId message, WParam wParam, LParam lParam);
