#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vek::il {

enum class RegisterType : uint8_t {
  ConstBool = 0,
  ConstFloat = 1,
  ConstInt = 2,
  Addr = 3,
  Temp = 4,
  Vertex = 5,
  Index = 6,  ///< The vertex index, as a float.
  ObjectIndex = 7,
  BarycentricCoord = 8,
  PrimitiveIndex = 9,
  QuadIndex = 10,
  VOutput = 11,
  PInput = 12,
  Sprite = 13,  ///< Point size.
  Pos = 14,
  Interp = 15,
  Fog = 16,
  TexCoord = 17,
  PriColor = 18,  ///< Number 0 is the front colour, 1 the back colour.
  SecColor = 19,
  SpriteCoord = 20,
  Face = 21,
  WinCoord = 22,
  PrimCoord = 23,
  PrimType = 24,  ///< x is non-zero in a point, y in a line.
  PColor = 25,
  Depth = 26,
  Stencil = 27,
  Clip = 28,
  VPrim = 29,
  IndexedTemp = 30,
  ConstBuffer = 31,
  Literal = 32,
  Input = 33,
  Output = 34,
  ImmediateConstBuffer = 35,
  OutputMask = 36,
  Persistent = 37,
  Global = 38,
  PixelFog = 39,
  SharedTemp = 40,
  ThreadId = 41,
  AbsoluteThreadId = 42,
  ThreadGroupId = 43,
};
inline constexpr unsigned kRegisterTypeCount = 44;

struct RegisterTypeInfo {
  std::string_view name;
  bool readable;
  bool writable;
};
const RegisterTypeInfo& Info(RegisterType type);

/// What a source delivers in one component. `Unused` reads as zero.
enum class Select : uint8_t { X, Y, Z, W, Zero, One, Unused };
using Swizzle = std::array<Select, 4>;
inline constexpr Swizzle kIdentitySwizzle{Select::X, Select::Y, Select::Z, Select::W};

constexpr bool IsComponent(Select select) { return select <= Select::W; }

/// Sets of components: bit 0 is x.
inline constexpr unsigned kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8;
inline constexpr unsigned kMaskXY = 3, kMaskXYZ = 7, kMaskXYZW = 15;

/// The projective divide: the components in front of the named one are divided by it.
enum class Divide : uint8_t { None, ByY, ByZ, ByW };

enum class WriteMode : uint8_t { Keep, Write, Zero, One };

enum class Shift : uint8_t { None, Times2, Times4, Times8, Half, Quarter, Eighth };

constexpr float ShiftFactor(Shift shift) {
  constexpr float kFactors[] = {1, 2, 4, 8, 0.5f, 0.25f, 0.125f};
  return shift <= Shift::Eighth ? kFactors[static_cast<unsigned>(shift)] : 1;
}

/// A run-time value that is added to an operand's register number (or, where it has one, to its
/// element number).
struct RelativeIndex {
  enum class From : uint8_t { Address, LoopCounter, Temp };
  From from = From::Address;
  uint16_t number = 0;
  Select component = Select::X;

  bool operator==(const RelativeIndex&) const = default;
};

struct Source;
struct Dest;

/// Where an operand lives.
struct Register {
  RegisterType type = RegisterType::Temp;
  /// Unsigned in 16 bits; signed when `relative` is present.
  int32_t number = 0;
  std::optional<RelativeIndex> relative = {};
  /// The element of an array-like register: a constant buffer or an indexed temporary.
  std::optional<uint32_t> element = {};
  /// The second number of a geometry input, whose first is the vertex.
  std::optional<uint32_t> secondNumber = {};

  bool operator==(const Register&) const = default;

  constexpr Register indexed(RelativeIndex index) const {
    Register copy = *this;
    copy.relative = index;
    return copy;
  }
  constexpr Source swizzled(std::string_view letters) const;
  constexpr Source operator-() const;
  constexpr Dest masked(unsigned mask) const;
};

constexpr Register Temp(int number) { return {RegisterType::Temp, number}; }
constexpr Register Constant(int number) { return {RegisterType::ConstFloat, number}; }

