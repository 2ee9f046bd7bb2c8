/*
 * Builds the word image of a short program from flow instructions and the ALU and fetch clauses
 * they point to. Flow words and clause words gather in separate vectors, and words() joins them,
 * with the clauses starting at the fixed unit kFlowUnits. Clause addresses are therefore known
 * before the flow is complete.
 */
#pragma once

#include <vector>

#include "hw/chip/isa/alu_word.h"
#include "hw/chip/isa/fetch_word.h"
#include "hw/chip/isa/flow_word.h"

namespace vek::test {

// Instructions issued together, at least one, and the literals they read. The assembler marks the
// last instruction itself.
struct HandGroup {
  std::vector<yolt::AluInstruction> instructions;
  std::vector<uint32_t> literals;
};

/// Lays out a Yolt program that a test writes by hand. Each call adds one flow word.
class HandAssembler {
 public:
  explicit HandAssembler(yolt::AluLayout layout = yolt::AluLayout::Wide) : layout(layout) {}

  HandAssembler& flow(const yolt::FlowInstruction& instruction) {
    const auto words = PackFlow(instruction);
    flow_.insert(flow_.end(), words.begin(), words.end());
    return *this;
  }

  // Overwrites the address and length in word and keeps its other fields. Literals are padded to
  // an even count, so the next group starts on a two-word unit. Needs at least one group, since
  // lastUnit is the length less one.
  HandAssembler& alu(const std::vector<HandGroup>& groups, yolt::AluClauseWord word = {}) {
    word.address = nextAddress();
    for (HandGroup group : groups) {
      group.instructions.back().last = true;
      for (const auto& instruction : group.instructions) append(PackAlu(instruction, layout));
      group.literals.resize(AlignUp(group.literals.size(), 2));
      append(group.literals);
    }
    word.lastUnit = static_cast<uint8_t>(nextAddress() - word.address - 1);
    return flow(word);
  }

  HandAssembler& fetch(yolt::FlowOp op, const std::vector<yolt::FetchInstruction>& fetches) {
    flow(yolt::ControlWord{.op = op, .address = nextAddress(), .lastFetch = static_cast<uint8_t>(fetches.size() - 1)});
    for (const auto& fetch : fetches) append(PackFetch(fetch));
    return *this;
  }

  HandAssembler& end() { return flow(yolt::ControlWord{.endOfProgram = true}); }

  // Pads the flow with zeros to 64 words; a longer flow would be cut off here.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> words = flow_;
    words.resize(2 * kFlowUnits);
    words.insert(words.end(), clauses_.begin(), clauses_.end());
    return words;
  }

  const yolt::AluLayout layout;

 private:
  static constexpr uint32_t kFlowUnits = 32;

  // Counts in units of two words from the start of the program: after 8 clause words the next
  // address is 32 + 4 = 36.
  uint32_t nextAddress() const { return kFlowUnits + static_cast<uint32_t>(clauses_.size() / 2); }
  void append(const auto& words) { clauses_.insert(clauses_.end(), words.begin(), words.end()); }

  std::vector<uint32_t> flow_;
  std::vector<uint32_t> clauses_;
};

constexpr yolt::AluSource Reg(uint16_t number, uint8_t channel) { return {number, channel}; }
constexpr yolt::AluSource Literal(uint8_t index) { return {yolt::select::kLiteral, index}; }
constexpr yolt::AluSource Constant(int number, uint8_t channel) {
  return {static_cast<uint16_t>(yolt::select::kConstantFile + number), channel};
}

constexpr yolt::AluInstruction Alu(yolt::AluOp op, yolt::AluSource dest, yolt::AluSource a = {}, yolt::AluSource b = {},
                                   yolt::AluSource c = {}) {
  return {op, static_cast<uint8_t>(dest.select), dest.channel, {a, b, c}, true, dest.relative};
}

}  // namespace vek::test
