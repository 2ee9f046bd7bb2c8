// Reads a vertex program's unpatched IL into a stage program: once per variant, every instruction decoded and its
// operands placed in the image, flow targets found, and the inputs and outputs listed.
#include "jit/program_reader.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "il/validate.h"
#include "jit/interp/interpreter.h"
#include "jit/output_map.h"
#include "jit/state.h"
#include "jit/variant.h"

namespace vek::jit {
namespace {

using il::Opcode;
using il::RegisterType;

/// A program that this road cannot run; the GPU draws it instead.
struct Refused {};

// Where one register lands in the register image. For a direct operand `word` names the register
// itself. For a relative one `word` names the start of the range, `base` and `span` bound that
// range, and `offset` is the constant part of the index.
struct Placement {
  JitOperandWord word;
  uint32_t base = 0;
  uint32_t span = 0;
  int32_t offset = 0;
};

/// Finds every flow instruction's target and builds the case tables, over a program's instruction array.
class FlowLinker {
 public:
  // Each caller in this file makes a fresh linker for one `link()`, because `caseLabels_` gathers
  // labels and is not emptied again.
  FlowLinker(const JitState& state, JitStageProgram& program) : state_(state), program_(program) {}

  /// Flow targets, and the case table of every switch.
  void link() {
    // The table is rebuilt from nothing, while the jump targets are simply overwritten. Nesting
    // must already be balanced, since the stacks below call back() and pop_back() without asking
    // whether they are empty.
    program_.cases.clear();
    auto& code = program_.instructions;
    struct Open {
      uint32_t at;
      std::vector<uint32_t> leaves;  // breaks and continues of a loop, breaks of a switch
    };
    std::vector<Open> blocks;
    std::vector<uint32_t> ifs;
    std::map<uint32_t, uint32_t> functions;
    // Only loops count towards the depth, not switches; `deepest` keeps the largest nesting seen
    // anywhere in the array.
    uint32_t loopDepth = 0, deepest = 0;
    for (uint32_t i = 0; i < code.size(); ++i) {
      IlInstruction& instruction = code[i];
      const Opcode opcode = instruction.opcode;
      if (il::OpensIf(opcode)) {
        ifs.push_back(i);
      } else if (opcode == Opcode::Else) {
        // An if first points at its else, and the else then takes its place on the stack to
        // receive the endif. With If at 2, Else at 5 and EndIf at 8, instruction 2 gets target 5
        // and instruction 5 gets target 8.
        code[ifs.back()].jumpTarget = i;
        ifs.back() = i;
      } else if (opcode == Opcode::EndIf) {
        code[ifs.back()].jumpTarget = i;
        ifs.pop_back();
      } else if (il::OpensLoop(opcode) || opcode == Opcode::Switch) {
        blocks.push_back({i, {}});
        if (il::OpensLoop(opcode)) deepest = std::max(deepest, ++loopDepth);
        // The End row goes in when the switch opens, so an outer switch's row precedes those of
        // the switches inside it. Its target is a placeholder until closeSwitch sets it.
        if (opcode == Opcode::Switch) program_.cases.push_back({JitCaseEntry::Kind::End, i, i});
      } else if (opcode == Opcode::EndLoop || opcode == Opcode::EndSwitch) {
        const Open block = blocks.back();
        blocks.pop_back();
        // Breaks and continues alike receive the index of the closing instruction itself, so the
        // target alone does not tell them apart.
        for (uint32_t leave : block.leaves) code[leave].jumpTarget = i;
        if (opcode == Opcode::EndLoop) {
          // The opener points at its EndLoop, and the EndLoop points behind the opener so that the
          // opener is not run again on each round. A loop opened at 4 and closed at 9 gives
          // instruction 4 target 9 and instruction 9 target 5.
          code[block.at].jumpTarget = i;
          instruction.jumpTarget = block.at + 1;
          --loopDepth;
        } else {
          closeSwitch(block.at, i);
        }
      } else if (il::IsBreak(opcode)) {
        // A break belongs to the innermost open block, whether that is a loop or a switch.
        blocks.back().leaves.push_back(i);
      } else if (il::IsContinue(opcode)) {
        // A continue leaves through the innermost loop, past any switch inside it.
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
          if (code[block->at].opcode != Opcode::Switch) {
            block->leaves.push_back(i);
            break;
          }
        }
      } else if (opcode == Opcode::Case || opcode == Opcode::Default) {
        // Labels are collected under the index of their switch, in program order; the innermost
        // open block must therefore be that switch.
        caseLabels_[blocks.back().at].push_back(i);
      } else if (opcode == Opcode::Func) {
        // A function starts at the instruction after its Func, so a call jumps straight to the
        // body.
        functions[instruction.label] = i + 1;
      }
    }
    // A nest exactly as deep as the count of index registers still passes; one level more is
    // refused.
    if (deepest > state_.limits.indexRegCount) throw Refused{};
    // Calls wait for a second pass because a function may stand after its callers. A label that no
    // Func defines makes at() throw std::out_of_range, which the entry points turn into
    // Unsupported.
    for (IlInstruction& instruction : code) {
      if (il::IsCall(instruction.opcode)) instruction.jumpTarget = functions.at(instruction.label);
    }
    // Must follow the loop above, since the depth search walks the calls by their jump targets.
    checkCallDepth(functions);
  }

