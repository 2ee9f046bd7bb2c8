#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "base/flags.h"
#include "sc/ir/channels.h"
#include "sc/ir/register_file.h"

/// What some kinds of instruction carry besides their operands.
namespace vek::sc {

enum class LiteralType : uint8_t {
  Unknown = 0,
  State = 1,  ///< Supplied by the driver at run time: `index << 16 | which state`.
  Float = 2,
  Int = 3,
  Bool = 4,
};

struct Literal {
  LiteralType type = LiteralType::Unknown;
  uint32_t bits = 0;

  static constexpr Literal ofFloat(float value) { return {LiteralType::Float, std::bit_cast<uint32_t>(value)}; }
  static constexpr Literal ofInt(int32_t value) { return {LiteralType::Int, static_cast<uint32_t>(value)}; }
  static constexpr Literal ofState(uint32_t state, uint32_t index) { return {LiteralType::State, index << 16 | state}; }

  constexpr bool known() const { return type >= LiteralType::Float; }
  constexpr float asFloat() const { return std::bit_cast<float>(bits); }
  constexpr int32_t asInt() const { return static_cast<int32_t>(bits); }
  /// Of either sign.
  constexpr bool isZero() const { return bits << 1 == 0; }
  constexpr bool operator==(const Literal&) const = default;
};
using LiteralVector = std::array<Literal, kChannels>;

constexpr LiteralVector FloatLiterals(float x, float y, float z, float w) {
  return {Literal::ofFloat(x), Literal::ofFloat(y), Literal::ofFloat(z), Literal::ofFloat(w)};
}
constexpr LiteralVector Splat(Literal value) { return {value, value, value, value}; }

/// How a pixel input imports a channel.
enum class ChannelImport : uint8_t { Unused = 0, DefaultZero = 1, DefaultOne = 2, Undefined = 3 };

struct ChannelDeclaration {
  ChannelImport import = ChannelImport::Unused;
  InputUsage usage = InputUsage::Generic;
  uint16_t index = 0;
};

enum class Interpolation : uint8_t {
  Center = 0x1,  ///< Clear for centroid sampling.
  PerSample = 0x2,
  Flat = 0x4,
  Linear = 0x8,
  BiasPosition = 0x10,
  InvertY = 0x20,
  CenterAtZero = 0x40,
};
VEK_FLAGS(Interpolation);

/// Of input loads and exports: which IL register this was, whatever its operand becomes.
struct InterfaceInfo {
  RegFile file = RegFile::None;
  int number = 0;
  std::array<ChannelDeclaration, kChannels> channels{};
  Flags<Interpolation> interpolation;
  bool indexed = false;  ///< Also written through relative addressing.
  bool noStreamOut = false;
  /// Of an input read, or an output written, for a further vertex of a program that computes several: which one. The
  /// program's own vertex is 0.
  int vertex = 0;

  void declareAll(InputUsage usage, int index, ChannelImport import = ChannelImport::Unused) {
    channels.fill({import, usage, static_cast<uint16_t>(index)});
  }
  /// What each channel reads as when nothing feeds it.
  Swizzle defaultSelects() const {
    constexpr uint8_t kSelects[] = {Swizzle::kUnused, Swizzle::kZero, Swizzle::kOne, Swizzle::kUnused};
    Swizzle selects;
    for (int c = 0; c < kChannels; ++c) selects.set(c, kSelects[static_cast<size_t>(channels[c].import)]);
    return selects;
  }
};

enum class CoordinateKind : uint8_t { Normalised, Unnormalised, FromSampler };
enum class FilterOverride : uint8_t { Point = 0, Linear = 1, FromSampler = 3 };

/// Of texture and buffer fetches, and of loads.
struct FetchInfo {
  int resource = -1;
  int sampler = -1;
  int element = 0;  ///< Of a vertex fetch: which 16 bytes of the vertex.
  CoordinateKind coordinates = CoordinateKind::Normalised;
  /// The fetched component, or constant, that each written channel receives.
  Swizzle resultSwizzle;
  /// In half texels.
  std::array<int8_t, 3> offsets{};
  /// In sixteenths of a level.
  int16_t lodBias = 0;
  FilterOverride magFilter = FilterOverride::FromSampler;
  FilterOverride minFilter = FilterOverride::FromSampler;
  FilterOverride mipFilter = FilterOverride::FromSampler;
};

/// Of MEM_INIT, IR_MEM_INDEX, cache locks and the accesses to arrays, rings and shared memory.
struct MemoryInfo {
  int array = 0;
  int base = 0;
  int element = 0;
  int size = 0;
};

/// Runs the instruction only where the hardware's predicate has this value.
enum class PredicateMode : uint8_t { Always = 0, IfClear = 2, IfSet = 3 };

}  // namespace vek::sc
