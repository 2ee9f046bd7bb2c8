#pragma once

#include <span>

#include "context/dispatch/entry.h"
#include "context/table/command.h"

namespace vek::gl {
struct AppHookContext;
}  // namespace vek::gl

namespace vek::behaviour {

/// The sets of commands that an application's behaviour takes over in its contexts, one for each installer that has
/// one.
enum class HookList {
  EngineDoom,
  EngineQuake4,
  EnginePrey,
  EngineEtqw,
  ProgramHeaderIl2,
  VertexBlendWow,
  RendererNameMohaa,
  ResidencyXsi,
  StreamedDrawQuake3,
  ExtensionsQuake3,
  NoDrawCalls,
  CompareShaderQorlux,
};

/// A hook is written `R Hook(DriverContext&, A...)` for a command `R gl...(A...)`; this makes it that command's entry,
/// whichever way the context's other entries find it.
template <context::Slot S, auto Hook>
context::DispatchPair HookPair() {
  return context::MakePair<S>(&context::Entry<context::WindowContextFetch, context::NoFrame, Hook>::call);
}

/// In list order. A slot may stand twice; its last pair counts.
std::span<const context::DispatchPair> HookListPairs(HookList list);

/// Builds the list's table for the context and puts it above the base table. Null when the table cannot be made.
context::DispatchTable* InstallHookList(gl::AppHookContext& hooks, HookList list);

}  // namespace vek::behaviour