  // Puts a finished switch's rows directly before its End row, so that they stay contiguous even
  // when switches nest. With switches at 3 and 6, the second inside the first, the table goes from
  // End3, End6 to End3, rows of 6, End6, and then to rows of 3, End3, rows of 6, End6.
  void closeSwitch(uint32_t at, uint32_t end) {
    auto& cases = program_.cases;
    // Until now the End row is the only one with this owner, so the first match is the right one.
    const auto self =
        std::find_if(cases.begin(), cases.end(), [&](const JitCaseEntry& entry) { return entry.owner == at; });
    std::vector<JitCaseEntry> entries;
    for (uint32_t label : caseLabels_[at]) {
      const IlInstruction& instruction = program_.instructions[label];
      if (instruction.opcode == Opcode::Default) {
        entries.push_back({JitCaseEntry::Kind::Default, at, label});
      } else {
        entries.push_back({JitCaseEntry::Kind::Value, at, label, instruction.source[0]});
      }
    }
    // Groups the rows by the order of the kinds, wherever the default stood among the cases. Being
    // stable, the sort keeps labels of the same kind in program order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const JitCaseEntry& a, const JitCaseEntry& b) { return a.kind < b.kind; });
    // Has to come before the insert, which invalidates `self`.
    self->target = end;
    cases.insert(self, entries.begin(), entries.end());
  }

  /// The return stack holds sixteen calls; a deeper chain is refused.
  void checkCallDepth(const std::map<uint32_t, uint32_t>& functions) {
    const auto& code = program_.instructions;
    std::map<uint32_t, uint32_t> depth;
    // The longest chain of calls from the code at `first`, which runs up to the next Func. A
    // function without calls gives 0, its caller 1, and the caller of that 2. Every call in the
    // text counts, even one behind a condition, so the result is an upper bound.
    std::function<uint32_t(uint32_t)> deepestFrom = [&](uint32_t first) -> uint32_t {
      // Each function is measured once; without the stored depths, a function called from many
      // places would be walked again for each of them.
      if (const auto known = depth.find(first); known != depth.end()) return known->second;
      uint32_t most = 0;
      for (uint32_t i = first; i < code.size() && code[i].opcode != Opcode::Func; ++i) {
        if (il::IsCall(code[i].opcode)) most = std::max(most, 1 + deepestFrom(code[i].jumpTarget));
      }
      return depth[first] = most;
    };
    (void)functions;
    // The walk starts at the main program, so functions that it cannot reach do not count. A chain
    // of exactly kReturnStackDepth calls passes.
    if (deepestFrom(0) > kReturnStackDepth) throw Refused{};
  }

 private:
  const JitState& state_;
  JitStageProgram& program_;
  std::map<uint32_t, std::vector<uint32_t>> caseLabels_;
};

// Turns one decoded program into a stage program. The declarations fill maps which `place()`
// consults while instructions are converted, and the conversion in turn gathers the inputs read
// and outputs written for `listOutputs()`. Nothing is reset, so a reader serves one program.
class Reader {
 public:
  Reader(const JitState& state, JitStageProgram& program) : state_(state), program_(program) {
    // The top 32 temporaries stay out of the program's reach. The count must be at least 32, or
    // the unsigned subtraction wraps.
    tempLimit_ = state.limits.tempRegCount - 32;
    nextArray_ = tempLimit_;
  }

