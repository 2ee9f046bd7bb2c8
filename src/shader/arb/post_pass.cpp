/*
 * Finishes a parsed program: it gives the variables their registers, turns the statements into
 * instructions on those registers and checks the counts against the limits. Placement writes into
 * the variables that the statements point to, so it must be complete before a statement is
 * resolved. The later steps read the resolved instructions to count texture indirections and to
 * note the resources in use. A broken rule ends the pass through the scanner's require.
 */
#include <algorithm>
#include <bit>

#include "shader/arb/syntax.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader::arb {
namespace {

using il::RegisterType;
using Kind = Variable::Kind;

/// The position of `item` in `table`, where it is appended if it is new.
template <class T>
int FindOrAppend(std::vector<T>& table, const T& item) {
  const auto position = std::find(table.begin(), table.end(), item) - table.begin();
  if (position == std::ssize(table)) table.push_back(item);
  return static_cast<int>(position);
}

/// Temporaries from 64 on are not followed.
uint64_t TemporaryBit(const il::Register& reg) {
  return reg.type == RegisterType::Temp && reg.number < 64 ? uint64_t{1} << reg.number : 0;
}

/// A lookup starts a new level when it needs a result of the current level, or overwrites one of its operands.
int CountIndirections(const std::vector<Instruction>& instructions) {
  // A MOV to R0, a lookup of R1 at R0 and a lookup of R2 at R1 make three levels: each lookup
  // needs what the current level wrote, so each clears both sets and starts its own.
  int levels = 1;
  uint64_t written = 0;
  uint64_t touchedByAlu = 0;
  for (const Instruction& instruction : instructions) {
    // KIL has no destination, so its default one must not be taken for a temporary.
    const uint64_t dest = instruction.mnemonic->shape == Shape::Kill ? 0 : TemporaryBit(instruction.dest.reg);
    if (!instruction.mnemonic->isTextureGroup()) {
      touchedByAlu |= dest;
      for (const il::Source& source : instruction.sources) touchedByAlu |= TemporaryBit(source.reg);
    } else if ((TemporaryBit(instruction.sources[0].reg) & written) || (dest & touchedByAlu)) {
      ++levels;
      written = touchedByAlu = 0;
    }
    written |= dest;
  }
  return levels;
}

class PostPass {
 public:
  PostPass(Syntax& syntax, const Scanner& end, const ProgramLimitsRecord& limits, ArbParseResult& result)
      : syntax_(syntax), end_(end), limits_(limits), result_(result) {}

  void run() {
    // Has to run first, since the limits for placement are lowered by fogReserve_.
    checkOptions();
    // These arrays go first because they need fresh registers in a row. A parameter placed later
    // can share one of them, while the reverse order would make the array fail on state that
    // already has a register.
    for (Variable& variable : syntax_.named) {
      if (variable.addressedRelatively) placeRelativeArray(variable);
    }
    for (Variable& variable : syntax_.named) place(variable);
    for (Variable& variable : syntax_.anonymous) place(variable);

    result_.instructions.reserve(syntax_.statements.size());
    for (const Statement& statement : syntax_.statements) result_.instructions.push_back(resolve(statement));
    if (!end_.inVertexProgram()) {
      const int levels = result_.counts.textureIndirections.written = CountIndirections(result_.instructions);
      end_.require(levels <= limits_.textureIndirections.accepted, "too many indirections");
    }
    for (const Instruction& instruction : result_.instructions) noteResource(instruction);
    // Runs before count(), which has to include the parameters that the matrix may add.
    if (end_.inVertexProgram() && !writesPosition_) placePositionMatrix();
    count();
  }

 private:
  void checkOptions() {
    const Flags<Option> options = result_.options = syntax_.options;
    fogReserve_ = std::popcount((options & (Flags(Option::FogExp) | Option::FogExp2 | Option::FogLinear)).bits());
    end_.require(fogReserve_ <= 1, "more than one fog option");
    end_.require(!options.all(Flags(Option::PrecisionFastest) | Option::PrecisionNicest),
                 "more than one precision hint option");
  }

