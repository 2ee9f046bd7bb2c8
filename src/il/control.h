#pragma once

// What an instruction's control field (bits 16-29 of its first token) holds, opcode by opcode. Each
// record converts to and from the field.

#include <cstdint>

#include "il/operand.h"

namespace vek::il {

using Control = uint16_t;

enum class Relation : uint8_t { NotEqual, Equal, GreaterEqual, Greater, LessEqual, Less };

template <class T>
constexpr bool Holds(Relation relation, T a, T b) {
  switch (relation) {
    case Relation::NotEqual: return a != b;
    case Relation::Equal: return a == b;
    case Relation::GreaterEqual: return a >= b;
    case Relation::Greater: return a > b;
    case Relation::LessEqual: return a <= b;
    case Relation::Less: return a < b;
  }
  return false;
}

/// `set`, `ifc`, `breakc`, `continuec`, and `cmp`, which compares with a constant.
struct CompareControl {
  enum class Against : uint8_t { Zero, Half, One, MinusHalf, MinusOne };
  Relation relation = Relation::NotEqual;
  Against against = Against::Zero;

  static constexpr CompareControl from(Control bits) { return {Relation(bits & 7), Against(bits >> 6 & 7)}; }
  constexpr operator Control() const { return Control(unsigned(relation) | unsigned(against) << 6); }
  constexpr float constant() const {
    constexpr float kValues[8] = {0, 0.5f, 1, -0.5f, -1};
    return kValues[unsigned(against)];
  }
};

/// What a division, reciprocal or logarithm gives for an operand of zero.
enum class ZeroMode : uint8_t { FloatMax, Zero, Infinity, InfinityElseMax };

/// `div`, `rcp`, `rsq`, the logarithms, and `nrm`, which may count w into the length.
struct ZeroControl {
  ZeroMode mode = ZeroMode::FloatMax;
  bool fourComponents = false;

  static constexpr ZeroControl from(Control bits) { return {ZeroMode(bits & 3), (bits & 4) != 0}; }
  constexpr operator Control() const { return Control(unsigned(mode) | (fourComponents ? 4 : 0)); }
};

inline constexpr Control kMovaRounds = 1;           ///< `mova` rounds half up in place of down.
inline constexpr Control kReflectUnnormalized = 1;  ///< `reflect` scales by the normal's squared length.
inline constexpr Control kLoopRepeats = 1;          ///< `loop` keeps the counter of the loop around it.

/// `mul`, `mad`, `dp3` and `dp4`: a control other than 0 asks for IEEE's products, where 0 times an infinity or a NaN
/// is NaN. Without it they multiply by `Product`.
inline constexpr Control kIeeeProducts = 1;
constexpr bool IeeeProducts(Control bits) { return bits != 0; }

/// `min` and `max`: a control other than 0 lets a number win over a NaN in either source, and of two NaNs gives the
/// first. Without it a comparison with a NaN fails and the second source is the result, unless the program runs in the
/// processor's float mode, which gives the same answers as the control.
inline constexpr Control kNumbersBeatNan = 1;
constexpr bool NumbersBeatNan(Control bits) { return bits != 0; }

/// `max` and `min` of one component, by the rule that `bits` chooses.
inline float Maximum(float a, float b, Control bits) {
  if (NumbersBeatNan(bits) && (a != a || b != b)) return b != b ? a : b;
  return a >= b ? a : b;
}
inline float Minimum(float a, float b, Control bits) {
  if (NumbersBeatNan(bits) && (a != a || b != b)) return b != b ? a : b;
  return a < b ? a : b;
}

/// The multiply of `mul`, `mad`, the dot products, `mmul`, `lrp`, `crs` and `dst`, as the GPU's vertex units have
/// it: zero times anything, an infinity or a NaN too, is zero.
inline float Product(float a, float b) { return a == 0 || b == 0 ? 0.0f : a * b; }

/// `mmul`: the row length and the number of rows.
struct MatrixControl {
  enum class Shape : uint8_t { M4x4, M4x3, M3x4, M3x3, M3x2 };
  Shape shape = Shape::M4x4;

  static constexpr MatrixControl from(Control bits) { return {Shape(bits & 7)}; }
  constexpr operator Control() const { return Control(shape); }
  constexpr unsigned rowLength() const { return shape <= Shape::M4x3 ? 4 : 3; }
  constexpr unsigned rows() const {
    return shape == Shape::M3x2 ? 2 : shape == Shape::M4x3 || shape == Shape::M3x3 ? 3 : 4;
  }
};

/// `noise`: 1 to 4 dimensions.
constexpr unsigned NoiseDimensions(Control bits) { return (bits & 15u) + 1; }

enum class ShadowMode : uint8_t { Never, Always, ByTextureState };

/// The filtered lookups, `lod` and `sample_ms`.
struct SampleControl {
  uint8_t unit = 0;
  bool explicitLod = false;  ///< `sample_lb`: the second source is the level, not a bias.
  ShadowMode shadow = ShadowMode::Never;

