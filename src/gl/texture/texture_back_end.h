#pragma once

#include "context/fwd.h"

namespace vek {

/// The textures bound to each unit.
struct TextureBackEnd {
  // PENDING(gl/texture): the whole record
  explicit TextureBackEnd(const ContextLinks&) {}
  void create() {}
  void destroy() {}
};

}  // namespace vek