  // Instructions, definitions, inputs and outputs are appended without clearing, so the stage
  // program must come in empty.
  void read(const il::Program& source) {
    // A program of stage mode 2 runs on processed vertices that a chained run gathers; the others are not ours.
    if (source.stage != il::Stage::Vertex && source.stage != il::Stage::Geometry) throw Refused{};
    program_.ilStageMode = static_cast<uint8_t>(source.stage);
    // All declarations are taken first, because converting an operand needs the arrays, system
    // inputs and texel-coordinate units already known.
    for (const il::Instruction& instruction : source.instructions) declare(instruction);
    for (const il::Instruction& instruction : source.instructions) convert(instruction);
    // Linking waits for the whole converted array: conversion drops some instructions and expands
    // others, so indices in the source program would be wrong as targets.
    FlowLinker(state_, program_).link();
    listOutputs();
  }

 private:
  void declare(const il::Instruction& instruction) {
    switch (instruction.opcode) {
      case Opcode::DclIndexedTemp: {
        const uint32_t size = instruction.source[0].reg.element.value_or(0);
        // This check also keeps the subtraction below from wrapping.
        if (size == 0 || size > nextArray_) throw Refused{};
        // Arrays are cut downwards from the temporary limit. With 128 temporaries the limit is 96:
        // a first array of 10 gets base 86, and a following one of 4 gets base 82.
        nextArray_ -= size;
        arrays_[static_cast<uint32_t>(instruction.source[0].reg.number)] = {nextArray_, size};
        break;
      }
      case Opcode::DclSystemInput: {
        const auto usage = il::UsageControl::from(instruction.control).usage;
        const auto number = static_cast<uint32_t>(instruction.dest.reg.number);
        if (usage == il::Usage::VertexId)
          systemInputs_[number] = SystemInput::Vertex;
        else if (usage == il::Usage::InstanceId)
          systemInputs_[number] = SystemInput::Instance;
        else
          throw Refused{};
        break;
      }
      case Opcode::DclVertex:
        usages_[static_cast<uint32_t>(instruction.dest.reg.number)] =
            static_cast<uint8_t>(il::UsageControl::from(instruction.control).usage);
        break;
      case Opcode::Def:
      case Opcode::DefBool:
      case Opcode::DefLiteral: define(instruction); break;
      case Opcode::DclResource: {
        const auto resource = il::ResourceControl::from(instruction.control);
        // The bound on the id keeps the shift within the 32-bit mask.
        if (resource.coordinates == il::Coordinates::Unnormalized && resource.id < 32)
          texelCoordinateUnits_ |= 1u << resource.id;
        break;
      }
      case Opcode::DclConstBuffer:
      case Opcode::DclResourceFormat:
        // Constant buffers and typed resources have no place in the banked layout.
        if (state_.limits.constBankCount != 0) throw Refused{};
        break;
      default: break;
    }
  }

  void define(const il::Instruction& instruction) {
    const il::Register& reg = instruction.dest.reg;
    std::array<uint32_t, 4> bits{};
    // A boolean definition has a single word, which is repeated in all four components.
    for (unsigned c = 0; c < 4; ++c) bits[c] = instruction.words[instruction.opcode == Opcode::DefBool ? 0 : c];
    if (reg.type == RegisterType::Literal) {
      const auto index = static_cast<uint32_t>(reg.number);
      if (index >= 1023) throw Refused{};
      // The table grows to fit the highest index defined: literal 5 in an empty table makes six
      // entries. Operands name entry n as n + 1, see `place()`.
      if (program_.literals.size() <= index) program_.literals.resize(index + 1);
      program_.literals[index] = bits;
      return;
    }
    // The throw is the last arm of the conditional, so a definition for any other register type is
    // refused here.
    const uint32_t file = reg.type == RegisterType::ConstFloat  ? kConstFloatFile
                          : reg.type == RegisterType::ConstInt  ? kConstIntFile
                          : reg.type == RegisterType::ConstBool ? kConstBoolFile
                                                                : throw Refused{};
    // The cast turns a negative number into a huge one, so this single comparison refuses both
    // ends.
    if (static_cast<uint32_t>(reg.number) >= fileLimit(file)) throw Refused{};
    program_.definitions.push_back({JitOperandWord::Make(file, static_cast<uint32_t>(reg.number)), bits});
  }

