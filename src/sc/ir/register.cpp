/*
 * Gives each new register the instructions its class calls for, and tells the code that builds
 * operands which register to use in its place. The register table calls `plant()` once, after it
 * has entered the register, and the class picks the planting method. Loads and copies go to the
 * ENTRY block and exports to the EXIT block. For an output, `valueTemp_` holds the value and
 * `bound_` the export that reads it; `writeTarget()` redirects writes to the first and widens the
 * mask of the second. Classes that plant no definition may get one later from
 * `createInitialDefinition()`.
 */
#include "sc/ir/register.h"

#include <bit>

#include "sc/ir/flow_graph.h"
#include "sc/targets/target_compiler.h"

namespace vek::sc {
namespace {

constexpr Swizzle kXxxx = Swizzle::replicate(kX);
constexpr int kWaveSize = 64;
constexpr int kExportAddressRegister = 32;

// The value is read from x whichever channels the mask names, so a scalar output can land in the
// channel that the target expects.
void ExportOneChannel(IRInst& exportInst, WriteMask mask) {
  exportInst.source(1).swizzle = kXxxx;
  exportInst.dest.mask = mask;
}

}  // namespace

// Plants nothing yet: planting can look up other registers, so the table must know this one first.
IRRegister::IRRegister(FlowGraph& graph, RegFile file, int number, int id)
    : encodedNumber(number),
      graph_(graph),
      file_(file),
      number_(number),
      id_(id),
      definitions_(graph.arena()),
      forwardExports_(graph.arena()) {}

// System and thread values count because planting copies them into this register, after which they
// read like a temporary.
bool IRRegister::isPlain() const {
  const RegisterClass own = registerClass();
  return own == RegisterClass::Plain || own == RegisterClass::SystemValue || own == RegisterClass::ThreadValue;
}

void IRRegister::plant() {
  switch (registerClass()) {
    case RegisterClass::None: graph_.context().raiseError(CompileError::UnmappedOperand);
    case RegisterClass::Constant: return plantConstant();
    case RegisterClass::SystemValue: return plantSystemValue();
    case RegisterClass::ThreadValue: return plantThreadValue();
    case RegisterClass::Export: return plantExport();
    case RegisterClass::Input: return plantInput();
    case RegisterClass::Resource: return plantResource();
    // A physical register keeps its own number and is marked taken, so that the pool no longer
    // reports it as free. The other pinned files go to the export address register, which is not
    // marked here.
    case RegisterClass::Pinned:
      pin(file_ == RegFile::Physical ? number_ : kExportAddressRegister);
      if (file_ == RegFile::Physical) graph_.physicalRegisters.markTaken(number_);
      return;
    default: return;
  }
}

// Checks the number against the target's limit for its file, then declares the load and claims the
// slot. With a limit of 16, numbers 0 to 15 pass and 16 raises the error.
void IRRegister::plantConstant() {
  TargetCompiler& target = graph_.target();
  const auto requireBelow = [&](int limit, CompileError error) {
    if (number_ < 0 || number_ >= limit) graph_.context().raiseError(error);
  };
  if (file_ == RegFile::BoolConst) {
    requireBelow(target.limits().boolConstants, CompileError::TooManyBoolConstants);
  } else if (file_ == RegFile::FloatConst) {
    requireBelow(target.limits().floatConstants, CompileError::TooManyFloatConstants);
  } else if (file_ == RegFile::IntConst && graph_.isOptionEnabled(Option::RemapIntConstants)) {
    // A remapped constant takes whatever slot the target hands out, so its own number is not
    // checked against the limit.
    encodedNumber = target.allocateConstantSlot(RegFile::IntLiteral, LiteralType::Int, -1);
  } else if (file_ == RegFile::IntConst || file_ == RegFile::IntLiteral) {
    requireBelow(target.limits().intConstants, CompileError::TooManyIntConstants);
  }
  IRInst* load = graph_.newInst(Op::IR_LOAD_CONST);
  load->setDestRegister(this);
  graph_.entry()->placeDeclaration(load);
  // Must follow the remapping, because the slot to claim is the encoded number, not the declared
  // one.
  target.claimConstant(file_, encodedNumber);
}

// Copies the value out of the register in which the hardware delivers it, with the swizzle that
// selects its channels. The load of that register is put at the front of the ENTRY block and this
// move at the back, so the move always finds it defined.
void IRRegister::plantSystemValue() {
  const std::optional<SystemValueSlot> slot = graph_.target().systemValueSlot(file_, number_);
  if (!slot || slot->reg < 0 || slot->reg >= graph_.target().tempRegisterCount())
    graph_.context().raiseError(CompileError::NoSystemValueSlot);
  IRInst* move = graph_.newInst(Op::MOV_V);
  move->setDestRegister(this);
  move->setSource(1, {graph_.registers.systemValueRegister(slot->reg), slot->swizzle});
  graph_.entry()->append(move);
}

// With native ids the planted move is the whole definition. Otherwise that move is rebuilt to
// compute the value from the running number. The group id needs no other thread value, the thread
// id needs the group id, and the remaining case may need both, so the nested lookups come to an
// end.
void IRRegister::plantThreadValue() {
  ThreadIdMode& mode = graph_.compute.threadIds;
  if (mode == ThreadIdMode::Undecided) {
    const bool native =
        graph_.context().deviceClass() >= DeviceClass::Yolt8 || graph_.isOptionEnabled(Option::NativeThreadIds);
    // `DeriveThreadIds` outranks both the device class and `NativeThreadIds`. The choice is stored
    // in the graph, so later thread values follow the first one.
    mode = native && !graph_.isOptionEnabled(Option::DeriveThreadIds) ? ThreadIdMode::Native : ThreadIdMode::Derived;
  }
  plantSystemValue();
  if (mode == ThreadIdMode::Native) return;

  // The hardware gives only a running number, in which each group is padded to whole waves.
  IRInst* value = firstDefinition();
  // Taken from the move before `rebuildAs` replaces its sources.
  const IROperand running(value->source(1).reg(), kXxxx);
  const int threads = graph_.compute.threadCount;
  // Rounds up to whole waves, with at least one: 150 threads give 3 waves and 192, 64 threads give
  // 64, and 0 also gives 64.
  const int padded = std::max((threads + kWaveSize - 1) / kWaveSize, 1) * kWaveSize;
  const auto integer = [&](int n) { return graph_.literals.operandFor(Splat(Literal::ofInt(n))); };
  // Each step is worked out once, in one channel, and read from there. The shifts and multiplies run only on the
  // scalar unit of these classes, which would repeat them for every channel that some reader wants.
  const auto scalar = [&](Op op, std::initializer_list<IROperand> sources) {
    IRInst* step = graph_.newValue(op, sources, WriteMask::only(kX));
    graph_.entry()->append(step);
    return graph_.resultOf(step, kXxxx);
  };
  // The lookup may plant the other register on the spot, which appends its steps to the ENTRY
  // block ahead of the step that reads them.
  const auto ownValue = [&](RegFile file) { return IROperand(graph_.registers.findOrCreate(file, 0), kXxxx); };
  if (file_ == RegFile::ThreadGroupId) {
    // The group's number is the wave's number divided by the group's count of waves. A high multiply by the rounded-up
    // reciprocal of the count is exact while the count times the wave's number stays below 2^32.
    constexpr int kWaveShift = std::countr_zero(unsigned{kWaveSize});
    constexpr int kMostWaves = 64;
    const int waves = padded / kWaveSize;
    // Up to 4096 threads pass. A 32-bit running number shifted right by 6 is below 2^26, so with
    // at most 64 waves the product named above stays below 2^32 and the division is exact.
    if (waves > kMostWaves) graph_.context().raiseError(CompileError::ThreadGroupTooLarge);
    const IROperand wave = scalar(Op::LSHR_INT, {running, integer(kWaveShift)});
    const auto reciprocal = static_cast<int32_t>(static_cast<uint32_t>(((uint64_t{1} << 32) + waves - 1) / waves));
    // For one wave the reciprocal would be 2^32, which the 32-bit cast turns into 0, so the wave's
    // number is used as it is. With 3 waves, running number 448 is in wave 7, and 7 / 3 gives
    // group 2.
    value->rebuildAs(Op::MOV_V, {waves == 1 ? wave : scalar(Op::MULHI_UINT, {wave, integer(reciprocal)})});
  } else if (file_ == RegFile::ThreadId) {
    // What remains after the padded groups before this one: 448 - 2 * 192 = thread 64.
    value->rebuildAs(Op::SUBi, {running, scalar(Op::MULLO_UINT, {ownValue(RegFile::ThreadGroupId), integer(padded)})});
  } else if (padded == threads) {
    // Groups that fill their waves leave no gaps, so the running number is already the wanted
    // value.
    value->setSource(1, running);
    return;
  } else {
    // Counts real threads only, without the padding: with 150 threads a group, thread 64 of group
    // 2 gets 2 * 150 + 64 = 364.
    const IROperand first = scalar(Op::MULLO_UINT, {ownValue(RegFile::ThreadGroupId), integer(threads)});
    value->rebuildAs(Op::ADDi, {first, ownValue(RegFile::ThreadId)});
  }
  // The move was appended before the steps it now reads, so it has to go behind them.
  graph_.entry()->append(value);
}

// Starts with an empty mask, and leaves it to the caller to link the instruction and to open its
// channels.
IRInst* IRRegister::newExport(IRRegister* output, IRRegister* value) {
  IRInst* inst = graph_.newInst(graph_.target().exportOpcode());
  inst->setDestRegister(output);
  inst->dest.mask = WriteMask::none();
  inst->setSourceRegister(1, value);
  inst->editIo().file = output->file_;
  inst->editIo().number = output->number_;
  inst->editIo().declareAll(InputDeclClassOfUsage(output->file_), output->number_);
  return inst;
}

// The export reads the temporary in the EXIT block, so it sends the value left there by the
// program's last write, however many writes there are.
void IRRegister::plantExport() {
  valueTemp_ = graph_.registers.newTemp();
  bound_ = newExport(this, valueTemp_);
  graph_.exit()->prepend(bound_);

  const TargetTraits& traits = graph_.target().traits();
  ExportRecords& exports = graph_.exports;
  switch (file_) {
    case RegFile::Position: exports.position = bound_; break;
    case RegFile::PointSize: exports.pointSize = bound_; break;
    // The mask comes from the target here; `writeTarget()` must leave it alone for these files.
    case RegFile::Depth: ExportOneChannel(*(exports.depth = bound_), traits.depthMask); break;
    case RegFile::Stencil: ExportOneChannel(*(exports.stencil = bound_), traits.stencilMask); break;
    case RegFile::CoverageMask: ExportOneChannel(*(exports.coverageMask = bound_), traits.coverageMask); break;
    case RegFile::PixelFog: ExportOneChannel(*bound_, WriteMask::all()); break;
    case RegFile::Color:
      graph_.target().rememberColorExport(*bound_);
      if (number_ == 0) exports.firstColor = bound_;
      break;
    default: break;
  }
}

// A pixel program loads the input, while a vertex program produces it and so gets an export as for
// an output. A geometry program plants nothing here: `writeTarget()` makes a ring export for each
// write.
void IRRegister::plantInput() {
  if (graph_.isPixel()) {
    bound_ = graph_.newInst(Op::IR_LOAD_INTERP);
    bound_->setDestRegister(this);
    bound_->editIo().file = file_;
    bound_->editIo().number = number_;
    graph_.entry()->placeDeclaration(bound_);
  } else if (graph_.isVertex()) {
    valueTemp_ = graph_.registers.newTemp();
    bound_ = newExport(this, valueTemp_);
    if (file_ == RegFile::Fog) ExportOneChannel(*bound_, graph_.target().traits().fogMask);
    graph_.exit()->append(bound_);
  }
}

void IRRegister::plantResource() {
  pin(number_);
  if (graph_.kind() != ProgramKind::Geometry || file_ != RegFile::Memory) return;
  // Ring writes and emits are chained through this register, and its export keeps the chain alive.
  IRInst* anchor = newExport(this, this);
  ExportOneChannel(*anchor, WriteMask::only(kX));
  anchor->flags.set(InstFlag::Root);
  graph_.exit()->append(anchor);
}

// Each call replaces the temporary and the bound instruction with new ones. The export is not
// linked here, so the caller has to fetch it from `boundInstruction()` before the next write.
IRRegister* IRRegister::ringWriteTarget(ChannelSet written) {
  IRRegister* ring = graph_.registers.findOrCreate(RegFile::Memory, 0);
  valueTemp_ = graph_.registers.newTemp();
  bound_ = graph_.newInst(Op::EXPORT_RING);
  bound_->setDestRegister(ring);
  bound_->dest.mask = written;
  bound_->editIo().file = file_;
  bound_->editIo().number = number_;
  bound_->setSource(1, valueTemp_);
  // Reading the ring register that it also writes makes each ring write depend on the one before,
  // which keeps them in order.
  bound_->setSource(2, {ring, kXxxx});
  return valueTemp_;
}

IRRegister* IRRegister::writeTarget(ChannelSet written) {
  if (isInput() && graph_.kind() == ProgramKind::Geometry && !written.empty()) return ringWriteTarget(written);
  if (!valueTemp_) return this;
  const bool fixedMask =
      file_ == RegFile::Depth || file_ == RegFile::Stencil || file_ == RegFile::CoverageMask || file_ == RegFile::Fog;
  // Masks add up over the writes: x and then zw export xzw. With a fixed mask the value goes from
  // x to the target's channel, so the channels written say nothing about those exported.
  if (!fixedMask) bound_->dest.mask = bound_->dest.mask.enabled(written);
  return valueTemp_;
}

IRInst* IRRegister::forwardExport(RegFile file, int number) {
  // Relies on the order of the enumerators: a file added between these two becomes forwardable.
  const bool forwardable = file >= RegFile::TargetIndex && file <= RegFile::ViewportIndex;
  if (!isInput() || !valueTemp_ || !forwardable || !graph_.target().forwardsInputs()) return nullptr;
  // A repeated request for the same file and number gets the export already made, so the value is
  // not sent twice.
  for (IRInst* known : forwardExports_) {
    if (known->io().file == file && known->io().number == number) return known;
  }
  IRInst* inst = newExport(graph_.registers.findOrCreate(file, number), valueTemp_);
  graph_.exit()->append(inst);
  if (file == RegFile::TargetIndex) graph_.exports.targetIndex = inst;
  if (file == RegFile::ViewportIndex) graph_.exports.viewportIndex = inst;
  forwardExports_.push_back(inst);
  return inst;
}

IRInst* IRRegister::createInitialDefinition() {
  Op op;
  switch (registerClass()) {
    case RegisterClass::Plain:
      // Vertex inputs are plain registers but have real contents, so they are loaded. The other
      // plain files share the table's one default definition, which is not tied to this register.
      if (file_ != RegFile::VertexInput) return graph_.registers.defaultDefinition();
      [[fallthrough]];
    case RegisterClass::CallResource: op = Op::IR_LOAD_VERTEX; break;
    case RegisterClass::Kcache: op = Op::IR_LOAD_CONST; break;
    case RegisterClass::ThreadId:
    case RegisterClass::Resource: op = Op::MEM_INIT; break;
    case RegisterClass::Special: op = Op::IR_LOAD_TEMP; break;
    default: return nullptr;
  }
  IRInst* inst = graph_.newInst(op);
  inst->setDestRegister(this);
  inst->editIo().file = file_;
  inst->editIo().number = number_;
  inst->editMemory().array = number_;
  if (op == Op::IR_LOAD_CONST) {
    // Each register covers `kChannels` consecutive words, and words past the end of the buffer
    // read as 0. With four channels, register 2 takes words 8 to 11; a buffer of 10 words fills
    // two of them.
    for (size_t c = 0, word = static_cast<size_t>(number_) * kChannels; c < kChannels; ++c, ++word)
      inst->editLiteral()[c] = {LiteralType::Int,
                                word < graph_.immediateBuffer.size() ? graph_.immediateBuffer[word] : 0};
  }
  graph_.entry()->placeDeclaration(inst);
  return inst;
}

}  // namespace vek::sc