  const ConstantRecord* findParameter(const ConstantRecord& binding) const {
    const auto found = std::find_if(result_.parameters.begin(), result_.parameters.end(), [&](const auto& placed) {
      return placed.kind == binding.kind && placed.index == binding.index;
    });
    return found == result_.parameters.end() ? nullptr : &*found;
  }

  void appendParameter(ConstantRecord& binding) {
    // The check comes before the append, so with a limit of 24 and a fog option it fails at a size
    // of 22, and 22 registers can be filled.
    end_.require(std::ssize(result_.parameters) < limits_.parameters.accepted - 2 * fogReserve_,
                 "too many program parameters");
    binding.slot = static_cast<uint32_t>(result_.parameters.size());
    result_.parameters.push_back(binding);
  }

  void placeParameter(ConstantRecord& binding) {
    if (const ConstantRecord* placed = findParameter(binding)) {
      binding.slot = placed->slot;
    } else {
      appendParameter(binding);
    }
  }

  /// Its elements need consecutive registers, and a piece of state can be in only one register.
  void placeRelativeArray(Variable& array) {
    for (ConstantRecord& binding : array.bindings) {
      // A literal may repeat, since it gets a register of its own here in any case. Other bindings
      // must be new, so two such arrays cannot hold the same piece of state.
      end_.require(binding.kind == ParameterKind::Literal || !findParameter(binding),
                   "multiple bindings of the same state in a relative addressed array");
      appendParameter(binding);
    }
  }

  void placeAttribute(Variable& variable) {
    int& count = result_.counts.attributes.written;
    if (end_.inVertexProgram()) {
      // The register number is the index in vertexAttributes, in order of first placement; a
      // second variable bound to the same attribute gets the same register.
      variable.reg = {RegisterType::Vertex, FindOrAppend(result_.vertexAttributes, variable.vertexAttribute)};
      count = static_cast<int>(result_.vertexAttributes.size());
    } else {
      // A fragment attribute already carries its register, so it is only counted, and each
      // distinct register counts once.
      count = std::max(count, FindOrAppend(fragmentAttributes_, variable.reg) + 1);
    }
    end_.require(count <= limits_.attributes.accepted - fogReserve_,
                 end_.inVertexProgram() ? "too many vertex attributes" : "too many fragment attributes");
  }

  void place(Variable& variable) {
    ProgramCounts& counts = result_.counts;
    switch (variable.kind) {
      case Kind::Temporary:
        // Temporaries count by declaration, whether an instruction uses them or not.
        end_.require(counts.temporaries.written < limits_.temporaries.accepted - fogReserve_, "too many temporaries");
        variable.reg = il::Temp(counts.temporaries.written++);
        break;
      case Kind::Address:
        end_.require(counts.addressRegisters.written < limits_.addressRegisters.accepted, "too many address registers");
        variable.reg = {RegisterType::Addr, counts.addressRegisters.written++};
        break;
      case Kind::Attribute: placeAttribute(variable); break;
      case Kind::Parameter:
        // placeRelativeArray() has already given these their slots. Placing them again could move
        // a repeated literal to the slot of an earlier equal one, and resolve() takes the array's
        // start from its first binding.
        if (variable.addressedRelatively) break;
        for (ConstantRecord& binding : variable.bindings) placeParameter(binding);
        break;
      case Kind::Result: writesPosition_ |= variable.reg.type == RegisterType::Pos; break;
    }
  }

  // A row that the program already uses keeps its register, so the four need not be consecutive
  // and are listed one by one.
  void placePositionMatrix() {
    auto& slots = result_.positionMatrix.emplace();
    for (int row = 0; row < 4; ++row) {
      ConstantRecord binding{ParameterKind::State,
                             kFirstTrackedBindingCode + TrackedEntry(TrackedGroup::ModelviewProjection, 0, row)};
      placeParameter(binding);
      slots[row] = static_cast<int>(binding.slot);
    }
  }

