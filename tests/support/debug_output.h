#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vek::test {

/// Turns the driver's debug output on and collects what it writes until `text` is called.
class DebugOutput {
 public:
  DebugOutput() {
    setenv("VEK_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
  }
  ~DebugOutput() {
    if (!taken_) text();
  }
  DebugOutput(const DebugOutput&) = delete;
  DebugOutput& operator=(const DebugOutput&) = delete;

  std::string text() {
    taken_ = true;
    unsetenv("VEK_DEBUG_OUTPUT");
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

}  // namespace vek::test
