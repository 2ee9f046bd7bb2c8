#pragma once

#include <unordered_map>

#include "sc/ir/register.h"

namespace vek::sc {

/// The registers of a graph that is not yet in SSA form.
class RegisterTable {
 public:
  RegisterTable(FlowGraph& graph, CompilerArena& arena);

  IRRegister* findOrCreate(RegFile file, int number);
  IRRegister* find(RegFile file, int number) const;
  /// Its number is negative, so that it meets none of the IL's.
  IRRegister* newTemp() { return findOrCreate(RegFile::Temp, takeDescendingNumber()); }
  int takeDescendingNumber() { return --lowestNumber_; }

  /// By id.
  const ArenaVector<IRRegister*>& all() const { return registers_; }
  /// The register in which the hardware delivers system values, with its defining instruction.
  IRRegister* systemValueRegister(int number);
  /// The one definition of every temporary that is read before it is written.
  IRInst* defaultDefinition();

  /// Cuts every operand loose from its register, once the graph is in SSA form.
  void release();

  /// The `Varying` registers that were declared to be the position and the point size.
  int positionAlias = -1;
  int pointSizeAlias = -1;

 private:
  using Map = std::unordered_map<uint64_t, IRRegister*, std::hash<uint64_t>, std::equal_to<>,
                                 ArenaAllocator<std::pair<const uint64_t, IRRegister*>>>;

  friend class OperandGathering;

  void resolveAlias(RegFile& file, int& number) const;

  FlowGraph& graph_;
  ArenaVector<IRRegister*> registers_;
  Map byName_;
  int lowestNumber_ = -1;
  IRInst* defaultDefinition_ = nullptr;
};

}  // namespace vek::sc
