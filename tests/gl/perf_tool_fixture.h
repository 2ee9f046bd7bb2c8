/*
 * Runs a GL test under chosen tool switches: openWith() puts them in the options and opens,
 * change() rewrites them in the registry, and a following frame() lets the new values be seen.
 */
#pragma once

#include <string>

#include "kernel/general_requests.h"
#include "support/gl_fixture.h"
#include "support/perf_tool_client.h"

namespace vek::test {

inline constexpr uint16_t kLoggerPort = 30500;
inline constexpr uint16_t kCounterPort = 40500;
inline constexpr size_t kSlots = 689;

/// The tool's switches, as the registry holds them.
struct ToolSwitches {
  // The defaults turn on the master switch alone, so {.apiLogger = 1} yields 1, 1, 0.
  uint32_t master = 1;
  uint32_t apiLogger = 0;
  uint32_t counterServer = 0;

  std::string text() const {
    return "[HKLM\\SOFTWARE\\VEK\\Developer Tools\\Tools\\Mervat]\nactivateGLMervat = dword:" + std::to_string(master) +
           "\nactivateGLapi = dword:" + std::to_string(apiLogger) +
           "\nactivateGLhw = dword:" + std::to_string(counterServer) + "\n";
  }
};

class PerfTool : public ManualGlTest {
 protected:
  PerfTool() { UseOwnPorts(); }

  void openWith(ToolSwitches switches) {
    // open() takes no arguments, so the switches must be in the options before it runs.
    options.registry = switches.text();
    open();
  }
  /// The driver reads the switches again at every frame.
  void change(ToolSwitches switches) const {
    root.writeRegistry("[HKLM\\" + std::string(kernel::kDeviceRegistryKey) + "\\OpenGL]\n" + switches.text());
  }
  // A failed swap returns from this helper only; the calling test is marked failed but runs on.
  void frame() const { ASSERT_TRUE(SwapBuffers(dc)); }
};

}  // namespace vek::test
