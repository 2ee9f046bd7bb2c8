#include "trace/servers/logger_overrides.h"

#include "config/settings.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/commands/clear.h"
#include "gl/state/commands/rasterization.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/validation.h"
#include "trace/servers/api_logger.h"
#include "trace/servers/logger_tables.h"
#include "wp/display.h"
#include "wp/thread_state.h"

namespace vek {
namespace {

namespace item = config_item;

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

/// Puts the groups back into their plain form, then lets `force` switch them on with its member values.
class GroupWriter {
 public:
  explicit GroupWriter(SettingsRecord& settings) : options_(settings.options) {}

  template <class... Options>
  void reset(Options... groups) {
    static const OptionGroups kPlain;
    ((options_[groups] = kPlain[groups]), ...);
  }
  void enable(Option group, uint32_t value = 1) { options_[group].enable.set(value); }
  OptionSlot& member(Option group, std::string_view name) { return options_.member(group, name); }

 private:
  OptionGroups& options_;
};

/// Each row: its item, the groups it owns, and what a set item writes into them.
void ApplyItems(std::span<const std::byte> block, GroupWriter& out) {
  using enum Option;
  const auto each = [&](uint32_t number, auto force, auto... groups) {
    out.reset(groups...);
    if (const Item read = ReadItem(block, number); read.set) force(read.value);
  };
  each(
      item::kForce2x2Texture, [&](uint32_t) { out.enable(Force2x2Textures), out.enable(ForceTextureLevel); },
      Force2x2Textures, ForceTextureLevel);
  each(
      item::kForceMagFilter,
      [&](uint32_t) { out.enable(ForceMagFilter), out.member(ForceMagFilter, "Filter").set("GL_NEAREST"); },
      ForceMagFilter);
  each(
      item::kForceMinFilter,
      [&](uint32_t) { out.enable(ForceMinFilter), out.member(ForceMinFilter, "Filter").set("GL_NEAREST"); },
      ForceMinFilter);
  // Mipmaps are left out when the group is given as 0.
  each(
      item::kForceMipFilter, [&](uint32_t) { out.enable(MipFilter, 0); }, MipFilter);
  each(
      item::kClipScreenMode,
      [&](uint32_t) {
        out.enable(Scissor);
        OptionSlot& rectangles = out.member(Scissor, "Rectangle");
        rectangles.found = true;
        rectangles.items = {0, 0, 1, 1};
      },
      Scissor);
  each(
      item::kForceSimplePixelShader,
      [&](uint32_t) {
        for (const Option group :
             {PassThroughVertexPrograms, PassThroughFragmentPrograms, PassThroughFixedVertex, PassThroughFixedFragment,
              PassThroughVertexShaders, PassThroughFragmentShaders, NoGlslPrograms})
          out.enable(group);
      },
      PassThroughVertexPrograms, PassThroughFragmentPrograms, PassThroughFixedVertex, PassThroughFixedFragment,
      PassThroughVertexShaders, PassThroughFragmentShaders, NoGlslPrograms);
  each(
      item::kForceZEnable,
      [&](uint32_t v) { out.enable(DepthTest), out.member(DepthTest, "State").set(EnableName(v)); }, DepthTest);
  each(
      item::kForceZWriteEnable,
      [&](uint32_t v) { out.enable(DepthWrite), out.member(DepthWrite, "State").set(v != 0 ? 1u : 0u); }, DepthWrite);
  each(
      item::kForceAlphaBlendEnable,
      [&](uint32_t v) { out.enable(Blend), out.member(Blend, "State").set(EnableName(v)); }, Blend);
  each(
      item::kForceAlphaTestEnable,
      [&](uint32_t v) { out.enable(AlphaTest), out.member(AlphaTest, "State").set(EnableName(v)); }, AlphaTest);
  each(
      item::kSkipDraw, [&](uint32_t) { out.enable(SkipDraws); }, SkipDraws);
  each(
      item::kForceCullMode,
      [&](uint32_t v) {
        out.enable(FrontFace), out.member(FrontFace, "Winding").set("HWST_FRONT_FACE_CW");
        out.enable(CullMode), out.member(CullMode, "Face").set(CullFaceName(v));
      },
      FrontFace, CullMode);
  each(
      item::kForceFillMode,
      [&](uint32_t v) {
        out.enable(PolygonMode);
        out.member(PolygonMode, "Face").set("HWST_FACE_FRONT_AND_BACK");
        out.member(PolygonMode, "Mode").set(PolygonModeName(v));
      },
      PolygonMode);
}

}  // namespace

void OverrideSettings(std::span<const std::byte> block, SettingsRecord& settings) {
  GroupWriter writer(settings);
  ApplyItems(block, writer);
}

void ApplySettingsToCurrentDisplay(const SettingsRecord& settings) {
  if (WpDisplay* display = GetWpThreadState().display.get()) display->applySettings(settings);
}

void ApiLoggerServer::applyConfiguration() {
  SettingsRecord settings = LiveSettings;
  OverrideSettings(configBlock_, settings);
  ApplySettingsToCurrentDisplay(settings);
  revalidateState();
}

void ApiLoggerServer::revalidateState() {
  if (!state_) return;
  GLStateRecord& state = *state_;
  constexpr GLenum kCapabilities[] = {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE};
  bool enabled[std::size(kCapabilities)];
  GLboolean depthMask = GL_TRUE;
  GLint cullFace = GL_BACK, frontFace = GL_CCW;
  GLint polygonModes[2] = {GL_FILL, GL_FILL};
  GetCore(state, GL_DEPTH_WRITEMASK, &depthMask);
  GetCore(state, GL_CULL_FACE_MODE, &cullFace);
  GetCore(state, GL_FRONT_FACE, &frontFace);
  GetCore(state, GL_POLYGON_MODE, polygonModes);

  // Every value changes once, so that each of their groups is sent with the new settings.
  for (size_t i = 0; i < std::size(kCapabilities); ++i) {
    enabled[i] = IsEnabledCore(state, kCapabilities[i]);
    SetCapabilityCore(state, kCapabilities[i], !enabled[i]);
  }
  DepthMaskCore(state, !depthMask);
  CullFaceCore(state, cullFace == GL_BACK ? GL_FRONT : GL_BACK);
  FrontFaceCore(state, frontFace == GL_CCW ? GL_CW : GL_CCW);
  const auto nextMode = [](GLint mode) -> GLenum {
    if (mode == GL_POINT) return GL_FILL;
    return mode == GL_FILL ? GL_LINE : GL_POINT;
  };
  PolygonModeCore(state, GL_FRONT, nextMode(polygonModes[0]));
  PolygonModeCore(state, GL_BACK, nextMode(polygonModes[1]));
  ValidateDirtyState(state);

  // Back to the application's values, which leaves the groups dirty for the next draw.
  for (size_t i = 0; i < std::size(kCapabilities); ++i) SetCapabilityCore(state, kCapabilities[i], enabled[i]);
  DepthMaskCore(state, depthMask != GL_FALSE);
  CullFaceCore(state, static_cast<GLenum>(cullFace));
  FrontFaceCore(state, static_cast<GLenum>(frontFace));
  PolygonModeCore(state, GL_FRONT, static_cast<GLenum>(polygonModes[0]));
  PolygonModeCore(state, GL_BACK, static_cast<GLenum>(polygonModes[1]));
}

}  // namespace vek
