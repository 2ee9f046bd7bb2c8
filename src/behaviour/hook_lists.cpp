/*
 * Builds the sets of command hooks that applications need and installs one of them in a context as
 * a dispatch table. The pair lists are built together on first use and then stay in static
 * storage, indexed by the numeric value of HookList. Installation looks a list up, hands its pairs
 * to the context's dispatch object and records the resulting table in the driver context. An empty
 * list or a failed table allocation yields null, so callers have to allow for a context without a
 * hook table.
 */
#include "behaviour/hook_lists.h"

#include <array>
#include <new>
#include <vector>

#include "behaviour/app_hook_functions.h"
#include "behaviour/app_hooks.h"
#include "behaviour/engine/engine_hooks.h"
#include "behaviour/query_hooks.h"
#include "context/table/default_entries.h"
#include "gl/driver_context.h"

namespace vek::behaviour {

using context::DispatchPair;

namespace {

using enum context::Slot;

/// What an application that only wants its frames timed calls: drawing, reading and copying pixels, and the common
/// per-vertex commands. The colour pair stands twice, as the list has always had it.
constexpr context::Slot kNoDrawSlots[] = {
    CallList,
    CallLists,
    Begin,
    Bitmap,
    End,
    Rectd,
    Rectdv,
    Rectf,
    Rectfv,
    Recti,
    Rectiv,
    Rects,
    Rectsv,
    Clear,
    Accum,
    CopyPixels,
    ReadPixels,
    DrawPixels,
    DrawArrays,
    DrawElements,
    CopyTexImage1D,
    CopyTexImage2D,
    CopyTexSubImage1D,
    CopyTexSubImage2D,
    CopyTexSubImage3D,
    DrawRangeElements,
    MultiDrawArrays,
    MultiDrawElements,
    DrawElementsTRN,
    DrawWireTrianglesTRN,
    Vertex3fv,
    Vertex3f,
    Vertex3dv,
    Vertex3d,
    Normal3fv,
    Normal3f,
    Normal3dv,
    Normal3d,
    Color4ubv,
    Color4ub,
    Color3fv,
    Color3f,
    Color3ubv,
    Color3ub,
    Color3dv,
    Color3d,
    Color4fv,
    Color4f,
    Color4dv,
    Color4d,
    Color3dv,
    Color3d,
    TexCoord2fv,
    TexCoord2f,
    TexCoord2dv,
    TexCoord2d,
    ArrayElement,
};
// The 57 entries cover 55 different slots, since Color3dv and Color3d are each listed twice. The
// check catches an entry lost or added by accident.
static_assert(std::size(kNoDrawSlots) == 57);

// A repeated slot gets the same default entry both times, so it does not matter which of its pairs
// counts.
std::vector<DispatchPair> NoDrawPairs() {
  std::vector<DispatchPair> pairs;
  // The default entries take each command's arguments and do nothing.
  for (const context::Slot slot : kNoDrawSlots)
    pairs.push_back({slot, context::kDefaultEntries[context::SlotIndex(slot)]});
  return pairs;
}

/// The engine's hooks that each of its first three games has, then those of the game alone.
std::vector<DispatchPair> EnginePairs(HookList list) {
  // These 15 pairs come first and the game's own follow. As the last pair for a slot counts, a
  // game that added one of these slots again would get its own hook; none of the three does.
  std::vector<DispatchPair> pairs = {
      HookPair<Disable, EngineDisableHook>(),
      HookPair<Enable, EngineEnableHook>(),
      HookPair<DepthFunc, EngineDepthFuncHook>(),
      HookPair<StencilOp, EngineStencilOpHook>(),
      HookPair<StencilOpSeparate, EngineStencilOpSeparateHook>(),
      HookPair<Clear, EngineClearHook>(),
      HookPair<ProgramEnvParameter4fvARB, EngineEnvParameterHook>(),
      HookPair<ProgramEnvParameter4fARB, EngineEnvParameter4fHook>(),
      HookPair<CompressedTexImage2D, EngineCompressedTexImage2DHook>(),
      HookPair<CopyTexImage2D, EngineCopyTexImage2DHook>(),
      HookPair<CopyTexSubImage2D, EngineCopyTexSubImage2DHook>(),
      HookPair<BindTexture, EngineBindTextureHook>(),
      HookPair<DrawElements, EngineDrawElementsHook>(),
      HookPair<GetProgramivARB, EngineGetProgramHook>(),
      HookPair<GetProgramStringARB, EngineGetProgramStringHook>(),
  };
  const auto add = [&](std::initializer_list<DispatchPair> more) { pairs.insert(pairs.end(), more); };
  // The first game adds six pairs and ends with 21, as it alone takes ClearColor; the other two
  // add five and end with 20.
  switch (list) {
    case HookList::EngineDoom:
      add({HookPair<ClearColor, EngineClearColorHook>(), HookPair<ProgramStringARB, EngineProgramStringHook>(),
           HookPair<BindProgramARB, EngineBindProgramHook>(),
           HookPair<ProgramLocalParameter4fvARB, EngineLocalParameterHook>(),
           HookPair<ProgramLocalParameter4fARB, EngineLocalParameter4fHook>(),
           HookPair<TexImage2D, EngineTexImage2DHook>()});
      break;
    case HookList::EngineQuake4:
      add({HookPair<ProgramStringARB, ProgramStringHookQuake4>(), HookPair<BindProgramARB, EngineBindProgramHook>(),
           HookPair<ProgramLocalParameter4fvARB, EngineLocalParameterHook>(),
           HookPair<ProgramLocalParameter4fARB, EngineLocalParameter4fHook>(),
           HookPair<TexImage2D, TexImage2DHookQuake4>()});
      break;
    // BuildLists passes just three values to this function, so this branch serves EnginePrey. Any
    // other list value would get these hooks too.
    default:
      add({HookPair<ProgramStringARB, ProgramStringHookPrey>(), HookPair<BindProgramARB, BindProgramHookPrey>(),
           HookPair<ProgramLocalParameter4fvARB, LocalParameterHookPrey>(),
           HookPair<ProgramLocalParameter4fARB, LocalParameter4fHookPrey>(),
           HookPair<TexImage2D, TexImage2DHookPrey>()});
  }
  return pairs;
}

/// Five of the engine's hooks, and the fourth game's own; its program queries answer for the application's programs
/// as the other games' do.
std::vector<DispatchPair> EtqwPairs() {
  // This set does not build on the 15 shared pairs: Enable, Disable and CompressedTexImage2D have
  // no hook here, while LineStipple and ProgramLocalParameters4fvEXT have one.
  return {
      HookPair<ProgramEnvParameter4fvARB, EngineEnvParameterHook>(),
      HookPair<ProgramEnvParameter4fARB, EngineEnvParameter4fHook>(),
      HookPair<StencilOpSeparate, EngineStencilOpSeparateHook>(),
      HookPair<StencilOp, EngineStencilOpHook>(),
      HookPair<DepthFunc, EngineDepthFuncHook>(),
      HookPair<DrawElements, DrawElementsHookEtqw>(),
      HookPair<ProgramStringARB, ProgramStringHookEtqw>(),
      HookPair<ProgramLocalParameter4fvARB, EngineLocalParameterHook>(),
      HookPair<ProgramLocalParameters4fvEXT, LocalParametersHookEtqw>(),
      HookPair<ProgramLocalParameter4fARB, EngineLocalParameter4fHook>(),
      HookPair<BindProgramARB, BindProgramHookEtqw>(),
      HookPair<BindTexture, BindTextureHookEtqw>(),
      HookPair<Clear, ClearHookEtqw>(),
      HookPair<CopyTexImage2D, CopyTexImage2DHookEtqw>(),
      HookPair<CopyTexSubImage2D, CopyTexSubImage2DHookEtqw>(),
      HookPair<TexImage2D, TexImage2DHookEtqw>(),
      HookPair<LineStipple, LineStippleHookEtqw>(),
      HookPair<GetProgramivARB, EngineGetProgramHook>(),
      HookPair<GetProgramStringARB, EngineGetProgramStringHook>(),
  };
}

/// Every list, in the order of `HookList`.
std::array<std::vector<DispatchPair>, 12> BuildLists() {
  std::array<std::vector<DispatchPair>, 12> lists;
  // Indexing by the enum value makes the order of the assignments below irrelevant;
  // CompareShaderQorlux, the last enumerator with index 11, is filled in the middle. A new
  // enumerator needs the array size raised both here and in HookListPairs, or its index falls
  // outside the array.
  const auto row = [&](HookList list) -> std::vector<DispatchPair>& { return lists[static_cast<size_t>(list)]; };
  row(HookList::EngineDoom) = EnginePairs(HookList::EngineDoom);
  row(HookList::EngineQuake4) = EnginePairs(HookList::EngineQuake4);
  row(HookList::EnginePrey) = EnginePairs(HookList::EnginePrey);
  row(HookList::EngineEtqw) = EtqwPairs();
  row(HookList::ProgramHeaderIl2) = {HookPair<ProgramStringARB, ProgramStringHookIl2>()};
  row(HookList::VertexBlendWow) = {HookPair<LightModeli, LightModeliHookWow>(), HookPair<Enable, EnableHookWow>(),
                                   HookPair<Disable, DisableHookWow>(),
                                   HookPair<ProgramStringARB, ProgramStringHookWow>(),
                                   HookPair<ProgramEnvParameter4fvARB, ProgramEnvParameter4fvHookWow>()};
  row(HookList::CompareShaderQorlux) = {HookPair<ShaderSource, CompareShaderSourceHook>(),
                                        HookPair<TexImage2D, TexImage2DHookQorlux>()};
  row(HookList::RendererNameMohaa) = {HookPair<GetString, GetStringHookMohaa>()};
  row(HookList::ResidencyXsi) = {HookPair<GetTexParameterfv, GetTexParameterfvHookXsi>(),
                                 HookPair<GetTexParameteriv, GetTexParameterivHookXsi>()};
  // Holds the GetString hook of ExtensionsQuake3 as well, so a context needs one of the two lists,
  // not both.
  row(HookList::StreamedDrawQuake3) = {HookPair<GetString, GetStringHookQuake3>(),
                                       HookPair<DrawElements, DrawElementsHookQuake3>()};
  row(HookList::ExtensionsQuake3) = {HookPair<GetString, GetStringHookQuake3>()};
  row(HookList::NoDrawCalls) = NoDrawPairs();
  return lists;
}

}  // namespace

std::span<const DispatchPair> HookListPairs(HookList list) {
  // Initialised once, at the first call, even when several threads get here at the same time. The
  // spans handed out point into these vectors, which therefore must not change afterwards.
  static const std::array<std::vector<DispatchPair>, 12> lists = BuildLists();
  return lists[static_cast<size_t>(list)];
}

context::DispatchTable* InstallHookList(gl::AppHookContext& hooks, HookList list) {
  const std::span<const DispatchPair> pairs = HookListPairs(list);
  // Returns before touching the driver context, so a table noted there earlier stays.
  if (pairs.empty()) return nullptr;
  gl::DriverContext& context = *hooks.links.driver;
  try {
    context.appHookTable = context.dispatch.createTable(pairs);
  } catch (const std::bad_alloc&) {
    // Running out of memory here costs the hooks and not the context: the exception ends here, and
    // the null replaces whatever table pointer stood there before.
    context.appHookTable = nullptr;
  }
  return context.appHookTable;
}

}  // namespace vek::behaviour
