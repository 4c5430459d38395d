/*
 * Assigning a freshly constructed value resets the inherited order terms too.
 */
#include "orders/form/ZavPresets.h"

void ZavPresetsInit(TZavPresets& presets) { presets = TZavPresets{}; }