  // How many registers of a file the program itself may name. Files not listed give 0, which makes
  // every direct number out of range.
  uint32_t fileLimit(uint32_t file) const {
    const JitLimits& limits = state_.limits;
    switch (file) {
      // The last float constant is withheld: with 256 of them the highest the program may name is
      // 254 plus one less than the usual end, that is 254. The test for zero prevents a wrap.
      case kConstFloatFile: return limits.floatConstCount ? limits.floatConstCount - 1 : 0;
      case kConstIntFile: return limits.intConstCount;
      case kConstBoolFile: return limits.boolConstCount;
      case kAddressFile: return limits.addrRegCount;
      case kTempFile: return tempLimit_;
      case kVertexFile: return limits.vertexRegCount - kSystemRegisters;
      default: return 0;
    }
  }

  static constexpr uint32_t kSystemRegisters = 3;

  // The system registers are counted down from the end of the vertex file. With 32 vertex
  // registers, 0, 1 and 2 give registers 31, 30 and 29, and the program's own inputs end at 28.
  JitOperandWord systemRegister(unsigned which) const {
    return JitOperandWord::Make(kVertexFile, state_.limits.vertexRegCount - 1 - which);
  }

  // Maps a register of the program to its place in the image, refusing what has none. It also
  // records which inputs and system values are used, so it is to be called only for operands that
  // the program really has.
  Placement place(const il::Register& reg) {
    Placement at;
    const bool relative = reg.relative.has_value();
    const int32_t number = reg.number;
    // For files addressed from register 0. A direct number must be in range; a relative one
    // becomes the offset, may be negative, and is not checked here, the file's limit going along
    // as the span.
    const auto plain = [&](uint32_t file) {
      const uint32_t limit = fileLimit(file);
      if (!relative && (number < 0 || static_cast<uint32_t>(number) >= limit)) throw Refused{};
      at.word = JitOperandWord::Make(file, relative ? 0 : static_cast<uint32_t>(number));
      at.offset = relative ? number : 0;
      at.span = limit;
    };
    switch (reg.type) {
      case RegisterType::Temp: plain(kTempFile); break;
      case RegisterType::ConstFloat: plain(kConstFloatFile); break;
      case RegisterType::ConstInt: plain(kConstIntFile); break;
      case RegisterType::ConstBool: plain(kConstBoolFile); break;
      case RegisterType::Addr: plain(kAddressFile); break;
      case RegisterType::Vertex:
        plain(kVertexFile);
        // Inputs with a run-time index cannot be named here; `source()` sets `relativeInputs_` for
        // them instead.
        if (!relative) inputs_.insert(static_cast<uint32_t>(number));
        break;
      case RegisterType::Literal:
        if (relative || number < 0 || number >= 1023) throw Refused{};
        // Operand indices of literals are one higher than their table entries, so index 0 never
        // stands for a program's literal. This is why numbers stop below 1023: the last, 1022,
        // becomes 1023.
        at.word = JitOperandWord::Make(kLiteralFile, static_cast<uint32_t>(number) + 1);
        break;
      case RegisterType::IndexedTemp: {
        const auto array = arrays_.find(static_cast<uint32_t>(number));
        if (array == arrays_.end()) throw Refused{};
        const uint32_t element = reg.element.value_or(0);
        const auto [base, size] = array->second;
        if (!relative && element >= size) throw Refused{};
        // For an array with base 86 and size 10, element 3 read directly is temporary 89. With a
        // run-time index the word stays at 86 and the 3 becomes the offset.
        at.word = JitOperandWord::Make(kTempFile, relative ? base : base + element);
        at.base = base;
        at.span = size;
        at.offset = relative ? static_cast<int32_t>(element) : 0;
        break;
      }
      case RegisterType::ConstBuffer: {
        if (state_.limits.constBankCount != 0 || number < 0 || number > 3) throw Refused{};
        // Buffers start 8192 apart though each spans 4096 elements: buffer 1 has base 0x3400, and
        // its element 5 is at 0x3405.
        const uint32_t base = 0x1400 + 2 * static_cast<uint32_t>(number) * 4096;
        const uint32_t element = reg.element.value_or(0);
        if (!relative && element >= 4096) throw Refused{};
        at.word = JitOperandWord::Make(kConstBufferFile, relative ? base : base + element);
        at.base = base;
        at.span = 4096;
        at.offset = relative ? static_cast<int32_t>(element) : 0;
        break;
      }
      case RegisterType::Input: {
        const auto found = systemInputs_.find(static_cast<uint32_t>(number));
        if (found == systemInputs_.end() || relative) throw Refused{};
        // The register is noted among the system values only when an operand uses it, so an input
        // that is declared but not used leaves its entry untouched.
        at.word = systemRegister(found->second == SystemInput::Vertex ? 0 : 1);
        (found->second == SystemInput::Vertex ? program_.systemValues.vertexNumber
                                              : program_.systemValues.instanceNumber) = at.word;
        break;
      }
      case RegisterType::Index:
        if (relative) throw Refused{};
        at.word = systemRegister(2);
        program_.systemValues.fallbackVertexNumber = at.word;
        break;
      default: {
        // What remains must be an output register, numbered from the start of its type's range. In
        // a range that starts at 4, number 2 is output 6; a type without a range is refused.
        const std::optional<JitOutputRange> range = OutputRange(reg.type);
        if (!range) throw Refused{};
        if (!relative && (number < 0 || static_cast<uint32_t>(number) >= range->count)) throw Refused{};
        at.word = JitOperandWord::Make(kOutputFile, range->first + (relative ? 0 : static_cast<uint32_t>(number)));
        at.base = range->first;
        at.span = range->count;
        at.offset = relative ? number : 0;
        if (relative) at.word = JitOperandWord::Make(kOutputFile, range->first);
        break;
      }
    }
    if (relative && reg.type != RegisterType::IndexedTemp && reg.type != RegisterType::ConstBuffer &&
        !OutputRange(reg.type)) {
      at.base = 0;
    }
    return at;
  }

