#pragma once
// The identifiers that colour and charset properties show and read: the toolkit's colour
// names ("clRed", "clWindow", ...) and the font charset names ("RUSSIAN_CHARSET", ...).

#include <string>
#include <string_view>

#include "foundation/mxTypes.h"
#include "ui/controls/VclColors.h"

// The identifier of a colour; false when the colour has none.
bool ColorToIdent(TColor color, std::string& ident);
// The colour of an identifier, compared without regard to case.
bool IdentToColor(std::string_view ident, TColor& color);
// Every colour identifier, in the table's order.
TStrArray ColorIdents();

bool CharsetToIdent(int charset, std::string& ident);
bool IdentToCharset(std::string_view ident, int& charset);
TStrArray CharsetIdents();

// The charset that fonts get when none is chosen.
constexpr int DEFAULT_CHARSET = 1;
