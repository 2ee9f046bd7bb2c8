/*
 * Keeps flow, ALU and fetch words in three growing lists and joins them into one program at the
 * end. Until then a clause's address counts from the start of its own section, while a jump's
 * address is the index of a flow word. The jumps aimed at the next word are remembered, so that a
 * pop folded into the word before can be given to them too. The end has to be marked before the
 * program is laid out.
 */
#include "sc/targets/yolt/asm/code_builder.h"

#include <algorithm>

namespace vek::sc {
namespace {

using namespace yolt;

// Zero marks the words that foldPop and threadJumps must not give the pops of another word.
unsigned PopLimit(const ControlWord& word) {
  return word.op == FlowOp::Jump || word.op == FlowOp::Push ? kMaxPopCount : word.op == FlowOp::Else ? 1 : 0;
}

bool IsFetchClause(const ControlWord& word) {
  return word.op == FlowOp::TextureClause || word.op == FlowOp::VertexClause;
}

}  // namespace

int CodeBuilder::addFlow(const FlowInstruction& instruction) {
  // The waiting jumps now have their target, so a later fold must not raise their counts.
  landing_.clear();
  flow_.push_back(instruction);
  return flowCount() - 1;
}

void CodeBuilder::landHere(int index) {
  control(index).address = flowCount();
  landing_.push_back(index);
}

// Either everything changes or nothing does, so the room in the waiting jumps is checked first.
// They pass the word that takes the pop and must make up for it: when a Plain clause becomes
// PopAfter, a Jump landing behind it goes from 0 pops to 1. An Else that already pops once blocks
// the fold.
bool CodeBuilder::foldPop(bool intoClauses, bool intoPops) {
  const auto hasRoom = [&](int index) { return control(index).popCount < PopLimit(control(index)); };
  if (!std::all_of(landing_.begin(), landing_.end(), hasRoom)) return false;

  AluClauseWord* clause = intoClauses ? last<AluClauseWord>() : nullptr;
  ControlWord* pop = intoPops ? last<ControlWord>() : nullptr;
  if (clause && (clause->op == AluClauseOp::Plain || clause->op == AluClauseOp::PopAfter)) {
    clause->op = clause->op == AluClauseOp::Plain ? AluClauseOp::PopAfter : AluClauseOp::PopTwiceAfter;
  } else if (pop && pop->op == FlowOp::Pop && pop->popCount < kMaxPopCount) {
    ++pop->popCount;
  } else {
    return false;
  }
  for (int index : landing_) ++control(index).popCount;
  return true;
}

void CodeBuilder::addAluUnit(const AluInstruction& instruction) {
  const auto words = PackAlu(instruction, layout_);
  alu_.insert(alu_.end(), words.begin(), words.end());
}

void CodeBuilder::addPlaceholder() {
  // An index stays good when alu_ grows, where a pointer would not.
  placeholders_.push_back(alu_.size());
  addLiteral(0);
}

void CodeBuilder::fillPlaceholders(uint32_t bits) {
  for (size_t position : placeholders_) alu_[position] = bits;
}

// Needs at least one unit since the last clause, because the count is stored less one. Units 10 to
// 13 give address 10 and lastUnit 3, and the next clause starts at 14.
void CodeBuilder::endAluClause(AluClauseWord word) {
  word.address = clauseStart_;
  word.lastUnit = static_cast<uint8_t>(aluUnitCount() - clauseStart_ - 1);
  word.usesRelativeAddressing &= layout_ == AluLayout::Wide;
  clauseStart_ = aluUnitCount();
  addFlow(word);
}

void CodeBuilder::addFetchClause(ControlWord word, std::span<const FetchInstruction> fetches) {
  word.address = kFetchUnits * fetchCount();
  word.lastFetch = static_cast<uint8_t>(fetches.size() - 1);
  addFlow(word);
  for (const FetchInstruction& fetch : fetches) {
    const auto words = PackFetch(fetch);
    fetches_.insert(fetches_.end(), words.begin(), words.end());
  }
}

/// Only an export or a memory word that no jump passes can carry the mark itself.
void CodeBuilder::endProgram(bool trailingClause) {
  // The clause becomes the last flow word and cannot carry the mark, so this path ends in a
  // separate control word.
  if (trailingClause) {
    addAluUnit({.sources = {AluSource{0}, AluSource{0}}, .last = true});
    endAluClause({});
  }
  if (auto* word = isJumpTarget() ? nullptr : last<ExportWord>()) {
    word->endOfProgram = true;
  } else if (auto* transfer = isJumpTarget() ? nullptr : last<MemoryWord>()) {
    transfer->endOfProgram = true;
  } else {
    addFlow(ControlWord{.endOfProgram = true, .barrier = false});
  }
}

void CodeBuilder::markLastExports() {
  std::bitset<3> seen;
  // Going backwards, the first export met of a type is the last one in program order.
  for (auto instruction = flow_.rbegin(); instruction != flow_.rend(); ++instruction) {
    auto* word = std::get_if<ExportWord>(&*instruction);
    if (!word || seen[ToUnderlying(word->type)]) continue;
    seen.set(ToUnderlying(word->type));
    word->op = FlowOp::LastExport;
  }
}

/// A jump that lands on pops does them itself, and one that lands on a jump which will be taken too goes straight on.
void CodeBuilder::threadJumps() {
  // Later words come first, so a jump finds a target ahead of it already threaded. A backward
  // target ends the inner loop, which keeps it finite.
  for (auto instruction = flow_.rbegin(); instruction != flow_.rend(); ++instruction) {
    auto* word = std::get_if<ControlWord>(&*instruction);
    while (word && PopLimit(*word) > 0 && word->address < flow_.size()) {
      const auto* target = std::get_if<ControlWord>(&flow_[word->address]);
      if (!target || target <= word || word->popCount + target->popCount > PopLimit(*word)) break;
      const bool sameTest = target->op == FlowOp::Jump && word->op != FlowOp::Push &&
                            target->condition == word->condition && target->constant == word->constant;
      // A pop may wake lanes, after which a second test for none active need not hold.
      const bool sameLanes = word->popCount == 0 || word->condition >= JumpCondition::BooleanFalse;
      if (target->op != FlowOp::Pop && !(sameTest && sameLanes)) break;
      // A Pop word holds the index of the word after it, so a Jump to a Pop at 7 with a count of 1
      // becomes a Jump to 8 that pops once more itself.
      word->address = target->address;
      word->popCount += target->popCount;
    }
  }
}

// Counts in units of two 32-bit words, and an empty section gets no padding. With 5 flow words and
// 10 ALU units, the ALU section runs from 32 to 42 and the fetches start at 48.
CodeBuilder::Sections CodeBuilder::sections() const {
  constexpr uint32_t kAluAlignment = 256 / kUnitBytes, kFetchAlignment = 128 / kUnitBytes;
  const uint32_t flowEnd = flowCount();
  const uint32_t aluStart = alu_.empty() ? flowEnd : AlignUp(flowEnd, kAluAlignment);
  const uint32_t aluEnd = aluStart + aluUnitCount();
  const uint32_t fetchStart = fetches_.empty() ? aluEnd : AlignUp(aluEnd, kFetchAlignment);
  return {aluStart, aluEnd, fetchStart, fetchStart + kFetchUnits * fetchCount()};
}

bool CodeBuilder::fitsAddressing() const {
  return flow_.size() <= kMaxFlowWords && sections().aluEnd <= (uint32_t{1} << kAluAddressBits);
}

std::vector<uint32_t> CodeBuilder::layOut(ProgramHead& head) {
  markLastExports();
  threadJumps();

  const auto [aluStart, aluEnd, fetchStart, end] = sections();
  const uint32_t flowEnd = flowCount();
  head.sectionEnds = {flowEnd, alu_.empty() ? 0 : aluEnd, fetches_.empty() ? 0 : end};
  head.codeBytes = end * kUnitBytes;

  std::vector<uint32_t> code(2 * end);
  auto next = code.begin();
  // A copy is shifted, so flow_ keeps its addresses within the section. Jumps need no shift
  // because the flow section starts at 0.
  for (FlowInstruction instruction : flow_) {
    if (auto* clause = std::get_if<AluClauseWord>(&instruction)) clause->address += aluStart;
    if (auto* word = std::get_if<ControlWord>(&instruction); word && IsFetchClause(*word)) word->address += fetchStart;
    next = std::copy_n(PackFlow(instruction).begin(), 2, next);
  }
  std::copy(alu_.begin(), alu_.end(), code.begin() + 2 * aluStart);
  std::copy(fetches_.begin(), fetches_.end(), code.begin() + 2 * fetchStart);
  return code;
}

}  // namespace vek::sc
