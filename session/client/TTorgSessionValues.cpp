/*
 * Sets the price denominator and its reciprocal together, so a cen of 100 gives 0.01, and reads
 * each as 1 while it is still 0.
 */
#include "session/client/TTorgSessionValues.h"

void TTorgSessionValues::SetCen(double value) {
    cen = value > 0 ? value : 1.0;
    cen_reciprocal = 1.0 / cen;
}

TTorgSessionValues& TorgSessionValues() {
    static TTorgSessionValues values;
    return values;
}

double cen_value() {
    const double cen = TorgSessionValues().cen;
    return cen > 0 ? cen : 1.0;
}

double cen_factor() {
    const double reciprocal = TorgSessionValues().cen_reciprocal;
    return reciprocal > 0 ? reciprocal : 1.0;
}
