#include "sc/translate/translate.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "il/validate.h"
#include "sc/ir/flow_graph.h"
#include "sc/ir/normalize.h"
#include "sc/opt/passes.h"
#include "sc/targets/target_compiler.h"
#include "sc/translate/block_builder.h"
#include "sc/translate/declarations.h"
#include "sc/translate/finishing.h"
#include "sc/translate/geometry.h"
#include "sc/translate/il_reader.h"
#include "sc/translate/recipes.h"
#include "sc/translate/thread_group.h"

namespace vek::sc {
namespace {

using il::Opcode;
using il::Relation;

Relation Negation(Relation relation) {
  using enum Relation;
  constexpr Relation kNegations[] = {Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual};
  return kNegations[static_cast<size_t>(relation)];
}

CompareKind CompareKindOf(Relation relation) {
  using enum CompareKind;
  constexpr CompareKind kKinds[] = {NotEqual, Equal, GreaterEqual, Greater, LessEqual, Less};
  return kKinds[static_cast<size_t>(relation)];
}

/// A value tested against its own negation is tested against zero: -x < x holds where x > 0, and x < -x where x < 0.
/// A test against zero needs no difference, and a select can read the value itself.
void TestAgainstZeroIfNegation(CompareKind& kind, Value& a, Value& b) {
  if (a.literal || b.literal || a.file != b.file || a.number != b.number || a.neg == b.neg) return;
  if (a.abs || b.abs || a.swizzle != b.swizzle) return;
  if (a.neg) {
    using enum CompareKind;
    constexpr CompareKind kMirrored[] = {Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual};
    a.neg = false;
    kind = kMirrored[static_cast<size_t>(kind)];
  }
  b = Value(0.0f);
}

/// The hardware's loop counter can only index constants, and on some targets the outputs that it writes.
bool NeedsCounterInRegister(const il::Instruction& instruction, const OperandTranslator& operands) {
  const auto needs = [&](const il::Register& reg) {
    return reg.relative && reg.relative->from == il::RelativeIndex::From::LoopCounter &&
           reg.type != il::RegisterType::ConstFloat && !operands.writesByLoop(reg);
  };
  const auto sources = instruction.sources();
  return needs(instruction.dest.reg) ||
         std::any_of(sources.begin(), sources.end(), [&](auto& s) { return needs(s.reg); });
}

/// An operation whose only effect is the value that it writes, computed channel by channel or from one value, and
/// which reads nothing but its sources.
bool IsPlainIlValue(const il::Instruction& instruction) {
  const il::OpcodeInfo& info = instruction.info();
  if (info.kind != il::OpcodeKind::Lanewise && info.kind != il::OpcodeKind::Scalar) return false;
  if (info.sourceType == il::DataType::Double || info.resultType == il::DataType::Double) return false;
  // A conditional move keeps what its destination held where the condition fails.
  return instruction.opcode != Opcode::Cmov;
}

bool IsDirect(const il::Register& reg) { return !reg.relative && !reg.element && !reg.secondNumber; }

/// The channels of a temporary that `source` gives `instruction` for the channels that it writes.
unsigned ChannelsRead(const il::Instruction& instruction, const il::Source& source, unsigned written) {
  if (instruction.info().kind != il::OpcodeKind::Lanewise || source.divide != il::Divide::None) return il::kMaskXYZW;
  unsigned read = 0;
  for (unsigned c = 0; c < 4; ++c) {
    const il::Select select = source.swizzle[c];
    if ((written >> c & 1) && il::IsComponent(select)) read |= 1u << static_cast<unsigned>(select);
  }
  return read;
}

/// By position in `code`: the arithmetic on temporaries whose result nothing reads. Walks back from the end, where
/// the temporaries are read no more, through the arithmetic; anything else, flow control among it, may read every
/// temporary, so the walk keeps all that comes before. A program that overwrites its temporaries unread, or leaves
/// whole chains of them unread, would otherwise make records that every pass walks up to the removal of dead code.
std::vector<bool> FindUnreadValues(std::span<const il::Instruction* const> code) {
  std::vector<bool> unread(code.size());
  // By temporary: the channels that what follows reads before it writes them.
  std::vector<unsigned> live;
  const auto channels = [&](int32_t temp) -> unsigned& {
    const auto at = static_cast<size_t>(temp);
    if (at >= live.size()) live.resize(at + 1);
    return live[at];
  };
  for (size_t i = code.size(); i-- > 0;) {
    const il::Instruction& instruction = *code[i];
    if (!IsPlainIlValue(instruction)) return unread;
    const il::Dest& dest = instruction.dest;
    const unsigned written = il::kMaskXYZW & ~dest.maskOf(il::WriteMode::Keep);
    const auto sources = instruction.sources();
    const bool temp = dest.reg.type == il::RegisterType::Temp && IsDirect(dest.reg);
    // Nothing that reads through an index is left out, so that what it reads stays as it was.
    if (temp && std::all_of(sources.begin(), sources.end(), [](const il::Source& s) { return IsDirect(s.reg); }) &&
        (channels(dest.reg.number) & written) == 0) {
      unread[i] = true;
      continue;
    }
    if (temp) channels(dest.reg.number) &= ~written;
    if (dest.reg.relative && dest.reg.relative->from == il::RelativeIndex::From::Temp)
      channels(dest.reg.relative->number) = il::kMaskXYZW;
    for (const il::Source& source : sources) {
      const il::Register& reg = source.reg;
      if (reg.relative && reg.relative->from == il::RelativeIndex::From::Temp)
        channels(reg.relative->number) = il::kMaskXYZW;
      if (reg.type != il::RegisterType::Temp) continue;
      // Any temporary may be the one read.
      if (!IsDirect(reg)) return unread;
      channels(reg.number) |= ChannelsRead(instruction, source, written);
    }
  }
  return unread;
}

class Translator {
 public:
  Translator(FlowGraph& graph, const il::Program& program)
      : graph_(graph),
        program_(program),
        constants_(graph.context(), program),
        queue_(graph),
        operands_(queue_, constants_),
        blocks_(graph),
        threadGroup_(queue_, operands_, blocks_, program) {}

