#pragma once
// The default colours of a window of two kinds of rows, for the layout store.

#include "ui/controls/VclColors.h"
#include "ui/layout/mxBDEFormCtrl.h"

// Colours 1 and 2, the backgrounds of the two kinds of rows, the window colour; colours 3 to 5
// the window's own; the rest none.
TFormColors TwoRowKindColors(TColor third, TColor fourth, TColor fifth);
