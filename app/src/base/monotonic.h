#pragma once

#include <chrono>
#include <functional>

namespace brimsel {

// Time since an arbitrary start that never jumps when the wall clock is set;
// every wait of the lock, the PIN page and the sign-in gate is measured on it.
using MonoTime = std::chrono::microseconds;
using MonoClock = std::function<MonoTime()>;

MonoTime monotonicNow();

}  // namespace brimsel
