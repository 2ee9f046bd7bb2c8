/*
 * Turns shader machine code into a list of checked steps, indexed by the position of the flow
 * word. The decoder starts at word 0 and keeps a stack of words still to visit; decoding a word
 * pushes those that can run after it and reads the clause it points to. An illegal word throws a
 * ShaderFault from wherever it is noticed, and ShaderProgram::decode turns that into a recorded
 * fault and a null result. The bytes up to the furthest one read are kept, so that matches can
 * tell later whether the same code still lies in memory.
 */
#include "gpu/yolt/shader/shader_program.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "gpu/fault_list.h"
#include "gpu/yolt/shader/shader_fault.h"

namespace vek::gpu {

using namespace yolt;

// Control words and scratch words are checked against this list before they become steps. ALU
// clauses and exports are told apart by the type of their word and do not ask it.
bool RunsFlowOp(FlowOp op) {
  switch (op) {
    case FlowOp::Nop:
    case FlowOp::TextureClause:
    case FlowOp::VertexClause:
    case FlowOp::LoopStart:
    case FlowOp::LoopEnd:
    case FlowOp::LoopStartUncounted:
    case FlowOp::LoopStartWithoutIndex:
    case FlowOp::LoopContinue:
    case FlowOp::LoopBreak:
    case FlowOp::Jump:
    case FlowOp::Push:
    case FlowOp::Else:
    case FlowOp::Pop:
    case FlowOp::Call:
    case FlowOp::CallFetchProgram:
    case FlowOp::Return:
    case FlowOp::WaitForWrites:
    case FlowOp::Scratch:
    case FlowOp::Export:
    case FlowOp::LastExport: return true;
    default: return false;
  }
}

bool RunsFetchOp(FetchOp op) {
  switch (op) {
    case FetchOp::Vertex:
    case FetchOp::Semantic:
    case FetchOp::Memory:
    case FetchOp::Load:
    case FetchOp::ResourceInfo:
    case FetchOp::SampleInfo:
    case FetchOp::ComputeLod:
    case FetchOp::GradientX:
    case FetchOp::GradientY:
    case FetchOp::SetGradientX:
    case FetchOp::SetGradientY:
    case FetchOp::SetOffsets:
    case FetchOp::Gather:
    case FetchOp::Sample:
    case FetchOp::SampleLevel:
    case FetchOp::SampleBias:
    case FetchOp::SampleLevelZero:
    case FetchOp::SampleGradients:
    case FetchOp::Compare:
    case FetchOp::CompareLevelZero: return true;
    default: return false;
  }
}

/// Follows every path from the first flow word, since nothing else says where the flow section ends.
class ShaderProgram::Decoder {
 public:
  Decoder(ShaderProgram& program, std::span<const std::byte> code, AluLayout layout, ConstantReads constants)
      : program_(program), code_(code), layout_(layout), constants_(constants) {}

  // The last word pushed is taken first, so the fall-through path comes before a branch target. A
  // Jump at word 0 to word 5 pushes 5 and then 1, so word 1 is decoded next while 5 waits.
  void run() {
    for (pending_ = {0}; !pending_.empty();) {
      current_ = pending_.back();
      pending_.pop_back();
      // Tested before the resize, so that an address out of a bad word cannot make the list huge.
      if (current_ >= kMaxFlowWords) throw ShaderFault{"the flow section is too long"};
      auto& steps = program_.steps_;
      // Words skipped over by the growth stay std::monostate until a path reaches them.
      if (current_ >= steps.size()) steps.resize(current_ + 1);
      // A word can be pushed more than once. The second time its action is set already, which is
      // what ends the walk around a loop, so a decode overload must either set the action or
      // throw.
      if (std::holds_alternative<std::monostate>(steps[current_].action)) decodeStep(steps[current_]);
    }
    // Takes in the gaps between the clauses too, so matches compares those bytes as well.
    program_.code_.assign(code_.begin(), code_.begin() + bytesRead_);
  }

  size_t current() const { return current_; }

