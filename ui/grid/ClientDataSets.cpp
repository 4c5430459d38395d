/*
 * Guards calls on a client dataset against a null pointer, and for loading and closing also
 * against standard exceptions.
 */
#include "ui/grid/ClientDataSets.h"

#include "platform/dataset/ClientDataSet.h"

#include <exception>
#include <sstream>
#include <string>

void CreateDataSetAny(TClientDataSet* dataSet) {
    if (dataSet) dataSet->CreateDataSet();
}

bool LoadClientDataSetFromMemory(TClientDataSet* dataSet, const char* data, std::int64_t length) {
    // A negative length must stop here: the cast to size_t below would make it huge.
    if (!dataSet || !data || length <= 0) return false;
    try {
        std::istringstream in(std::string(data, static_cast<std::size_t>(length)));
        dataSet->LoadFromStream(in);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SafeCloseDataSet(TClientDataSet* dataSet) {
    try {
        if (dataSet && dataSet->Active()) dataSet->Close();
    } catch (const std::exception&) {
        // Closing is the last thing done with the dataset: nothing is left to save.
    }
}

void SafeFreeDataSet(std::unique_ptr<TClientDataSet>& dataSet) {
    // The caller's pointer is null before Close runs; the dataset itself is destroyed when this
    // local goes out of scope.
    std::unique_ptr<TClientDataSet> freed = std::move(dataSet);
    SafeCloseDataSet(freed.get());
}

void CommitDataSet(TClientDataSet* dataSet) {
    if (dataSet && dataSet->Active()) dataSet->MergeChangeLog();
}
