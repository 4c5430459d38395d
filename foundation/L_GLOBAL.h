#pragma once
// L_GLOBAL: process-wide helpers of the foundation library that every subsystem shares.

#include "platform/MessageLoop.h"

#include <memory>
#include <string>

class TClientDataSet;

// ---- Windows of the screen ----

// The form exists, has a window handle, and that handle is a live window; false on any
// failure.
bool MainFormAlive(const MessageTarget* form);
// Posts the message to the window of every form, in the order the forms were created.
void PostToAllForms(MessageId message, WParam wParam, LParam lParam);

// ---- Datasets ----

// A new in-memory dataset, without data until it is created or loaded.
std::unique_ptr<TClientDataSet> NewClientDataSet();
// Creates the dataset's data from its definitions and switches its change log off.
void CreateDataSetNoLog(TClientDataSet& dataSet);
// Loads the dataset from the file (found without regard to case) and switches its change
// log off. A missing or damaged file raises and leaves the dataset as it was.
void LoadDataSetNoLog(TClientDataSet& dataSet, const std::string& fileName);
