/*
 * Overwrites the first five entries of a value-initialised set, colour n going to index n - 1.
 */
#include "ui/layout/RowKindColors.h"

TFormColors TwoRowKindColors(TColor third, TColor fourth, TColor fifth) {
    TFormColors colors{};
    colors[0] = clWindow;
    colors[1] = clWindow;
    colors[2] = third;
    colors[3] = fourth;
    colors[4] = fifth;
    return colors;
}
