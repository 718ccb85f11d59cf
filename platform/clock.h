// Time for the loops of the programs: a steady millisecond clock and sleeps.
#pragma once

#include <cstdint>

namespace platform {

// The finest sleep period the programs ask for, in whole milliseconds (at least 1);
// 0 when the clock cannot tell.
unsigned TimerResolutionMs();

// Milliseconds of a steady clock; wraps at 2^32.
std::uint32_t TickCount();

// Sleeps at least `ms` milliseconds.
void SleepMs(unsigned ms);

}  // namespace platform