  static constexpr SampleControl from(Control bits) {
    return {uint8_t(bits), (bits & 0x200) != 0, ShadowMode(bits >> 10 & 3)};
  }
  constexpr operator Control() const { return Control(unit | (explicitLod ? 0x200 : 0) | unsigned(shadow) << 10); }
};

/// `fetch_texel`: the resource that it reads.
constexpr unsigned FetchResource(Control bits) { return bits & 0x1FFFu; }

/// `memexport`: the driver's description of the stream in bits 0-5, the stream in bits 7-12. A stream past the
/// last of the five names the first.
struct MemoryExportControl {
  static constexpr unsigned kStreams = 5;

  uint32_t description = 0;
  unsigned stream = 0;

  static constexpr MemoryExportControl from(Control bits) {
    const unsigned stream = bits >> 7 & 63u;
    return {bits & 63u, stream < kStreams ? stream : 0};
  }
};

/// `ldsstore`: bits 0-1 = 1 gives every group the same place in the local share.
constexpr bool SharesOnePlace(Control bits) { return (bits & 3u) == 1; }

/// `vfetch`: the stream in bits 0-5.
constexpr unsigned FetchStream(Control bits) { return bits & 63u; }

/// `resinfo`: the size as integers in place of floats.
inline constexpr Control kSizeAsIntegers = 0x100;
/// `samplecount` and `samplepos`: of the render target in place of the resource.
inline constexpr Control kOfRenderTarget = 0x100;
/// `samplecount`: the count as an integer in place of a float.
inline constexpr Control kCountAsInteger = 0x200;

/// An assembly program's buffer n is resource 8 + n.
inline constexpr unsigned kFirstBufferResource = 8;

/// `Unknown` leaves the choice to the texture that is bound.
enum class Dimension : uint8_t { Unknown, D1, D2, D3, Cube, Multisample, WindowPattern, Buffer };
enum class Coordinates : uint8_t { Unknown, Normalized, Unnormalized };

/// `dclres`.
struct ResourceControl {
  uint8_t id = 0;
  Dimension dimension = Dimension::Unknown;
  Coordinates coordinates = Coordinates::Normalized;

  static constexpr ResourceControl from(Control bits) {
    return {uint8_t(bits), Dimension(bits >> 8 & 7), Coordinates(bits >> 11 & 3)};
  }
  constexpr operator Control() const { return Control(id | unsigned(dimension) << 8 | unsigned(coordinates) << 11); }
};

/// `dclresfmt`. It takes no extension tokens, so its control field runs to bit 31.
struct ResourceFormatControl {
  uint8_t id = 0;
  Dimension dimension = Dimension::Unknown;
  bool unnormalized = false;

  static constexpr ResourceFormatControl from(Control bits) {
    return {uint8_t(bits), Dimension(bits >> 8 & 15), (bits & 0x8000) != 0};
  }
  constexpr operator Control() const { return Control(id | unsigned(dimension) << 8 | (unnormalized ? 0x8000 : 0)); }
};

/// The word of a `dclresfmt`: what the four components of a fetch hold.
enum class ResourceFormat : uint32_t { SignedInt = 0x6DB00000, UnsignedInt = 0x92400000, Float = 0xB6D00000 };

/// `dclinput` and `dclparam`.
struct InputControl {
  uint8_t components = 0xFF;  ///< Two bits each; non-zero means that the component is read.
  bool center = true;         ///< Otherwise sampled at the centroid.
  // For the window position: add the drawable's offset, negate y, put pixel centres at whole numbers.
  bool biasPosition = false;
  bool invertY = false;
  bool centerAtZero = false;

  static constexpr InputControl from(Control bits) {
    return {uint8_t(bits), (bits & 0x100) != 0, (bits & 0x200) != 0, (bits & 0x400) != 0, (bits & 0x800) != 0};
  }
  constexpr operator Control() const {
    return Control(components | center << 8 | biasPosition << 9 | invertY << 10 | centerAtZero << 11);
  }
  constexpr unsigned component(unsigned c) const { return components >> 2 * c & 3u; }
};

enum class Usage : uint8_t {
  Position,
  PointSize,
  Color,
  BackColor,
  Fog,
  PixelSampleCoverage,
  Generic,
  ClipDistance,
  CullDistance,
  VertexId,
  InstanceId,
  PrimitiveId,
};

/// `dclpin` and `dclvout`. `dcloutput` and `dclsysinput` share the usage bits; the latter keeps an
/// interpolation mode in the low three bits of the index.
struct UsageControl {
  Usage usage = Usage::Generic;
  uint8_t index = 0;

  static constexpr UsageControl from(Control bits) { return {Usage(bits & 31), uint8_t(bits >> 5)}; }
  constexpr operator Control() const { return Control(unsigned(usage) | index << 5); }
};

/// `dcldef`: what component c of every register starts as. 0 nothing, 1 zero, 2 and 3 one.
constexpr unsigned DefaultValueCode(Control bits, unsigned c) { return bits >> 2 * c & 3u; }

}  // namespace vek::il
