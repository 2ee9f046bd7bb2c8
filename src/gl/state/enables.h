#pragma once

#include <cstdint>
#include <initializer_list>

namespace vek::gl {

/// The capabilities of glEnable that exist once per context. Those per texture unit are in `TextureUnitGroup`; the
/// evaluator and client-array enables are with their owners. The capabilities of one state group lie side by side.
enum class Enable : uint8_t {
  Normalize,
  RescaleNormal,
  ClipPlane0,

  Fog = ClipPlane0 + 6,
  ColorSum,

  Lighting,
  ColorMaterial,
  Light0,

  PointSmooth = Light0 + 8,
  LineSmooth,
  LineStipple,
  PolygonStipple,
  PointSprite,
  PolygonSmooth,
  CullFace,
  PolygonOffsetPoint,
  PolygonOffsetLine,
  PolygonOffsetFill,

  Multisample,
  SampleAlphaToCoverage,
  SampleAlphaToOne,
  SampleCoverage,

  AlphaTest,
  StencilTest,
  DepthTest,
  Blend,
  Dither,
  ColorLogicOp,
  IndexLogicOp,
  ScissorTest,
  FramebufferSrgb,

  VertexProgram,
  FragmentProgram,
  VertexProgramPointSize,
  VertexProgramTwoSide,
  FragmentShaderVek,
  VertexShaderExt,
};

constexpr gl::Enable ClipPlaneEnable(int plane) {
  return static_cast<Enable>(static_cast<int>(Enable::ClipPlane0) + plane);
}
constexpr gl::Enable LightEnable(int light) { return static_cast<Enable>(static_cast<int>(Enable::Light0) + light); }

class EnableSet {
 public:
  constexpr EnableSet() = default;
  constexpr EnableSet(std::initializer_list<gl::Enable> enables) {
    for (Enable enable : enables) set(enable, true);
  }

  constexpr bool operator[](gl::Enable enable) const { return bits_ & bit(enable); }
  constexpr void set(gl::Enable enable, bool on) { bits_ = on ? bits_ | bit(enable) : bits_ & ~bit(enable); }

  /// Bit i is user clip plane i.
  constexpr uint32_t clipPlaneMask() const { return (bits_ >> static_cast<int>(gl::Enable::ClipPlane0)) & 0x3F; }

  constexpr bool operator==(const EnableSet&) const = default;

 private:
  static constexpr uint64_t bit(gl::Enable enable) { return uint64_t{1} << static_cast<int>(enable); }

  uint64_t bits_ = 0;
};

}  // namespace vek::gl
