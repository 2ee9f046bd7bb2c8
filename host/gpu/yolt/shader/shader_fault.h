#pragma once

#include <string>

namespace vek::gpu {

/// Thrown inside the decoder and the core, whose entries catch it and record the reason. The reason is empty when a
/// unit has recorded the fault already.
struct ShaderFault {
  std::string reason;
};

}  // namespace vek::gpu
