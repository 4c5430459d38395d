#pragma once
// The guard against a button pressed twice in a row (the order window's write button): a press
// within the interval of the last accepted one is refused with a double beep. The caller keeps
// the moment of the last accepted press, one per button. The time of day comes from the
// process clock (platform/Clock.h). User-interface thread only.

#include <cstdint>

#include "platform/DateTime.h"

// True, after the tones 1300 Hz and 1000 Hz of 200 ms each, when less than intervalSeconds
// passed since remembered (which stays). Otherwise false and remembered := now; also when the
// clock went back past remembered by more than 20 ms (midnight passed).
bool BeepThrottle(std::int32_t intervalSeconds, TDateTime& remembered);
