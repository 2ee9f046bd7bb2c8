#include <bit>
#include <new>

#include "behaviour/engine/engine_hook_object.h"
#include "behaviour/engine/engine_texts.h"
#include "behaviour/engine/extended_engine_object.h"
#include "behaviour/hook_lists.h"
#include "behaviour/installers.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "device/state/render_state.h"
#include "gl/back_end_context.h"
#include "gl/driver_context.h"
#include "gl/state/get/strings.h"
#include "mt/mt_queue.h"

namespace vek::behaviour {

using gl::AppHookContext;
using mt::MtProfileFlag;

namespace {

float F(uint32_t bits) { return std::bit_cast<float>(bits); }

/// The engine's lookup textures, told by their sizes and a few bytes, and the constants that sampling them takes.
struct FingerprintRow {
  uint32_t width, height;
  GLenum internalFormat;
  bool compressed;
  std::array<SamplePoint, 5> samples;
  std::array<uint32_t, 5> constants;
};

constexpr std::array<uint32_t, 5> kFalloffConstants = {0x401E57A8, 0x401E57A8, 0x3DF8D4FE, 0x40141893, 0x3F000000};
constexpr std::array<uint32_t, 5> kRampConstants = {0x43800000, 0x3F807FCC, 0, 0x3F807FCC, 0x3B7F9724};

constexpr FingerprintRow kDoomFingerprints[] = {
    {64,
     8,
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
     true,
     {{{0, 0}, {32, 51}, {64, 136}, {96, 220}, {128, 255}}},
     kFalloffConstants},
    {256,
     4,
     GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
     true,
     {{{0, 240}, {32, 239}, {64, 238}, {96, 238}, {128, 221}}},
     kRampConstants},
};
constexpr FingerprintRow kQuake4Fingerprints[] = {
    {64, 8, GL_RGBA8, false, {{{0, 0}, {32, 46}, {64, 128}, {96, 209}, {128, 255}}}, kFalloffConstants},
    {256, 4, GL_RGBA8, false, {{{0, 6}, {64, 239}, {128, 223}, {192, 207}, {256, 191}}}, kRampConstants},
};
constexpr FingerprintRow kPreyFingerprints[] = {
    {64,
     8,
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
     false,
     {{{0, 0}, {32, 46}, {64, 128}, {96, 209}, {128, 255}}},
     {0x401E57A8, 0x401E57A8, 0x3DF5C28F, 0x40143127, 0x3F000000}},
    {128,
     128,
     GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
     true,
     {{{0, 10}, {512, 16}, {1024, 25}, {1536, 22}, {2048, 25}}},
     {0x401D8937, 0x401D8937, 0x3E1D7DBF, 0x4013B15B, 0x3F000000}},
};

void AppendFingerprints(EngineHookObject& object, std::span<const FingerprintRow> rows) {
  for (const FingerprintRow& row : rows) {
    const auto& c = row.constants;
    object.fingerprints.push_back({.width = row.width,
                                   .height = row.height,
                                   .internalFormat = row.internalFormat,
                                   .compressed = row.compressed,
                                   .format = row.compressed ? 0u : GLenum{GL_RGBA},
                                   .type = row.compressed ? 0u : GLenum{GL_UNSIGNED_BYTE},
                                   .bytesPerTexel = row.compressed ? 0u : 4u,
                                   .samples = {row.samples.begin(), row.samples.end()},
                                   .constantA = {F(c[0]), F(c[1]), F(c[2]), F(c[3])},
                                   .constantB = {F(c[4]), 0.0f, 0.0f, 0.0f}});
  }
}

// The games' own texts are not ours to ship: the tables are empty, no template builds a variant, and their programs
// run as they wrote them.
SwizzledTexts gDoomTexts({});

constexpr std::string_view kTextureSwizzle = "GL_VEK_texture_swizzle";

/// Null when memory is short; the installer then goes on without it.
template <class Object, class... Arguments>
Object* CreateEngineObject(AppHookContext& hooks, Arguments... arguments) {
  auto* object = new (std::nothrow) Object(hooks.links, arguments...);
  hooks.object.reset(object);
  return object;
}

/// Links the variant set to the chip and builds the kinds that the game's templates have.
void BuildVariants(AppHookContext& hooks, EngineHookObject& object, std::initializer_list<int> kinds) {
  const bool swizzles = gl::BuildExtensionString(*hooks.links.state).find(kTextureSwizzle) != std::string::npos;
  object.variants.variantCount = swizzles ? kMaxProgramVariants / 2 : kMaxProgramVariants;
  for (const int kind : kinds) object.variants.build(kind, {});
}

/// What every game of the engine has set up first.
template <class Object = EngineHookObject, class... Arguments>
Object* EngineSetUp(AppHookContext& hooks, Arguments... arguments) {
  Object* object = CreateEngineObject<Object>(hooks, arguments...);
  LoadSampleTable(hooks);
  RenderModeStep(hooks, device::GuardBandMode::On);
  UseAppUploadBlocks(hooks);
  if (hooks.links.hw->device().gpuCount() > 1) hooks.links.backEnd->multiGpuSwitch = true;
  return object;
}

/// The game's entries, its variants and its lookup textures.
void InstallEngineList(AppHookContext& hooks, EngineHookObject& object, HookList list, std::initializer_list<int> kinds,
                       std::span<const FingerprintRow> fingerprints) {
  object.hookTable = InstallHookList(hooks, list);
  BuildVariants(hooks, object, kinds);
  AppendFingerprints(object, fingerprints);
}

}  // namespace

void InstallDoom3Hooks(AppHookContext& hooks) {
  EngineHookObject* object = EngineSetUp(hooks, EngineMode::Doom);
  mt::AllowQueueForProfile(*hooks.links.driver->queue,
                           MtProfileFlag::ClientIndexDraws | MtProfileFlag::ErrorWhenDrained);
  if (!object) return;

  object->hookTable = InstallHookList(hooks, HookList::EngineDoom);
  gDoomTexts.descramble();
  if (gl::BuildExtensionString(*hooks.links.state).find(kTextureSwizzle) != std::string::npos)
    object->swizzlePatched = gDoomTexts.patch();
  if (object->samples > 1 && config::CurrentSettings.ZentuMode == config::kCombinedFrames)
    object->screenCopy.flipY = false;
  const bool flipped = object->samples > 1 && object->screenCopy.flipY;
  // Of the two sets of pairs, the second serves multisampled windows whose copies are flipped; neither ships.
  RegisterReplacementPairs(gDoomTexts.table(), {}, *hooks.links.compile, object->pairs, flipped);
  BuildVariants(hooks, *object, {0});
  AppendFingerprints(*object, kDoomFingerprints);
  object->recordedPass.mode = PassMode::Record;
}

void InstallQuake4Hooks(AppHookContext& hooks) {
  if (EngineHookObject* object = EngineSetUp(hooks, EngineMode::Quake4)) {
    InstallEngineList(hooks, *object, HookList::EngineQuake4, {1}, kQuake4Fingerprints);
    object->recordedPass.mode = PassMode::RecordWithBlocks;
  }
}

void InstallPreyHooks(AppHookContext& hooks) {
  EngineHookObject* object = EngineSetUp(hooks, EngineMode::Prey);
  // The third game's geometry is clipped once it reaches four viewports out.
  hooks.links.hw->state().setGuardBandLimits(4.0f, 4.0f);
  mt::AllowQueueForProfile(*hooks.links.driver->queue,
                           MtProfileFlag::ClientIndexDraws | MtProfileFlag::ErrorWhenDrained);
  if (!object) return;
  InstallEngineList(hooks, *object, HookList::EnginePrey, {3, 4, 5, 6, 7}, kPreyFingerprints);
  object->recordedPass.mode = PassMode::Record;
}

void InstallEtqwHooks(AppHookContext& hooks) {
  ExtendedEngineHookObject* object = EngineSetUp<ExtendedEngineHookObject>(hooks);
  mt::AllowQueueForProfile(*hooks.links.driver->queue, MtProfileFlag::ElementBufferDraws |
                                                           MtProfileFlag::ErrorWhenDrained |
                                                           MtProfileFlag::FrameCountedQueries);
  // The fourth game's variants come from its own programs as it loads them, not from templates.
  if (object) InstallEngineList(hooks, *object, HookList::EngineEtqw, {}, {});
}

}  // namespace vek::behaviour
