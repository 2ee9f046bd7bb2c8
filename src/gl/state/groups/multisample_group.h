#pragma once

namespace vek::gl {

struct MultisampleGroup {
  float coverageValue = 1;
  bool coverageInvert = false;
  /// Whether the target drawn last validation has sample buffers: the window, or the bound framebuffer object.
  bool appliedSampleBuffers = false;
};

}  // namespace vek::gl
