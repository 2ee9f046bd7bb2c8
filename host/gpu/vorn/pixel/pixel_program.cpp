/*
 * Decodes the pixel unit's memories and registers into a PixelProgram. Decode reads the input
 * setup, then takes the code either node by node or, in the unified class, as one run of
 * instructions up to the end of the memory, and the constants last. Both ALU forms end in the same
 * PixelAlu, whose use field is worked out from its other fields. Unified code and constants sit
 * behind shared pointers, and the memory's version counts decide whether the previous program's
 * are taken over, so that program has to come from the same memory.
 */
#include "gpu/vorn/pixel/pixel_program.h"

#include <algorithm>

#include "hw/chip/vorn/vorn_registers.h"

namespace vek::gpu::vorn {
namespace {

namespace reg = vek::vorn::reg;
namespace px = vek::vorn::pixel;
namespace un = vek::vorn::pixel::unified;
using vek::vorn::pixel::Argument;

Channel ChannelOfInline(px::Inline value) {
  return value == px::Inline::Zero ? Channel::Zero : value == px::Inline::One ? Channel::One : Channel::Half;
}

/// The common form of an argument code of the base and extended classes.
PixelArgument RgbArgument(uint32_t code, uint32_t modifier) {
  PixelArgument argument{.modifier = static_cast<uint8_t>(modifier)};
  const Argument read = *px::DecodeRgbArgument(code);  // Five bits always name a read.
  if (read.kind == Argument::Kind::Inline) {
    // An inline value fills all three channels, and the slot keeps its default of 0 because the
    // channel codes alone carry the value.
    argument.channels.fill(ChannelOfInline(read.value));
    return argument;
  }
  argument.slot = read.kind == Argument::Kind::PreSubtract ? kPreSubtractSlot : read.slot;
  // The triple picks a row of the table, which spells it out as the three channel codes that the
  // unified class gives one by one.
  for (unsigned c = 0; c < 3; ++c)
    argument.channels[c] = static_cast<Channel>(px::kTripleChannels[static_cast<size_t>(read.triple)][c]);
  return argument;
}

// Only the first channel is filled, as the alpha unit reads no other; the rest stay Zero.
PixelArgument AlphaArgument(uint32_t code, uint32_t modifier) {
  PixelArgument argument{.modifier = static_cast<uint8_t>(modifier)};
  const std::optional<Argument> read = px::DecodeAlphaArgument(code);
  if (!read) return argument;  // Codes past the inline values read zero.
  if (read->kind == Argument::Kind::Inline) {
    argument.channels[0] = ChannelOfInline(read->value);
    return argument;
  }
  argument.slot = read->kind == Argument::Kind::PreSubtract ? kPreSubtractSlot : read->slot;
  argument.channels[0] = static_cast<Channel>(read->channel);
  return argument;
}

// The RGB and alpha instruction words share one layout, so a single function reads both; only the
// meaning of the argument codes differs.
PixelUnitOp UnitOp(uint32_t word, bool alpha) {
  using namespace px::instruction;
  // The field is written out as px::instruction::PreSubtract because the plain name finds this
  // namespace's enum before anything the using directive brings in.
  PixelUnitOp op{.opcode = static_cast<uint8_t>(Opcode::get(word)),
                 .preSubtract = static_cast<vorn::PreSubtract>(px::instruction::PreSubtract::get(word)),
                 .scale = px::ShiftScale(Shift::get(word)),
                 .saturate = Saturate::get(word)};
  for (unsigned i = 0; i < 3; ++i) {
    const uint32_t code = px::ArgumentOf(word, i), modifier = px::ModifierOf(word, i);
    op.arguments[i] = alpha ? AlphaArgument(code, modifier) : RgbArgument(code, modifier);
  }
  return op;
}

// The address holds the low five bits of the number and `high` is the sixth: number 3 with `high`
// set is 3 | 32 = 35.
PixelSource Source(uint32_t address, bool high) {
  const uint16_t number = static_cast<uint16_t>(px::source::Number::get(address) | uint32_t{high} << 5);
  return {.kind = px::source::IsConstant::get(address) ? PixelSource::Kind::Constant : PixelSource::Kind::Temporary,
          .index = number};
}

// The kind field is cast straight to PixelSource::Kind, so the order of that enum's values has to
// match the hardware codes, from Temporary as 0 to InlineFloat as 3.
PixelSource UnifiedSource(uint32_t address) {
  return {.kind = static_cast<PixelSource::Kind>(un::address::KindOf::get(address)),
          .index = static_cast<uint16_t>(un::address::Index::get(address))};
}

PixelRegister UnifiedRegister(uint32_t field) {
  return {.number = static_cast<uint8_t>(un::register_field::Number::get(field)),
          .loopRelative = un::register_field::LoopRelative::get(field)};
}

// The swizzles come from the fifth word, the selects and modifiers from the sixth. The select is
// already a slot number, with 3 for the pre-subtract.
PixelArgument UnifiedRgbArgument(uint32_t w4, uint32_t w5, unsigned i) {
  PixelArgument argument{.slot = static_cast<uint8_t>(un::RgbSelectOf(w5, i)),
                         .modifier = static_cast<uint8_t>(un::RgbModifierOf(w5, i))};
  for (unsigned c = 0; c < 3; ++c) argument.channels[c] = un::ChannelOf(un::RgbSwizzleOf(w4, i), c);
  return argument;
}

// Takes both words for the swizzle too, unlike the RGB form, and leaves the two channels that
// alpha does not read at Zero.
PixelArgument UnifiedAlphaArgument(uint32_t w4, uint32_t w5, unsigned i) {
  return {.slot = static_cast<uint8_t>(un::AlphaSelectOf(w5, i)),
          .channels = {un::AlphaSwizzleOf(w4, w5, i), Channel::Zero, Channel::Zero},
          .modifier = static_cast<uint8_t>(un::AlphaModifierOf(w5, i))};
}

/// The arguments that an operation reads lane by lane, a bit for each; the dot products read theirs apart.
uint8_t ArgumentsOf(RgbOp op) {
  switch (op) {
    case RgbOp::MultiplyAdd:
    case RgbOp::SelectAboveHalf:
    case RgbOp::SelectNotNegative: return 7;
    case RgbOp::Min:
    case RgbOp::Max: return 3;
    case RgbOp::Fraction:
    case RgbOp::DerivativeX:
    case RgbOp::DerivativeY: return 1;
    // The dot products and ReplicateAlpha end here; UseOf adds what they need from elsewhere.
    default: return 0;
  }
}

// Here an operation that is not listed counts as reading its first argument, where the RGB table
// counts none. Dot gives 0 because it takes the RGB unit's product, whose arguments UseOf marks.
uint8_t ArgumentsOf(AlphaOp op) {
  switch (op) {
    case AlphaOp::MultiplyAdd:
    case AlphaOp::SelectAboveHalf:
    case AlphaOp::SelectNotNegative: return 7;
    case AlphaOp::Min:
    case AlphaOp::Max: return 3;
    case AlphaOp::Dot: return 0;
    default: return 1;
  }
}

// Works back from the results that land to the inputs they need. It reads the masks, exports,
// predicate fields and opcodes, so a decoder calls it once those are set.
PixelAluUse UseOf(const PixelAlu& alu) {
  const auto rgbOp = static_cast<RgbOp>(alu.rgb.opcode);
  const auto alphaOp = static_cast<AlphaOp>(alu.alpha.opcode);
  PixelAluUse use;
  const bool flowOfRgb = alu.flowPredicateWrite && !alu.flowPredicateOfAlpha;
  const bool flowOfAlpha = alu.flowPredicateWrite && alu.flowPredicateOfAlpha;
  // Bit 3 of the predicate mask belongs to alpha, so the 7 strips it. A predicate mask of 9 with
  // nothing else written gives RGB channels 1 here and sets alpha on the next line.
  use.rgbChannels = (alu.rgbWriteMask | alu.rgbExportMask | alu.predicateMask | (flowOfRgb ? 1 : 0)) & 7;
  use.alpha = alu.alphaWrites || alu.alphaExports || alu.exportsDepth || (alu.predicateMask & 8) != 0 || flowOfAlpha;
  // The RGB result is a copy of alpha's, so the alpha operation has to run even when it writes
  // nothing itself.
  if (use.rgbChannels != 0 && rgbOp == RgbOp::ReplicateAlpha) use.alpha = true;
  const bool dot = rgbOp == RgbOp::Dot3 || rgbOp == RgbOp::Dot4 || rgbOp == RgbOp::Dot2Add;
  // The product is also needed when no RGB channel lands but a used alpha operation takes it.
  use.dot = dot && (use.rgbChannels != 0 || (use.alpha && alphaOp == AlphaOp::Dot));
  const uint8_t rgbArguments = use.rgbChannels != 0 ? ArgumentsOf(rgbOp) : 0;
  for (unsigned i = 0; i < 3; ++i)
    if ((rgbArguments >> i & 1) != 0) use.rgbArguments[i] = use.rgbChannels;
  use.alphaArguments = use.alpha ? ArgumentsOf(alphaOp) : 0;
  if (use.dot) {
    // The products read a and b channel by channel, whichever channels land.
    const uint8_t products = rgbOp == RgbOp::Dot2Add ? 3 : 7;
    // ArgumentsOf gave 0 for a dot product, so these bits are all it reads. Dot3 reads xyz of a
    // and b; Dot2Add reads xy of both and only the third channel of c, bit 4.
    use.rgbArguments[0] |= products;
    use.rgbArguments[1] |= products;
    if (rgbOp == RgbOp::Dot2Add) use.rgbArguments[2] |= 4;
    // The fourth product comes from the alpha arguments a and b, which are marked even when the
    // alpha result itself is unused.
    if (rgbOp == RgbOp::Dot4) use.alphaArguments |= 3;
  }
  return use;
}

// The first word holds masks, exports and predicates, the second and third the RGB and alpha
// sources, the fourth opcodes and destinations, and the last two the arguments.
PixelAlu DecodeUnifiedAlu(std::span<const uint32_t, 6> w) {
  using namespace un::alu0;
  using namespace un::alu3;
  const bool predicate = un::head::Type::get(w[0]) == un::Type::AluPredicate;
  PixelAlu alu;
  for (unsigned k = 0; k < 3; ++k) {
    alu.rgbSources[k] = UnifiedSource(un::AddressOf(w[1], k));
    alu.alphaSources[k] = UnifiedSource(un::AddressOf(w[2], k));
  }
  alu.rgb = {.opcode = static_cast<uint8_t>(RgbOpcode::get(w[3])),
             .preSubtract = static_cast<PreSubtract>(un::SourcePreSubtract::get(w[1])),
             .scale = px::ShiftScale(RgbShift::get(w[3])),
             .saturate = RgbSaturate::get(w[3])};
  alu.alpha = {.opcode = static_cast<uint8_t>(AlphaOpcode::get(w[3])),
               .preSubtract = static_cast<PreSubtract>(un::SourcePreSubtract::get(w[2])),
               .scale = px::ShiftScale(AlphaShift::get(w[3])),
               .saturate = AlphaSaturate::get(w[3])};
  for (unsigned i = 0; i < 3; ++i) {
    alu.rgb.arguments[i] = UnifiedRgbArgument(w[4], w[5], i);
    alu.alpha.arguments[i] = UnifiedAlphaArgument(w[4], w[5], i);
  }
  alu.rgbDestination = UnifiedRegister(RgbDestination::get(w[3]));
  alu.alphaDestination = UnifiedRegister(AlphaDestination::get(w[3]));
  alu.rgbWriteMask = static_cast<uint8_t>(RgbWriteMask::get(w[0]));
  alu.alphaWrites = AlphaWrites::get(w[0]);
  alu.exportsDepth = ExportsDepth::get(w[0]);
  // The instruction type decides what the same bits of the first word mean: export masks and
  // target indices, or predicate channels and compare codes. With a predicate, RGB bits 5 and the
  // alpha bit make the mask 5 | 8 = 13, and the export fields stay 0 so that nothing is exported.
  if (predicate) {
    alu.predicateMask = static_cast<uint8_t>(RgbExportMask::get(w[0]) | uint32_t{AlphaExports::get(w[0])} << 3);
    alu.rgbCompare = static_cast<Compare>(RgbExportIndex::get(w[0]));
    alu.alphaCompare = static_cast<Compare>(AlphaExportIndex::get(w[0]));
  } else {
    alu.rgbExportMask = static_cast<uint8_t>(RgbExportMask::get(w[0]));
    alu.alphaExports = AlphaExports::get(w[0]);
    alu.rgbExportIndex = static_cast<uint8_t>(RgbExportIndex::get(w[0]));
    alu.alphaExportIndex = static_cast<uint8_t>(AlphaExportIndex::get(w[0]));
  }
  alu.rgbPredicateSelect = static_cast<uint8_t>(RgbPredicateSelect::get(w[0]));
  alu.rgbPredicateInverted = RgbPredicateInverted::get(w[0]);
  alu.alphaPredicateSelect = static_cast<uint8_t>(AlphaPredicateSelect::get(w[0]));
  alu.alphaPredicateInverted = AlphaPredicateInverted::get(w[0]);
  alu.flowPredicateWrite = PredicateOnlyWrite::get(w[0]);
  alu.flowPredicateOfAlpha = PredicateOnly::get(w[0]);
  alu.flowCompare = static_cast<Compare>(PredicateOnlyCompare::get(w[0]));
  // This comes last because UseOf also counts the predicate and flow fields set just above.
  alu.use = UseOf(alu);
  return alu;
}

// Reads the first three words only. The write mask is put together from an xyz field and a
// separate w bit, so 7 with w set becomes 15.
PixelTexture DecodeUnifiedTexture(std::span<const uint32_t, 6> w) {
  using namespace un;
  return {
      .opcode = texture0::Opcode::get(w[0]),
      .unit = static_cast<uint8_t>(texture0::Unit::get(w[0])),
      .destination = UnifiedRegister(texture1::Destination::get(w[1])),
      .coordinate = UnifiedRegister(texture1::Coordinate::get(w[1])),
      .gradientX = UnifiedRegister(texture1::GradientX::get(w[1])),
      .gradientY = UnifiedRegister(texture1::GradientY::get(w[1])),
      .resultSwizzle = static_cast<uint8_t>(texture2::Result::get(w[2])),
      .coordinateSwizzle = static_cast<uint8_t>(texture2::Coordinate::get(w[2])),
      .gradientXSwizzle = static_cast<uint8_t>(texture2::GradientX::get(w[2])),
      .gradientYSwizzle = static_cast<uint8_t>(texture2::GradientY::get(w[2])),
      .writeMask = static_cast<uint8_t>(texture0::WriteMask::get(w[0]) | uint32_t{texture0::WritesW::get(w[0])} << 3)};
}

/// The bit of the unit that an instruction samples, or none for one that only kills.
uint32_t UnitBitOf(const PixelTexture& texture) {
  if (texture.opcode == TextureOpcode::None || texture.opcode == TextureOpcode::Kill) return 0;
  // The clamp keeps the shift within the 32 bits: unit 40 sets bit 31, the same bit as unit 31.
  return 1u << std::min<unsigned>(texture.unit, 31);
}

/// The units that the instructions a run can reach sample. The memory past a program's end still holds what earlier
/// programs left there, and their texture instructions name units that may since have lost their textures.
uint32_t ReachableSampledUnits(const std::vector<PixelInstruction>& code, const std::vector<bool>& ends) {
  // Addresses count from the program's start, where `code` begins, so the walk sets out from 0.
  // Conditions are not evaluated: both ways of a branch are followed, and the mask may name units
  // that a given run skips.
  uint32_t units = 0;
  std::vector<bool> seen(code.size());
  std::vector<uint32_t> work = {0};
  while (!work.empty()) {
    const uint32_t address = work.back();
    work.pop_back();
    // The `seen` check makes the walk end on loops, and the bounds check drops targets and steps
    // past the end of the memory.
    if (address >= code.size() || seen[address]) continue;
    seen[address] = true;
    if (const auto* texture = std::get_if<PixelTexture>(&code[address])) units |= UnitBitOf(*texture);
    // The instruction that ends the program has had its own unit counted by now; only what follows
    // it is left out.
    if (ends[address]) continue;
    if (const auto* flow = std::get_if<PixelFlow>(&code[address])) {
      // A return goes back past its call, which the call's own next instruction already stands for.
      if (flow->op == FlowOp::Jump && flow->callStack == 1) continue;
      work.push_back(flow->address);
    }
    work.push_back(address + 1);
  }
  return units;
}

// Copies the fields whatever the operation is, and leaves it to the code that runs the program to
// pick those that matter.
PixelFlow DecodeFlow(std::span<const uint32_t, 6> w) {
  using namespace un;
  return {.op = flow0::Op::get(w[0]),
          .elseMark = flow0::Else::get(w[0]),
          .any = flow0::Any::get(w[0]),
          .callStack = static_cast<uint8_t>(flow0::CallStack::get(w[0])),
          .stay = flow0::StayAction::get(w[0]),
          .jump = flow0::JumpAction::get(w[0]),
          .address = flow1::Address::get(w[1]),
          .condition = static_cast<uint8_t>(flow1::Condition::get(w[1])),
          .popCount = static_cast<uint8_t>(flow1::PopCount::get(w[1])),
          .booleanRegister = static_cast<uint8_t>(flow2::BooleanRegister::get(w[2])),
          .loopRegister = static_cast<uint8_t>(flow2::LoopRegister::get(w[2]))};
}

}  // namespace

// Serves both the base and the extended class: the fifth word only adds a sixth bit to register
// and constant numbers, so a zero there leaves them below 32. The predicate fields keep their
// defaults, which makes predicated() false.
PixelAlu DecodeAlu(std::span<const uint32_t, 5> w) {
  using namespace px;
  const uint32_t rgbAddress = w[0], alphaAddress = w[1], ext = w[4];
  PixelAlu alu;
  for (unsigned k = 0; k < 3; ++k) {
    // Bit k of the three-bit high field belongs to source k.
    alu.rgbSources[k] = Source(SourceOf(rgbAddress, k), (extension::RgbSourceHigh::get(ext) >> k & 1) != 0);
    alu.alphaSources[k] = Source(SourceOf(alphaAddress, k), (extension::AlphaSourceHigh::get(ext) >> k & 1) != 0);
  }
  alu.rgb = UnitOp(w[2], false);
  alu.alpha = UnitOp(w[3], true);
  alu.rgbDestination.number = static_cast<uint8_t>(rgb_address::Destination::get(rgbAddress) |
                                                   uint32_t{extension::RgbDestinationHigh::get(ext)} << 5);
  alu.alphaDestination.number = static_cast<uint8_t>(alpha_address::Destination::get(alphaAddress) |
                                                     uint32_t{extension::AlphaDestinationHigh::get(ext)} << 5);
  alu.rgbWriteMask = static_cast<uint8_t>(rgb_address::WriteMask::get(rgbAddress));
  alu.rgbExportMask = static_cast<uint8_t>(rgb_address::ExportMask::get(rgbAddress));
  alu.rgbExportIndex = static_cast<uint8_t>(rgb_address::ExportIndex::get(rgbAddress));
  alu.alphaWrites = alpha_address::Writes::get(alphaAddress);
  alu.alphaExports = alpha_address::Exports::get(alphaAddress);
  alu.alphaExportIndex = static_cast<uint8_t>(alpha_address::ExportIndex::get(alphaAddress));
  alu.exportsDepth = alpha_address::ExportsDepth::get(alphaAddress);
  alu.use = UseOf(alu);
  return alu;
}

// The swizzles and the write mask keep their defaults, 0xE4 for xyzw in order and 15 for all four
// channels.
PixelTexture DecodeTexture(uint32_t word) {
  using namespace px::texture_word;
  return {
      .opcode = static_cast<TextureOpcode>(Opcode::get(word)),
      .unit = static_cast<uint8_t>(Unit::get(word)),
      .destination = {.number =
                          static_cast<uint8_t>(Destination::get(word) | uint32_t{DestinationHigh::get(word)} << 5)},
      .coordinate = {.number = static_cast<uint8_t>(Coordinate::get(word) | uint32_t{CoordinateHigh::get(word)} << 5)}};
}

// The end flag is in the head of every instruction type, so it is read before the type is looked
// at. `endsProgram` may be null when the caller does not need it.
PixelInstruction DecodeUnified(std::span<const uint32_t, 6> words, bool* endsProgram) {
  if (endsProgram) *endsProgram = un::head::ProgramEnd::get(words[0]);
  switch (un::head::Type::get(words[0])) {
    case un::Type::Texture: return DecodeUnifiedTexture(words);
    case un::Type::Flow: return DecodeFlow(words);
    case un::Type::Alu:
    case un::Type::AluPredicate: break;
  }
  return DecodeUnifiedAlu(words);
}

PixelProgram PixelProgram::Decode(const PixelMemory& memory, const RegisterFile& registers,
                                  const PixelProgram* previous) {
  PixelProgram program;
  program.class_ = memory.unitClass();
  // The class and the code version are set before decodeUnified, which compares both with those of
  // `previous`.
  program.codeVersion_ = memory.codeVersion();
  const bool unified = program.class_ == PixelUnitClass::Unified;
  const uint32_t countWord = registers[reg::kPixelInputCount];
  // The unified field holds the count less one. In the other classes 0 stands for 16: (0 + 15) %
  // 16 + 1 = 16, while 5 gives 20 % 16 + 1 = 5.
  const uint32_t inputs = unified ? px::input_count::UnifiedCountMinus1::get(countWord) + 1
                                  : (px::input_count::Count::get(countWord) + 15) % 16 + 1;
  for (uint32_t i = 0; i < inputs; ++i) {
    const uint32_t word = registers[(unified ? reg::kUnifiedPixelInputs : reg::kPixelInputs) + 4 * i];
    program.inputRegisters_.push_back(unified ? px::input_word::UnifiedRegister::get(word)
                                              : px::input_word::Register::get(word));
    // With facing on, the last input counted is the facing value and not an ordinary input. It
    // moves to facing_, so three inputs leave two registers, and inputRegister(2) gives none.
    if (i + 1 == inputs && px::input_count::Facing::get(countWord)) {
      program.facing_ =
          FacingInput{.reg = program.inputRegisters_.back(), .channel = px::input_word::Channel::get(word)};
      program.inputRegisters_.pop_back();
    }
  }
  if (unified) {
    program.decodeUnified(memory, registers, previous);
  } else {
    program.decodeNodes(memory, registers);
  }
  program.decodeConstants(memory, previous);
  return program;
}

void PixelProgram::decodeNodes(const PixelMemory& memory, const RegisterFile& registers) {
  const bool extended = class_ == PixelUnitClass::Extended;
  const uint32_t counts = registers[reg::kPixelNodeCounts];
  // A zero in the base class clears all the high bits taken from this word below.
  const uint32_t ext = extended ? registers[reg::kPixelExtension] : 0;
  const uint32_t configuration = registers[reg::kPixelProgramControl];
  const uint32_t aluBase = ExtractBits(counts, 0, 6) | ExtractBits(ext, 0, 3) << 6;
  const uint32_t textureBase = ExtractBits(counts, 13, 5) | ExtractBits(counts, 24, 4) << 5;
  // The count is stored less one, so a separate bit has to say that there are any texture
  // instructions at all.
  const uint32_t textures =
      (configuration & 8) != 0 ? (ExtractBits(counts, 18, 5) | ExtractBits(counts, 28, 4) << 5) + 1 : 0;
  const uint32_t levels = (configuration & 7) + 1;

  struct Range {
    uint32_t aluStart, aluCount, textureStart, textureCount;
  };
  std::vector<Range> ranges;
  // The nodes in use are the last ones of the four: two levels take nodes 2 and 3. The field can
  // ask for up to eight levels, and the test keeps 4 - levels from wrapping.
  for (uint32_t n = levels <= 4 ? 4 - levels : 0; n < 4; ++n) {
    const uint32_t node = registers[reg::kPixelNodes + 4 * n];
    // The lowest bits of the extension belong to the ALU base, so node n's six bits start at 6 *
    // (n + 1), bit 24 for node 3. The lower three extend its start, the upper three its count.
    const uint32_t high = ExtractBits(ext, 6 * (n + 1), 6);
    ranges.push_back({.aluStart = ExtractBits(node, 0, 6) | (high & 7) << 6,
                      .aluCount = (ExtractBits(node, 6, 6) | (high >> 3) << 6) + 1,
                      .textureStart = ExtractBits(node, 12, 5) | ExtractBits(node, 24, 4) << 5,
                      .textureCount = (ExtractBits(node, 17, 5) | ExtractBits(node, 28, 4) << 5) + 1});
  }
  // A node without texture instructions still counts one; it has none when the next node starts where it does.
  for (size_t i = 0; i < ranges.size(); ++i) {
    const uint32_t next = i + 1 < ranges.size() ? ranges[i + 1].textureStart : textures;
    // With starts 0 and 4 and 10 textures in all, the nodes get at most 4 and 6. The comparison
    // guards the unsigned subtraction when the next start is not higher.
    ranges[i].textureCount =
        std::min(ranges[i].textureCount, next > ranges[i].textureStart ? next - ranges[i].textureStart : 0);
  }
  for (const Range& range : ranges) {
    // The node points into textures_ and alus_, where the ranges are packed one after another, and
    // not into the memory's slots.
    PixelNode node{.firstTexture = static_cast<uint32_t>(textures_.size()),
                   .textureCount = range.textureCount,
                   .firstAlu = static_cast<uint32_t>(alus_.size()),
                   .aluCount = range.aluCount};
    for (uint32_t t = 0; t < range.textureCount; ++t) {
      textures_.push_back(DecodeTexture(memory.textureWord(textureBase + range.textureStart + t)));
      sampledUnits_ |= UnitBitOf(textures_.back());
    }
    for (uint32_t a = 0; a < range.aluCount; ++a) {
      std::array<uint32_t, 5> words{};
      // The base class leaves the fifth word at zero, so that DecodeAlu finds no high bits.
      for (unsigned w = 0; w < (extended ? 5u : 4u); ++w) words[w] = memory.aluWord(aluBase + range.aluStart + a, w);
      alus_.push_back(DecodeAlu(words));
    }
    nodes_.push_back(node);
  }
}

void PixelProgram::decodeUnified(const PixelMemory& memory, const RegisterFile& registers,
                                 const PixelProgram* previous) {
  // Nine bits keep the start below the 512 instructions, so at least one is always decoded.
  const uint32_t start = registers[reg::kPixelCodeConfiguration + 8] & 0x1FF;
  const bool sameClass = previous && previous->class_ == class_;
  // The quickest way: an unchanged version and start mean unchanged code, and nothing has to be
  // compared word by word.
  if (sameClass && previous->codeVersion_ == codeVersion_ && previous->unified_->start == start &&
      !previous->unified_->code.empty()) {
    unified_ = previous->unified_;
    kept_ = previous->kept_;
    return;
  }
  // A new version only says that words were written, not that they differ, so the kept programs
  // are still compared with the memory.
  if (sameClass) kept_ = previous->kept_;
  const std::span<const uint32_t> words = memory.instructionWords(start);
  const auto found = std::ranges::find_if(kept_, [&](const std::shared_ptr<const UnifiedCode>& code) {
    // The slots of kept_ start out null. The words run to the end of the memory, so a change
    // behind the program's last instruction also rules a kept one out.
    return code && code->start == start && std::ranges::equal(code->words, words);
  });
  if (found != kept_.end()) {
    // The pointer is copied before the rotation, which puts another program where `found` points.
    // A hit on C in A B C D leaves C A B D.
    unified_ = *found;
    std::rotate(kept_.begin(), found, found + 1);
    return;
  }
  auto decoded = std::make_shared<UnifiedCode>();
  decoded->start = start;
  decoded->words.assign(words.begin(), words.end());
  // Decodes to the end of the memory, past instructions that end the program, because a jump may
  // lead beyond them.
  for (uint32_t i = start; i < PixelMemory::kUnifiedInstructions; ++i) {
    std::array<uint32_t, 6> instruction;
    for (unsigned w = 0; w < 6; ++w) instruction[w] = memory.instructionWord(i, w);
    bool ends = false;
    decoded->code.push_back(DecodeUnified(instruction, &ends));
    decoded->ends.push_back(ends);
  }
  decoded->sampledUnits = ReachableSampledUnits(decoded->code, decoded->ends);
  unified_ = std::move(decoded);
  // The oldest entry comes round to the front and is overwritten there: A B C D turns into D A B
  // C, then N A B C.
  std::rotate(kept_.begin(), kept_.end() - 1, kept_.end());
  kept_.front() = unified_;
}

// Reuses the whole set or decodes it all again. The class has to match too, since it decides how
// the same bits are read. `previous` has to be a result of Decode, which fills constants_.
void PixelProgram::decodeConstants(const PixelMemory& memory, const PixelProgram* previous) {
  if (previous && previous->class_ == class_ && previous->constants_->version == memory.constantVersion()) {
    constants_ = previous->constants_;
    return;
  }
  auto decoded = std::make_shared<Constants>();
  decoded->version = memory.constantVersion();
  if (class_ == PixelUnitClass::Unified) {
    decoded->floats.resize(PixelMemory::kUnifiedConstants);
    // The unified memory holds ordinary 32-bit floats, whose bits are taken as they are; the other
    // classes need the conversion from 24 bits below.
    for (uint32_t i = 0; i < decoded->floats.size(); ++i)
      for (unsigned c = 0; c < 4; ++c) decoded->floats[i][c] = std::bit_cast<float>(memory.constant(i, c));
    for (uint32_t i = 0; i < px::unified::kIntegerConstants; ++i)
      decoded->integers.push_back(memory.integerConstant(i));
    decoded->booleans = memory.booleanConstants();
  } else {
    decoded->floats.resize(PixelMemory::kConstantSlots);
    for (uint32_t i = 0; i < decoded->floats.size(); ++i)
      for (unsigned c = 0; c < 4; ++c) decoded->floats[i][c] = px::FromPixelFloat(memory.constant(i, c));
    // One zero keeps integerConstant from taking a remainder by an empty size; every index then
    // reads 0.
    decoded->integers.assign(1, 0);
  }
  constants_ = std::move(decoded);
}

}  // namespace vek::gpu::vorn
