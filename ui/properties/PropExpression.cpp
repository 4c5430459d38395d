// The expression builder of the filter and locate dialogs.

#include "ui/properties/PropExpression.h"

#include <charconv>

#include "foundation/DebugLog.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "foundation/mxStrings.h"
#include "platform/dataset/FilterExpr.h"
#include "ui/properties/mxPropList.h"

namespace {

// Turns the typed texts of a property list into one filter expression. BuildPropExpression splits
// each property's text at "|" and sends the pieces to LikeCondition, DateRangeCondition or
// EqualCondition, depending on the kind. Alternatives joins the conditions of one property with
// OR, and the properties are joined with AND. An empty string means "no condition" between these
// functions. Each finished condition carries its own parentheses, so joining them does not depend
// on operator precedence.
std::string Compare(std::string_view bracketed, std::string_view op, std::string_view literal) {
    return "(" + std::string(bracketed) + " " + std::string(op) + " " + std::string(literal) + ")";
}

// Conditions joined by OR, in parentheses when there are several.
std::string Alternatives(const TStrArray& conditions) {
    // A single condition already has its parentheses and is returned unchanged. "(a)" and "(b)"
    // become "((a) OR (b))", and an empty list gives an empty string.
    if (conditions.size() == 1) return conditions.front();
    std::string group;
    for (const std::string& condition : conditions) group += (group.empty() ? "(" : " OR ") + condition;
    return group.empty() ? group : group + ")";
}

// A number as the filter reads it: '.' as decimal separator whatever the program's is.
std::string NumberLiteral(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// The item as a literal of the property's kind; empty when it is none.
std::string KindLiteral(TmxPropKind kind, std::string_view item) {
    std::int32_t whole = 0;
    double real = 0;
    TDateTime date = 0;
    // Numbers, dates, colours and charsets are parsed and written anew, so the filter gets the
    // value's own form and not the typed one. An item that does not parse gives an empty literal,
    // which EqualCondition turns into no condition. Kinds without a case, such as pkTime or
    // pkDateField, are compared as quoted text.
    switch (kind) {
        case pkInteger:
        case pkIntegerField: return ParsePropInteger(item, whole) ? std::to_string(whole) : std::string();
        case pkDouble:
        case pkDoubleField: return ParsePropFloat(item, real) ? NumberLiteral(real) : std::string();
        // The match is exact: "True" or "TRUE" gives no literal.
        case pkBoolean: return item == "true" ? "TRUE" : item == "false" ? "FALSE" : std::string();
        case pkDate: return ParseDate(item, date) ? "#" + DateToISO(date) + "#" : std::string();
        case pkColor: return ParseColorText(item, whole) ? std::to_string(whole) : std::string();
        case pkFontCharset: return ParseCharsetText(item, whole) ? std::to_string(whole) : std::string();
        default: return QuotedFilterText(item);
    }
}

}  // namespace

std::string LikeCondition(std::string_view name, std::string_view item) {
    const std::string field = BracketedFilterName(name);
    const bool starts = !item.empty() && item.front() == '^';
    // The size test keeps back() from being called on an empty item.
    const bool ends = item.size() > (starts ? 1u : 0u) && item.back() == '$';
    std::string_view core = item.substr(starts ? 1 : 0);
    if (ends) core.remove_suffix(1);
    // With both ends anchored nothing is left open, so "^abc$" compares for equality with abc.
    if (starts && ends) return Compare(field, "=", QuotedFilterText(core));
    // Each missing anchor becomes a "%": "abc" gives %abc%, "^abc" gives abc%, and "abc$" gives
    // %abc.
    const std::string pattern = (starts ? "" : "%") + std::string(core) + (ends ? "" : "%");
    return Compare(field, "LIKE", QuotedFilterText(pattern));
}

std::string EqualCondition(const TmxBaseProp& prop, std::string_view name, std::string_view item) {
    const std::string field = BracketedFilterName(name);
    if (prop.Kind == pkSQuotedAliasField || prop.Kind == pkDQuotedAliasField) {
        TStrArray conditions;
        // The item may hold several quoted aliases. Each one gets its own comparison, and a list
        // without aliases gives no condition.
        for (const std::string& alias : QuotedListItems(item))
            conditions.push_back(Compare(field, "=", QuotedFilterText(alias)));
        return conditions.empty() ? std::string() : Alternatives(conditions);
    }
    const std::string literal = KindLiteral(prop.Kind, item);
    return literal.empty() ? std::string() : Compare(field, "=", literal);
}

std::string DateRangeCondition(std::string_view name, std::string_view item) {
    std::string lower, upper;
    DateRangeToFilter(item, lower, upper);
    if (lower.empty()) return {};
    const std::string field = BracketedFilterName(name);
    // The bounds already contain their comparison operators, which is why they are appended
    // straight to the field name.
    if (upper.empty()) return "(" + field + lower + ")";
    return "(" + field + lower + " AND " + field + upper + ")";
}

std::string BuildPropExpression(TmxPropList& list) {
    std::string expression;
    for (int i = 0; i < list.Count(); ++i) {
        TmxBaseProp& prop = *list.Items(i);
        // This runs before the Excluded test, so excluded properties take over their typed text
        // too. The call therefore changes the list even where it adds nothing to the expression.
        prop.SetValue(Variant(prop.Text));
        if (prop.Excluded) continue;
        const auto* combo = dynamic_cast<const TmxComboProp*>(&prop);
        // A combo property is compared by its mapped text, not by GetAsString. Trimming makes a
        // text of blanks count as empty.
        const std::string text = TrimEx(combo != nullptr ? ComboMappedText(*combo) : prop.GetAsString());
        TStrArray pieces;
        if (text.empty() || StrSplitEx(text, true, false, "|", pieces) == 0) continue;
        const bool like = prop.Kind == pkString || prop.Kind == pkStringField;
        // A first piece that is only an anchor or wildcard sign sets no limit, so the property is
        // skipped together with its other alternatives: "*|abc" adds nothing.
        if (like && pieces.front().size() == 1 &&
            std::string_view("$%*^").find(pieces.front()[0]) != std::string_view::npos)
            continue;
        // A name that cannot be bracketed costs only this property its condition; the rest of the
        // list is still built.
        if (BracketedFilterName(prop.Name).empty()) {
            WriteLog(1, 0, "TmxPropEditor.BuildExpression: имя поля \"" + prop.Name + "\" не годится для условия");
            continue;
        }
        TStrArray conditions;
        for (const std::string& piece : pieces) {
            std::string condition = like                   ? LikeCondition(prop.Name, piece)
                                    : prop.Kind == pkDateX ? DateRangeCondition(prop.Name, piece)
                                                           : EqualCondition(prop, prop.Name, piece);
            // Pieces that are no value of the kind drop out. For an integer property N, "5|x|7"
            // leaves "(([N] = 5) OR ([N] = 7))".
            if (!condition.empty()) conditions.push_back(std::move(condition));
        }
        // Without this test an empty group would leave a dangling AND in the expression.
        if (conditions.empty()) continue;
        expression += (expression.empty() ? "" : " AND ") + Alternatives(conditions);
    }
    return expression;
}
