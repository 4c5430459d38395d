#include "foundation/DataSetCopy.h"

#include <exception>
#include <string>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

void LogFailure(const char* place, const std::string& text) {
    WriteLog(1, 1, std::string(place) + " " + text, "error");
}

// Disables a dataset's controls for a scope.
class ControlsOff {
public:
    explicit ControlsOff(TClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~ControlsOff() { ds_.EnableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    TClientDataSet& ds_;
};

}  // namespace

bool CopyDSEquals(TClientDataSet* a, TClientDataSet* b) {
    try {
        if (!a || !b) return false;
        const std::vector<TFieldDef>& left = a->FieldDefs().Items();
        const std::vector<TFieldDef>& right = b->FieldDefs().Items();
        if (left.empty() || left.size() != right.size()) return false;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i].dataType != right[i].dataType || left[i].size != right[i].size) return false;
        return true;
    } catch (const std::exception& e) {
        LogFailure("CopyDSEquals", e.what());
        return false;
    }
}

bool CopyDS(TClientDataSet* source, TClientDataSet* target) {
    try {
        if (!source || !target) return false;
        target->Close();
        target->FieldDefs().Clear();
        for (const TFieldDef& d : source->FieldDefs().Items())
            target->FieldDefs().Add(d.name, d.dataType, d.size, d.required) = d;
        target->IndexDefs().Clear();
        for (const TIndexDef& d : source->IndexDefs().Items()) target->IndexDefs().Add(d.name, d.fields, d.options) = d;
        target->CreateDataSet();
        return true;
    } catch (const std::exception& e) {
        LogFailure("CopyDS", e.what());
        return false;
    }
}

bool CopyOneRow(TClientDataSet* source, TClientDataSet* target, const std::vector<int>& map) {
    try {
        if (!source || !target) return false;
        target->Append();
        const int count = target->FieldCount();
        for (int i = 0; i < count && i < static_cast<int>(map.size()); ++i)
            if (map[i] >= 0) target->Fields(i).SetValue(source->Fields(map[i]).Value());
        return true;
    } catch (const std::exception& e) {
        LogFailure("CopyOneRow", e.what());
        return false;
    }
}

bool Cook_CopyDS(TClientDataSet* source, TClientDataSet* target) {
    try {
        if (!source || !target) return false;
        ControlsOff sourceOff(*source);
        ControlsOff targetOff(*target);
        std::vector<int> map(static_cast<std::size_t>(target->FieldCount()), -1);
        if (!source->Active()) source->Open();
        for (int i = 0; i < target->FieldCount(); ++i)
            if (const TField* f = source->FindField(target->Fields(i).FieldName())) map[i] = f->Index();
        bool copied = true;
        for (source->First(); copied && !source->Eof(); source->Next()) {
            copied = CopyOneRow(source, target, map);
            // Posted here: the engine's next Append would drop a row that took no value.
            if (copied) target->Post();
        }
        // A row whose copy failed half-way is dropped, so that no later post or move of the
        // target writes it: the target keeps whole rows only.
        if (!copied && target->State() == dsInsert) target->Cancel();
        return copied;
    } catch (const std::exception& e) {
        if (target && target->State() == dsInsert) target->Cancel();
        LogFailure("Cook_CopyDS", e.what());
        return false;
    }
}

std::unique_ptr<TClientDataSet> Cook_DataSetOnStructureAndData(TClientDataSet* structureSource,
                                                               TClientDataSet* dataSource) {
    if (!structureSource || !dataSource) return nullptr;
    try {
        auto cooked = std::make_unique<TClientDataSet>();
        if (!CopyDS(structureSource, cooked.get())) return nullptr;
        if (!Cook_CopyDS(dataSource, cooked.get())) LogFailure("Cook_DataSetOnStructureAndData", "Status=false");
        return cooked;
    } catch (const std::exception& e) {
        LogFailure("Cook_DataSetOnStructureAndData", std::string("Exception ") + e.what());
        return nullptr;
    }
}
