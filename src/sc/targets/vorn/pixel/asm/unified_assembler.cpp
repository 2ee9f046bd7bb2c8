#include "sc/targets/vorn/pixel/asm/unified_assembler.h"

#include <algorithm>

#include "sc/ir/flow_graph.h"
#include "sc/opt/exports.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"

namespace vek::sc {
namespace {

namespace px = vorn::pixel;
namespace un = vorn::pixel::unified;
using un::Channel;
using vorn_pixel::Arg;
using vorn_pixel::Form;

Channel InlineChannel(float value) {
  return value == 0.5f ? Channel::Half : value == 1.0f ? Channel::One : Channel::Zero;
}

uint32_t ModifierOf(const IROperand& operand) {
  return (operand.neg ? px::modifier::kNegate : 0) | (operand.abs ? px::modifier::kAbsolute : 0);
}

/// The ten-bit source address of a slot.
uint32_t AddressBits(int64_t key) {
  const auto number = static_cast<uint32_t>(key & 0xFF);
  un::address::Kind kind = un::address::Kind::Temporary;
  switch (key >> 8) {
    case 1: kind = un::address::Kind::Constant; break;
    case 2: kind = un::address::Kind::InlineFloat; break;
    case 3: kind = un::address::Kind::ConstantByLoop; break;
    default: break;
  }
  return un::address::Index::encode(number) | un::address::KindOf::encode(kind);
}

/// One unit's half of a record: its opcode, result scale, and a select, modifier and channel codes for each of a, b
/// and c; an argument that reads nothing reads zeros.
struct UnitFields {
  uint32_t opcode = 0;
  int shift = 0;
  bool saturate = false;
  std::array<un::Operand, 3> operands{};
  std::array<std::array<Channel, 3>, 3> channels{{{Channel::Zero, Channel::Zero, Channel::Zero},
                                                  {Channel::Zero, Channel::Zero, Channel::Zero},
                                                  {Channel::Zero, Channel::Zero, Channel::Zero}}};
};

/// The compare code of the flow predicate, and whether the record computes the second source less the first.
struct FlowTest {
  un::Compare compare;
  bool reversed;
};

std::optional<FlowTest> FlowTestOf(CompareKind kind) {
  using enum un::Compare;
  switch (kind) {
    case CompareKind::Equal: return FlowTest{EqualZero, false};
    case CompareKind::NotEqual: return FlowTest{NotEqualZero, false};
    case CompareKind::GreaterEqual: return FlowTest{NotLessThanZero, false};
    case CompareKind::Less: return FlowTest{LessThanZero, false};
    case CompareKind::Greater: return FlowTest{LessThanZero, true};
    case CompareKind::LessEqual: return FlowTest{NotLessThanZero, true};
    default: return std::nullopt;  // An integer test also tells a negative zero from zero.
  }
}

using un::CounterAction;
using un::FlowOp;

struct FlowRecord {
  FlowOp op = FlowOp::Jump;
  uint8_t condition = un::condition::kNever;
  CounterAction stay = CounterAction::None;
  CounterAction jump = CounterAction::None;
  uint32_t popCount = 0;
  bool any = false;
  bool onPredicate = false;
  bool elseMark = false;
  bool cacheHint = false;
  uint32_t booleanRegister = 0;
  uint32_t loopRegister = 0;

