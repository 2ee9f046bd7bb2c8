#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hw/chip/vorn/pixel_words.h"
#include "sc/ir/channels.h"
#include "sc/ir/ir_opcode.h"

namespace vek::sc {

class IRInst;

/// What the pixel unit of device classes 1 and 2 can read of a source, and how each IR operation it runs uses its two
/// units: the compiler's legalisation, pairing and encoding all answer from here.
namespace vorn_pixel {

using vorn::pixel::Triple;

// ---- Swizzles

/// The native triple whose channels agree with the first three selects, unread ones matching anything; the plain
/// triples are tried first.
std::optional<Triple> NativeTriple(Swizzle swizzle);
inline bool IsNativeSwizzle(Swizzle swizzle) { return NativeTriple(swizzle).has_value(); }

/// The fewest pieces, each a native swizzle, that together read every selected channel once; the first carries the
/// fourth select. A native swizzle is its own single piece, and one that reads nothing is the piece xxxx.
struct SwizzlePieces {
  std::array<Swizzle, 3> pieces{};
  int count = 0;
};
SwizzlePieces SplitSwizzle(Swizzle swizzle);

// ---- Operations

/// How an operation uses the units: `Plain` runs per channel on whichever units its written channels need; the dot
/// products take the RGB unit, which the alpha unit can copy; a `Scalar` operation is the alpha unit's, which the RGB
/// unit copies; a `Kill` is a texture instruction.
enum class Form : uint8_t { Plain, Dot3, Dot4, Dot2Add, Scalar, Kill, Texture };

/// An argument of the hardware operation: a source of the instruction, or a value the word holds.
enum class Arg : int8_t { Zero = -1, One = -2, Source1 = 1, Source2 = 2, Source3 = 3 };

struct Operation {
  Op op;
  Form form;
  uint8_t rgb;    ///< A `vorn::pixel::RgbOp`.
  uint8_t alpha;  ///< A `vorn::pixel::AlphaOp`.
  std::array<Arg, 3> arguments;
};

/// Null for an operation that the unit cannot run as it stands.
const Operation* OperationOf(Op op);
/// What a texture instruction runs as, or nothing when the unit lacks it.
std::optional<vorn::pixel::TextureOpcode> TextureOpcodeOf(Op op);
/// Whether only the unified class's unit has the machine operations that it runs as.
bool IsUnifiedOnly(const Operation& operation);

/// Which units an instruction takes.
struct Units {
  bool rgb = false;
  bool alpha = false;
};
Units UnitsOf(const IRInst& inst, const Operation& operation);

/// The positions of source i that feed the RGB unit, and the position that feeds the alpha unit (-1 for none).
struct Lanes {
  ChannelSet rgb;
  int alpha = -1;
};
Lanes LanesOf(const IRInst& inst, const Operation& operation, int i);

/// What one unit reads of source i in some of its lanes. A source that names a MIX reads, lane by lane, the MIX's own
/// source for that channel: at most one value, and the inline values 0, 0.5 and 1 where a literal supplies them.
struct UnitRead {
  const IRInst* def = nullptr;          ///< The value that the lanes read; null when none reads one.
  Swizzle swizzle = Swizzle::unused();  ///< The components of `def`, in the lanes that read it.
  /// The components that decide where `def` is read from: all that the source reads of it, so that both units read a
  /// literal at one address; through a MIX only these lanes'.
  Swizzle addressed = Swizzle::unused();
  ChannelSet inlined;  ///< The lanes that read an inline value.
  std::array<float, kChannels> inlineValues{};
  bool neg = false;
  bool abs = false;
};
/// Nothing when the lanes read more than one value, or a MIX whose source has a modifier or names another fold.
std::optional<UnitRead> ReadOfLanes(const IRInst& inst, int i, ChannelSet lanes);
/// Whether the instruction's units can read source i, which names a MIX, without it: on the extended and base
/// classes an RGB argument is a native triple of one value or one inline value, and the alpha argument is one channel
/// of a value or an inline value; the unified class also names inline values channel by channel.
bool ReadsThroughMix(const IRInst& inst, int i, bool unified);

/// How the unit computes an IR pre-subtract: its operation of slots 0 and 1, and the sources of the pre-subtract that
/// those slots hold (0 for a slot that the operation does not read).
struct PreSubtractForm {
  vorn::pixel::PreSubtract op;
  int s0 = 0;
  int s1 = 0;
};
/// Nothing for a pre-subtract whose operands the unit cannot read as they stand: with modifiers, or through
/// different swizzles.
std::optional<PreSubtractForm> PreSubtractFormOf(const IRInst& presub);
/// The components of the pre-subtract's result that the lanes of source i read: each lane reads the component
/// whose operands the pre-subtract reads there in place of the one it names. Nothing where the operands read
/// different components.
std::optional<Swizzle> PreSubtractRead(const IRInst& inst, int i, ChannelSet lanes);

/// Whether the swizzle reads x, y and z as one of the triples xyz, xxx, yyy, zzz and www, whatever it reads in w: the
/// triples through which an RGB argument of the base and extended classes reads a pre-subtract.
bool IsReplicatedAlphaSwizzle(Swizzle swizzle);
/// Whether the instruction's units can read the pre-subtract at source i.
bool ReadsPreSubtract(const IRInst& inst, int i, bool unified);

/// Whether each source of a scalar operation reads one component for all that it writes.
bool ReadsOneComponent(const IRInst& inst);
/// Whether every source can be read as it is: its RGB lanes through a native triple (any swizzle when
/// `anySwizzle`) and, for a scalar operation, one component in all written channels.
bool SourcesEncodable(const IRInst& inst, bool anySwizzle = false);
/// A texture instruction reads whole registers: its coordinate and, sampling with gradients, the two gradients.
int TextureRegisterSources(const IRInst& inst);
/// Whether source i of a texture instruction is a register that it reads in place, without modifiers.
bool TextureSourceInPlace(const IRInst& inst, int i);

// ---- Source addresses

/// What one instruction pair reads through its three source slots: a slot holds one value at its RGB address and one
/// at its alpha address, and an operand that both units read, or that is read in x, y or z and in w, keeps to one
/// slot for both.
class SlotAssignment {
 public:
  static constexpr int kSlots = 3;
  static constexpr int64_t kEmpty = -1;

