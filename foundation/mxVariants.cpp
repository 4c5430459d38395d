#include "foundation/mxVariants.h"

bool VarNotBlank(const Variant& v) { return !v.IsBlank(); }

bool VarIsBlank(const Variant& v) { return v.IsBlank(); }

bool VarNotBlank2(const Variant& v) { return !v.IsBlank(); }

bool VarIsNullOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// Our variant holds a Currency as it is, so the conversion that could fail elsewhere
// (and leave the variant Unassigned) cannot fail here.
void VarFromInt64Safe(Variant& out, Currency value) { out = Variant(value); }
