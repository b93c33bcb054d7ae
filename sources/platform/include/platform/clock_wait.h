// Waiting for something outside the process (a socket, a device) with a time limit that runs on
// the clock in force, so that a test clock can make a long limit pass at once.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

// Waits until ready(budgetMs) gives true or `milliseconds` have passed on the clock in force.
// ready() may block for up to budgetMs of real time. On the real clock it is asked once with the
// whole time; on a test clock it is asked again and again with a short real budget while the
// test clock is moved on by sleep() between the questions. Returns the last answer of ready().
bool waitOnClock(std::uint32_t milliseconds, const std::function<bool(std::uint32_t)>& ready);

}  // namespace plat
