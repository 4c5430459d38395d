#include "ui/grid/DataSetRowCopy.h"

#include "foundation/mxDataset.h"
#include "foundation/mxVariants.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/grid/ClientDataSets.h"

#include <algorithm>
#include <vector>

namespace {

// Appends one row, fills it and posts it; a failure cancels the row before it goes on up.
template <class Fill>
void AppendRow(TClientDataSet& target, Fill&& fill) {
    target.Append();
    try {
        fill();
        target.Post();
    } catch (...) {
        if (target.State() == dsInsert) target.Cancel();
        throw;
    }
}

// The fields at the same positions of both datasets.
struct FieldPairs {
    std::vector<TField*> to, from;

    FieldPairs(TClientDataSet& target, TClientDataSet& source) {
        const int count = std::min(target.FieldCount(), source.FieldCount());
        for (int i = 0; i < count; ++i) {
            to.push_back(&target.Fields(i));
            from.push_back(&source.Fields(i));
        }
    }
};

void CopyRowAtPositions(TClientDataSet& target, const FieldPairs& pairs) {
    AppendRow(target, [&] {
        for (std::size_t i = 0; i < pairs.to.size(); ++i) pairs.to[i]->SetValue(pairs.from[i]->Value());
    });
}

// For each target field the source's field of the same name; none where it has none.
std::vector<TField*> FieldsByName(TClientDataSet& target, TClientDataSet& source) {
    std::vector<TField*> map;
    for (int i = 0; i < target.FieldCount(); ++i) map.push_back(source.FindField(target.Fields(i).FieldName()));
    return map;
}

void AppendRowByMap(TClientDataSet& target, const std::vector<TField*>& map) {
    AppendRow(target, [&] {
        for (std::size_t i = 0; i < map.size(); ++i) {
            if (!map[i]) continue;
            const Variant value = FieldValueByName(map[i]);
            if (VarNotBlank2(value)) target.Fields(static_cast<int>(i)).SetValue(value);
        }
    });
}

// Gives the source its position and controls back however the copy ends.
class SourcePositionKept {
public:
    explicit SourcePositionKept(TClientDataSet* source) : source_(source) { SaveDataSetState(source_, state_); }
    ~SourcePositionKept() { EndDataSetUpdate(source_, state_, true); }
    SourcePositionKept(const SourcePositionKept&) = delete;
    SourcePositionKept& operator=(const SourcePositionKept&) = delete;

private:
    TClientDataSet* source_;
    TDataSetSavedState state_;
};

// The copies end by merging the target's change log, so the rows need not be logged on their
// way in: logging each costs about as much as storing it. A target whose log holds changes
// keeps logging, so that a copy that fails leaves those changes undoable as they were (a
// paused log leaves the rows copied before a failure merged). The log is on again afterwards
// however the copy ends.
class ChangeLogPaused {
public:
    explicit ChangeLogPaused(TClientDataSet& target)
        : target_(target), paused_(target.LogChanges() && target.ChangeCount() == 0) {
        if (paused_) target_.SetLogChanges(false);
    }
    ~ChangeLogPaused() {
        if (paused_) target_.SetLogChanges(true);
    }
    ChangeLogPaused(const ChangeLogPaused&) = delete;
    ChangeLogPaused& operator=(const ChangeLogPaused&) = delete;

private:
    TClientDataSet& target_;
    const bool paused_;
};

}  // namespace

void CloneFieldDef(const TField& field, TFieldDef& def) {
    def.name = field.FieldName();
    def.dataType = field.DataType();
    def.size = field.Size();
    def.precision = field.DataType() == ftBCD ? field.Precision() : 0;
    def.required = field.Required();
    def.readOnly = field.ReadOnly();
}

void CopyRowsByIndex(TClientDataSet* target, TClientDataSet* source, bool currentOnly) {
    if (!target || !source) return;
    const FieldPairs pairs(*target, *source);
    const ChangeLogPaused unlogged(*target);
    if (currentOnly) {
        CopyRowAtPositions(*target, pairs);
    } else {
        for (source->First(); !source->Eof(); source->Next()) CopyRowAtPositions(*target, pairs);
    }
    CommitDataSet(target);
}

void CopyClientDataSet(TClientDataSet* target, TClientDataSet* source, bool currentOnly, bool withRows) {
    if (!target) return;
    target->Close();
    target->FieldDefs().Clear();
    if (!source) return;
    const SourcePositionKept kept(source);
    for (int i = 0; i < source->FieldCount(); ++i) {
        TFieldDef def;
        CloneFieldDef(source->Fields(i), def);
        target->FieldDefs().Add(def.name, def.dataType, def.size, def.required) = def;
    }
    if (target->FieldDefs().Count() == 0) return;
    CreateDataSetAny(target);
    if (withRows) CopyRowsByIndex(target, source, currentOnly);
}

void AppendDataSetRows(TClientDataSet* target, TClientDataSet* source, bool currentOnly) {
    if (!target || SafeRecordCount(source) < 1) return;
    {
        const SourcePositionKept kept(source);
        const std::vector<TField*> map = FieldsByName(*target, *source);
        const ChangeLogPaused unlogged(*target);
        if (currentOnly) {
            AppendRowByMap(*target, map);
        } else {
            for (source->First(); !source->Eof(); source->Next()) AppendRowByMap(*target, map);
        }
    }
    CommitDataSet(target);
}

void AppendRowByName(TClientDataSet* target, TClientDataSet* source) {
    if (!target || !source) return;
    AppendRowByMap(*target, FieldsByName(*target, *source));
}
