#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "gpu/pipeline/element_codec.h"
#include "gpu/pipeline/lanes.h"
#include "gpu/pipeline/surface_view.h"
#include "hw/chip/registers.h"

/// A draw as the pipeline sees it, decoded from the registers of either generation.
namespace vek::gpu {

using yolt::reg::BlendEquation;
using yolt::reg::BlendFactor;
using yolt::reg::Compare;
using yolt::reg::FillMode;
using yolt::reg::StencilOp;
using Topology = yolt::reg::Primitive;

inline constexpr unsigned kMaxVaryings = 32;
inline constexpr unsigned kMaxSamples = 8;
inline constexpr unsigned kMaxTargets = 8;
inline constexpr unsigned kUserPlanes = 6;
inline constexpr int kSubpixels = 256;

template <class T>
bool Passes(Compare function, T incoming, T stored) {
  // The functions are numbered by the relations that they accept: 1 less, 2 equal, 4 greater.
  const unsigned relation = incoming < stored ? 1 : incoming == stored ? 2 : 4;
  return (static_cast<unsigned>(function) & relation) != 0;
}

/// Pixels from (x0, y0) up to, and without, (x1, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  friend PixelRect operator&(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  }
};

/// The four channels of one lane.
inline Float4 LaneOf(const LaneVector& vector, unsigned lane) {
  return Float4{vector[0][lane], vector[1][lane], vector[2][lane], vector[3][lane]};
}

struct Vertex {
  Float4 position;  ///< In clip space.
  float pointSize;
  std::array<Float4, kMaxVaryings> varyings;
};

struct FaceState {
  bool culled = false;
  FillMode fill = FillMode::Solid;
  float offsetSlope = 0;
  float offsetUnits = 0;
};

/// When the stipple count starts again, in the order of the reset field that both generations' stipple words have.
/// Never lets a strip drawn in pieces count on from where the draw before it stopped.
enum class StippleRestart : uint32_t { Never, EachLine, EachFigure };

constexpr StippleRestart StippleRestartOf(uint32_t field) {
  return field <= static_cast<uint32_t>(StippleRestart::EachFigure) ? static_cast<StippleRestart>(field)
                                                                    : StippleRestart::EachFigure;
}

struct LineStipple {
  bool enable = false;
  uint32_t pattern = 0;
  uint32_t repeat = 1;
  StippleRestart restart = StippleRestart::EachFigure;
};

struct RasterState {
  Float4 viewportScale{};
  Float4 viewportOffset{};
  std::array<Float4, kUserPlanes> userPlanes{};
  uint32_t userPlaneMask = 0;
  PixelRect scissor;  ///< Lies inside every surface of the draw.

  bool positiveAreaIsFront = true;
  FaceState front, back;
  int offsetUnitExponent = 0;
  bool offsetScalesWithDepth = false;

  float pointWidth = 1, pointHeight = 1;
  bool pointSizePerVertex = false;
  float pointSizeMin = 0, pointSizeMax = 0;
  bool spriteOriginAtTop = false;
  /// The sprite coordinates at the point's edges: s at its left and right, t where it starts and where it ends.
  float spriteS0 = 0, spriteS1 = 1, spriteT0 = 0, spriteT1 = 1;
  float lineWidth = 1;
  bool rectangularLines = false;
  LineStipple stipple;
  /// The pattern coordinates of a line: s runs from the first value to the second across it, and t is the pixels
  /// counted along it, as the stipple counts them, times the step. A step of 0 counts nothing.
  float lineS0 = 0, lineS1 = 1;
  double linePatternStep = 0;

  uint32_t samples = 1;
  bool multisample = false;  ///< When off, every sample has the coverage and depth of the pixel's centre.
  std::array<std::array<int, 2>, kMaxSamples> sampleOffsets{};  ///< From the centre, in subpixels.
  uint32_t sampleMasks = ~0u;                                   ///< A byte for each pixel of a quad.
};

enum class Interpolation : uint8_t { Perspective, Linear, Flat };

/// The pattern texture has four slices, one for each kind of primitive and one fully covered: points read the first
/// (at 0, a sprite's r), lines the middle of the second and triangles that of the third. A triangle's pattern lies on
/// the window, one of its 32 x 32 cells on each pixel.
inline constexpr int kPatternSlices = 4;
inline constexpr float kPatternCells = 32;
constexpr float PatternSlice(int slice) { return (static_cast<float>(slice) + 0.5f) / kPatternSlices; }

