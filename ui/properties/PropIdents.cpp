// The colour and charset identifier tables.

#include "ui/properties/PropIdents.h"

#include <array>
#include <utility>

#include "platform/TextCodec.h"

namespace {

// Translates colours and font charsets to their identifiers and back by means of two constant
// tables of value and name pairs. Three templates do the searching from the first entry on, and
// the functions at the end bind them to one table each. A lookup reports by its result whether it
// found an entry and writes its output only then. The order of a table is also the order in which
// its names are listed.
template <class Table>
TStrArray NamesOf(const Table& table) {
    TStrArray names;
    for (const auto& entry : table) names.emplace_back(entry.second);
    return names;
}

// The value must match exactly: 204 gives "RUSSIAN_CHARSET", while 3 has no entry, returns false
// and leaves name as it was.
template <class Table, class Value>
bool ValueToName(const Table& table, Value value, std::string& name) {
    for (const auto& entry : table) {
        if (entry.first == value) {
            name = entry.second;
            return true;
        }
    }
    return false;
}

// Names are compared with SameText, so the case of the letters does not matter and "clred" finds
// clRed. On failure value keeps what the caller put there; the popup list's drawer counts on that
// and starts from 0.
template <class Table, class Value>
bool NameToValue(const Table& table, std::string_view name, Value& value) {
    for (const auto& entry : table) {
        if (SameText(name, entry.second)) {
            value = entry.first;
            return true;
        }
    }
    return false;
}

// The size is part of the type, so a new colour needs the count raised as well. A count larger
// than the entries would leave null names at the end, which the templates cannot read. If two
// entries had equal values, the earlier name would be the one shown, while both names could still
// be read.
const std::array<std::pair<TColor, const char*>, 48> kColors = {{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
}};

// The charset numbers have gaps, so the table is searched and not indexed. The value 1 comes from
// the constant in the header, which keeps the table and the default in step.
const std::array<std::pair<int, const char*>, 19> kCharsets = {{
    {0, "ANSI_CHARSET"},          {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {2, "SYMBOL_CHARSET"},        {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"},    {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},       {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},
    {162, "TURKISH_CHARSET"},     {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},      {178, "ARABIC_CHARSET"},
    {186, "BALTIC_CHARSET"},      {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},        {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"},
}};

}  // namespace

// A colour mixed freely has no identifier; the false result tells the caller to show it in another
// way.
bool ColorToIdent(TColor color, std::string& ident) { return ValueToName(kColors, color, ident); }
bool IdentToColor(std::string_view ident, TColor& color) { return NameToValue(kColors, ident, color); }
// Each call builds a new list, so a caller may sort or change its copy without touching the table.
TStrArray ColorIdents() { return NamesOf(kColors); }

bool CharsetToIdent(int charset, std::string& ident) { return ValueToName(kCharsets, charset, ident); }
// Takes identifiers only: a charset typed as a number is not found here.
bool IdentToCharset(std::string_view ident, int& charset) { return NameToValue(kCharsets, ident, charset); }
TStrArray CharsetIdents() { return NamesOf(kCharsets); }
