#pragma once

#include <chrono>
#include <functional>

namespace brimsel {

// A moment to the microsecond, in UTC.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;
// Where a duty reads the current time; tests give a clock of their own.
using Clock = std::function<TimePoint()>;

TimePoint systemNow();

}  // namespace brimsel