  template <class Operand>
  void placeRelative(Operand& operand, const il::Register& reg, const Placement& at) {
    // Set for direct operands too; `relative` itself keeps its default when the register has no
    // run-time index.
    operand.relativeBase = at.base;
    operand.relativeSpan = at.span;
    operand.relativeOffset = at.offset;
    if (!reg.relative) return;
    const il::RelativeIndex& index = *reg.relative;
    const auto component = static_cast<uint32_t>(index.component) & 3;
    switch (index.from) {
      case il::RelativeIndex::From::Address:
        // The register that holds the index is checked here, since its number is fixed; the value
        // it will hold is known only at run time.
        if (index.number >= state_.limits.addrRegCount) throw Refused{};
        operand.relative = JitRelative::Address;
        operand.relativeRegister = JitOperandWord::Make(kAddressFile, index.number, component);
        break;
      case il::RelativeIndex::From::LoopCounter: operand.relative = JitRelative::LoopCounter; break;
      case il::RelativeIndex::From::Temp:
        if (index.number >= tempLimit_) throw Refused{};
        operand.relative = JitRelative::Index;
        operand.relativeRegister = JitOperandWord::Make(kTempFile, index.number, component);
        break;
    }
  }

  /// `places`: the places of the source that the instruction reads, as a mask.
  JitSource source(const il::Source& from, unsigned places = il::kMaskXYZW) {
    JitSource to;
    const Placement at = place(from.reg);
    to.operand = at.word;
    placeRelative(to, from.reg, at);
    if (from.reg.type == RegisterType::Vertex && from.reg.relative) relativeInputs_ = true;
    // A projective divide reads the place that it divides by.
    const auto divisor = static_cast<unsigned>(from.divide);
    // The divisor's value is also the number of the place divided by, and it matters only to the
    // places below it. With divisor 3 and places x and y, the mask 0b0011 becomes 0b1011; with w
    // alone it stays as it is.
    if (divisor && (places & ((1u << divisor) - 1))) places |= 1u << divisor;
    for (unsigned c = 0; c < 4; ++c) {
      const il::Select select = from.swizzle[c];
      to.select[c] = select == il::Select::One ? kSelectOne
                     : il::IsComponent(select) ? static_cast<uint8_t>(select)
                                               : kSelectZero;
      // What counts as read is the component selected, not the place that asks for it: input 3
      // with swizzle yyyy, read for x alone, records component 1 only. Places holding a constant
      // zero or one record nothing.
      if (il::IsComponent(select) && (places >> c & 1) && from.reg.type == RegisterType::Vertex && !from.reg.relative)
        reads_.insert({static_cast<uint32_t>(from.reg.number), static_cast<uint32_t>(select)});
    }
    to.negate = from.negate;
    to.invert = from.invert;
    to.bias = from.bias;
    to.doubled = from.doubled;
    to.sign = from.sign;
    to.divide = from.divide;
    to.absolute = from.absolute;
    to.clamp = from.clamp;
    return to;
  }

