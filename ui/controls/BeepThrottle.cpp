/*
 * Judges a press by time of day; a refusal leaves remembered alone, so repeated presses do not
 * lengthen the wait.
 */
#include "ui/controls/BeepThrottle.h"

#include "platform/Clock.h"
#include "ui/controls/Sound.h"

bool BeepThrottle(std::int32_t intervalSeconds, TDateTime& remembered) {
    const TDateTime now = TimeOf(ClockDateTime());
    if (now + 20 / kMSecsPerDay < remembered || now - remembered >= intervalSeconds / kSecsPerDay) {
        remembered = now;
        return false;
    }
    Beep(1300, 200);
    Beep(1000, 200);
    return true;
}