 private:
  // Each unit gives two dwords: address 3 with 2 units reads bytes 24 to 39 and returns four
  // dwords. The furthest end is noted after the bounds check, so it stays within the code.
  std::vector<uint32_t> readUnits(size_t address, size_t units) {
    const size_t end = (address + units) * kUnitBytes;
    if (end > code_.size()) throw ShaderFault{"it lies or points outside the program's memory"};
    bytesRead_ = std::max(bytesRead_, end);
    std::vector<uint32_t> words(2 * units);
    std::memcpy(words.data(), code_.data() + address * kUnitBytes, units * kUnitBytes);
    return words;
  }

  void decodeStep(FlowStep& step) {
    const auto words = readUnits(current_, 1);
    const FlowInstruction instruction = UnpackFlow({words[0], words[1]});
    std::visit([&](const auto& word) { decode(word, step); }, instruction);
    // Set after decode has pushed the branch targets, because the line below needs it to decide on
    // the fall-through.
    step.endsProgram = EndsProgram(instruction);
    const auto* control = std::get_if<ControlWord>(&instruction);
    // A conditional branch has two successors, so the next word is pushed even after a Jump or a
    // LoopEnd. Return and the end of the program have no next word.
    if (!step.endsProgram && !(control && control->op == FlowOp::Return)) pending_.push_back(current_ + 1);
  }

  [[noreturn]] static void refuse(FlowOp op) {
    throw ShaderFault{Format("the model lacks flow opcode %u", unsigned{ToUnderlying(op)})};
  }

  void decode(const ControlWord& word, FlowStep& step) {
    if (!RunsFlowOp(word.op)) refuse(word.op);
    switch (word.op) {
      case FlowOp::TextureClause:
      // The step keeps the decoded fetches in place of the control word, hence the early return
      // past the assignment below.
      case FlowOp::VertexClause: return decodeFetches(word, step);
      case FlowOp::LoopStart:
      case FlowOp::LoopStartUncounted:
      case FlowOp::LoopStartWithoutIndex:
      case FlowOp::LoopEnd:
      case FlowOp::Jump:
      case FlowOp::Else:
      // These are the operations whose address is followed. For the others, LoopBreak and
      // CallFetchProgram among them, decoding goes on with just the next word.
      case FlowOp::Call: pending_.push_back(word.address); break;
      default: break;
    }
    step.action = word;
  }

  void decode(const AluClauseWord& word, FlowStep& step) {
    // The field counts from zero: a lastUnit of 3 means four units, which bring the step's cost
    // from 1 to 5.
    step.cost += word.lastUnit + 1;
    AluClause clause = DecodeAluClause(word, readUnits(word.address, word.lastUnit + 1), layout_, constants_);
    // Gathered over the clauses that some path reaches, and read before the clause is moved away
    // below.
    program_.kills_ |= clause.kills;
    step.action = std::move(clause);
  }

  void decode(const ExportWord& word, FlowStep& step) {
    // The burst counts the targets after the first, so base 2 with burst 3 covers targets 2 to 5.
    const unsigned first = word.base, last = word.base + word.burst;
    // Depth has to be exported alone, while colors, parameters and positions may come in bursts as
    // long as the last target is within its range.
    const bool exists = (word.type == ExportType::Pixel &&
                         (last < target::kColorCount || (first == target::kDepth && last == first))) ||
                        (word.type == ExportType::Parameter && last < target::kParameterCount) ||
                        (word.type == ExportType::Position && first >= target::kPosition &&
                         last < target::kPosition + target::kPositionCount);
    if (!exists) throw ShaderFault{Format("export target %u does not exist", last)};
    checkBurst(word);
    checkSelects(word.selects);
    step.action = word;
  }

  void decode(const MemoryWord& word, FlowStep& step) {
    if (!RunsFlowOp(word.op)) refuse(word.op);
    checkBurst(word);
    needScratch(word.arraySize);
    step.cost += 4 * word.burst;
    // The layout is settled here, so that the run need not know it. Under a layout other than Wide
    // the transfer is not a read, whatever its type.
    step.action = ScratchTransfer{word, layout_ == AluLayout::Wide && word.type >= MemoryAccess::Read};
  }

