#pragma once
// Field values scaled on their way out of the program: the exports multiply the columns that
// the user marked by a factor (units into thousands, for example) as they write them.
//
// User-interface thread only.

#include "foundation/mxTypes.h"

#include <string>

class TClientDataSet;

// The text of field n's value, empty when the value is blank. When flags are given and flag n
// is set, the value is multiplied by factor first; a value that is not a number keeps its own
// text.
void FieldTextScaled(TClientDataSet* dataSet, int n, const TBooleanArray* flags, double factor, std::string& text);
// Field n of the target (being edited) takes field n of the source, multiplied by factor when
// flags are given, flag n is set and the value is not blank; a value that is not a number is
// copied as it is. Nothing when either dataset or field n of either is missing.
void SetFieldScaled(TClientDataSet* target, TClientDataSet* source, int n, const TBooleanArray* flags, double factor);