  void run() {
    for (const il::Instruction& instruction : program_.instructions) {
      if (instruction.isDeclaration()) TranslateDeclaration(graph_, operands_, instruction);
    }
    operands_.keepIndexedOutputsInArrays(program_);
    countersInRegisters_ =
        std::any_of(program_.instructions.begin(), program_.instructions.end(),
                    [&](const il::Instruction& each) { return NeedsCounterInRegister(each, operands_); });
    const StructuredIl code = ReadStructuredIl(graph_.context(), program_, constants_);
    if (graph_.kind() == ProgramKind::Geometry) emitter_.emplace(queue_, program_, code.code);
    flush();
    const std::vector<bool> unread = graph_.isOptionEnabled(Option::RemoveDeadCode)
                                         ? FindUnreadValues(code.code)
                                         : std::vector<bool>(code.code.size());
    for (size_t i = 0; i < code.code.size(); ++i) {
      if (unread[i]) continue;
      translate(*code.code[i]);
      flush();
    }
    operands_.copyIndexedOutputs();
    flush();
    threadGroup_.finish();
    blocks_.finish();
    constants_.attachTo(graph_);
  }

 private:
  Lanes x() { return {queue_, ChannelSet::only(kX)}; }
  Value firstComponent(const il::Source& source) { return operands_.read(source, ChannelSet::only(kX))[kX]; }

  void flush() {
    queue_.flushInto(blocks_.current());
    if (!std::exchange(operands_.usedLoopIndex, false)) return;
    LoopHeaderBlock* loop = blocks_.innermostLoop();
    while (loop->form != LoopForm::Counted && loop->outerLoop) loop = loop->outerLoop;
    loop->usesCounter = true;
  }

  void translate(const il::Instruction& instruction) {
    switch (instruction.info().kind) {
      case il::OpcodeKind::Flow: return flowControl(instruction);
      case il::OpcodeKind::Texture:
      case il::OpcodeKind::Derivative: return TranslateFetch(queue_, operands_, instruction);
      case il::OpcodeKind::Other:
        if (instruction.opcode == Opcode::Kill && graph_.isPixel()) return kill(instruction.source[0]);
        if (emitter_ && VertexEmitter::takes(instruction.opcode)) return emitter_->translate(instruction.opcode);
        if (ThreadGroupTranslator::takes(instruction.opcode)) return threadGroup_.translate(instruction);
        graph_.context().raiseError(CompileError::UnsupportedOperation);
      default:
        if (instruction.info().sourceType == il::DataType::Double ||
            instruction.info().resultType == il::DataType::Double)
          return TranslateDoubles(queue_, operands_, instruction);
        return TranslateArithmetic(queue_, operands_, instruction);
    }
  }

  void kill(const il::Source& source) {
    const Value value = operands_.read(source, ChannelSet::all());
    ChannelSet tested, components;
    for (int c = 0; c < kChannels; ++c) {
      if (!components.has(value.swizzle[c])) tested.add(c);
      components.add(value.swizzle[c]);
    }
    queue_.add(Op::KILLGT_V, {RegFile::KillResult, 0}, tested, {0.0f, value});
  }

