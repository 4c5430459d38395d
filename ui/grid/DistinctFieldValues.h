#pragma once
// The distinct values of a column over all the rows of a dataset's data, whatever the
// dataset's filter, range and order show: the choices that menus and schedulers offer.
//
// User-interface thread only.

#include "foundation/mxTypes.h"

#include <string_view>

class TClientDataSet;

// The list (cleared first) becomes the sorted distinct texts of the field, without regard to case. False, with the
// list empty, for no list, no dataset, a closed one or no field of that name.
bool GetDistinctFieldValues(TClientDataSet* dataSet, std::string_view fieldName, TStrArray* list);
// The same for pairs of fields, each entry being the first field's text, the separator and
// the second field's text; both fields are required.
bool GetDistinctFieldValues2(TClientDataSet* dataSet, std::string_view firstField, std::string_view secondField,
                             TStrArray* list, char separator);
