#pragma once
// Variant tests that decide whether a value counts as present.

#include "platform/Currency.h"
#include "platform/Variant.h"

// True when the variant is neither Null, Empty nor Clear.
bool VarNotBlank(const Variant& v);
// True when it is Null, Empty or Clear.
bool VarIsBlank(const Variant& v);
// The same as VarNotBlank (a second entry point callers use).
bool VarNotBlank2(const Variant& v);
// True when it is Null or Empty; Clear is not tested.
bool VarIsNullOrEmpty(const Variant& v);
// Stores the Currency value in the variant.
void VarFromInt64Safe(Variant& out, Currency value);
