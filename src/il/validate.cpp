#include "il/validate.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "il/codec.h"
#include "il/disassemble.h"

namespace vek::il {
namespace {

/// What is wrong, or null.
using Fault = const char*;

Fault CheckRegister(const Register& reg) {
  const bool fits =
      reg.relative ? reg.number >= INT16_MIN && reg.number <= INT16_MAX : reg.number >= 0 && reg.number <= UINT16_MAX;
  if (!fits) return "register number out of range";
  if (reg.relative && reg.relative->component > Select::One) return "undefined index component";
  return nullptr;
}

Fault CheckOperands(const Instruction& instruction) {
  if (instruction.info().hasDest) {
    if (Fault fault = CheckRegister(instruction.dest.reg)) return fault;
    if (instruction.dest.shift > Shift::Eighth) return "undefined result shift";
    if (instruction.writesDest() && !Info(instruction.dest.reg.type).writable) return "the destination is read-only";
  }
  for (const Source& source : instruction.sources()) {
    if (Fault fault = CheckRegister(source.reg)) return fault;
    if (!Info(source.reg.type).readable) return "the source is write-only";
    if (source.divide > Divide::ByW) return "undefined projective divide";
    if (*std::max_element(source.swizzle.begin(), source.swizzle.end()) > Select::Unused) return "undefined selector";
  }
  return nullptr;
}

Fault CheckFields(const Instruction& instruction) {
  if (HasRelation(instruction.opcode) && instruction.relation() > Relation::Less) return "undefined relation";
  const RegisterType declared = instruction.dest.reg.type;
  switch (instruction.opcode) {
    case Opcode::Cmp:
      return CompareControl::from(instruction.control).against > CompareControl::Against::MinusOne
                 ? "undefined comparison constant"
                 : nullptr;
    case Opcode::Mmul:
      return MatrixControl::from(instruction.control).shape > MatrixControl::Shape::M3x2 ? "undefined matrix shape"
                                                                                         : nullptr;
    case Opcode::Def:
    case Opcode::DefLiteral:
      return declared == RegisterType::ConstFloat || declared == RegisterType::ConstInt ||
                     declared == RegisterType::Literal
                 ? nullptr
                 : "only a constant can be defined";
    case Opcode::DefBool: return declared == RegisterType::ConstBool ? nullptr : "only a constant can be defined";
    case Opcode::Loop:
      return instruction.source[0].reg.type == RegisterType::ConstInt ? nullptr : "a loop needs an integer constant";
    case Opcode::IfNz:
    case Opcode::CallNz:
      return instruction.source[0].reg.type == RegisterType::ConstBool ? nullptr : "the test needs a boolean constant";
    default: return nullptr;
  }
}

/// Follows the nesting of blocks and the calls between subroutines.
class Structure {
 public:
  Fault step(const Instruction& instruction) {
    const Opcode opcode = instruction.opcode;
    if (instruction.isDeclaration() || opcode == Opcode::Comment || opcode == Opcode::DataBlock) return nullptr;
    if (opcode == Opcode::Func) return beginFunction(instruction.label());
    if (!current_) return "code outside the main program and the subroutines";

    if (OpensIf(opcode)) open_.push_back(Block::If);
    if (OpensLoop(opcode)) open_.push_back(Block::Loop);
    if (IsCall(opcode)) callees_[*current_].insert(instruction.label());
    if (IsBreak(opcode) && !inside(Block::Loop) && !inside(Block::Switch)) return "break outside a loop or switch";
    if (IsContinue(opcode) && !inside(Block::Loop)) return "continue outside a loop";
    switch (opcode) {
      case Opcode::Switch: open_.push_back(Block::Switch); return nullptr;
      case Opcode::Else:
        if (!close(Block::If)) return "else without if";
        open_.push_back(Block::Else);
        return nullptr;
      case Opcode::EndIf: return close(Block::If) || close(Block::Else) ? nullptr : "endif without if";
      case Opcode::EndLoop: return close(Block::Loop) ? nullptr : "endloop without loop";
      case Opcode::EndSwitch: return close(Block::Switch) ? nullptr : "endswitch without switch";
      case Opcode::Case:
      case Opcode::Default: return innermostIs(Block::Switch) ? nullptr : "case without switch";
      case Opcode::End: return "end in front of the last instruction";
      case Opcode::EndMain:
        if (!open_.empty() || current_ != kMain) return "endmain inside a block or subroutine";
        current_.reset();
        return nullptr;
      case Opcode::Ret:
        if (open_.empty()) current_.reset();
        return nullptr;
      default: return nullptr;
    }
  }

  Fault finish() {
    if (!open_.empty()) return "a block is not closed";
    if (current_ && current_ != kMain) return "a subroutine does not end with ret";
    for (const auto& [caller, callees] : callees_) {
      const bool defined =
          std::all_of(callees.begin(), callees.end(), [&](unsigned label) { return callees_.contains(label); });
      if (!defined) return "a called subroutine is not defined";
    }
    return hasRecursion() ? "subroutines call each other in a circle" : nullptr;
  }

 private:
  enum class Block { If, Else, Loop, Switch };
  static constexpr unsigned kMain = 0x10000;

  bool inside(Block block) const { return std::find(open_.begin(), open_.end(), block) != open_.end(); }
  bool innermostIs(Block block) const { return !open_.empty() && open_.back() == block; }
  bool close(Block block) {
    if (!innermostIs(block)) return false;
    open_.pop_back();
    return true;
  }

  Fault beginFunction(unsigned label) {
    if (current_) return "func before the previous body has ended";
    if (!callees_.try_emplace(label).second) return "a subroutine is defined twice";
    current_ = label;
    return nullptr;
  }

  /// Peels off the subroutines that nothing calls any more; a circle is what remains.
  bool hasRecursion() const {
    std::map<unsigned, unsigned> callers;
    for (const auto& [caller, callees] : callees_) {
      for (unsigned callee : callees) ++callers[callee];
    }
    std::vector<unsigned> uncalled;
    for (const auto& [label, callees] : callees_) {
      if (!callers.contains(label)) uncalled.push_back(label);
    }
    for (size_t i = 0; i < uncalled.size(); ++i) {
      for (unsigned callee : callees_.at(uncalled[i])) {
        if (--callers[callee] == 0) uncalled.push_back(callee);
      }
    }
    return uncalled.size() != callees_.size();
  }

  std::vector<Block> open_;
  std::optional<unsigned> current_ = kMain;
  std::map<unsigned, std::set<unsigned>> callees_{{kMain, {}}};
};

}  // namespace

bool Validate(const Program& program, std::string* error) {
  Structure structure;
  for (size_t i = 0; i < program.instructions.size(); ++i) {
    const Instruction& instruction = program.instructions[i];
    Fault fault = CheckOperands(instruction);
    if (!fault) fault = CheckFields(instruction);
    if (!fault) fault = structure.step(instruction);
    if (fault) {
      if (error) *error = "instruction " + std::to_string(i) + " (" + Disassemble(instruction) + "): " + fault;
      return false;
    }
  }
  const Fault fault = structure.finish();
  if (fault && error) *error = fault;
  return !fault;
}

std::optional<Program> DecodeAndValidate(std::span<const Token> tokens, std::string* error,
                                         std::vector<Instruction> storage) {
  auto program = Decode(tokens, error, std::move(storage));
  if (program && !Validate(*program, error)) program.reset();
  return program;
}

}  // namespace vek::il