  JitDest dest(const il::Dest& from) {
    JitDest to;
    const Placement at = place(from.reg);
    to.operand = at.word;
    placeRelative(to, from.reg, at);
    to.modes = from.modes;
    to.saturate = from.saturate;
    to.shift = from.shift;
    if (at.word.file() == kOutputFile) {
      // A write at a run-time index may hit any output of its range, so all of them are marked as
      // written; a direct write marks one.
      const uint32_t first = from.reg.relative ? at.base : at.word.index();
      const uint32_t last = from.reg.relative ? at.base + at.span : first + 1;
      for (uint32_t index = first; index < last; ++index) written_[index] |= from.changedMask();
    }
    // Only temporaries, outputs and address registers can be written.
    if (at.word.file() != kTempFile && at.word.file() != kOutputFile && at.word.file() != kAddressFile) throw Refused{};
    return to;
  }

  void append(IlInstruction instruction) { program_.instructions.push_back(instruction); }

  // One source instruction becomes none, one or three here, which is why flow targets are set only
  // afterwards.
  void convert(const il::Instruction& from) {
    const il::OpcodeInfo& info = from.info();
    if (info.kind == il::OpcodeKind::Declaration || from.opcode == Opcode::Comment || from.opcode == Opcode::Nop ||
        from.opcode == Opcode::DataBlock)
      return;
    // This comes before the InterpreterRuns test, as the conditional call itself never enters the
    // stage program. If the test lands at 10, the call is at 11 and the EndIf at 12, and the
    // linker gives the test target 12.
    if (from.opcode == Opcode::CallZero || from.opcode == Opcode::CallNonZero) {
      // A call on a lane condition: an if around a plain call.
      IlInstruction test;
      test.opcode = from.opcode == Opcode::CallZero ? Opcode::IfZero : Opcode::IfNonZero;
      test.sourceCount = 1;
      test.source[0] = source(from.source[0]);
      append(test);
      IlInstruction call;
      call.opcode = Opcode::Call;
      call.label = from.label();
      append(call);
      IlInstruction close;
      close.opcode = Opcode::EndIf;
      append(close);
      program_.hasFlow = true;
      return;
    }
    if (!InterpreterRuns(from.opcode)) throw Refused{};
    IlInstruction to;
    to.opcode = from.opcode;
    to.control = from.control;
    const bool lookup =
        from.opcode == Opcode::Sample || from.opcode == Opcode::SampleLodBias || from.opcode == Opcode::SampleGrad;
    // The unit's declaration decides this, not the lookup, so it is passed on in the instruction's
    // own control bits.
    if (lookup && texelCoordinateUnits_ >> (il::SampleControl::from(from.control).unit & 31) & 1)
      to.control |= kSampleTexelCoordinates;
    to.sourceCount = info.sourceCount;
    if (info.kind == il::OpcodeKind::Flow) program_.hasFlow = true;
    // Which places of its sources an instruction reads: the written components' own, or w alone.
    const unsigned places = info.kind == il::OpcodeKind::Lanewise ? from.dest.resultMask()
                            : info.kind == il::OpcodeKind::Scalar ? il::kMaskW
                                                                  : il::kMaskXYZW;
    // The narrower the places, the fewer inputs get listed: a lanewise instruction that writes x
    // alone, with plain swizzles, needs just the x of each vertex input.
    for (unsigned s = 0; s < info.sourceCount; ++s) to.source[s] = source(from.source[s], places);
    if (from.writesDest()) to.dest = dest(from.dest);
    // The linker matches calls to functions by this label.
    if (from.opcode == Opcode::Func || il::IsCall(from.opcode)) to.label = from.label();
    if (from.opcode == Opcode::Mmul || from.opcode == Opcode::Det || from.opcode == Opcode::Transpose) {
      // The rows that follow the matrix operand must be in its file too.
      const JitSource& matrix = to.source[info.sourceCount - 1];
      if (from.source[info.sourceCount - 1].reg.relative || matrix.operand.file() == kOutputFile) throw Refused{};
    }
    append(to);
  }

