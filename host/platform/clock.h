#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vek::platform {

/// A monotonic counter, and its ticks per second.
int64_t ReadPerformanceCounter();
constexpr int64_t GetPerformanceFrequency() { return 1'000'000'000; }

std::tm LocalTime();

/// The local date and time as log lines carry them: "MM/DD/YY HH:MM:SS".
std::string LocalDateAndTime();

}  // namespace vek::platform
