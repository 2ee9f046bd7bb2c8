#pragma once

#include <bitset>
#include <span>
#include <vector>

#include "hw/chip/isa/alu_word.h"
#include "hw/chip/isa/fetch_word.h"
#include "hw/chip/isa/flow_word.h"
#include "hw/chip/program_record.h"

namespace vek::sc {

/// The three sections of one Yolt program while they grow, and the layout that ends it. Flow words are known by
/// their index.
class CodeBuilder {
 public:
  explicit CodeBuilder(yolt::AluLayout layout) : layout_(layout) {}

  int flowCount() const { return static_cast<int>(flow_.size()); }
  int aluUnitCount() const { return static_cast<int>(alu_.size() / 2); }
  int fetchCount() const { return static_cast<int>(fetches_.size() / 4); }

  int addFlow(const yolt::FlowInstruction& instruction);
  /// Null when the program is empty or ends in another kind of word.
  template <class Word>
  Word* last() {
    return flow_.empty() ? nullptr : std::get_if<Word>(&flow_.back());
  }
  yolt::ControlWord& control(int index) { return std::get<yolt::ControlWord>(flow_[index]); }

  /// Points a word at whichever is added next.
  void landHere(int index);
  bool isJumpTarget() const { return !landing_.empty(); }
  /// Lets the last word pop once more, where it and the jumps that pass it can; false when a pop word is needed.
  bool foldPop(bool intoClauses, bool intoPops);

  void addAluUnit(const yolt::AluInstruction& instruction);
  void addLiteral(uint32_t bits) { alu_.push_back(bits); }
  /// A literal that `fillPlaceholders` sets.
  void addPlaceholder();
  void fillPlaceholders(uint32_t bits);
  /// Makes a clause of the units that have been added since the last one.
  void endAluClause(yolt::AluClauseWord word);
  void addFetchClause(yolt::ControlWord word, std::span<const yolt::FetchInstruction> fetches);

  /// Marks the end. With `trailingClause` the program ends in an ALU clause that does nothing.
  void endProgram(bool trailingClause);
  /// Whether the shader core can follow the finished program and its flow words can address every clause.
  bool fitsAddressing() const;
  /// Resolves the addresses, and describes the sections in `head`.
  std::vector<uint32_t> layOut(yolt::ProgramHead& head);

 private:
  struct Sections {
    uint32_t aluStart, aluEnd, fetchStart, end;
  };
  Sections sections() const;
  void markLastExports();
  void threadJumps();

  yolt::AluLayout layout_;
  std::vector<yolt::FlowInstruction> flow_;
  std::vector<uint32_t> alu_;
  std::vector<uint32_t> fetches_;
  std::vector<int> landing_;
  std::vector<size_t> placeholders_;
  int clauseStart_ = 0;
};

}  // namespace vek::sc
