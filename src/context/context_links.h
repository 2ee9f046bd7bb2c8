#pragma once

#include "context/fwd.h"

namespace vek::context {

/// Where the records of one context are. None of the pointers owns, and none changes once the context is made.
///
/// A record's constructor takes the links and may keep the reference, but must not follow them: its siblings may not
/// exist yet. Set-up that needs a sibling goes into the record's `create()`.
struct ContextLinks {
  ContextRoot* root = nullptr;
  gl::GLStateRecord* state = nullptr;
  gl::DriverContext* driver = nullptr;
  gl::BackEndContext* backEnd = nullptr;
  program::ProgramStateRecord* programs = nullptr;
  gl::QueryStateRecord* queries = nullptr;
  PuntState* punt = nullptr;
  swrast::SwPathRecord* swPath = nullptr;
  ObjectNamespace* names = nullptr;
  shader::ShaderCompileState* compile = nullptr;
  gl::AppHookContext* hooks = nullptr;
  device::HwContext* hw = nullptr;
  device::HwRenderState* renderState = nullptr;
  DeviceHandle* device = nullptr;
};

}  // namespace vek::context
