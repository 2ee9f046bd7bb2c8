#pragma once

#include <unordered_map>

#include "base/ref.h"
#include "context/fwd.h"
#include "context/names/name_table.h"
#include "device/query/occlusion_query.h"
#include "vek/gl.h"

namespace vek::gl {

/// The occlusion queries of one context; they are never shared. A name has a query from its first glBeginQuery on.
class OcclusionQueries {
 public:
  GLuint generateName() { return names_.generate(); }
  device::HwOcclusionQuery* find(GLuint name) const;
  device::HwOcclusionQuery& findOrCreate(GLuint name);
  void remove(GLuint name);

  /// The query between glBeginQuery and glEndQuery, or 0.
  GLuint activeName = 0;
  /// While the driver draws for itself and counts with a query of its own, as the GPU's selection does; see
  /// `PauseApplicationQueries`.
  bool paused = false;

 private:
  static constexpr uint32_t kDirectNames = 32;

  context::NameTable names_{kDirectNames};
  std::unordered_map<GLuint, Ref<device::HwOcclusionQuery>> queries_;
};

}  // namespace vek::gl