  struct Read {
    int64_t value = kEmpty;
    bool rgb = false;
    bool alpha = false;
    int8_t slot = -1;  ///< The slot that it must take, or any.
  };

  /// False when it cannot be added to what is there.
  bool add(const Read& read);
  /// The pre-subtract of a unit (alpha or RGB) computes `op` of these values in slots 0 and 1; false when the unit
  /// already computes another.
  bool addPreSubtract(bool alpha, vorn::pixel::PreSubtract op, int64_t s0, int64_t s1);
  /// The slot that holds the value at every address that these components come from, or -1.
  int slotOf(int64_t value, ChannelSet components) const;
  int64_t rgbAddress(int slot) const { return rgb_[slot]; }
  int64_t alphaAddress(int slot) const { return alpha_[slot]; }

 private:
  bool arrange();
  /// Arranges every read given so far on its own, none tied to the slot of another read of its value.
  bool arrangeApart();
  bool place(size_t next);

  std::array<Read, 2 * kSlots> reads_{};
  size_t count_ = 0;
  /// The reads as they were given, before any was tied to another.
  std::array<Read, 4 * kSlots> given_{};
  size_t givenCount_ = 0;
  std::array<int64_t, kSlots> rgb_{kEmpty, kEmpty, kEmpty};
  std::array<int64_t, kSlots> alpha_{kEmpty, kEmpty, kEmpty};
  struct PreSubtractUse {
    vorn::pixel::PreSubtract op;
    int64_t s0, s1;
    bool operator==(const PreSubtractUse&) const = default;
  };
  std::array<std::optional<PreSubtractUse>, 2> preSubtracts_{};
};

/// The code of the unified class's inline float that a literal holds in every component that a swizzle reads.
std::optional<uint32_t> InlineFloatCodeOf(const IRInst& def, Swizzle swizzle);

}  // namespace vorn_pixel
}  // namespace vek::sc