/// Varying n goes to input n of the pixel program; the other inputs say where they go.
struct PixelInputs {
  struct Varying {
    Interpolation interpolation = Interpolation::Perspective;
    bool sprite = false;  ///< Points replace it with their own coordinates.
    /// Taken inside the primitive where a multisampled triangle covers its pixel only in part.
    bool centroid = false;
    /// The varying whose values a back-facing primitive takes in place of this one's: a colour's back face.
    std::optional<uint8_t> back;
  };
  unsigned varyingCount = 0;
  std::array<Varying, kMaxVaryings> varyings{};
  /// The sprite's varyings take the pattern texture's coordinates on lines and triangles too, its third coordinate
  /// naming the slice of the primitive's kind (see `PatternSlice`).
  bool patternCoordinates = false;
  std::optional<unsigned> position;  ///< The window x, y and z, and the clip w.
  /// The magnitudes of z and w run over a point, or along and across a line. y is negative in a point, z in a line.
  std::optional<unsigned> generated;
  std::optional<unsigned> face;
  unsigned faceChannel = 0;
};

struct BlendFunction {
  BlendFactor source = BlendFactor::One;
  BlendFactor destination = BlendFactor::Zero;
  BlendEquation equation = BlendEquation::Add;
  /// The Vorn forms of add and the two subtractions that keep their result in [0, 1] before the target's format
  /// sees it; Yolt hands every result on as it is.
  bool clampsResult = false;
};

struct ColorTarget {
  SurfaceView surface;
  ElementCodec codec;
  std::array<uint8_t, 4> channels{};  ///< The colour channel that each component holds.
  uint32_t output = 0;                ///< The pixel program's output that it receives.
  uint32_t writeMask = 0;             ///< By channel.
  bool blends = false;
  bool srgb = false;
  /// Where the unit that writes the target carries fewer steps of a channel than the target's elements hold, those
  /// steps: what it writes is rounded to them first. 0 where it carries what the elements hold.
  float carriedSteps = 0;
};

struct DepthTarget {
  SurfaceView depth;  ///< Null when the draw does not touch it, like the stencil.
  SurfaceView stencil;
  uint32_t depthBytes = 0;
  bool isFloat = false;
};

struct StencilFace {
  Compare function = Compare::Always;
  StencilOp fail = StencilOp::Keep, depthFail = StencilOp::Keep, pass = StencilOp::Keep;
  uint8_t reference = 0, testMask = 0, writeMask = 0;
};

enum class PixelOperation {
  Shade,
  Resolve,           ///< Averages the samples of target 0 into target 1.
  CopyDepthStencil,  ///< Into red and green of target 0, without any test.
  CopySample,        ///< The first sample of each pixel of target 0, byte for byte, into target 1.
};

struct FragmentState {
  PixelOperation operation = PixelOperation::Shade;
  Compare alphaFunction = Compare::Always;
  float alphaReference = 0;
  /// A reference held as a fixed-point fraction of this many steps is met by alphas rounded to the same steps; 0 for
  /// a float reference.
  uint32_t alphaReferenceSteps = 0;
  bool alphaToCoverage = false;

  DepthTarget depthTarget;
  Compare depthFunction = Compare::Always;
  bool depthWrite = false;
  bool stencilTest = false;  ///< Without a stencil surface, every pixel's stencil reads as 1.
  StencilFace stencilFront, stencilBack;

  unsigned targetCount = 0;
  uint32_t copiedBytes = 0;  ///< Of each element, for `CopySample`.
  std::array<ColorTarget, kMaxTargets> targets;
  BlendFunction colorBlend, alphaBlend;
  Float4 blendColor{};
  std::optional<uint8_t> logicOp;  ///< Bit 2 * source + destination is the result.
};

struct DrawState {
  RasterState raster;
  PixelInputs inputs;
  FragmentState fragment;
};

struct PixelOutputs {
  std::array<const LaneVector*, kMaxTargets> colors{};
  const LaneRow* depth = nullptr;
  /// From 0 to 1, in place of the stencil reference.
  const LaneRow* stencil = nullptr;
  LaneMask killed = 0;
};

/// A vertex that the tessellator made: the first corner of its patch, and its weights for the three corners.
struct PatchPoint {
  uint32_t firstCorner = 0;
  Float4 barycentric{};
};

/// The pixel program as one thread runs it: its inputs, its registers and the units that it samples through are its
/// own.
class PixelShader {
 public:
  virtual LaneVector& pixelInput(unsigned number) = 0;
  /// False after a fault, which ends the draw.
  virtual bool shadePixels(unsigned laneCount, LaneMask covered, PixelOutputs& outputs) = 0;

 protected:
  ~PixelShader() = default;
};

/// The programs of a draw. The calls return false after a fault, which ends the draw.
class Programs {
 public:
  virtual bool shadeVertices(std::span<const uint32_t> indices, uint32_t instance, std::span<Vertex> vertices) = 0;
  virtual bool shadePatchPoints(std::span<const PatchPoint> points, uint32_t instance, std::span<Vertex> vertices) = 0;
  /// The pixel stage of worker `worker` of the model's pool. Asked on the submitting thread only, before the worker
  /// runs; the same worker gets the same stage for the rest of the draw.
  virtual PixelShader& pixelShader(unsigned worker) = 0;

 protected:
  ~Programs() = default;
};

}  // namespace vek::gpu