  void decodeFetches(const ControlWord& word, FlowStep& step) {
    const auto words = readUnits(word.address, kFetchUnits * (word.lastFetch + 1));
    FetchClause clause;
    // An instruction takes four dwords: a lastFetch of 2 gives three instructions from twelve
    // dwords.
    for (auto w = words.begin(); w != words.end(); w += 4) {
      clause.fetches.push_back(UnpackFetch({w[0], w[1], w[2], w[3]}));
      // The clause's opcode goes along because a texture instruction is legal only in a texture
      // clause; vertex fetches and scratch reads are taken in both kinds.
      std::visit([&](const auto& fetch) { check(fetch, word.op); }, clause.fetches.back());
    }
    step.cost += static_cast<unsigned>(words.size());
    step.action = std::move(clause);
  }

  void check(const TextureFetch& fetch, FlowOp clause) {
    if (clause != FlowOp::TextureClause) throw ShaderFault{"a vertex clause holds a texture instruction"};
    if (!RunsFetchOp(fetch.op))
      throw ShaderFault{Format("unknown texture opcode %u", unsigned{ToUnderlying(fetch.op)})};
    checkSelects(fetch.sourceSelects);
    checkSelects(fetch.destSelects);
  }

  void check(const VertexFetch& fetch, FlowOp) { checkSelects(fetch.destSelects); }

  void check(const MemoryRead& read, FlowOp) {
    if (read.memoryOp != MemoryOp::ReadScratch) throw ShaderFault{"the model reads no memory but scratch"};
    checkSelects(read.destSelects);
    needScratch(read.arraySize);
  }

  void check(const ShareAccess&, FlowOp) { throw ShaderFault{"the model has no local share"}; }

  static void checkSelects(const Selects& selects) {
    for (Select select : selects) {
      if (select > Select::One && select != Select::Skip) throw ShaderFault{"a channel select does not exist"};
    }
  }

  static void checkBurst(const auto& word) {
    // The last register used is dataRegister + burst, and it has to be below the count itself.
    if (word.dataRegister + word.burst >= select::kRegisterCount) throw ShaderFault{"a burst runs past the registers"};
  }

  void needScratch(unsigned lastElement) {
    // Takes the index of the last element, so 7 asks for 8 elements. The largest need of the
    // program wins.
    program_.scratchElements_ = std::max(program_.scratchElements_, lastElement + 1);
  }

  ShaderProgram& program_;
  std::span<const std::byte> code_;
  AluLayout layout_;
  ConstantReads constants_;
  std::vector<size_t> pending_;
  size_t current_ = 0;
  size_t bytesRead_ = 0;
};

std::unique_ptr<ShaderProgram> ShaderProgram::decode(std::span<const std::byte> code, AluLayout layout,
                                                     FaultList& faults, ConstantReads constants) {
  auto program = std::make_unique<ShaderProgram>();
  Decoder decoder(*program, code, layout, constants);
  // Just ShaderFault is caught. The half-filled program is freed with its pointer when null is
  // returned.
  try {
    decoder.run();
  } catch (const ShaderFault& fault) {
    faults.record("illegal shader at flow word %zu: %s", decoder.current(), fault.reason.c_str());
    return nullptr;
  }
  return program;
}

// The layout and the constant reads given to decode are not compared, so the answer holds for
// those that the program was decoded with.
bool ShaderProgram::matches(std::span<const std::byte> code) const {
  if (code.size() < code_.size()) return false;
  // A unit at a time, up to the first that differs. Decoding follows the same units for as long as they match, so a
  // program that now lies here and ends sooner differs within its own units: the bytes after it, which may be another
  // program's that the processor is writing, are never read.
  for (size_t at = 0; at < code_.size(); at += kUnitBytes)
    if (std::memcmp(code.data() + at, code_.data() + at, kUnitBytes) != 0) return false;
  return true;
}

}  // namespace vek::gpu
