/*
 * Reads the steady clock in nanoseconds, and the wall clock as local time or text.
 */
#include "platform/clock.h"

#include <chrono>

namespace vek::platform {

int64_t ReadPerformanceCounter() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, GetPerformanceFrequency()>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::tm LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string LocalDateAndTime() {
  const std::tm now = LocalTime();
  char text[32];
  // `strftime` returns the length without the terminating null, here 17, which sizes the string.
  return {text, std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &now)};
}

}  // namespace vek::platform
