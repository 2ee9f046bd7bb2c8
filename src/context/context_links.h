#pragma once

#include "context/fwd.h"

namespace vek {

/// Where the records of one context are. None of the pointers owns, and none changes once the context is made.
///
/// A record's constructor takes the links and may keep the reference, but must not follow them: its siblings may not
/// exist yet. Set-up that needs a sibling goes into the record's `create()`.
struct ContextLinks {
  ContextRoot* root = nullptr;
  GLStateRecord* state = nullptr;
  DriverContext* driver = nullptr;
  BackEndContext* backEnd = nullptr;
  ProgramStateRecord* programs = nullptr;
  QueryStateRecord* queries = nullptr;
  PuntState* punt = nullptr;
  SwPathRecord* swPath = nullptr;
  ObjectNamespace* names = nullptr;
  ShaderCompileState* compile = nullptr;
  AppHookContext* hooks = nullptr;
  HwContext* hw = nullptr;
  HwRenderState* renderState = nullptr;
  DeviceHandle* device = nullptr;
};

}  // namespace vek
