#include "platform/Ticks.h"

#include <chrono>
#include <thread>

#include "platform/Clock.h"

// Read through the process clock, so that every stopwatch built on the counter follows a
// clock that a test drives.
std::uint32_t GetTickCount32() { return static_cast<std::uint32_t>(ClockMs()); }

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
