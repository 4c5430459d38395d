#include "session/client/TTorgSessionValues.h"

void TTorgSessionValues::SetCen(double value) {
    cen = value > 0 ? value : 1.0;
    cen_reciprocal = 1.0 / cen;
}

TTorgSessionValues& TorgSessionValues() {
    static TTorgSessionValues values;
    return values;
}
