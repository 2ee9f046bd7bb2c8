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

 private:
  static constexpr uint32_t kDirectNames = 32;

  context::NameTable names_{kDirectNames};
  std::unordered_map<GLuint, Ref<device::HwOcclusionQuery>> queries_;
};

}  // namespace vek::gl
