/*
 * Turns one issue group into a single six-word ALU record. A first pass over the group collects
 * every value that its operations read into slots, and the slots' addresses are written next. A
 * second pass then fills the RGB and the alpha unit with opcodes, argument codes and destinations,
 * looking up the slots that the first pass assigned. The units are packed into words only after
 * that, since two operations of a group may each fill one of them. Along the way it updates the
 * program's totals in `info_` and the state that decides where the next texture instruction opens
 * a node.
 */
#include "sc/ir/flow_graph.h"
#include "sc/opt/exports.h"
#include "sc/targets/vorn/pixel/asm/pixel_assembler.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"

namespace vek::sc {
namespace {

namespace px = vorn::pixel;
using px::Argument;
using vorn_pixel::Arg;
using vorn_pixel::Form;

constexpr uint32_t kRgbZero = px::rgb_argument::kInline, kAlphaZero = px::alpha_argument::kInline;

// Any value other than 0 and 1 comes out as Half, so only 0, 0.5 and 1 may be passed. The compare
// takes -0.0 for 0.
px::Inline InlineOf(float value) {
  return value == 0 ? px::Inline::Zero : value == 1 ? px::Inline::One : px::Inline::Half;
}

uint32_t ModifierOf(const IROperand& operand) {
  return (operand.neg ? px::modifier::kNegate : 0) | (operand.abs ? px::modifier::kAbsolute : 0);
}

/// The two words of one unit: its opcode and result modifiers, and an argument code and modifier for each of a, b, c.
struct UnitWord {
  uint32_t opcode = 0;
  std::array<uint32_t, 3> arguments{};
  std::array<uint32_t, 3> modifiers{};
  int shift = 0;
  bool saturate = false;
  // Stays empty until an argument needs it. There is one for the whole unit, so all pre-subtract
  // arguments that draw on this unit must agree on it.
  std::optional<px::PreSubtract> preSubtract;

