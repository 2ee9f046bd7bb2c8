/*
 * Prepares a context for the application that runs in it. An installer combines what it needs from
 * a few shared steps, such as the guard band mode and the upload block size, with a hook list and,
 * for some applications, an object that keeps state for the context. That object is allocated
 * without exceptions and owned by the AppHookContext, so code here that writes to it tests for
 * null first. The hardware context, driver context and back end are reached through hooks.links,
 * which must be filled in beforehand.
 */
#include "behaviour/installers.h"

#include <new>

#include "behaviour/app_hook_functions.h"
#include "behaviour/behaviour_objects.h"
#include "behaviour/hook_lists.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "device/resource/upload_ring.h"
#include "device/state/render_state.h"
#include "gl/back_end_context.h"
#include "gl/driver_context.h"
#include "gl/meta/app_hook_operations.h"
#include "mt/mt_queue.h"

namespace vek::behaviour {

using device::GuardBandMode;
using gl::AppHookContext;
using mt::MtProfileFlag;

namespace {

/// Bit 29 of `Capabilities` lets one application see every texture as resident.
constexpr uint32_t kCapsAllTexturesResident = 1u << 29;
/// Bit 31 makes bit 30 the full-viewport choice of the vertex path; the mode itself is 0.
constexpr uint32_t kFullViewportVertexPath = 0xC0000000;
/// The chips whose programs are of this class or older take a cache division of their own.
constexpr uint32_t kOldestSampleTableClass = 2;

/// The cache slots of each unit, by the number of units in use; the rest of a row is 0.
constexpr device::SamplerSlotMap kAppSampleTable = {{
    {},
    {},
    {},
    {2, 3},
    {2, 2, 3, 3},
    {2, 5, 3, 6, 4},
    {2, 2, 15, 14, 6, 7},
    {2, 5, 6, 7, 4, 6, 7},
    {4, 5, 6, 7, 4, 5, 6, 7},
    {4, 5, 6, 7, 4, 5, 6, 14, 15},
    {4, 5, 6, 7, 4, 5, 12, 13, 14, 15},
    {4, 5, 6, 7, 4, 10, 11, 12, 13, 14, 15},
    {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {4, 5, 6, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15},
    {4, 5, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15},
    {4, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15},
    {8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15},
}};

template <class Object>
Object* CreateObject(AppHookContext& hooks, Object* object) {
  // Ownership passes to hooks here, and an object held before is destroyed. The raw pointer
  // returned is for the installer's own use and may be null.
  hooks.object.reset(object);
  return object;
}

/// Stores the list's table in the new object too.
void InstallTableObject(AppHookContext& hooks, HookList list) {
  auto* object = new (std::nothrow) TableHookObject;
  hooks.object.reset(object);
  context::DispatchTable* table = InstallHookList(hooks, list);
  // The driver context already has the table from InstallHookList, so a failed object allocation
  // loses just this second reference.
  if (object) object->table = table;
}

void ShareAcrossGpus(AppHookContext& hooks) {
  // With one GPU the switch keeps the value it had.
  if (hooks.links.hw->device().gpuCount() > 1) hooks.links.backEnd->multiGpuSwitch = true;
}

}  // namespace

void RenderModeStep(AppHookContext& hooks, GuardBandMode mode) { hooks.links.hw->state().setGuardBandMode(mode); }

void LoadSampleTable(AppHookContext& hooks) {
  const hw::HwLayerCaps& caps = hooks.links.hw->caps();
  // Both conditions must hold: a chip of program class 3, or one that reports 0 for its slot maps,
  // keeps its own division.
  if (caps.pixel.programClass <= kOldestSampleTableClass && caps.texture.slotMaps != 0)
    hooks.links.hw->state().setSamplerSlotMap(kAppSampleTable);
}

void UseAppUploadBlocks(AppHookContext& hooks) {
  // The setting is a signed word.
  const int64_t size = static_cast<int32_t>(config::CurrentSettings.AppSizeLimit);
  // A value of 0xFFFFFFFF becomes -1 through the cast and, like 0, leaves the ring's block size
  // alone; taken as unsigned, it would ask for a size of 4294967295.
  if (size > 0) hooks.links.hw->uploadRing().setBlockSize(static_cast<uint64_t>(size));
}

void InstallDefaultHooks(AppHookContext& hooks) { RenderModeStep(hooks, GuardBandMode::UnlessOffset); }

void InstallXsiHooks(AppHookContext& hooks) {
  // Without the bit the context gets no hook table from here.
  if (config::CurrentSettings.Capabilities & kCapsAllTexturesResident) InstallHookList(hooks, HookList::ResidencyXsi);
}

void InstallMayaHooks(AppHookContext& hooks) {
  if (hooks.links.hw->caps().surface.hierarchicalStencil == 1) gl::SetWindowDepthOverride(hooks.links, 0);
}

void InstallSbzEngineHooks(AppHookContext& hooks) {
  auto* object = CreateObject(hooks, new (std::nothrow) LargeSurfaceHookObject(hooks.links));
  // The application's own texts are not ours to ship: the table is empty, and its programs run as it wrote them.
  static TextTable texts({});
  // The static table is built once and shared by the contexts that pass through here, while the
  // pairs belong to each context's own object.
  if (object) RegisterReplacementPairs(texts, {}, *hooks.links.compile, object->pairs, false);
  RenderModeStep(hooks, GuardBandMode::On);
  UseAppUploadBlocks(hooks);
}

void InstallQuake3Hooks(AppHookContext& hooks) {
  auto* object = CreateObject(hooks, new (std::nothrow) OcclusionHookObject(hooks.links));
  if (object) object->depthSurfacesFail = gl::DepthSurfacesFail(hooks.links);
  LoadSampleTable(hooks);
  RenderModeStep(hooks, GuardBandMode::On);
  UseAppUploadBlocks(hooks);
  // A nonzero word selects the list that also hooks DrawElements, and only then are the object's
  // resources created; with 0 the context hooks GetString alone.
  if (config::CurrentSettings.WindowOptionWord) {
    InstallHookList(hooks, HookList::StreamedDrawQuake3);
    if (object) object->createResources();
  } else {
    InstallHookList(hooks, HookList::ExtensionsQuake3);
  }
  mt::AllowQueueForProfile(*hooks.links.driver->queue, MtProfileFlag::ErrorWhenDrained | MtProfileFlag::NoOpFinish |
                                                           MtProfileFlag::LockedArrayDraws |
                                                           MtProfileFlag::GiveUpOnAnotherThread);
  ShareAcrossGpus(hooks);
}

void InstallSeriousSamHooks(AppHookContext& hooks) {
  RenderModeStep(hooks, GuardBandMode::On);
  UseAppUploadBlocks(hooks);
}

void InstallMohaaHooks(AppHookContext& hooks) {
  RenderModeStep(hooks, GuardBandMode::UnlessOffset);
  InstallTableObject(hooks, HookList::RendererNameMohaa);
}

void InstallCityOfHeroesHooks(AppHookContext& hooks) {
  RenderModeStep(hooks, GuardBandMode::UnlessOffset);
  hooks.links.hw->setVertexPathMode(kFullViewportVertexPath);
}

void InstallIl2Hooks(AppHookContext& hooks) { InstallTableObject(hooks, HookList::ProgramHeaderIl2); }

void InstallNoDrawHooks(AppHookContext& hooks) {
  auto* object = new (std::nothrow) TableHookObject;
  hooks.object.reset(object);
  // The steps match InstallTableObject, with the guard band set between storing the object and
  // building the table.
  RenderModeStep(hooks, GuardBandMode::On);
  context::DispatchTable* table = InstallHookList(hooks, HookList::NoDrawCalls);
  if (object) object->table = table;
}

void InstallWowHooks(AppHookContext& hooks) {
  auto* object = new (std::nothrow) VertexBlendHookObject;
  hooks.object.reset(object);
  InstallVertexBlendHooks(hooks, object);
}

void InstallCompareShaderHooks(AppHookContext& hooks) {
  // The base class object receives no table pointer; InstallHookList records the table in the
  // driver context.
  hooks.object.reset(new (std::nothrow) gl::AppHookObject);
  InstallHookList(hooks, HookList::CompareShaderQorlux);
}

}  // namespace vek::behaviour