  void flowControl(const il::Instruction& instruction) {
    switch (instruction.opcode) {
      case Opcode::Else: return blocks_.beginElse();
      case Opcode::EndIf: return blocks_.endIf();
      case Opcode::Break: return blocks_.jump(BlockKind::Break);
      case Opcode::Continue: return blocks_.jump(BlockKind::Continue);
      case Opcode::Loop:
      case Opcode::WhileLoop: return beginLoop(instruction);
      case Opcode::EndLoop: return endLoop();
      default: return beginIf(instruction);
    }
  }

  void branch(Op op, CompareKind kind, const std::vector<Value>& sources) {
    IRInst* condition = queue_.make(op, {RegFile::None, -1}, ChannelSet::only(kX), sources);
    condition->compareKind = kind;
    flush();
    blocks_.beginIf(condition);
  }

  void beginIf(const il::Instruction& test) {
    if (test.opcode == Opcode::IfNz) {
      return branch(Op::IR_CMP1S, CompareKind::NotEqual, {{RegFile::BoolConst, test.source[0].reg.number}});
    }
    const Value a = firstComponent(test.source[0]);
    if (test.opcode != Opcode::IfC) {
      return branch(Op::IR_CMP1D, test.opcode == Opcode::IfZero ? CompareKind::IntEqual : CompareKind::IntNotEqual,
                    {x().plain(a)});
    }
    const Value b = firstComponent(test.source[1]);
    if (graph_.target().traits().twoSourceBranches) {
      CompareKind kind = CompareKindOf(test.relation());
      Value first = a, second = b;
      TestAgainstZeroIfNegation(kind, first, second);
      return branch(Op::IR_CMP2, kind, {first, second});
    }
    branch(Op::IR_CMP1D, CompareKind::Equal, {x().compare(Negation(test.relation()), a, b)});
  }

  void beginLoop(const il::Instruction& head) {
    const LoopForm form = head.opcode == Opcode::WhileLoop  ? LoopForm::While
                          : head.control & il::kLoopRepeats ? LoopForm::Repeat
                                                            : LoopForm::Counted;
    outerCounters_.push_back(operands_.loopCounter);
    operands_.inLoop = true;
    const auto* control =
        form == LoopForm::Counted && countersInRegisters_ ? constants_.find(head.source[0].reg) : nullptr;
    if (form == LoopForm::Counted) operands_.loopCounter.reset();
    if (!control) return blocks_.beginLoop(form, head.source[0].reg.number);

    // Stepping at the top of the body keeps the counter right after a continue.
    const auto start = static_cast<float>(static_cast<int32_t>((*control)[kY]));
    const auto step = static_cast<float>(static_cast<int32_t>((*control)[kZ]));
    const Value counter = operands_.loopCounter.emplace(queue_.newRegister()[kX]);
    queue_.add(Op::MOV_V, counter, x().channels(), {start - step});
    flush();
    blocks_.beginLoop(form, head.source[0].reg.number);
    queue_.add(Op::ADD_V, counter, x().channels(), {counter, step});
  }

  void endLoop() {
    blocks_.endLoop();
    operands_.loopCounter = outerCounters_.back();
    outerCounters_.pop_back();
    operands_.inLoop = !outerCounters_.empty();
  }

  FlowGraph& graph_;
  const il::Program& program_;
  KnownConstants constants_;
  InstructionQueue queue_;
  OperandTranslator operands_;
  BlockBuilder blocks_;
  ThreadGroupTranslator threadGroup_;
  std::optional<VertexEmitter> emitter_;
  bool countersInRegisters_ = false;
  std::vector<std::optional<Value>> outerCounters_;
};

void TranslateIl(FlowGraph& graph) {
  CompilerContext& context = graph.context();
  std::string error;
  auto program = il::DecodeAndValidate(context.input().tokens, &error, std::move(context.ilRoom));
  if (!program) {
    context.debugPrint("%s\n", error.c_str());
    context.raiseError(CompileError::Internal);
  }
  Translator(graph, *program).run();
  context.ilRoom = std::move(program->instructions);
  SplitMixedConstantSources(graph);
  NormalizeStructuredBlocks(graph);
}

}  // namespace

void TranslateIlProgram(FlowGraph& graph) {
  TranslateIl(graph);
  graph.target().afterTranslate(graph);
  if (graph.isPixel()) {
    FinishPixelOutputs(graph);
  } else if (graph.kind() != ProgramKind::Compute) {
    graph.target().finishVertexOutputs(graph);
  }
  SplitExportMasks(graph);
  UnrollLoops(graph);
  // Nothing behind unrolling takes a loop away, so a nest too deep now fails at once rather than after the passes.
  CheckLoopDepth(graph);
  FinishTranslatedInstructions(graph);
  if (graph.flags.any(GraphFlag::LinkedReplicatedOutputs)) ListOutputsForVertexCopies(graph);
}

}  // namespace vek::sc