  il::Source resolve(const Operand& operand) {
    const Variable& variable = *operand.variable;
    il::Source source = variable.reg;
    if (operand.address) {
      // With a first slot of 5, an offset of 2 becomes constant 7 indexed by the address register,
      // which reaches the right element only because the array's slots are consecutive.
      source.reg = il::Constant(static_cast<int>(variable.bindings[0].slot) + operand.element)
                       .indexed({.number = static_cast<uint16_t>(operand.address->reg.number)});
    } else if (variable.kind == Kind::Parameter) {
      source.reg = il::Constant(static_cast<int>(variable.bindings[operand.element].slot));
    } else if (variable.kind == Kind::Attribute && !end_.inVertexProgram()) {
      // Called for its effect: the list gets each register that an instruction reads, once, while
      // an attribute that is declared but not read stays out.
      FindOrAppend(result_.fragmentInputs, variable.reg);
    }
    source.swizzle = operand.swizzle;
    source.negate = operand.negate;
    return source;
  }

  Instruction resolve(const Statement& statement) {
    Instruction instruction{
        .mnemonic = statement.operation.mnemonic, .unit = statement.unit, .target = statement.target};
    if (statement.dest) {
      instruction.dest = statement.dest->reg.masked(statement.writeMask).saturated(statement.operation.saturate);
    }
    for (const Operand& operand : statement.sources) instruction.sources.push_back(resolve(operand));
    return instruction;
  }

  void noteResource(const Instruction& instruction) {
    const Shape shape = instruction.mnemonic->shape;
    if (shape == Shape::Texture || shape == Shape::Multisample) {
      auto& target = result_.textureTargets[instruction.unit];
      // The first use of a unit fixes its target; later ones must equal it in every member, so 2D
      // and SHADOW2D cannot share a unit.
      end_.require(target.value_or(instruction.target) == instruction.target, "multiple targets on texture context");
      target = instruction.target;
      textureResources_ |= 1u << instruction.unit;
    }
    // Tests the opcode rather than the shape, so that VSTEX counts as well as BUF. VSTEX has also
    // been through the branch above and so marks its unit in both masks.
    if (instruction.mnemonic->operation.opcode == il::Opcode::FetchTexel) result_.bufferMask |= 1u << instruction.unit;
    // The upper texture units and the lower buffer units have the same resource numbers.
    end_.require(!(textureResources_ & result_.bufferMask << il::kFirstBufferResource),
                 "multiple targets on buffer context");
  }

  void count() {
    ProgramCounts& counts = result_.counts;
    counts.instructions.written = static_cast<int>(result_.instructions.size());
    for (const Instruction& instruction : result_.instructions) {
      // KIL falls in the texture group here too, and the two counters add up to the total.
      ++(instruction.mnemonic->isTextureGroup() ? counts.textureInstructions : counts.aluInstructions).written;
    }
    counts.parameters.written = static_cast<int>(result_.parameters.size());
    checkInstructionCounts();
  }

  /// A program longer than the stage takes does not load; one that is only longer than the unit runs elsewhere.
  void checkInstructionCounts() const {
    const ProgramCounts& counts = result_.counts;
    end_.require(counts.instructions.written <= limits_.instructions.accepted, "too many instructions");
    // A vertex program is held only to the total, though its two partial counts are filled in as
    // well.
    if (end_.inVertexProgram()) return;
    end_.require(counts.aluInstructions.written <= limits_.aluInstructions.accepted, "too many ALU instructions");
    end_.require(counts.textureInstructions.written <= limits_.textureInstructions.accepted,
                 "too many texture instructions");
  }

  Syntax& syntax_;
  const Scanner& end_;
  const ProgramLimitsRecord& limits_;
  ArbParseResult& result_;
  /// A fog option takes a temporary, an attribute and two parameters.
  int fogReserve_ = 0;
  bool writesPosition_ = false;
  uint32_t textureResources_ = 0;
  std::vector<il::Register> fragmentAttributes_;
};

}  // namespace

void FinishArbProgram(Syntax& syntax, const Scanner& end, const ProgramLimitsRecord& limits, ArbParseResult& result) {
  PostPass(syntax, end, limits, result).run();
}

}  // namespace vek::shader::arb
