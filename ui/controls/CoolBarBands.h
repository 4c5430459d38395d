#pragma once
// The cool bar's order, row breaks and height as the windows keep them: the order and breaks of
// its bands live in section "COOLBAR" of the window's settings file (keys "cbcontrols",
// "cbwidths", "cbbreaks"), and the window fits the bar's height to the rows it shows when the bar
// posts WM_APP_COOLBAR_LAYOUT. A band is named by its control's objectName. User-interface
// thread only.

#include <string>

#include "foundation/mxTypes.h"

class TCoolBar;

// The height the shown rows need: the first band with a visible control gives its control's
// height + 4; every later shown band whose control lies lower than all before (the first one
// included) adds its control's height + 2; then twice the border width. 0 for no bar, no bands
// or no shown control.
int CoolBarHeight(const TCoolBar* bar);
// When height differs from cached: cached := height, and with the window's updates suspended the
// bar's maximum height is set to height and then lifted again, so that the bar shrinks to it.
// Nothing for the cached height (or no bar).
void SetCoolBarHeight(TCoolBar* bar, int& cached, int height);
// The first band whose control is named name, without regard to case (Cyrillic too); -1 for no
// bar or no match. Bands without a control are skipped.
int FindCoolBand(const TCoolBar* bar, const std::string& name);
// Each name found as a band moves to the next position from the front, in the order of the
// names; names no band holds, and empty ones, are skipped; the bands not named keep their order
// behind.
void ApplyCoolBandOrder(TCoolBar* bar, const TStrArray& names);
// Band i starts a row when character i is '1' (not when anything else); bands beyond the text's
// end keep their breaks, characters beyond the band count are ignored.
void ApplyCoolBandBreaks(TCoolBar* bar, const std::string& breaks);
// When the bar and the file exist: the order and the breaks from section "COOLBAR". Whatever the
// file holds, the bar keeps all its bands; a file that cannot be read is logged and ignored.
void LoadCoolBarBands(TCoolBar* bar, const std::string& fileName);
// The bar's order, widths and breaks into section "COOLBAR" (removed first with clearSection);
// bands without a control write an empty name. False when there is no bar or the file was not
// written (logged).
bool SaveCoolBarBands(const TCoolBar* bar, const std::string& fileName, bool clearSection);
