#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/ref.h"
#include "device/query/perf_monitor.h"
#include "gl/state/gl_error.h"
#include "hw/layer_caps.h"

namespace vek::gl {

/// A counter group that applications see: one that can count at all.
const hw::CounterBlockRecord* FindCounterGroup(const device::HwContext& hw, GLuint group);

/// One monitor of GL_QEL_performance_monitor.
class PerfMonitor {
 public:
  struct Sample {
    GLuint group, counter, value;
  };

  /// A counter for which the group has no room makes the next begin fail.
  void select(const hw::CounterBlockRecord& group, GLuint counter, bool enabled);
  size_t selectedCount() const;

  context::GlResult begin(device::HwContext& hw);
  void end(device::HwContext& hw);
  bool hasEnded() const { return ended_; }
  bool isAvailable(device::HwContext& hw);
  /// Waits for them.
  std::vector<Sample> samples(device::HwContext& hw);

 private:
  using Slots = std::vector<std::optional<GLuint>>;

  Ref<device::HwPerfMonitor> hardware_ = MakeRef<device::HwPerfMonitor>();
  /// By group.
  std::map<GLuint, Slots> selection_;
  bool overflowed_ = false;
  bool ended_ = false;
};

struct PerfMonitors {
  /// Names start at 0.
  std::map<GLuint, PerfMonitor> monitors;
  /// There is at most one.
  PerfMonitor* active = nullptr;
};

}  // namespace vek::gl
