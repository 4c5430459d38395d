#pragma once
// A table's fields written as data: a fixed layout reads best as a list of rows, one a field,
// and is added by one call rather than a run of Add lines.

#include "platform/dataset/FieldDefs.h"

#include <span>

struct TFieldRow {
    const char* name;
    TFieldType type;
    int size = 0;  // as TFieldDefs::Add takes it
};

// Adds the fields in their order, each as TFieldDefs::Add would.
inline void AddFields(TFieldDefs& defs, std::span<const TFieldRow> fields) {
    for (const TFieldRow& field : fields) defs.Add(field.name, field.type, field.size);
}
