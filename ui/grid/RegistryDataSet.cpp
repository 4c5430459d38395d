/*
 * Walks a dataset of settings row by row and writes them through an abstract set of registry keys,
 * switching keys when the path changes. The optional list records what was missing beforehand, in
 * the order it was met. The entry point that takes a packet reaches none of this: it logs the call
 * and reports failure.
 */
#include "ui/grid/RegistryDataSet.h"

#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "platform/dataset/ClientDataSet.h"

#include <optional>

namespace {

constexpr char kValueSeparator = '\b';

// Writes the current row's value to the open key.
void WriteValue(TClientDataSet& ds, TRegistryKeys& registry, const std::string& name) {
    std::string text;
    // A row without a usable type counts as type 0 and so is written as binary data.
    switch (FieldAsIntDef(&ds, "type", 0)) {
        case rvString:
        case rvExpandString:
            FieldAsStr(&ds, "zstr", true, text);
            registry.WriteString(name, text);
            break;
        case rvInteger: registry.WriteInteger(name, FieldAsIntDef(&ds, "zint", 0)); break;
        default:
            BlobFieldAsStr(&ds, "zbin", {}, text);
            registry.WriteBinary(name, text);
            break;
    }
}

const char* RootName(TRegistryRoot root) {
    switch (root) {
        case TRegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
        case TRegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

}  // namespace

bool WriteRegDataSetRows(TClientDataSet* dataSet, TRegistryKeys& registry, const std::string& baseKey,
                         const std::string& pathOverride, bool overwrite, TStrArray* createdList) {
    if (!dataSet || !dataSet->Active()) return false;
    // Being optional, it differs even from an empty path, so the first row opens a key in any
    // case.
    std::optional<std::string> lastPath;  // none before the first row
    std::string key;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        std::string path = pathOverride;
        if (path.empty()) FieldAsStr(dataSet, "path", true, path);
        // The comparison is with the previous row alone: paths A, A, B, A open A twice, so rows
        // sorted by path save work.
        if (path != lastPath) {
            registry.CloseKey();
            lastPath = path;
            key = baseKey + "\\" + path;
            if (!registry.KeyExists(key)) {
                if (!registry.CreateKey(key)) return false;
                if (createdList) createdList->push_back(key);
            } else if (!registry.OpenKey(key)) {
                return false;
            }
        }
        std::string name;
        FieldAsStr(dataSet, "value", true, name);
        // Asked before the write, which would make every value look as if it had been there
        // already.
        const bool existed = registry.ValueExists(name);
        if (!existed && createdList) createdList->push_back(key + kValueSeparator + name);
        if (overwrite || !existed) WriteValue(*dataSet, registry, name);
    }
    registry.CloseKey();
    return true;
}

// The packet and the writing options wait for a registry to write to.
bool WriteRegDataSet(const std::string& packet, TRegistryRoot rootKey, const std::string& baseKey,
                     const std::string& pathOverride, bool overwrite, TStrArray* createdList) {
    WriteLog(1, 1,
             std::string("WriteRegDataSet: системного реестра здесь нет, настройки ") + RootName(rootKey) + "\\" +
                 baseKey + " не записаны",
             "error");
    return false;
}
