/*
 * Interprets a flow graph for one invocation, one instruction at a time. IrMachine::run clears the
 * outputs, the memory and the kill flag, then hands the graph to an Evaluator made for that run
 * alone, which follows the blocks from the entry until one has no successor. In each block the
 * phis are resolved for the edge taken, then the other instructions go through compute and write
 * in order. Values are kept as raw 32-bit words per channel, and the operation decides whether
 * they are read as floats or integers. Results lie by instruction id and, where there is a
 * register, by register too, so both forms of graph can run.
 */
#include "ir_evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "sc/ir/printer.h"
#include "sc/targets/target_compiler.h"

namespace vek::test {
namespace {

using namespace sc;
using enum Op;
using Bits = IrMachine::Bits;

// A NaN, so a channel that was never written stays NaN through an addition and does not pass for a
// zero.
constexpr uint32_t kPoison = 0x7FC0DEAD;
constexpr Bits kPoisoned = {kPoison, kPoison, kPoison, kPoison};

float F(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t U(float value) { return std::bit_cast<uint32_t>(value); }
int32_t I(uint32_t bits) { return static_cast<int32_t>(bits); }
// A zero factor wins over everything: 0 times infinity is 0 here, where the plain product would be
// NaN.
float Times(float a, float b) { return a == 0 || b == 0 ? 0.0f : a * b; }
float Finite(float value) { return std::clamp(value, -FLT_MAX, FLT_MAX); }
float ZeroIfInfinite(float value) { return std::isinf(value) ? std::copysign(0.0f, value) : value; }
uint32_t Mask(bool truth) { return truth ? ~0u : 0; }

// Gives nothing for an operation that it does not know, and arithmetic() then asks BitOp. The
// comparisons return a bool, which turns into 1.0 or 0.0.
std::optional<float> FloatOp(Op op, float a, float b, float c, const TargetCompiler& target) {
  switch (op) {
    case ADD_V: return a + b;
    case MUL_V: return Times(a, b);
    case MUL_IEEE: return a * b;
    case MULADD_V: return Times(a, b) + c;
    case MULADD_IEEE: return a * b + c;
    case MUL_LIT: return c > 0 ? Times(a, b) : -FLT_MAX;
    case MAX_V:
    case MAX_DX10: return std::fmax(a, b);
    case MIN_V:
    case MIN_DX10: return std::fmin(a, b);
    case FLOOR_V: return std::floor(a);
    case CEIL: return std::ceil(a);
    case TRUNC_V: return std::trunc(a);
    case RNDNE: return std::nearbyint(a);
    case FRACT_V: return a - std::floor(a);
    // The pixel unit's operand arithmetic before an operation.
    case IR_PRESUB_BX2NEG: return 1 - 2 * a;
    case IR_PRESUB_SUB: return a - b;
    case IR_PRESUB_ADD: return a + b;
    case IR_PRESUB_INVERT: return 1 - a;
    case SETE_V:
    case KILLE_V: return a == b;
    case SETNE_V:
    case KILLNE_V: return a != b;
    case SETGT_V:
    case KILLGT_V: return a > b;
    case SETGE_V:
    case KILLGE_V: return a >= b;
    case EXP: return std::exp2(a);
    case LOG_IEEE: return std::log2(a);
    case LOG_CLAMP: return Finite(std::log2(a));
    case RECIP_IEEE: return 1 / a;
    case RECIP_CLAMP: return Finite(1 / a);
    case RECIP_FF: return ZeroIfInfinite(1 / a);
    case RECIPSQRT_IEEE: return 1 / std::sqrt(a);
    case RECIPSQRT_CLAMP: return Finite(1 / std::sqrt(a));
    case RECIPSQRT_FF: return ZeroIfInfinite(1 / std::sqrt(a));
    case SQRT: return std::sqrt(a);
    case SIN: return std::sin(target.scaleTrigArgument(a));
    case COS: return std::cos(target.scaleTrigArgument(a));
    case DSX_V:
    case DSY_V: return 0.0f;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> BitOp(Op op, uint32_t a, uint32_t b, uint32_t c) {
  switch (op) {
    case MOV_V:
    case EXPORT_V: return a;
    // Tested as a float, -0.0 counts as zero; CNDE_INT sees the same word 0x80000000 as non-zero.
    case CNDE_V: return F(a) == 0 ? b : c;
    case CNDGT_V: return F(a) > 0 ? b : c;
    case CNDGE_V: return F(a) >= 0 ? b : c;
    case IR_CND05_V: return F(a) > 0.5f ? b : c;
    case CNDE_INT: return a == 0 ? b : c;
    case CNDGT_INT: return I(a) > 0 ? b : c;
    case CNDGE_INT: return I(a) >= 0 ? b : c;
    case SETE_DX10: return Mask(F(a) == F(b));
    case SETNE_DX10: return Mask(F(a) != F(b));
    case SETGT_DX10: return Mask(F(a) > F(b));
    case SETGE_DX10: return Mask(F(a) >= F(b));
    case SETEi:
    case KILLE_INT: return Mask(a == b);
    case SETNEi:
    case KILLNE_INT: return Mask(a != b);
    case SETGTi: return Mask(I(a) > I(b));
    case SETGEi: return Mask(I(a) >= I(b));
    case SETGTui: return Mask(a > b);
    case SETGEui: return Mask(a >= b);
    case ANDi: return a & b;
    case ORi: return a | b;
    case XORi: return a ^ b;
    case NOTi: return ~a;
    case ADDi: return a + b;
    case SUBi: return a - b;
    case MAXi: return I(a) > I(b) ? a : b;
    case MINi: return I(a) < I(b) ? a : b;
    case MAXui: return a > b ? a : b;
    case MINui: return a < b ? a : b;
    // Only the low five bits count, so a shift by 33 is a shift by 1; without the mask C++ leaves
    // counts from 32 on undefined.
    case LSHL_INT: return a << (b & 31);
    case LSHR_INT: return a >> (b & 31);
    case ASHR_INT: return I(a) >> (b & 31);
    case MULLO_INT:
    case MULLO_UINT: return a * b;
    case MULHI_INT: return (int64_t{I(a)} * I(b)) >> 32;
    case MULHI_UINT: return (uint64_t{a} * b) >> 32;
    // For 1 the quotient 2^32 does not fit in 32 bits, so it gives the largest word, as does 0; 3
    // gives 0x55555555.
    case RECIP_UINT: return a <= 1 ? ~0u : (uint64_t{1} << 32) / a;
    case UDIV_PREVN: return b ? a / b : ~0u;
    case UMOD_PREVN: return b ? a % b : ~0u;
    case FLT_TO_INT:
    // The trunc comes first because llround rounds to the nearest integer: 1.5 must give 1, not 2.
    case FLT_TO_UINT: return static_cast<uint32_t>(std::llround(std::trunc(F(a))));
    case INT_TO_FLT: return U(static_cast<float>(I(a)));
    case UINT_TO_FLT: return U(static_cast<float>(a));
    default: return std::nullopt;
  }
}

class Evaluator {
 public:
  Evaluator(IrMachine& machine, const FlowGraph& graph)
      : machine_(machine), graph_(graph), results_(graph.instIdLimit(), kPoisoned) {}

  void run() {
    // Literal constants are collected before anything runs, from the entry block only; constant()
    // later lays their known channels over the machine's values.
    for (const IRInst* inst : graph_.entry()->instructions()) {
      if (inst->isLiteralConst()) constants_[{inst->dest.file, inst->dest.number}] = inst;
    }
    const IRBlock* from = nullptr;
    // successorOf runs with the old from, before exchange replaces block; from then becomes the
    // block just run, which the phis and loop headers of the next one depend on.
    for (const IRBlock* block = graph_.entry(); block; from = std::exchange(block, successorOf(*block, from))) {
      enter(*block, from);
      for (const IRInst* inst : InstRange(block->firstNonPhi(), block->endMarker())) execute(*inst);
    }
  }

 private:
  struct Loop {
    int left, counter, step;
  };

  Bits valueOf(const IROperand& operand) {
    // An operand with a definition reads that result, one without reads its register. A vertex
    // input that no instruction wrote comes from the machine, where a missing entry reads as zero;
    // other unwritten registers are poison.
    if (operand.def()) return results_[operand.def()->id()];
    const auto found = registers_.find(operand.reg());
    if (found != registers_.end()) return found->second;
    if (operand.file() == RegFile::VertexInput) return machine_.values[{operand.file(), operand.number()}];
    return kPoisoned;
  }

  Bits read(const IRInst& inst, int i) {
    // compute() asks for three sources whatever the operation has; those beyond the last read as
    // zero.
    if (i > inst.numSources()) return {};
    const IROperand& operand = inst.source(i);
    const Bits value = valueOf(operand);
    // Indexed by the swizzle's code: 0 to 3 are channels, 4 gives poison, 5 zero and 6 one.
    const uint32_t selects[] = {value[0], value[1], value[2], value[3], kPoison, 0, U(1)};
    Bits result;
    for (int c = 0; c < kChannels; ++c) {
      result[c] = selects[operand.swizzle[c]];
      if (operand.abs) result[c] = U(std::fabs(F(result[c])));
      if (operand.neg) result[c] = U(-F(result[c]));
    }
    return result;
  }

  /// All phis read before any of them writes.
  void enter(const IRBlock& block, const IRBlock* from) {
    // Two phis of a loop may read each other to swap values; writing the first at once would lose
    // what the second needs.
    std::vector<std::pair<const IRInst*, Bits>> incoming;
    for (const IRInst* phi : block.phis()) incoming.push_back({phi, read(*phi, block.phiSourceIndex(from))});
    // A phi with a phiPart writes its own channels over the result of that part.
    for (const auto& [phi, value] : incoming)
      write(*phi, value, phi->phiPart() ? results_[phi->phiPart()->id()] : kPoisoned);
  }

  void write(const IRInst& inst, const Bits& result, Bits merged) {
    for (int c : inst.writtenChannels()) {
      float value = std::ldexp(F(result[c]), inst.resultShift);
      // The shift comes before the clamp: 0.75 with a shift of 1 becomes 1.5, then 1. A NaN fails
      // the test and becomes 0.
      if (inst.clamp) value = value > 0 ? std::min(value, 1.0f) : 0.0f;
      // Without a modifier the word is copied as it is, so integers do not depend on a trip
      // through float arithmetic.
      merged[c] = inst.hasResultModifier() ? U(value) : result[c];
      if (inst.dest.mask[c] != ChannelWrite::Result) merged[c] = U(inst.dest.mask[c] == ChannelWrite::One);
    }
    if (inst.has(InstFlag::Pinned)) {
      const IrMachine::Place place{inst.dest.file, inst.dest.number};
      Bits& output =
          inst.io().vertex != 0 ? machine_.vertexOutputs[{inst.io().vertex, place}] : machine_.outputs[place];
      // Channel by channel, so that several writes to one place add up to one value.
      for (int c : inst.writtenChannels()) output[c] = merged[c];
    } else if (inst.destRegister()) {
      registers_[inst.destRegister()] = merged;
    }
    results_[inst.id()] = merged;
  }

  Bits constant(RegFile file, int number) {
    Bits value = machine_.values[{file, number}];
    const auto found = constants_.find({file, number});
    for (int c = 0; found != constants_.end() && c < kChannels; ++c) {
      if (found->second->literal()[c].known()) value[c] = found->second->literal()[c].bits;
    }
    return value;
  }

  // The base is dest.tag: with tag 8 and index 2, constant 10 is read. A cached constant ignores
  // the index, since its tag names the element and its source the buffer.
  Bits relative(const IRInst& inst, int index) {
    if (inst.dest.file == RegFile::CachedConst)
      return machine_.constantBuffers[{inst.source(1).number(), inst.dest.tag}];
    if (inst.dest.file == RegFile::ConstByAddress || inst.dest.file == RegFile::ConstByLoop)
      return constant(RegFile::FloatConst, inst.dest.tag + index);
    const RegFile file = graph_.isVertex() ? RegFile::VertexInput : graph_.ranges.varyingFile;
    return machine_.values[{file, inst.dest.tag + index}];
  }

  static Bits swizzled(const Bits& value, Swizzle swizzle) {
    const uint32_t selects[] = {value[0], value[1], value[2], value[3], kPoison, 0, U(1)};
    return {selects[swizzle[0]], selects[swizzle[1]], selects[swizzle[2]], selects[swizzle[3]]};
  }

  static Bits dot(const IRInst& inst, const Bits& a, const Bits& b, int terms) {
    float sum = 0;
    const bool legacy = inst.is(DOT3_V, DOT4_V, DOT2ADD_V, IR_DP3ADD);
    for (int c = 0; c < terms; ++c) sum += legacy ? Times(F(a[c]), F(b[c])) : F(a[c]) * F(b[c]);
    return {U(sum), U(sum), U(sum), U(sum)};
  }

  static Bits plus(const Bits& value, uint32_t addend) {
    const uint32_t sum = U(F(value[kX]) + F(addend));
    return {sum, sum, sum, sum};
  }

  Bits arithmetic(const IRInst& inst, const Bits& a, const Bits& b, const Bits& c) const {
    const bool scalar = inst.opcode().channelUse == ChannelUse::Scalar;
    Bits result{};
    for (int n : inst.writtenChannels()) {
      // A scalar operation takes its operands from fixed channels, w, x and z in turn, so each
      // written channel gets the same value.
      const uint32_t x = a[scalar ? kW : n], y = b[scalar ? kX : n], z = c[scalar ? kZ : n];
      if (const auto value = FloatOp(inst.op(), F(x), F(y), F(z), graph_.target())) {
        result[n] = U(*value);
      } else if (const auto bits = BitOp(inst.op(), x, y, z)) {
        result[n] = *bits;
      } else {
        throw std::runtime_error("cannot evaluate " + ToString(inst));
      }
    }
    return result;
  }

  /// Each channel comes from the first source that reads something there; one that no source supplies stays
  /// unknown.
  Bits mixed(const IRInst& inst) {
    Bits result = kPoisoned;
    for (int c : inst.writtenChannels()) {
      // With sources swizzled x_z_ and xy__, x and z come from the first, y from the second, and w
      // stays poison.
      for (int i = 1; i <= inst.numSources(); ++i) {
        if (inst.source(i).swizzle[c] == Swizzle::kUnused) continue;
        result[c] = read(inst, i)[c];
        break;
      }
    }
    return result;
  }

  Bits compute(const IRInst& inst) {
    if (inst.is(Category::Mix)) return mixed(inst);
    const Bits a = read(inst, 1), b = read(inst, 2), c = read(inst, 3);
    switch (inst.op()) {
      case IR_LOAD_CONST: return constant(inst.dest.file, inst.dest.number);
      // A conditional move keeps what the destination held where its test fails.
      case CMOVEQ_V:
      case CMOVNE_V:
      case CMOVGT_V:
      case CMOVGE_V: {
        Bits result = valueOf(inst.sources().back());
        for (int n : inst.writtenChannels()) {
          const float test = F(a[n]);
          const bool moves = inst.is(CMOVEQ_V)   ? test == 0
                             : inst.is(CMOVNE_V) ? test != 0
                             : inst.is(CMOVGT_V) ? test > 0
                                                 : test >= 0;
          if (moves) result[n] = b[n];
        }
        return result;
      }
      case IR_LOAD_TEMP:
      case IR_LOAD_INTERP:
      case IR_LOAD_VERTEX:
        if (inst.io().vertex != 0) return machine_.vertexInputs[{inst.io().vertex, {inst.io().file, inst.io().number}}];
        return machine_.values[{inst.io().file, inst.io().number}];
      // Needs an open loop: the stack must not be empty here.
      case IR_LOOP_INDEX: return relative(inst, loops_.back().counter);
      case IR_PROJECTION:
        if (inst.source(1).file() == RegFile::FetchGroup) return a;
        // This address is a float and is floored, so -0.5 reads one element below the base; the
        // return after it takes an integer.
        if (inst.dest.file == RegFile::ConstByAddress) return relative(inst, static_cast<int>(std::floor(F(a[kX]))));
        return relative(inst, inst.dest.file == RegFile::CachedConst ? 0 : I(a[kX]));
      case CB_LOAD:
        return swizzled(machine_.constantBuffers[{inst.source(1).number(), I(b[kX])}], inst.fetch().resultSwizzle);
      case LOAD: return swizzled(machine_.memory[{inst.source(1).number(), I(b[kX])}], inst.fetch().resultSwizzle);
      case STORE:
        for (int n : inst.writtenChannels()) machine_.memory[{inst.dest.number, I(b[kX])}][n] = a[n];
        return {};
      // One invocation waits for nobody, and nothing reads the local share back.
      case SYNC_BARRIER:
      case DS_STORE: return {};
      case DOT3_V:
      case DOT3_IEEE: return dot(inst, a, b, 3);
      case DOT4_V:
      case DOT4_IEEE: return dot(inst, a, b, 4);
      // The dot products with an addend take it from z and w.
      case DOT2ADD_V: return plus(dot(inst, a, b, 2), c[kZ]);
      case IR_DP3ADD: return plus(dot(inst, a, b, 3), c[kW]);
      default: break;
    }
    // A pre-subtract becomes no code of its own, but computes its operand for the one that reads it.
    if (inst.isPresubOp()) return arithmetic(inst, a, b, c);
    // Must come before arithmetic(), which throws at an operation it cannot compute; these get
    // poison as their result instead.
    if (inst.has(InstFlag::NoCode) || inst.isBranch()) return kPoisoned;
    if (inst.is(Category::Texture, Category::GradientTexture, Category::BufferFetch)) {
      Vec4 coordinate = std::bit_cast<Vec4>(a);
      // These take level 0 and no level from the coordinate.
      if (inst.is(SAMPLE_LZ, SAMPLE_LZ_CA)) coordinate[kW] = 0;
      return swizzled(std::bit_cast<Bits>(machine_.lookup(inst, coordinate)), inst.fetch().resultSwizzle);
    }
    return arithmetic(inst, a, b, c);
  }

  void execute(const IRInst& inst) {
    const Bits result = compute(inst);
    // One non-zero channel is enough to kill, and the flag stays set; the run still goes on to the
    // end, so later outputs are filled.
    if (inst.is(Category::Kill)) machine_.killed |= result != Bits{};
    write(inst, result, inst.hasPrevValue() ? valueOf(inst.sources().back()) : kPoisoned);
  }

  bool holds(const IRInst& test) {
    const uint32_t a = read(test, 1)[kX], b = read(test, 2)[kX];
    if (test.is(IR_CMP1S)) return (a != 0) == (test.compareKind == CompareKind::NotEqual);
    // In the order of CompareKind, which indexes it. The last two compare words, so 0.0 and -0.0
    // are equal at index 0 but not at 6.
    const bool outcomes[] = {F(a) == F(b), F(a) != F(b), F(a) > F(b), F(a) >= F(b),
                             F(a) < F(b),  F(a) <= F(b), a == b,      a != b};
    return outcomes[static_cast<size_t>(test.compareKind)];
  }

  const IRBlock* iterate(const LoopHeaderBlock& header, const IRBlock* from) {
    // Coming from the footer means another round; from elsewhere the loop is entered anew and gets
    // its own entry on the stack.
    if (from != header.footer) {
      const Bits control = valueOf(header.start->source(1));
      // x is the number of rounds, y the first counter and z the step; a while loop ignores x and
      // ends after 4095 rounds if nothing leaves it sooner.
      loops_.push_back({header.form == LoopForm::While ? 4095 : I(control[kX]), I(control[kY]), I(control[kZ])});
    } else if (header.form == LoopForm::Counted) {
      loops_.back().counter += loops_.back().step;
    }
    // Only a counted loop has a counter of its own.
    if (header.form != LoopForm::Counted && loops_.size() > 1) loops_.back().counter = loops_.end()[-2].counter;
    // Tested before it is lowered: a count of 3 enters the body at 3, 2 and 1, and leaves at 0.
    return header.successor(loops_.back().left-- > 0 ? 0 : 1);
  }

  const IRBlock* successorOf(const IRBlock& block, const IRBlock* from) {
    if (const auto* header = block.as<IfHeaderBlock>())
      return holds(*header->condition) ? header->firstArm : header->secondArm;
    if (const auto* header = block.as<LoopHeaderBlock>()) return iterate(*header, from);
    // Takes the finished loop off, so back() is the outer loop again. Leaving a loop has to pass
    // such a block once, or the stack would not match the nesting.
    if (block.is(BlockKind::PostLoopFooter)) loops_.pop_back();
    return block.successor();
  }

  IrMachine& machine_;
  const FlowGraph& graph_;
  std::vector<Bits> results_;
  std::map<const IRRegister*, Bits> registers_;
  std::map<IrMachine::Place, const IRInst*> constants_;
  std::vector<Loop> loops_;
};

}  // namespace

void IrMachine::run(const sc::FlowGraph& graph) {
  outputs.clear();
  memory.clear();
  killed = false;
  Evaluator(*this, graph).run();
}

}  // namespace vek::test
