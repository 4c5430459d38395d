#pragma once
// The trading systems of the session. So far: the local clock's time-zone bias, which the
// store's work-time test and the trading systems' time windows compare the server's zone with.

#include <cstdint>

// UTC minus local time now, in minutes (the convention of the server's zone); -180 when the
// local zone is unknown. Read through the probe below when one is installed.
std::int32_t get_time_zone_bias();

// Answers in place of the system's zone (tests fix the bias with it); nullptr restores it.
using TTimeZoneBiasProbe = std::int32_t (*)();
void set_time_zone_bias_probe(TTimeZoneBiasProbe probe);