  uint32_t encode() const {
    uint32_t word =
        px::instruction::Opcode::encode(opcode) | px::instruction::Shift::encode(px::ShiftCode(shift)) |
        px::instruction::Saturate::encode(saturate) |
        px::instruction::PreSubtract::encode(static_cast<uint32_t>(preSubtract.value_or(px::PreSubtract{})));
    for (unsigned i = 0; i < 3; ++i) word = px::WithArgument(word, i, arguments[i], modifiers[i]);
    return word;
  }
};

}  // namespace

/// One record for the group: each operation takes the unit that it runs on, and every source argument names the slot
/// that the group's assignment gave its value, with the triple or the channel that it reads.
void VornPixelAssembler::emitAluRecord(const std::vector<IRInst*>& group) {
  // Gives the number under which the slot assignment knows a value, or nothing for a value without
  // an address: an undefined one or an inline constant. Both passes use it, so a lookup matches
  // what was added. Through `addressOf` it may also raise an error or the program's count of
  // constants.
  const auto key = [&](const IRInst& value, Swizzle swizzle) -> std::optional<int64_t> {
    const std::optional<Address> address = addressOf(value, swizzle);
    return address ? std::optional<int64_t>(KeyOf(*address)) : std::nullopt;
  };
  // All reads are added before any argument is encoded, because the second pass needs the finished
  // assignment of the whole group.
  vorn_pixel::SlotAssignment slots;
  for (const IRInst* inst : group) {
    // The second pass dereferences `OperationOf` without a test and relies on this check.
    if (!vorn_pixel::OperationOf(inst->op()) || !vorn_pixel::SourcesEncodable(*inst)) refuse();
    if (!VornPixelTargetInfo::AddReads(*inst, slots, key)) emit_.context.raiseError(CompileError::Internal);
  }

  // Words 0 and 1 take the addresses, 2 and 3 the units' operations, 4 the high register bits;
  // word 5 stays 0.
  std::array<uint32_t, 6> words{};
  uint32_t& rgbAddress = words[0];
  uint32_t& alphaAddress = words[1];
  uint32_t high = 0;
  // Splits a key into the five address bits with the constant flag, and the sixth bit, which goes
  // elsewhere. For the key 0x125 the number is 0x25, or 37: the low bits are 5, the flag is set as
  // 0x125 >> 8 is 1, and the sixth bit is 1.
  const auto addressBits = [](int64_t value) {
    const auto number = static_cast<uint32_t>(value & 0xFF);
    return std::pair((number & 31) | px::source::IsConstant::encode((value >> 8) != 0), (number >> 5) & 1);
  };
  for (unsigned s = 0; s < vorn_pixel::SlotAssignment::kSlots; ++s) {
    if (slots.rgbAddress(static_cast<int>(s)) != vorn_pixel::SlotAssignment::kEmpty) {
      const auto [bits, top] = addressBits(slots.rgbAddress(static_cast<int>(s)));
      rgbAddress = px::WithSource(rgbAddress, s, bits);
      high |= top << s;
    }
    if (slots.alphaAddress(static_cast<int>(s)) != vorn_pixel::SlotAssignment::kEmpty) {
      const auto [bits, top] = addressBits(slots.alphaAddress(static_cast<int>(s)));
      alphaAddress = px::WithSource(alphaAddress, s, bits);
      // The alpha slots' high bits sit above the three RGB ones: slot 1 has bit 1 for RGB and bit
      // 4 for alpha.
      high |= top << (3 + s);
    }
  }

  UnitWord rgb{.arguments = {kRgbZero, kRgbZero, kRgbZero}};
  UnitWord alpha{.arguments = {kAlphaZero, kAlphaZero, kAlphaZero}};
  // A pre-subtract argument reads the result of a unit's pre-subtract of slots 0 and 1: x, y and z of it are the RGB
  // unit's, w the alpha unit's.
  const auto preSubtractArguments = [&](const IRInst& inst, int i, vorn_pixel::Units units, vorn_pixel::Lanes lanes,
                                        unsigned j) {
    const std::optional<vorn_pixel::PreSubtractForm> form = vorn_pixel::PreSubtractFormOf(*inst.sourceDef(i));
    if (!form) refuse();
    // Goes by the components read from the result, not by the unit that reads them. An RGB
    // argument that reads w needs the alpha unit's pre-subtract, and one that reads both x and w
    // needs the same operation in both units.
    const auto computes = [&](ChannelSet components) {
      for (UnitWord* unit :
           {components.meets(ChannelSet("xyz")) ? &rgb : nullptr, components.has(kW) ? &alpha : nullptr}) {
        if (!unit) continue;
        if (unit->preSubtract && *unit->preSubtract != form->op) emit_.context.raiseError(CompileError::Internal);
        unit->preSubtract = form->op;
      }
    };
    if (units.rgb && !lanes.rgb.empty()) {
      const std::optional<Swizzle> read = vorn_pixel::PreSubtractRead(inst, i, lanes.rgb);
      const std::optional<px::Triple> triple = read ? vorn_pixel::NativeTriple(*read) : std::nullopt;
      const std::optional<uint32_t> code =
          triple ? px::EncodeRgbArgument({.kind = Argument::Kind::PreSubtract, .triple = *triple}) : std::nullopt;
      if (!code) refuse();
      rgb.arguments[j] = *code;
      computes(read->components());
    }
    if (units.alpha && lanes.alpha >= 0) {
      const std::optional<Swizzle> read = vorn_pixel::PreSubtractRead(inst, i, ChannelSet::only(lanes.alpha));
      if (!read || (*read)[lanes.alpha] >= kChannels) refuse();
      const auto channel = static_cast<uint8_t>((*read)[lanes.alpha]);
      alpha.arguments[j] = *px::EncodeAlphaArgument({.kind = Argument::Kind::PreSubtract, .channel = channel});
      computes(ChannelSet::only(channel));
    }
  };
  uint32_t flags = 0;
  for (IRInst* inst : group) {
    const vorn_pixel::Operation& operation = *vorn_pixel::OperationOf(inst->op());
    const vorn_pixel::Units units = vorn_pixel::UnitsOf(*inst, operation);
    const ChannelSet written = inst->writtenChannels();
    for (unsigned j = 0; j < 3; ++j) {
      const Arg arg = operation.arguments[j];
      if (arg == Arg::Zero || arg == Arg::One) {
        const px::Inline value = arg == Arg::One ? px::Inline::One : px::Inline::Zero;
        if (units.rgb) rgb.arguments[j] = *px::EncodeRgbArgument({.kind = Argument::Kind::Inline, .value = value});
        if (units.alpha)
          alpha.arguments[j] = *px::EncodeAlphaArgument({.kind = Argument::Kind::Inline, .value = value});
        continue;
      }
      // With Zero and One handled above, the remaining values of `Arg` are source numbers.
      const int i = static_cast<int>(arg);
      const vorn_pixel::Lanes lanes = vorn_pixel::LanesOf(*inst, operation, i);
      const uint32_t modifier = ModifierOf(inst->source(i));
      const ChannelSet alphaLanes = lanes.alpha >= 0 ? ChannelSet::only(lanes.alpha) : ChannelSet();
      if (const IRInst* def = inst->sourceDef(i); def && def->isPresubOp()) {
        preSubtractArguments(*inst, i, units, lanes, j);
        // A unit that this operation does not use keeps its modifier, which another operation of
        // the group may have set.
        rgb.modifiers[j] = units.rgb ? modifier : rgb.modifiers[j];
        alpha.modifiers[j] = units.alpha ? modifier : alpha.modifiers[j];
        continue;
      }
      // Each unit reads its own lanes, a MIX's sources among them; a unit with none takes the other's inline value.
      const auto readOf = [&](ChannelSet own, ChannelSet other) {
        std::optional<vorn_pixel::UnitRead> read = vorn_pixel::ReadOfLanes(*inst, i, own.empty() ? other : own);
        if (!read) refuse();
        return *read;
      };
      // An argument holds a single inline value, taken from the first inlined lane. Without
      // inlined lanes it is 0, which covers undefined values.
      const auto inlineCode = [](const vorn_pixel::UnitRead& read) {
        return InlineOf(read.inlined.empty() ? 0.0f : read.inlineValues[static_cast<size_t>(read.inlined.first())]);
      };
      const auto slotOf = [&](int64_t value, ChannelSet components) {
        // The first pass added every read of the group, so a missing slot is an internal error and
        // not a limit of the program.
        const int slot = slots.slotOf(value, components);
        if (slot < 0) emit_.context.raiseError(CompileError::Internal);
        return static_cast<uint8_t>(slot);
      };
      if (units.rgb) {
        const vorn_pixel::UnitRead read = readOf(lanes.rgb, alphaLanes);
        const std::optional<int64_t> value = read.def ? key(*read.def, read.addressed) : std::nullopt;
        if (!value) {
          // Inline constants, or a value that nothing defined, which reads as zero.
          rgb.arguments[j] = *px::EncodeRgbArgument({.kind = Argument::Kind::Inline, .value = inlineCode(read)});
          rgb.modifiers[j] = modifier;
        } else if (!lanes.rgb.empty() && !read.swizzle.positions().empty()) {
          const std::optional<px::Triple> triple = vorn_pixel::NativeTriple(read.swizzle);
          // One argument names either a slot or an inline value, so a triple that mixes register
          // channels with inlined ones cannot be encoded.
          if (!triple || !read.inlined.empty()) refuse();
          // The slot holds the value at both addresses where the triple reads w and another channel.
          const uint8_t slot = slotOf(*value, read.swizzle.components());
          rgb.arguments[j] = *px::EncodeRgbArgument({.kind = Argument::Kind::Slot, .slot = slot, .triple = *triple});
          rgb.modifiers[j] = modifier;
        }
      }
      if (units.alpha) {
        const vorn_pixel::UnitRead read = readOf(alphaLanes, lanes.rgb);
        const std::optional<int64_t> value = read.def ? key(*read.def, read.addressed) : std::nullopt;
        // A lane that reads a channel the value never wrote reads zero, as one that reads no value does.
        const int select = lanes.alpha >= 0 ? read.swizzle[lanes.alpha] : kChannels;
        if (!value || (lanes.alpha >= 0 && select >= kChannels)) {
          alpha.arguments[j] = *px::EncodeAlphaArgument({.kind = Argument::Kind::Inline, .value = inlineCode(read)});
          alpha.modifiers[j] = modifier;
        } else if (lanes.alpha >= 0) {
          // Where the unit has a value but no lane of its own, neither branch runs and the
          // argument keeps its initial zero code.
          alpha.arguments[j] = *px::EncodeAlphaArgument({.kind = Argument::Kind::Slot,
                                                         .slot = slotOf(*value, ChannelSet::only(select)),
                                                         .channel = static_cast<uint8_t>(select)});
          alpha.modifiers[j] = modifier;
        }
      }
    }

    const bool color = written.meets(ChannelSet("xyz"));
    SetUnitOperations(*inst, operation, units, rgb, alpha);
    // The channels that a unit computes only for the other are not written.
    const uint32_t rgbMask = color && operation.form != Form::Kill ? (written & ChannelSet("xyz")).bits() : 0;
    const bool alphaOut = written.has(kW);
    if (WritesExportRegister(*inst)) {
      if (inst->dest.file == RegFile::Depth) {
        // Depth leaves through the alpha unit alone: the instruction must write w and none of x, y
        // and z.
        if (!alphaOut || rgbMask) refuse();
        alphaAddress |= px::alpha_address::ExportsDepth::encode(true);
        info_.writesDepth = true;
        flags |= vorn::pixel_instruction_flags::kWritesDepth;
        // Exports skip the code below, so they claim no temporary and do not raise the highest
        // register in use.
        continue;
      }
      if (inst->dest.file != RegFile::Color || inst->dest.number < 0 || inst->dest.number > 3) refuse();
      const auto index = static_cast<uint32_t>(inst->dest.number);
      rgbAddress |= px::rgb_address::ExportMask::encode(rgbMask) | px::rgb_address::ExportIndex::encode(index);
      if (alphaOut)
        alphaAddress |= px::alpha_address::Exports::encode(true) | px::alpha_address::ExportIndex::encode(index);
      info_.colorOutputs |= 1u << index;
      flags |= vorn::pixel_instruction_flags::kWritesOutput;
      continue;
    }
    const uint32_t destination = destinationRegister(*inst);
    if (rgbMask) {
      // The register number is split as the source addresses are: register 37 gives 5 here and
      // sets the high bit.
      rgbAddress |=
          px::rgb_address::Destination::encode(destination & 31) | px::rgb_address::WriteMask::encode(rgbMask);
      high |= px::extension::RgbDestinationHigh::encode(destination >> 5 != 0);
    }
    if (alphaOut) {
      alphaAddress |=
          px::alpha_address::Destination::encode(destination & 31) | px::alpha_address::Writes::encode(true);
      high |= px::extension::AlphaDestinationHigh::encode(destination >> 5 != 0);
    }
  }
  words[2] = rgb.encode();
  words[3] = alpha.encode();
  // Only this device class has a word for the sixth address bits. Elsewhere five bits reach
  // numbers 0 to 31, and a set high bit means that the group uses a number beyond them.
  if (compiler_.deviceClass() == DeviceClass::Vorn2)
    words[4] = high;
  else if (high != 0)
    emit_.context.raiseError(CompileError::OutOfRegisters);
  // Makes the next texture instruction open a new node in `emitTextureRecord`.
  afterAlu_ = true;
  ++info_.aluInstructions;
  append({.kind = vorn::PixelInstructionKind::Alu, .flags = flags, .words = words});
}

}  // namespace vek::sc
