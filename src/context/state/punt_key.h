#pragma once

#include <cstdint>

#include "base/flags.h"

namespace vek::context {

/// The conditions that can keep the hardware from drawing alone.
enum class PuntBit : uint64_t {
  /// Neither for polygons, and both for a pixel operation.
  ClassLines = 1 << 0,
  ClassPoints = 1 << 1,
  EdgeSensitivePrimitive = 1 << 2,
  VertexProgramInSoftware = 1 << 3,
  FragmentProgramInSoftware = 1 << 4,
  ReadsFragmentPosition = 1 << 5,
  DrawBufferNotWritable = 1 << 6,
  TextureNotResident = 1 << 7,
  TextureBorder = 1 << 8,
  TextureLodRange = 1 << 9,
  TextureNonPowerOfTwo = 1 << 10,
  /// A texture of float texels, or of depths that no comparison reads, that the state filters, on a chip that can only
  /// take their nearest texel; or one whose border colour the state reaches, on a chip that keeps none for its format.
  TextureWideFormat = 1 << 11,
  SoftwareRenderMode = 1 << 12,
  SelectionByVertexPath = 1 << 13,
  EdgeFlags = 1 << 14,
  FrontModeLine = 1 << 15,
  FrontModePoint = 1 << 16,
  BackModeLine = 1 << 17,
  BackModePoint = 1 << 18,
  TwoSidedStencilFunctions = 1 << 19,
  TwoSidedStencilMasks = 1 << 20,
  WideOrSmoothPoints = 1 << 21,
  WideOrSmoothLines = 1 << 22,
  WideAntialiasedLines = 1 << 23,
  PolygonOffsetFill = 1 << 24,
  PolygonOffsetLine = 1 << 25,
  PolygonOffsetPoint = 1 << 26,
  NoUnitForEmulation = 1 << 27,
  ColorChangingFragmentOps = 1 << 28,
  LineStipple = 1 << 29,
  MultisampledAlphaTest = 1 << 30,
  /// A texture of sRGB texels on a chip that samples none.
  TextureSrgb = 1u << 31,
  /// A vertex program that the unit refused and that has no hardware program for the processor's vertex path to
  /// stand in for: only the software renderer runs it. `VertexProgramInSoftware` is set beside it.
  VertexProgramRefused = uint64_t{1} << 32,
  /// Such a program, which the processor's vertex path runs in place of the unit, samples a texture that the processor
  /// cannot read: only the software renderer draws it.
  VertexTextureUnreadable = uint64_t{1} << 33,
  /// The stencil test treats the faces apart, by function, operations, reference or masks, whether or not the chip
  /// does so itself.
  StencilByFace = uint64_t{1} << 34,
  /// A pixel operation meets fragment work that the GPU's pixel programs leave out: the application's fragment program
  /// or shader, or the texturing, fog or colour sum of the fixed stages. Only pixel operations set it, and only for
  /// them does it count.
  PixelsNeedFragmentStages = uint64_t{1} << 35,
  /// An outlined polygon that the driver drew in pieces: the sides where it was cut are hidden by edge flags of the
  /// driver's own, which must be kept whatever the settings leave to the GPU of the application's flags.
  CutOutline = uint64_t{1} << 36,
  /// The draw's vertices lie in records wider than the chip's fetch can step over, so that no fetch program reads
  /// them: only the software renderer, which reads the streams itself, draws them.
  VertexRecordTooWide = uint64_t{1} << 37,
  /// The draw's primitive is made of polygons of more than three corners (quads, quad strips, polygons), which the
  /// driver cuts into triangles. Set with each draw, and only while a face is outlined or dotted.
  ManyCornerPolygons = uint64_t{1} << 38,
  CullFace = uint64_t{1} << 39,
  /// A face's colour depends on which side faces the eye: two-sided lighting, or a program's back colours.
  TwoSidedColors = uint64_t{1} << 40,
  /// In colour-index mode, a write mask that keeps some bits of an index and not others, where the GPU masks whole
  /// channels only.
  PartialIndexMask = uint64_t{1} << 41,
  /// In colour-index mode, fog, which adds the fog index to an index where the GPU's fog blends colours.
  IndexFog = uint64_t{1} << 42,
};
VEK_FLAGS(PuntBit);

using PuntKey = Flags<PuntBit>;

inline constexpr PuntKey kUnfilledPolygonModes =
    PuntBit::FrontModeLine | PuntBit::FrontModePoint | PuntBit::BackModeLine | PuntBit::BackModePoint;

/// Work that the next evaluation of the key must do first.
enum class PuntUpdate : uint8_t {
  /// `AuxTextureBinding::update`, which keeps or clears the request. Ahead of the programs.
  AuxTexture = 1 << 0,
  /// `DrawStateCommit::commitStageConstants`, which clears the request.
  Programs = 1 << 1,
  /// `DrawStateCommit::commitClipPlanesAndMasks`, which clears the request.
  ClipPlanesAndMasks = 1 << 2,
  DrawSurface = 1 << 3,
};
VEK_FLAGS(PuntUpdate);

}  // namespace vek::context
