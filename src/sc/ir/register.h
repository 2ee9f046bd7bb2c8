#pragma once

#include "sc/arena.h"
#include "sc/ir/channels.h"
#include "sc/ir/definition_list.h"
#include "sc/ir/register_file.h"
#include "sc/ir/use_list.h"

namespace vek::sc {

class FlowGraph;
class IRInst;

/// A register of the program before SSA form; get one from the `RegisterTable`. Making it plants
/// what its class needs: the load of a constant or of a pixel input in the ENTRY block, the export
/// of an output in the EXIT block. Instructions then write an output's temporary, not the output.
class IRRegister {
 public:
  IRRegister(FlowGraph& graph, RegFile file, int number, int id);

  RegFile file() const { return file_; }
  int number() const { return number_; }
  /// Dense, in the order of creation.
  int id() const { return id_; }
  RegisterClass registerClass() const { return Describe(file_).registerClass; }
  /// A temporary, or an input that behaves like one.
  bool isPlain() const;
  bool isInput() const { return registerClass() == RegisterClass::Input; }

  /// The linked instructions that write it, and those that read it, once for each operand.
  const ArenaVector<IRInst*>& definitions() const { return definitions_.all(); }
  const UseList& users() const { return users_; }
  IRInst* firstDefinition() const { return definitions_.front(); }

  /// The register that stands in for this one in an operand. `written` is empty for a read;
  /// a write adds its channels to the output's export.
  IRRegister* writeTarget(ChannelSet written);
  /// The export of an output, or the load of a pixel input.
  IRInst* boundInstruction() const { return bound_; }
  /// A second export of this vertex output's value to a clip distance or the like; null where the
  /// target or the file has none.
  IRInst* forwardExport(RegFile file, int number);
  /// What a read finds before any write; placed in the ENTRY block. Null for the classes that are
  /// defined when they are made.
  IRInst* createInitialDefinition();

  void pin(int physical) {
    physicalNumber = physical;
    pinned = true;
  }

  /// The number to emit, which for an integer constant may differ from the IL's.
  int encodedNumber;
  int physicalNumber = -1;
  bool pinned = false;
  /// See `IRDest::tag`.
  int tag = 0;

 private:
  friend class IRInst;
  friend class OperandGathering;
  friend class RegisterTable;

  void plant();
  void plantConstant();
  void plantSystemValue();
  void plantThreadValue();
  void plantExport();
  void plantInput();
  void plantResource();
  IRInst* newExport(IRRegister* output, IRRegister* value);
  IRRegister* ringWriteTarget(ChannelSet written);

  FlowGraph& graph_;
  RegFile file_;
  int number_;
  int id_;
  DefinitionList definitions_;
  UseList users_;
  IRInst* bound_ = nullptr;
  IRRegister* valueTemp_ = nullptr;
  ArenaVector<IRInst*> forwardExports_;
};

}  // namespace vek::sc
