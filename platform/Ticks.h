#pragma once
// The millisecond tick counter: the process clock (platform/Clock.h) in milliseconds modulo
// 2^32, so that elapsed times are computed in unsigned 32-bit arithmetic and survive the wrap.

#include <cstdint>

std::uint32_t GetTickCount32();
// Milliseconds from start to now, correct across one wrap of the counter.
inline std::uint32_t TicksSince(std::uint32_t start) { return GetTickCount32() - start; }
// Sleeps the calling thread.
void SleepMs(std::uint32_t ms);