  std::array<uint32_t, 3> words() const {
    using namespace un;
    return {flow0::Op::encode(op) | flow0::StayAction::encode(stay) | flow0::JumpAction::encode(jump) |
                flow0::Any::encode(any) | flow0::Else::encode(elseMark) | flow0::CacheHint::encode(cacheHint) |
                head::PhaseMark::encode(onPredicate),
            flow1::Condition::encode(condition) | flow1::PopCount::encode(popCount),
            flow2::BooleanRegister::encode(booleanRegister) | flow2::LoopRegister::encode(loopRegister)};
  }
};

/// Whether the second arm of the if writes no record: then it needs no else.
bool SecondArmIsEmpty(const IfHeaderBlock& header) {
  for (const IRBlock* block = header.secondArm; block && block != header.footer; block = block->next()) {
    if (!block->is(BlockKind::Simple)) return false;
    for (const IRInst* inst : block->instructions()) {
      if (TakesPixelRecord(*inst)) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t VornPixelAssembler2::emitFlow(const std::array<uint32_t, 3>& words) {
  append({.kind = vorn::PixelInstructionKind::Flow, .words = {words[0], words[1], words[2]}});
  return here() - 1;
}

/// What no gradient depends on need not be kept for the quad's dead pixels: its texels, or the test of an if or a
/// loop.
bool VornPixelAssembler2::hintsCache(const IRInst* inst) const {
  return graph_.isOptionEnabled(Option::ValidPixelMode) && (!inst || !inst->has(InstFlag::FeedsGradient));
}

void VornPixelAssembler2::setTarget(uint32_t record, uint32_t address) {
  un::flow1::Address::set(records_[record].words[1], address);
}

// ---- ALU and texture records

void VornPixelAssembler2::emitAluRecord(const std::vector<IRInst*>& group) { encodeAlu(group, -1); }

/// The slots hold what the group reads: x, y and z of a slot come from its RGB address and w from its alpha address,
/// so a value read both ways keeps one slot at both. Each argument then names its slot and a channel code for every
/// channel that it reads.
void VornPixelAssembler2::encodeAlu(const std::vector<IRInst*>& group, int flowCompare, int predicateCompare) {
  const auto key = [&](const IRInst& value, Swizzle swizzle) -> std::optional<int64_t> {
    const std::optional<Address> address = addressOf(value, swizzle);
    return address ? std::optional<int64_t>(KeyOf(*address)) : std::nullopt;
  };
  vorn_pixel::SlotAssignment slots;
  for (const IRInst* inst : group) {
    if (!vorn_pixel::OperationOf(inst->op()) || !vorn_pixel::SourcesEncodable(*inst, true)) refuse();
    if (!VornPixelTargetInfo::AddReads(*inst, slots, key)) emit_.context.raiseError(CompileError::Internal);
  }

  std::array<uint32_t, 6> words{};
  for (unsigned s = 0; s < vorn_pixel::SlotAssignment::kSlots; ++s) {
    const auto slot = static_cast<int>(s);
    if (slots.rgbAddress(slot) != vorn_pixel::SlotAssignment::kEmpty)
      words[1] = un::WithAddress(words[1], s, AddressBits(slots.rgbAddress(slot)));
    if (slots.alphaAddress(slot) != vorn_pixel::SlotAssignment::kEmpty)
      words[2] = un::WithAddress(words[2], s, AddressBits(slots.alphaAddress(slot)));
  }

  UnitFields rgb, alpha;
  /// Of the RGB unit and the alpha unit.
  std::array<std::optional<px::PreSubtract>, 2> preSubtracts{};
  uint32_t flags = 0;
  for (IRInst* inst : group) {
    const vorn_pixel::Operation& operation = *vorn_pixel::OperationOf(inst->op());
    const vorn_pixel::Units units = vorn_pixel::UnitsOf(*inst, operation);
    const ChannelSet written = inst->writtenChannels();
    for (unsigned j = 0; j < 3; ++j) {
      const Arg arg = operation.arguments[j];
      if (arg == Arg::Zero || arg == Arg::One) {
        const Channel value = arg == Arg::One ? Channel::One : Channel::Zero;
        if (units.rgb) rgb.channels[j] = {value, value, value};
        if (units.alpha) alpha.channels[j][0] = value;
        continue;
      }
      const int i = static_cast<int>(arg);
      const vorn_pixel::Lanes lanes = vorn_pixel::LanesOf(*inst, operation, i);
      const uint32_t modifier = ModifierOf(inst->source(i));
      // A pre-subtract argument reads the result of a unit's pre-subtract of slots 0 and 1: x, y and z of it are the
      // RGB unit's, w the alpha unit's.
      const auto encodePreSubtract = [&](UnitFields& unit, ChannelSet unitLanes, bool alphaUnit) {
        const std::optional<vorn_pixel::PreSubtractForm> form = vorn_pixel::PreSubtractFormOf(*inst->sourceDef(i));
        const std::optional<Swizzle> read = vorn_pixel::PreSubtractRead(*inst, i, unitLanes);
        if (!form || !read) refuse();
        for (int p : unitLanes) {
          const int component = (*read)[p];
          if (component >= kChannels) continue;
          unit.channels[j][alphaUnit ? 0 : static_cast<size_t>(p)] = static_cast<Channel>(component);
          std::optional<px::PreSubtract>& computed = preSubtracts[component == kW];
          if (computed && *computed != form->op) emit_.context.raiseError(CompileError::Internal);
          computed = form->op;
        }
        unit.operands[j] = {.select = un::kPreSubtractSelect, .modifier = modifier};
      };
      // Each channel names a component of the argument's slot or an inline value; one that reads nothing, or what
      // nothing defined, reads zero.
      const auto encode = [&](UnitFields& unit, ChannelSet unitLanes, bool alphaUnit) {
        if (const IRInst* def = inst->sourceDef(i); def && def->isPresubOp()) {
          encodePreSubtract(unit, unitLanes, alphaUnit);
          return;
        }
        const std::optional<vorn_pixel::UnitRead> read = vorn_pixel::ReadOfLanes(*inst, i, unitLanes);
        if (!read) refuse();
        const std::optional<int64_t> value = read->def ? key(*read->def, read->addressed) : std::nullopt;
        // One slot holds every component that the argument reads of the value.
        const ChannelSet components = read->swizzle.components(unitLanes - read->inlined);
        if (value && !components.empty()) {
          const int slot = slots.slotOf(*value, components);
          if (slot < 0) emit_.context.raiseError(CompileError::Internal);
          unit.operands[j].select = static_cast<uint32_t>(slot);
        }
        for (int p : unitLanes) {
          Channel& channel = unit.channels[j][alphaUnit ? 0 : static_cast<size_t>(p)];
          const int select = read->swizzle[p];
          if (read->inlined.has(p)) {
            channel = InlineChannel(read->inlineValues[static_cast<size_t>(p)]);
          } else if (value && select < kChannels) {
            channel = static_cast<Channel>(select);
          }
        }
        unit.operands[j].modifier = modifier;
      };
      if (units.rgb && !lanes.rgb.empty()) encode(rgb, lanes.rgb, false);
      if (units.alpha && lanes.alpha >= 0) encode(alpha, ChannelSet::only(lanes.alpha), true);
    }

    SetUnitOperations(*inst, operation, units, rgb, alpha);
    const uint32_t rgbMask = (written & ChannelSet("xyz")).bits();
    const bool alphaOut = written.has(kW);
    using namespace un::alu0;
    // An instruction of a flattened if's arm writes only where the predicate of its channel says.
    if (inst->predicate != PredicateMode::Always) {
      const bool inverted = inst->predicate == PredicateMode::IfClear;
      words[0] |= RgbPredicateSelect::encode(1) | RgbPredicateInverted::encode(inverted) |
                  AlphaPredicateSelect::encode(1) | AlphaPredicateInverted::encode(inverted);
    }
    if (predicateCompare >= 0) {
      const auto compare = static_cast<uint32_t>(predicateCompare);
      words[0] |= RgbExportMask::encode(7) | RgbExportIndex::encode(compare) | AlphaExports::encode(true) |
                  AlphaExportIndex::encode(compare);
      continue;
    }
    if (flowCompare >= 0) {
      words[0] |= PredicateOnlyCompare::encode(static_cast<uint32_t>(flowCompare)) | PredicateOnlyWrite::encode(true);
      continue;
    }
    if (WritesExportRegister(*inst)) {
      if (inst->dest.file == RegFile::Depth) {
        if (!alphaOut || rgbMask) refuse();
        words[0] |= ExportsDepth::encode(true);
        info_.writesDepth = true;
        flags |= vorn::pixel_instruction_flags::kWritesDepth;
        continue;
      }
      if (inst->dest.file != RegFile::Color || inst->dest.number < 0 || inst->dest.number > 3) refuse();
      const auto index = static_cast<uint32_t>(inst->dest.number);
      words[0] |= RgbExportMask::encode(rgbMask) | RgbExportIndex::encode(index);
      if (alphaOut) words[0] |= AlphaExports::encode(true) | AlphaExportIndex::encode(index);
      info_.colorOutputs |= 1u << index;
      flags |= vorn::pixel_instruction_flags::kWritesOutput;
      continue;
    }
    const uint32_t destination = destinationRegister(*inst);
    if (rgbMask) {
      words[0] |= RgbWriteMask::encode(rgbMask);
      un::alu3::RgbDestination::set(words[3], destination);
    }
    if (alphaOut) {
      words[0] |= AlphaWrites::encode(true);
      un::alu3::AlphaDestination::set(words[3], destination);
    }
  }

  for (unsigned unit = 0; unit < 2; ++unit) {
    if (preSubtracts[unit])
      words[1 + unit] |= un::SourcePreSubtract::encode(static_cast<uint32_t>(*preSubtracts[unit]));
  }
  using namespace un::alu3;
  words[3] |= RgbOpcode::encode(rgb.opcode) | AlphaOpcode::encode(alpha.opcode) |
              RgbShift::encode(px::ShiftCode(rgb.shift)) | RgbSaturate::encode(rgb.saturate) |
              AlphaShift::encode(px::ShiftCode(alpha.shift)) | AlphaSaturate::encode(alpha.saturate);
  for (unsigned i = 0; i < 3; ++i) {
    words[4] =
        un::WithRgbSwizzle(words[4], i, un::RgbSwizzle(rgb.channels[i][0], rgb.channels[i][1], rgb.channels[i][2]));
    un::SetRgbOperand(words[5], i, rgb.operands[i]);
    un::SetAlphaOperand(words[4], words[5], i, alpha.operands[i], alpha.channels[i][0]);
  }
  const auto derivatives =
      std::count_if(group.begin(), group.end(), [](const IRInst* inst) { return inst->is(Category::Derivative); });
  if (derivatives > 0) derivatives_.emplace_back(records_.size(), derivatives == std::ssize(group));
  ++info_.aluInstructions;
  const auto kind = predicateCompare >= 0 ? vorn::PixelInstructionKind::AluPredicate : vorn::PixelInstructionKind::Alu;
  append({.kind = kind, .flags = flags, .words = words});
}

/// The unit reads a whole coordinate register and writes a whole result; a kill tests the channels of its mask.
void VornPixelAssembler2::emitTextureRecord(IRInst& inst) {
  const vorn_pixel::Operation* operation = vorn_pixel::OperationOf(inst.op());
  const std::optional<px::TextureOpcode> opcode =
      inst.is(Op::KILLGT_V) ? px::TextureOpcode::Kill : vorn_pixel::TextureOpcodeOf(inst.op());
  if (!operation || !opcode || !vorn_pixel::SourcesEncodable(inst, true)) refuse();
  const int coordinateSource = static_cast<int>(operation->arguments[0]);
  const std::optional<Address> coordinate = addressOf(inst, coordinateSource);
  if (!coordinate || coordinate->constant()) refuse();

  using namespace un;
  constexpr uint32_t kIdentity = 0xE4;
  std::array<uint32_t, 6> words{};
  words[0] = texture0::Opcode::encode(*opcode);
  words[1] = texture1::Coordinate::encode(coordinate->number);
  words[2] = texture2::Result::encode(kIdentity) | texture2::Coordinate::encode(kIdentity);
  if (*opcode == px::TextureOpcode::Kill) {
    words[0] |= texture0::WriteMask::encode(7) | texture0::WritesW::encode(true);
    info_.killsPixels = true;
  } else {
    const uint32_t destination = destinationRegister(inst);
    const int unit = inst.fetch().resource >= 0 ? inst.fetch().resource : inst.fetch().sampler;
    if (unit < 0 || unit >= VornPixelCompiler::kTextureUnits) refuse();
    words[0] |= texture0::Unit::encode(static_cast<uint32_t>(unit)) | texture0::WriteMask::encode(7) |
                texture0::WritesW::encode(true);
    words[1] |= texture1::Destination::encode(destination);
    if (*opcode == px::TextureOpcode::Gradients) {
      const std::optional<Address> x = addressOf(inst, 2), y = addressOf(inst, 3);
      if (!x || !y || x->constant() || y->constant()) refuse();
      words[1] |= texture1::GradientX::encode(x->number) | texture1::GradientY::encode(y->number);
      words[2] |= texture2::GradientX::encode(kIdentity) | texture2::GradientY::encode(kIdentity);
    }
    info_.sampledUnits |= 1u << unit;
    if (!inst.sourceDef(coordinateSource)->is(Category::LoadInterp)) info_.computedCoordinateUnits |= 1u << unit;
  }
  const bool cached = hintsCache(&inst);
  texture0::CacheHint::set(words[0], cached);
  if (cached) ++graph_.rewriteCounts.cachedFetches;
  if (inst.has(InstFlag::ClauseStart)) phaseStarts_.push_back(records_.size());
  ++info_.textureInstructions;
  append({.kind = vorn::PixelInstructionKind::Texture, .words = words});
}

// ---- Flow control

/// The test's difference, x of the first source less x of the second (or the reverse), sets the flow predicate of
/// every active pixel; a test against zero reads its one source.
void VornPixelAssembler2::emitCompare(const IRInst& condition) {
  IRInst* difference = testDifference(condition, WriteMask::only(kX));
  encodeAlu({difference}, static_cast<int>(FlowTestOf(condition.compareKind)->compare));
}

IRInst* VornPixelAssembler2::testDifference(const IRInst& condition, WriteMask mask) {
  const std::optional<FlowTest> test = FlowTestOf(condition.compareKind);
  if (!test || !condition.is(Op::IR_CMP2, Op::IR_CMP1D)) refuse();
  const auto atX = [](IROperand operand) {
    operand.swizzle = Swizzle::replicate(operand.swizzle[kX]);
    return operand;
  };
  const IROperand first = atX(condition.source(1));
  if (condition.is(Op::IR_CMP2)) {
    const IROperand second = atX(condition.source(2));
    return test->reversed ? graph_.newValue(Op::ADD_V, {second, first.negated()}, mask)
                          : graph_.newValue(Op::ADD_V, {first, second.negated()}, mask);
  }
  return graph_.newValue(Op::MOV_V, {test->reversed ? first.negated() : first}, mask);
}

/// The predicate of a flattened if, the same in every channel, so that each instruction reads its own channel's.
void VornPixelAssembler2::emitPredicateSet(const IRInst& condition) {
  IRInst* difference = testDifference(condition, WriteMask::all());
  encodeAlu({difference}, -1, static_cast<int>(FlowTestOf(condition.compareKind)->compare));
}

/// The pixels that fail the test are pushed; with an else they come back there and those that passed are pushed.
/// The unit never takes the jump: the counters keep each pixel to its arm.
void VornPixelAssembler2::emitIfHeader(IfHeaderBlock& header) {
  emitInstructionList(header);
  emitCompare(*header.condition);
  const bool hasElse = !SecondArmIsEmpty(header);
  openIfs_.push_back(emitFlow(FlowRecord{.condition = un::condition::kPredicateFalse,
                                         .stay = CounterAction::Push,
                                         .jump = hasElse ? CounterAction::Push : CounterAction::None,
                                         .onPredicate = true,
                                         .cacheHint = hintsCache(header.condition)}
                                  .words()));
}

void VornPixelAssembler2::emitElse(IfHeaderBlock& header) {
  if (openIfs_.empty() && emit_.staticBranches.empty()) emit_.context.raiseError(CompileError::Internal);
  if (SecondArmIsEmpty(header)) return;
  // The pixels of the first arm wait here for the others where the join runs for the whole quad.
  if (header.footer && header.footer->flags.any(BlockFlag::WholeQuad)) quadWaitPending_ = true;
  if (header.isStatic()) {
    // The first arm jumps past the second; the branch that skips the first lands here.
    const uint32_t skip = emitFlow(FlowRecord{.condition = un::condition::kAlways}.words());
    setTarget(static_cast<uint32_t>(emit_.staticBranches.back()), here());
    emit_.staticBranches.back() = static_cast<int>(skip);
    return;
  }
  const uint32_t jump = emitFlow(FlowRecord{.jump = CounterAction::Pop, .popCount = 1, .elseMark = true}.words());
  setTarget(openIfs_.back(), jump + 1);
  openIfs_.back() = jump;
}

void VornPixelAssembler2::emitIfFooter(IfFooterBlock& footer) {
  if (openIfs_.empty()) emit_.context.raiseError(CompileError::Internal);
  setTarget(openIfs_.back(), here());
  openIfs_.pop_back();
  // Where the footer runs for the whole quad, the pixels that come back wait at the record that brings them.
  if (footer.flags.any(BlockFlag::WholeQuad)) quadWaitPending_ = true;
  emitFlow(FlowRecord{.stay = CounterAction::Pop, .popCount = 1, .any = true}.words());
  emitList(footer, false);
}

int VornPixelAssembler2::emitStaticBranch(bool skipWhen, int constant) {
  if (constant < 0 || constant >= static_cast<int>(px::unified::kIntegerConstants)) refuse();
  return static_cast<int>(
      emitFlow(FlowRecord{.condition = skipWhen ? un::condition::kBooleanTrue : un::condition::kBooleanFalse,
                          .booleanRegister = static_cast<uint32_t>(constant)}
                   .words()));
}

void VornPixelAssembler2::emitIfFooterS(IfFooterBlock&) {
  if (emit_.staticBranches.empty()) emit_.context.raiseError(CompileError::Internal);
  setTarget(static_cast<uint32_t>(emit_.staticBranches.back()), here());
  emit_.staticBranches.pop_back();
}

/// A loop takes its count, start and step from an integer constant. A loop that runs until a break takes one of the
/// compiler's own that runs it for as many rounds as the unit counts, unless every pixel has left it before.
void VornPixelAssembler2::emitLoopHeader(LoopHeaderBlock& header) {
  emitInstructionList(header);
  int constant = header.form == LoopForm::While ? -1 : header.loopStartRegister();
  if (header.form == LoopForm::While) {
    const std::optional<int> free = compiler_.takeFreeConstant(RegFile::IntConst);
    if (!free || *free >= static_cast<int>(px::unified::kIntegerConstants)) refuse();
    constant = *free;
    ShaderCompileOutput& output = emit_.context.output();
    output.usage.intConstants.set(static_cast<size_t>(constant));
    output.literals.push_back({.kind = ConstantKind::Int,
                               .slot = static_cast<uint32_t>(constant),
                               .bits = {px::unified::kMostLoopRounds, 0, 0, 0}});
  }
  if (constant < 0 || constant >= static_cast<int>(px::unified::kIntegerConstants)) refuse();
  const FlowOp op = header.form == LoopForm::Repeat ? FlowOp::Repeat : FlowOp::Loop;
  openLoops_.push_back(
      {.record = emitFlow(FlowRecord{
           .op = op, .cacheHint = hintsCache(header.controlDef()), .loopRegister = static_cast<uint32_t>(constant)}
                              .words())});
}

/// The end goes back to the first instruction of the body while rounds remain; the loop's own record, its breaks
/// and its continues name it.
void VornPixelAssembler2::emitLoopFooter(LoopFooterBlock& footer) {
  if (openLoops_.empty()) emit_.context.raiseError(CompileError::Internal);
  emitInstructionList(footer);
  const OpenLoop loop = std::move(openLoops_.back());
  openLoops_.pop_back();
  const uint32_t end = here();
  setTarget(loop.record, end);
  for (uint32_t jump : loop.jumps)
    setTarget(jump, un::flow0::Op::get(records_[jump].words[0]) == FlowOp::Continue ? end - 1 : end);
  const bool repeat = footer.header->form == LoopForm::Repeat;
  const uint32_t at = emitFlow(FlowRecord{.op = repeat ? FlowOp::EndRepeat : FlowOp::EndLoop,
                                          .condition = un::condition::kAlways,
                                          .any = true,
                                          .loopRegister = un::flow2::LoopRegister::get(records_[loop.record].words[2])}
                                   .words());
  setTarget(at, loop.record + 1);
}

void VornPixelAssembler2::emitBreak(JumpBlock& jump) {
  if (openLoops_.empty()) refuse();
  emitInstructionList(jump);
  const bool repeat = jump.loop && jump.loop->form == LoopForm::Repeat;
  const auto levels = static_cast<uint32_t>(std::max(jump.openIfs, 0));
  openLoops_.back().jumps.push_back(emitFlow(FlowRecord{.op = repeat ? FlowOp::BreakRepeat : FlowOp::BreakLoop,
                                                        .condition = un::condition::kAlways,
                                                        .jump = levels ? CounterAction::Pop : CounterAction::None,
                                                        .popCount = levels}
                                                 .words()));
}

/// The pixels that continue run what the loop's end runs before they wait for it.
void VornPixelAssembler2::emitContinue(JumpBlock& jump) {
  if (openLoops_.empty() || !jump.loop) refuse();
  emitInstructionList(jump);
  emitInstructionList(*jump.loop->footer);
  const auto levels = static_cast<uint32_t>(std::max(jump.openIfs, 0));
  openLoops_.back().jumps.push_back(emitFlow(FlowRecord{.op = FlowOp::Continue,
                                                        .condition = un::condition::kAlways,
                                                        .jump = levels ? CounterAction::Pop : CounterAction::None,
                                                        .popCount = levels}
                                                 .words()));
}

void VornPixelAssembler2::setWaitFlag(vorn::PixelInstruction& record) const {
  un::head::WaitFlag::set(record.words[0], true);
}

/// The first texture record of a phase is marked, and the last one, which the ALU records after it wait for; a
/// texture record that reads what the phase before it fetched starts a phase of its own and waits. After texture
/// records or derivatives, the first ALU record that writes an output or that runs for the whole quad waits as well.
/// Any record that the whole quad waits for carries the wait mark; an ALU record only where none has since the last
/// texture record or derivative.
void VornPixelAssembler2::markPhases() {
  using Kind = vorn::PixelInstructionKind;
  namespace flags = vorn::pixel_instruction_flags;
  constexpr uint32_t kOutputs = flags::kWritesOutput | flags::kWritesOutputB | flags::kWritesDepth;
  const auto listed = [](const std::vector<size_t>& list, size_t r) {
    return std::find(list.begin(), list.end(), r) != list.end();
  };
  const auto endPhase = [](vorn::PixelInstruction& texture) {
    un::texture0::LastOfPhase::set(texture.words[0], true);
    un::head::WaitMark::set(texture.words[0], true);
  };
  vorn::PixelInstruction* lastTexture = nullptr;
  bool aluWaited = false;
  for (size_t r = 0; r < records_.size(); ++r) {
    vorn::PixelInstruction& record = records_[r];
    const bool quadWaits = listed(quadWaits_, r);
    if (record.kind == Kind::Flow) {
      if (quadWaits) un::head::WaitMark::set(record.words[0], true);
      continue;
    }
    if (record.kind == Kind::Texture) {
      const bool startsPhase = listed(phaseStarts_, r);
      if (lastTexture && startsPhase) endPhase(*lastTexture);
      if (!lastTexture || startsPhase) un::head::PhaseMark::set(record.words[0], true);
      if (quadWaits || startsPhase) un::head::WaitMark::set(record.words[0], true);
      if (listed(phaseEnds_, r)) endPhase(record);
      lastTexture = &record;
      aluWaited = false;
      continue;
    }
    if (record.kind != Kind::Alu && record.kind != Kind::AluPredicate) continue;
    if (lastTexture) {
      endPhase(*lastTexture);
      lastTexture = nullptr;
    }
    const auto derivative = std::find_if(derivatives_.begin(), derivatives_.end(),
                                         [&](const std::pair<size_t, bool>& entry) { return entry.first == r; });
    if (derivative != derivatives_.end()) aluWaited = false;
    if (!aluWaited && ((record.flags & kOutputs) != 0 || quadWaits)) {
      un::head::WaitMark::set(record.words[0], true);
      // A record of derivatives alone waits as a texture record does, and leaves the mark to the next ALU record.
      aluWaited = derivative == derivatives_.end() || !derivative->second;
    }
  }
}

/// The program ends with an ALU record, which carries the mark that ends it.
void VornPixelAssembler2::endProgram() {
  VornPixelAssembler::endProgram();
  if (!openIfs_.empty() || !openLoops_.empty()) emit_.context.raiseError(CompileError::Internal);
  markPhases();
  if (records_.empty() || records_.back().kind != vorn::PixelInstructionKind::Alu) append({});
  un::head::ProgramEnd::set(records_.back().words[0], true);
}

}  // namespace vek::sc
