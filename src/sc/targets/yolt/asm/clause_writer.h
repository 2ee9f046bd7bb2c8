#pragma once

#include <bitset>

#include "sc/targets/yolt/asm/code_builder.h"
#include "sc/targets/yolt/machine_group.h"

namespace vek::sc {

class YoltCompiler;

/// Gathers groups and fetches into clauses, and ends a clause whenever the next would break one of its limits.
/// Nothing in the ALU outlives a clause, so this is also where the address register and the predicate are loaded.
class ClauseWriter {
 public:
  ClauseWriter(CodeBuilder& code, YoltCompiler& compiler) : code_(code), compiler_(compiler) {}

  /// With a `counter`, the group is predicated, and the predicate is first restored from that register if need be.
  void addGroup(MachineGroup group, std::optional<MachineOperand> counter = std::nullopt);
  /// These stay in one clause. `reads` and `writes` are their registers.
  void addFetches(yolt::FlowOp clause, std::span<const yolt::FetchInstruction> fetches, std::span<const int> reads,
                  int writes);
  /// Ends the open clause, if there is one; an ALU clause gets the opcode `op`.
  void close(yolt::AluClauseOp op = yolt::AluClauseOp::Plain);

  void forgetPredicate() { predicateLoaded_ = false; }
  bool hasOpenFetches() const { return !fetches_.empty(); }
  /// Whether `count` more fetches that read `reads` would join the open clause.
  bool fetchesFit(yolt::FlowOp clause, size_t count, std::span<const int> reads) const;
  int groupCount() const { return groupCount_; }

  bool wholeQuad = false;
  /// The open texture clause may skip pixels that are not covered.
  bool validPixelsOnly = false;

 private:
  bool hasRoomFor(const MachineGroup& group) const;
  int loadAddress(const AddressValue& value);
  void append(MachineGroup group);
  void forwardPreviousResults(MachineGroup& group) const;
  void forgetOverwrittenAddresses(const MachineGroup& group);
  void writeGroup(MachineGroup& group);
  yolt::AluSource encode(const MachineOperand& operand) const;
  void closeAlu(yolt::AluClauseOp op);

  CodeBuilder& code_;
  YoltCompiler& compiler_;
  int groupCount_ = 0;

  std::vector<MachineGroup> groups_;
  unsigned units_ = 0;
  ConstantWindows windows_;
  std::array<std::optional<AddressValue>, kChannels> addresses_;
  int nextAddressChannel_ = 0;
  bool predicateLoaded_ = false;

  yolt::FlowOp fetchClause_ = yolt::FlowOp::TextureClause;
  std::vector<yolt::FetchInstruction> fetches_;
  std::bitset<yolt::select::kRegisterCount> fetched_;
};

}  // namespace vek::sc