  // Lists the inputs as well as the outputs, from the sets gathered during conversion.
  void listOutputs() {
    // An input read at a run-time index may be any that the program declares.
    if (relativeInputs_) {
      for (const auto& [reg, usage] : usages_) {
        inputs_.insert(reg);
        for (uint32_t c = 0; c < 4; ++c) reads_.insert({reg, c});
      }
    }
    for (uint32_t reg : inputs_) {
      // One entry for each component read, in ascending order of register and component. A
      // register without a declared usage gets usage 0.
      for (uint32_t c = 0; c < 4; ++c) {
        if (reads_.count({reg, c}))
          program_.inputs.push_back(
              {JitOperandWord::Make(kVertexFile, reg, c), usages_.count(reg) ? usages_[reg] : uint8_t{0}});
      }
    }
    uint32_t offset = 0;
    // Appends one output at the running offset. A packed colour takes 4 bytes and anything else
    // 16, whatever its mask.
    const auto add = [&](uint32_t index, unsigned mask) {
      const JitOutputKind kind = index == kPositionOutput                ? JitOutputKind::Position
                                 : IsColorOutput(index) && !floatColors_ ? JitOutputKind::Color
                                                                         : JitOutputKind::Float;
      program_.outputs.push_back({0, JitFill::Stream, static_cast<uint8_t>(kind == JitOutputKind::Position ? 15 : mask),
                                  offset, kind, JitOperandWord::Make(kOutputFile, index)});
      offset += kind == JitOutputKind::Color ? 4 : 16;
    };
    // The position goes first, at offset 0 and with all four components. Followed by one packed
    // colour and then one float output, it gives offsets 0, 16 and 20 and a stride of 36.
    if (written_.count(kPositionOutput)) add(kPositionOutput, 15);
    for (const auto& [index, mask] : written_) {
      // The map keeps the others in ascending order of index, and outputs whose mask stayed empty
      // take no room.
      if (index != kPositionOutput && mask) add(index, mask);
    }
    program_.outputStride = offset;
  }

  enum class SystemInput { Vertex, Instance };

  const JitState& state_;
  JitStageProgram& program_;
  uint32_t tempLimit_ = 0;
  uint32_t nextArray_ = 0;
  /// The units whose lookups take coordinates in texels.
  uint32_t texelCoordinateUnits_ = 0;
  // Has to be set before `read()`, because it decides the size of the colours and thus every
  // offset after them.
  bool floatColors_ = false;
  bool relativeInputs_ = false;
  // Array number to its base in the temporary file and its size.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> arrays_;
  std::map<uint32_t, SystemInput> systemInputs_;
  std::map<uint32_t, uint8_t> usages_;
  std::set<uint32_t> inputs_;
  // Pairs of register and component, read with a direct index; `listOutputs()` adds the rest when
  // `relativeInputs_` is set.
  std::set<std::pair<uint32_t, uint32_t>> reads_;
  // Output index to the union of the masks written to it.
  std::map<uint32_t, unsigned> written_;

 public:
  void setFloatColors(bool on) { floatColors_ = on; }
};

}  // namespace

// Links a stage program whose instructions are already in place, without reading any IL. On
// Unsupported, targets and cases may be partly written.
JitResult LinkIlFlow(const JitState& state, JitStageProgram& program) {
  try {
    FlowLinker(state, program).link();
  } catch (const Refused&) {
    return JitResult::Unsupported;
  } catch (const std::out_of_range&) {
    return JitResult::Unsupported;
  }
  return JitResult::Ok;
}

JitResult ReadIlProgram(const JitState& state, std::span<const il::Token> tokens, bool floatColors,
                        JitStageProgram& program) {
  // Tokens that are missing or do not decode give Failed; a valid program that this road cannot
  // run gives Unsupported.
  if (tokens.empty()) return JitResult::Failed;
  const std::optional<il::Program> decoded = il::DecodeAndValidate(tokens);
  if (!decoded) return JitResult::Failed;
  return ReadIlProgram(state, *decoded, floatColors, program);
}

// A refusal anywhere in the reader unwinds to here. The stage program then keeps whatever was
// appended before it, so it is of use only after Ok.
JitResult ReadIlProgram(const JitState& state, const il::Program& decoded, bool floatColors, JitStageProgram& program) {
  try {
    Reader reader(state, program);
    reader.setFloatColors(floatColors);
    reader.read(decoded);
  } catch (const Refused&) {
    return JitResult::Unsupported;
  } catch (const std::out_of_range&) {
    return JitResult::Unsupported;
  }
  return JitResult::Ok;
}

}  // namespace vek::jit
