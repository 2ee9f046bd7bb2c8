#include "sc/targets/vorn/pixel/asm/pixel_assembler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "sc/ir/flow_graph.h"
#include "sc/opt/value_reads.h"
#include "sc/targets/vorn/pixel/pixel_target_info.h"

namespace vek::sc {
namespace {

namespace px = vorn::pixel;

/// The unit runs at most four nodes, each of texture instructions followed by ALU instructions.
constexpr int kMaxNodes = 4;

/// The interpolator that an input declaration names: a colour by its index, or a texture set.
std::optional<unsigned> InterpolatorOf(const vorn::vertex::Declaration& declared) {
  constexpr uint8_t kColorUsage = 2;
  namespace input = px::input_word;
  if (declared.usage == kColorUsage)
    return declared.usageIndex < input::kColorInputs ? std::optional<unsigned>(declared.usageIndex) : std::nullopt;
  return declared.usageIndex < input::kSetInputs ? std::optional<unsigned>(input::SetInput(declared.usageIndex))
                                                 : std::nullopt;
}

/// The input that takes the facing, which the unit writes into one channel of its register.
const IRInst* FacingInput(const FlowGraph& graph) {
  for (const IRInst* inst : graph.entry()->instructions()) {
    if (inst->is(Category::LoadInterp) && inst->io().file == RegFile::Face && !inst->writtenChannels().empty())
      return inst;
  }
  return nullptr;
}

bool IsFetchLike(const IRInst& inst) { return IsPixelTextureInstruction(inst) || inst.is(Category::Derivative); }

/// Whether `value`, or what it continues through its previous value or a phi, is written by one of the group's
/// instructions in one of the channels; fetch-like instructions do not count.
bool WrittenBy(const IRInst* value, ChannelSet channels, std::span<IRInst* const> group, int depth = 0) {
  constexpr int kDepth = 8;
  if (!value || depth > kDepth || IsFetchLike(*value)) return false;
  if (std::find(group.begin(), group.end(), value) != group.end() && value->writtenChannels().meets(channels))
    return true;
  if (value->isPhi()) {
    for (int i = 1; i <= value->lastSource(); ++i) {
      if (WrittenBy(value->sourceDef(i), channels, group, depth + 1)) return true;
    }
    return false;
  }
  return value->hasPrevValue() && WrittenBy(value->prevValue(), channels, group, depth + 1);
}

/// Whether the instruction reads what the previous group wrote by a way that bypasses the unit's usual wait: the
/// operands of a pre-subtract, or the operand of a derivative, which reads it across the quad. A derivative at the
/// start of a list has no group before it to look at and always waits.
bool ReadsAheadOfItsResults(const IRInst& inst, std::span<IRInst* const> previous, bool firstOfList) {
  if (inst.is(Category::Derivative)) {
    const IRInst* def = inst.sourceDef(1);
    return firstOfList ||
           (def && !IsFetchLike(*def) && std::find(previous.begin(), previous.end(), def) != previous.end());
  }
  for (int i = 1; i <= inst.numSources(); ++i) {
    const IRInst* def = inst.sourceDef(i);
    Swizzle read = inst.source(i).swizzle;
    if (def && def->is(Category::Mix)) {
      read = ComposeSwizzle(def->source(1).swizzle, read);
      def = def->sourceDef(1);
    }
    if (!def || !def->isPresubOp()) continue;
    const ChannelSet positions = read.components();
    for (int j = 1; j <= def->numSources(); ++j) {
      if (WrittenBy(def->sourceDef(j), def->source(j).swizzle.components(positions), previous)) return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<ShaderAssembler> VornPixelCompiler::createAssembler(EmitContext& emit) {
  return std::make_unique<VornPixelAssembler>(emit, *this);
}

VornPixelAssembler::VornPixelAssembler(EmitContext& emit, VornPixelCompiler& compiler)
    : ShaderAssembler(emit), compiler_(compiler), graph_(emit.graph), info_(compiler.stage.record) {}

void VornPixelAssembler::refuse() const { emit_.context.raiseError(CompileError::UnsupportedOperation); }

void VornPixelAssembler::emitInstructionList(IRBlock& block) { emitList(block, block.flags.any(BlockFlag::WholeQuad)); }

void VornPixelAssembler::emitList(IRBlock& block, bool wholeQuad) {
  if (wholeQuad) quadWaitPending_ = true;
  for (IRInst* inst : block.instructions()) {
    if (inst->isLiteralConst() && inst->dest.file != RegFile::InlineConst && !inst->hasNoUses())
      emitConstantDefinition(*inst);
  }
  std::vector<IRInst*> previous;
  bool first = true;
  for (const IssueGroup& group : IssueGroupsOf(block)) {
    std::vector<IRInst*> alu;
    const size_t before = records_.size();
    const bool waits = std::any_of(group.begin(), group.end(), [&](const IRInst* inst) {
      return TakesPixelRecord(*inst) && ReadsAheadOfItsResults(*inst, previous, first);
    });
    if (waits && before > 0) setWaitFlag(records_[before - 1]);
    for (IRInst* inst : group) {
      // The unit has no memory: an array that the program keeps there cannot run.
      if (inst->is(Category::Store, Category::Load, Category::MemoryRead)) refuse();
      if (inst->has(InstFlag::SetsPredicate) && inst->is(Op::IR_CMP2)) {
        emitPredicateSet(*inst);
        continue;
      }
      if (!TakesPixelRecord(*inst)) continue;
      if (inst->isExport() && inst->sourceDef(1) && inst->sourceDef(1)->is(Category::Undefined)) continue;
      if (IsPixelTextureInstruction(*inst)) {
        emitTextureRecord(*inst);
      } else {
        alu.push_back(inst);
      }
    }
    if (!alu.empty()) emitAluRecord(alu);
    if (records_.size() == before) continue;
    previous.assign(group.begin(), group.end());
    first = false;
  }
  if (!block.flags.any(BlockFlag::WholeQuad)) return;
  const auto last = std::find_if(records_.rbegin(), records_.rend(), [](const vorn::PixelInstruction& record) {
    return record.kind != vorn::PixelInstructionKind::Flow;
  });
  if (last != records_.rend() && last->kind == vorn::PixelInstructionKind::Texture)
    phaseEnds_.push_back(static_cast<size_t>(records_.rend() - last) - 1);
}

void VornPixelAssembler::setWaitFlag(vorn::PixelInstruction& record) const {
  if (record.kind != vorn::PixelInstructionKind::Alu) return;
  px::instruction::Wait::set(record.words[2], true);
  px::instruction::Wait::set(record.words[3], true);
}

void VornPixelAssembler::append(const vorn::PixelInstruction& record) {
  // The limit is checked before each record, so that a program stops at most one beyond it.
  if (isProgramTooLong()) emit_.context.raiseError(CompileError::ProgramTooLong);
  if (quadWaitPending_) quadWaits_.push_back(records_.size());
  quadWaitPending_ = false;
  records_.push_back(record);
}

bool VornPixelAssembler::isProgramTooLong() const {
  return records_.size() > static_cast<size_t>(compiler_.limits().instructions);
}

/// Temporaries and constants beyond what an address reaches would wrap into others: the program is refused instead.
std::optional<VornPixelAssembler::Address> VornPixelAssembler::addressOf(const IRInst& inst, int i) const {
  const IRInst* def = inst.sourceDef(i);
  return def ? addressOf(*def, inst.source(i).swizzle) : std::nullopt;
}

std::optional<VornPixelAssembler::Address> VornPixelAssembler::addressOf(const IRInst& value, Swizzle swizzle) const {
  const IRInst* def = &value;
  if (def->is(Category::Undefined) || def->dest.file == RegFile::InlineConst) return std::nullopt;
  const auto limit = static_cast<uint32_t>(compiler_.addressableRegisters());
  switch (def->dest.file) {
    case RegFile::Literal:
      if (compiler_.isUnified()) {
        if (const std::optional<uint32_t> code = vorn_pixel::InlineFloatCodeOf(*def, swizzle))
          return Address{*code, Address::Kind::InlineFloat};
      }
      [[fallthrough]];
    case RegFile::FloatConst: {
      const auto number = static_cast<uint32_t>(def->dest.number);
      if (def->dest.number < 0 || number >= static_cast<uint32_t>(compiler_.addressableConstants()))
        emit_.context.raiseError(CompileError::TooManyFloatConstants);
      info_.constants = std::max(info_.constants, number + 1);
      return Address{number, Address::Kind::Constant};
    }
    case RegFile::ConstByLoop: {
      if (!compiler_.isUnified()) refuse();
      // The unit adds the index to the address modulo its constants, so a base below 0 is one that far below the
      // end; the index may reach any constant.
      const int constants = compiler_.addressableConstants();
      if (def->dest.tag <= -constants || def->dest.tag >= constants)
        emit_.context.raiseError(CompileError::TooManyFloatConstants);
      info_.constants = static_cast<uint32_t>(constants);
      return Address{static_cast<uint32_t>((def->dest.tag + constants) % constants), Address::Kind::ConstantByLoop};
    }
    default: break;
  }
  if (!def->hasUnpinnedRegDest()) refuse();
  const int reg = MapDestToPhysicalRegister(*def);
  if (reg < 0 || static_cast<uint32_t>(reg) >= limit) emit_.context.raiseError(CompileError::OutOfRegisters);
  return Address{static_cast<uint32_t>(reg), Address::Kind::Temporary};
}

uint32_t VornPixelAssembler::destinationRegister(const IRInst& inst) {
  const int reg = MapDestToPhysicalRegister(inst);
  if (reg < 0 || reg >= compiler_.addressableRegisters()) emit_.context.raiseError(CompileError::OutOfRegisters);
  highestTemporary_ = std::max(highestTemporary_, reg);
  return static_cast<uint32_t>(reg);
}

/// A texture instruction that reads what another of its node wrote opens a node of its own, as does the first after
/// ALU instructions.
void VornPixelAssembler::emitTextureRecord(IRInst& inst) {
  const vorn_pixel::Operation* operation = vorn_pixel::OperationOf(inst.op());
  const std::optional<px::TextureOpcode> opcode =
      inst.is(Op::KILLGT_V) ? px::TextureOpcode::Kill : vorn_pixel::TextureOpcodeOf(inst.op());
  if (!operation || !opcode || !vorn_pixel::SourcesEncodable(inst)) refuse();
  const int coordinateSource = static_cast<int>(operation->arguments[0]);
  const std::optional<Address> coordinate = addressOf(inst, coordinateSource);
  if (!coordinate || coordinate->constant()) refuse();

  vorn::PixelInstruction record{.kind = vorn::PixelInstructionKind::Texture};
  // The first node also holds the ALU instructions in front of the first texture instruction.
  const bool opensLevel = !afterAlu_ && (phaseWrites_ >> coordinate->number & 1);
  const bool opensNode = afterAlu_ || opensLevel;
  // Texture reads that wait for arithmetic that waits for texture reads, more levels deep than the unit runs.
  if (opensNode && ++nodes_ > kMaxNodes) emit_.context.raiseError(CompileError::FetchChainTooDeep);
  if (opensNode || info_.textureInstructions == 0) {
    ++info_.phases;
    phaseWrites_ = 0;
  }
  if (opensLevel) record.flags |= vorn::pixel_instruction_flags::kOpensLevel;
  afterAlu_ = false;

  using namespace px::texture_word;
  uint32_t& word = record.words[0];
  word = Coordinate::encode(coordinate->number & 31) | CoordinateHigh::encode(coordinate->number >> 5 != 0) |
         Opcode::encode(static_cast<uint32_t>(*opcode));
  if (*opcode == px::TextureOpcode::Kill) {
    info_.killsPixels = true;
  } else {
    const uint32_t destination = destinationRegister(inst);
    const int unit = inst.fetch().resource >= 0 ? inst.fetch().resource : inst.fetch().sampler;
    if (unit < 0 || unit >= 16) refuse();
    word |= Destination::encode(destination & 31) | DestinationHigh::encode(destination >> 5 != 0) |
            Unit::encode(static_cast<uint32_t>(unit));
    phaseWrites_ |= uint64_t{1} << destination;
    info_.sampledUnits |= 1u << unit;
    const IRInst* def = inst.sourceDef(coordinateSource);
    if (!def->is(Category::LoadInterp)) info_.computedCoordinateUnits |= 1u << unit;
  }
  ++info_.textureInstructions;
  append(record);
}

uint32_t VornPixelAssembler::literalChannelValue(Literal literal) const {
  return literal.type == LiteralType::Float ? px::ToPixelFloat(literal.asFloat()) : literal.bits;
}

void VornPixelAssembler::endProgram() {
  info_.temporaries = static_cast<uint32_t>(std::max(highestTemporary_ + 1, graph_.highestPixelInput + 1));
}

/// The head and the records, as the layer reads them. Input word n names the register that receives interpolator n;
/// an interpolator that the program does not read goes to a register of its own past the program's temporaries. The
/// facing, when the program reads it, takes the word after the interpolators.
void VornPixelAssembler::writeProgram(ShaderCompileOutput& output) {
  vorn::PixelProgramHead head;
  head.instructionCount = static_cast<uint32_t>(records_.size());
  std::array<std::optional<uint32_t>, px::input_word::kColorInputs + px::input_word::kSetInputs> inputs{};
  unsigned count = 0;
  for (const vorn::vertex::Declaration& declared : info_.inputs) {
    const std::optional<unsigned> interpolator = InterpolatorOf(declared);
    if (!interpolator || (inputs[*interpolator] && *inputs[*interpolator] != declared.value)) {
      emit_.context.raiseError(CompileError::TooManyInputs);
      continue;
    }
    inputs[*interpolator] = declared.value;
    count = std::max(count, *interpolator + 1);
  }
  const bool holes = std::any_of(inputs.begin(), inputs.begin() + count, [](const auto& reg) { return !reg; });
  if (holes && ++info_.temporaries > static_cast<uint32_t>(compiler_.addressableRegisters()))
    emit_.context.raiseError(CompileError::OutOfRegisters);
  const auto inputWord = [&](uint32_t reg) {
    return compiler_.isUnified() ? px::input_word::UnifiedRegister::encode(reg) : px::input_word::Register::encode(reg);
  };
  for (unsigned n = 0; n < count; ++n) head.inputWords[n] = inputWord(inputs[n].value_or(info_.temporaries - 1));
  if (const IRInst* facing = FacingInput(graph_)) {
    head.inputWords[count++] =
        inputWord(static_cast<uint32_t>(facing->dest.number)) |
        px::input_word::Channel::encode(static_cast<uint32_t>(facing->writtenChannels().first()));
    head.inputControl |= px::input_count::Facing::kMask;
  }
  head.inputs = count;
  // The unit is told its highest register, not their count.
  head.temporaries = info_.temporaries > 0 ? info_.temporaries - 1 : 0;
  if (info_.writesDepth) head.outputControl = 1;

  std::vector<std::byte> bytes(sizeof head + records_.size() * sizeof(vorn::PixelInstruction));
  std::memcpy(bytes.data(), &head, sizeof head);
  if (!records_.empty()) std::memcpy(bytes.data() + sizeof head, records_.data(), bytes.size() - sizeof head);
  output.code.assign(bytes.size() / sizeof(uint32_t), 0);
  std::memcpy(output.code.data(), bytes.data(), bytes.size());
}

}  // namespace vek::sc
