#pragma once
// Filter and locate expressions built from a property list: each property that is neither
// excluded nor blank gives one group of conditions, its "|"-separated alternatives joined by
// OR, the groups joined by AND. Every text reaches the filter as a quoted literal and every
// name as a bracketed one, so nothing typed can change the expression's structure.

#include <string>
#include <string_view>

class TmxBaseProp;
class TmxPropList;

// The expression of the list; empty when no property contributes. Every property's value is
// first refreshed from its typed text.
std::string BuildPropExpression(TmxPropList& list);

// "([Name] LIKE '%item%')", with "^" and "$" anchoring the item's start and end.
std::string LikeCondition(std::string_view name, std::string_view item);
// "([Name] = literal)" with the item written as the property's kind compares it; empty when
// the item is no value of that kind.
std::string EqualCondition(const TmxBaseProp& prop, std::string_view name, std::string_view item);
// The bounds of a date range "[from,to]" on the field; empty when the from-bound does not read.
std::string DateRangeCondition(std::string_view name, std::string_view item);
