/*
 * Thin helpers over the platform's windows and in-memory datasets. Both dataset fillers bring the
 * data in first and switch the change log off afterwards.
 */
#include "foundation/L_GLOBAL.h"

#include "foundation/FileNameCase.h"
#include "platform/dataset/ClientDataSet.h"

// ---- Windows of the screen ----

bool MainFormAlive(const MessageTarget* form) {
    try {
        return form && IsWindow(form->Handle());
    } catch (...) {
        return false;
    }
}

void PostToAllForms(MessageId message, WParam wParam, LParam lParam) { PostToAllWindows(message, wParam, lParam); }

// ---- Datasets ----

std::unique_ptr<TClientDataSet> NewClientDataSet() { return std::make_unique<TClientDataSet>(); }

void CreateDataSetNoLog(TClientDataSet& dataSet) {
    dataSet.CreateDataSet();
    dataSet.SetLogChanges(false);
}

void LoadDataSetNoLog(TClientDataSet& dataSet, const std::string& fileName) {
    dataSet.LoadFromFile(MatchFileNameCase(fileName));
    // Reached only after a successful load: when LoadFromFile throws, the log setting stays as it
    // was.
    dataSet.SetLogChanges(false);
}
