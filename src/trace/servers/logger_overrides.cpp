#include "trace/servers/logger_overrides.h"

#include <atomic>

#include "config/settings.h"
#include "gl/driver_context.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/clear.h"
#include "gl/state/commands/rasterization.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/get/typed_get.h"
#include "trace/servers/api_logger.h"
#include "trace/servers/logger_tables.h"
#include "trace/servers/settings_handoff.h"

namespace vek::trace {

using config::Option;
using config::OptionGroups;
using config::SettingsRecord;

namespace {

namespace item = config_item;

constinit std::atomic<SettingsApplier> gSettingsApplier{nullptr};

struct Item {
  bool set = false;
  uint32_t value = 0;
};

/// The items from 72 on are switches alone; their values lie beyond the block that the tool must send.
Item ReadItem(std::span<const std::byte> block, uint32_t number) {
  const size_t valueAt = kConfigValuesOffset + 4 * size_t{number};
  const bool needsValue = number < item::kForceMagFilter;
  if (block.size() <= number || block[number] == std::byte{0}) return {};
  if (!needsValue) return {true, 0};
  if (block.size() < valueAt + 4) return {};
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= std::to_integer<uint32_t>(block[valueAt + i]) << (8 * i);
  return {true, value};
}

const char* EnableName(uint32_t value) { return value != 0 ? "HWCM_ENABLED" : "HWCM_DISABLED"; }

const char* CullFaceName(uint32_t value) {
  if (value == 1) return "HWST_FACE_NONE";
  if (value == 2) return "HWST_FACE_FRONT";
  return "HWST_FACE_BACK";
}

const char* PolygonModeName(uint32_t value) {
  if (value == 1) return "HWST_POLYGON_MODE_POINT";
  if (value == 2) return "HWST_POLYGON_MODE_LINE";
  return "HWST_POLYGON_MODE_FILL";
}

/// One configuration item: the groups it owns, the enable value that a set item gives them, and the members that it
/// sets from the item's value.
struct ItemRow {
  uint32_t item;
  std::vector<Option> groups;
  uint32_t enable = 1;
  void (*members)(OptionGroups& options, uint32_t value) = nullptr;
};

const std::vector<ItemRow>& ItemRows() {
  using enum Option;
  // Never destroyed, so that a thread still making a context during exit can read it.
  static const auto* const kRows = new std::vector<ItemRow>{
      {item::kForce2x2Texture, {Force2x2Textures, ForceTextureLevel}},
      {item::kForceMagFilter,
       {ForceMagFilter},
       1,
       [](OptionGroups& options, uint32_t) { options.member(ForceMagFilter, "Filter").set("GL_NEAREST"); }},
      {item::kForceMinFilter,
       {ForceMinFilter},
       1,
       [](OptionGroups& options, uint32_t) { options.member(ForceMinFilter, "Filter").set("GL_NEAREST"); }},
      // Mipmaps are left out when the group is given as 0.
      {item::kForceMipFilter, {MipFilter}, 0},
      {item::kClipScreenMode,
       {Scissor},
       1,
       [](OptionGroups& options, uint32_t) {
         config::OptionSlot& rectangles = options.member(Scissor, "Rectangle");
         rectangles.found = true;
         rectangles.items = {0, 0, 1, 1};
       }},
      {item::kForceSimplePixelShader,
       {PassThroughVertexPrograms, PassThroughFragmentPrograms, PassThroughFixedVertex, PassThroughFixedFragment,
        PassThroughVertexShaders, PassThroughFragmentShaders, NoGlslPrograms}},
      {item::kForceZEnable,
       {DepthTest},
       1,
       [](OptionGroups& options, uint32_t value) { options.member(DepthTest, "State").set(EnableName(value)); }},
      {item::kForceZWriteEnable,
       {DepthWrite},
       1,
       [](OptionGroups& options, uint32_t value) { options.member(DepthWrite, "State").set(value != 0 ? 1u : 0u); }},
      {item::kForceAlphaBlendEnable,
       {Blend},
       1,
       [](OptionGroups& options, uint32_t value) { options.member(Blend, "State").set(EnableName(value)); }},
      {item::kForceAlphaTestEnable,
       {AlphaTest},
       1,
       [](OptionGroups& options, uint32_t value) { options.member(AlphaTest, "State").set(EnableName(value)); }},
      {item::kSkipDraw, {SkipDraws}},
      {item::kForceCullMode,
       {FrontFace, CullMode},
       1,
       [](OptionGroups& options, uint32_t value) {
         options.member(FrontFace, "Winding").set("HWST_FRONT_FACE_CW");
         options.member(CullMode, "Face").set(CullFaceName(value));
       }},
      {item::kForceFillMode,
       {PolygonMode},
       1,
       [](OptionGroups& options, uint32_t value) {
         options.member(PolygonMode, "Face").set("HWST_FACE_FRONT_AND_BACK");
         options.member(PolygonMode, "Mode").set(PolygonModeName(value));
       }},
  };
  return *kRows;
}

}  // namespace

void OverrideSettings(std::span<const std::byte> block, SettingsRecord& settings) {
  static const auto* const kPlain = new OptionGroups();
  OptionGroups& options = settings.options;
  for (const ItemRow& row : ItemRows()) {
    for (const Option group : row.groups) options[group] = (*kPlain)[group];
    const Item read = ReadItem(block, row.item);
    if (!read.set) continue;
    for (const Option group : row.groups) options[group].enable.set(row.enable);
    if (row.members) row.members(options, read.value);
  }
}

void RestoreOverriddenSettings(const SettingsRecord& before, SettingsRecord& settings) {
  for (const ItemRow& row : ItemRows())
    for (const Option group : row.groups) settings.options[group] = before.options[group];
}

void ApiLoggerServer::applyConfiguration() {
  overriding_ = true;
  // What the settings were before any tool changed them, for when the tool leaves.
  ChangeSettingsOfDisplayOf(driver_, [beforeTool = beforeTool_, block = waitingBlock_](SettingsRecord& settings) {
    if (!*beforeTool) beforeTool->emplace(settings);
    OverrideSettings(block, settings);
  });
  // The groups are left dirty, so the next draw sends them with the settings that are in place by then.
  revalidateState();
}

void ApiLoggerServer::dropOverrides(gl::DriverContext& driver, gl::GLStateRecord& state) {
  driver_ = &driver;
  state_ = &state;
  configurationWaiting_ = false;
  if (overriding_) endOverrides();
}

void ApiLoggerServer::endOverrides() {
  overriding_ = false;
  ChangeSettingsOfDisplayOf(driver_, [beforeTool = beforeTool_](SettingsRecord& settings) {
    if (!*beforeTool) return;
    RestoreOverriddenSettings(**beforeTool, settings);
    beforeTool->reset();
  });
  revalidateState();
}

void ApiLoggerServer::revalidateState() {
  if (!state_) return;
  gl::GLStateRecord& state = *state_;
  constexpr GLenum kCapabilities[] = {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE};
  bool enabled[std::size(kCapabilities)];
  GLboolean depthMask = GL_TRUE;
  GLint cullFace = GL_BACK, frontFace = GL_CCW;
  GLint polygonModes[2] = {GL_FILL, GL_FILL};
  gl::GetCore(state, GL_DEPTH_WRITEMASK, &depthMask);
  gl::GetCore(state, GL_CULL_FACE_MODE, &cullFace);
  gl::GetCore(state, GL_FRONT_FACE, &frontFace);
  gl::GetCore(state, GL_POLYGON_MODE, polygonModes);

  // Every value changes once, so that each of their groups is sent with the new settings.
  for (size_t i = 0; i < std::size(kCapabilities); ++i) {
    enabled[i] = gl::IsEnabledCore(state, kCapabilities[i]);
    gl::SetCapabilityCore(state, kCapabilities[i], !enabled[i]);
  }
  gl::DepthMaskCore(state, !depthMask);
  gl::CullFaceCore(state, cullFace == GL_BACK ? GL_FRONT : GL_BACK);
  gl::FrontFaceCore(state, frontFace == GL_CCW ? GL_CW : GL_CCW);
  const auto nextMode = [](GLint mode) -> GLenum {
    if (mode == GL_POINT) return GL_FILL;
    return mode == GL_FILL ? GL_LINE : GL_POINT;
  };
  gl::PolygonModeCore(state, GL_FRONT, nextMode(polygonModes[0]));
  gl::PolygonModeCore(state, GL_BACK, nextMode(polygonModes[1]));
  gl::ValidateDirtyState(state);

  // Back to the application's values, which leaves the groups dirty for the next draw.
  for (size_t i = 0; i < std::size(kCapabilities); ++i) gl::SetCapabilityCore(state, kCapabilities[i], enabled[i]);
  gl::DepthMaskCore(state, depthMask != GL_FALSE);
  gl::CullFaceCore(state, static_cast<GLenum>(cullFace));
  gl::FrontFaceCore(state, static_cast<GLenum>(frontFace));
  gl::PolygonModeCore(state, GL_FRONT, static_cast<GLenum>(polygonModes[0]));
  gl::PolygonModeCore(state, GL_BACK, static_cast<GLenum>(polygonModes[1]));
}

void InstallSettingsApplier(SettingsApplier apply) { gSettingsApplier.store(apply, std::memory_order_release); }

void ChangeSettingsOfDisplayOf(const gl::DriverContext* context, SettingsEdit edit) {
  if (!context || !context->device) return;
  context::DeviceHandle* device = context->device;
  HandOffSettingsChange(*context, [device, edit = std::move(edit)] {
    const SettingsApplier apply = gSettingsApplier.load(std::memory_order_acquire);
    if (!apply) return;
    SettingsRecord settings = config::LiveSettings;
    if (edit) edit(settings);
    apply(*device, settings);
  });
}

}  // namespace vek::trace