/// A register as it is read. The modifiers apply in the order of the fields.
struct Source {
  Register reg;
  Swizzle swizzle = kIdentitySwizzle;
  bool invert = false;  ///< 1 - v
  bool bias = false;    ///< v - 0.5
  bool doubled = false;
  bool sign = false;
  Divide divide = Divide::None;
  bool absolute = false;
  uint8_t negate = 0;  ///< The components that are negated, as a mask.
  bool clamp = false;  ///< To [0, 1].
  /// Write the modifier token even if it changes nothing.
  bool keepModifierToken = false;

  constexpr Source() = default;
  constexpr Source(const Register& from) : reg(from) {}
  bool operator==(const Source&) const = default;

  /// Whether anything but the swizzle, the absolute value and negation applies.
  constexpr bool hasArithmeticModifier() const {
    return invert || bias || doubled || sign || divide != Divide::None || clamp;
  }
  constexpr bool isPlain() const {
    return swizzle == kIdentitySwizzle && !absolute && negate == 0 && !hasArithmeticModifier();
  }

  /// Picks among the components that this source delivers, by the letters x, y, z, w, 0 and 1; the
  /// last letter repeats. The negations move along. Not for a source with a projective divide.
  constexpr Source swizzled(std::string_view letters) const {
    Source result = *this;
    result.negate = 0;
    for (size_t c = 0; c < 4; ++c) {
      const size_t pick = std::string_view("xyzw01").find(letters[c < letters.size() ? c : letters.size() - 1]);
      result.swizzle[c] = pick < 4 ? swizzle[pick] : static_cast<Select>(pick);
      if (pick < 4 && (negate >> pick & 1)) result.negate |= static_cast<uint8_t>(1 << c);
    }
    return result;
  }
  /// Delivers this source's component c in all four.
  constexpr Source broadcast(unsigned c) const { return swizzled(std::string_view("xyzw").substr(c, 1)); }

  constexpr Source operator-() const {
    Source result = *this;
    result.negate ^= kMaskXYZW;
    return result;
  }
  constexpr Source abs() const {
    Source result = *this;
    result.absolute = true;
    result.negate = 0;
    return result;
  }
};

/// A register as it is written: the result is shifted, then saturated, then stored by the modes.
struct Dest {
  Register reg;
  std::array<WriteMode, 4> modes{WriteMode::Write, WriteMode::Write, WriteMode::Write, WriteMode::Write};
  bool saturate = false;
  Shift shift = Shift::None;
  /// Write the modifier token even if it changes nothing.
  bool keepModifierToken = false;

  constexpr Dest() = default;
  constexpr Dest(const Register& to) : reg(to) {}
  bool operator==(const Dest&) const = default;

  constexpr unsigned maskOf(WriteMode mode) const {
    unsigned mask = 0;
    for (unsigned c = 0; c < 4; ++c) mask |= modes[c] == mode ? 1u << c : 0;
    return mask;
  }
  /// The components that receive the result.
  constexpr unsigned resultMask() const { return maskOf(WriteMode::Write); }
  /// The components that change, to the result or to a constant.
  constexpr unsigned changedMask() const { return kMaskXYZW & ~maskOf(WriteMode::Keep); }
  constexpr bool isPlain() const { return resultMask() == kMaskXYZW && !saturate && shift == Shift::None; }

  /// Leaves the components outside the mask alone.
  constexpr Dest masked(unsigned mask) const {
    Dest result = *this;
    for (unsigned c = 0; c < 4; ++c) {
      if (!(mask >> c & 1)) result.modes[c] = WriteMode::Keep;
    }
    return result;
  }
  constexpr Dest saturated(bool on = true) const {
    Dest result = *this;
    result.saturate = on;
    return result;
  }
};

constexpr Source Register::swizzled(std::string_view letters) const { return Source(*this).swizzled(letters); }
constexpr Source Register::operator-() const { return -Source(*this); }
constexpr Dest Register::masked(unsigned mask) const { return Dest(*this).masked(mask); }

/// Sources that read no register: only their selectors matter.
inline constexpr Source kZero = Temp(0).swizzled("0");
inline constexpr Source kOne = Temp(0).swizzled("1");

}  // namespace vek::il
