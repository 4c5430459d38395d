/*
 * One callback lives in a function-local static, built on first use; the setter replaces it and
 * the query calls it.
 */
#include "ui/layout/NewFormPlacement.h"

#include <utility>

namespace {

TNewFormPlacement& Placement() {
    static TNewFormPlacement placement;
    return placement;
}

}  // namespace

void SetNewFormPlacement(TNewFormPlacement placement) { Placement() = std::move(placement); }

bool PlaceNewForm(QWidget* form) { return Placement() && Placement()(form); }
