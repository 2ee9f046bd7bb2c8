/*
 * Produces the final program of one stage from the linked symbols and the generated instructions.
 * Symbols that still lack a register are placed first, because everything after that reads their
 * places. Constants, inputs and samplers are declared next, then the instructions are copied with
 * symbol references replaced by registers, and last the outputs are moved from temporaries to
 * their real registers. The run uses up the instructions of its stage, so each stage can be
 * assembled only once.
 */
#include <set>

#include "base/bits.h"
#include "glsl/codegen/analysis.h"
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {
namespace {

using il::Opcode;
using il::Register;
using il::RegisterType;

constexpr int32_t kMostRegisters = 1 << 16;

il::Dimension DimensionOf(BasicType sampler) {
  switch (sampler) {
    case BasicType::Sampler1D:
    case BasicType::Sampler1DShadow: return il::Dimension::D1;
    case BasicType::Sampler3D: return il::Dimension::D3;
    case BasicType::SamplerCube: return il::Dimension::Cube;
    case BasicType::SamplerMultisample: return il::Dimension::Multisample;
    case BasicType::SamplerChromaKey: return il::Dimension::WindowPattern;
    // Relies on the order of the enum: whatever is not named above and comes from `SamplerVertex`
    // on is a buffer.
    default: return sampler >= BasicType::SamplerVertex ? il::Dimension::Buffer : il::Dimension::D2;
  }
}

/// A varying as a generic output or input. Nothing for the registers that have no such form.
struct GenericPort {
  int32_t number;
  il::UsageControl usage;
};

// Both stages number their ports with this one function, so an output and the input that reads it
// meet. Position is 0, point size 1 and fog 6. Primary colors take 2 and 3, front then back, and
// secondary ones 4 and 5. TexCoord and Interp share the range from 7, so number 3 of either
// becomes port 10.
std::optional<GenericPort> AsGeneric(const Register& reg) {
  const auto color = [&](uint8_t index) {
    return GenericPort{2 + 2 * index + reg.number, {reg.number ? il::Usage::BackColor : il::Usage::Color, index}};
  };
  switch (reg.type) {
    case RegisterType::Pos: return GenericPort{0, {il::Usage::Position}};
    case RegisterType::Sprite: return GenericPort{1, {il::Usage::PointSize}};
    case RegisterType::PriColor: return color(0);
    case RegisterType::SecColor: return color(1);
    case RegisterType::Fog: return GenericPort{6, {il::Usage::Fog}};
    case RegisterType::TexCoord:
    case RegisterType::Interp:
      return GenericPort{7 + reg.number, {il::Usage::Generic, static_cast<uint8_t>(reg.number)}};
    default: return std::nullopt;
  }
}

/// Puts a stage's declarations, code and output moves together, with every symbol in its register.
class Assembler {
 public:
  Assembler(PreLinkData& link, Language language)
      : link_(link),
        language_(language),
        stage_(*link.stages[language]),
        out_(language == Language::Vertex ? il::Stage::Vertex : il::Stage::Fragment) {}

  LinkedStage run() {
    placeGlobals();
    defineConstants();
    declareInputs();
    declareSamplers();

    const VEKSymbol* kill = stage_.find(kKillRegister, SymbolKind::Global);
    // Starts at zero and is set to minus one by a discard. The test waits until after the outputs,
    // so the fragment runs to its end first.
    if (kill) out_.mov(kill->reg.masked(il::kMaskX), il::kZero);
    copyCode();
    moveOutputs();
    if (kill) out_.flow(Opcode::Kill, kill->reg.swizzled("x"));
    // A fragment stage without outputs still writes a color.
    if (language_ == Language::Fragment && stage_.outputs.empty()) out_.mov(Register{RegisterType::PColor}, il::kZero);
    return {out_.program(), stage_.uniformRegisterCount + stage_.literals.floatRegisterCount(), stage_.hasLoop};
  }

 private:
  // Globals and outputs follow the temporaries that the code already uses. With a `tempCount` of
  // 5, a symbol of four registers gets 5 to 8 and the next starts at 9.
  void placeGlobals() {
    int32_t next = stage_.tempCount;
    for (VEKSymbol& symbol : stage_.symbols) {
      if (symbol.kind != SymbolKind::Global && symbol.kind != SymbolKind::Output) continue;
      symbol.reg = il::Temp(std::exchange(next, next + symbol.type.registerCount()));
      if (next > kMostRegisters) throw ProgramTooLarge();
    }
  }

  void defineConstants() {
    if (stage_.uniformRegisterCount + stage_.literals.registerCount() > kMostRegisters / 2) throw ProgramTooLarge();
    // Literals lie directly behind the uniforms. `relocate` adds the same base, so the two must
    // agree: with 12 uniform registers, literal 3 is register 15.
    stage_.literals.define(out_, stage_.uniformRegisterCount);
    // The counted `Loop` instructions of the generator all name this one integer constant. While
    // loops do not read it.
    if (stage_.hasLoop && !stage_.options.whileLoops) out_.defineBits({RegisterType::ConstInt}, {kMostRounds, 0, 1, 0});
    if (stage_.options.literalRegisters && stage_.uniformRegisterCount > 0) {
      out_.flow(Opcode::DclConstBuffer,
                Register{.type = RegisterType::ConstBuffer, .element = stage_.uniformRegisterCount});
    }
  }

  std::optional<GenericPort> generic(const Register& reg) const {
    return link_.options.genericOutputs ? AsGeneric(reg) : std::nullopt;
  }

  void declareInputs() {
    for (const Port& input : stage_.inputs) {
      if (input.reg.type == RegisterType::Vertex) {
        out_.declareVertexInput(input.reg.number);
      } else if (input.reg.type == RegisterType::Input) {
        out_.emit({Opcode::DclSystemInput, il::UsageControl{il::Usage::VertexId}}, input.reg);
      } else if (const auto port = generic(input.reg)) {
        out_.emit({Opcode::DclPixelInput, port->usage}, Register{RegisterType::PInput, port->number});
      } else {
        out_.declareInput(input.reg, {.center = input.symbol->type.interpolation != Interpolation::Centroid});
      }
    }
  }

  /// For the inputs that are no symbols, at their first use.
  void declareSystemInput(const Register& reg) {
    // Called for every register without a symbol, plain temporaries included. The set lets each
    // register type through once, and types not tested below declare nothing.
    if (!systemInputs_.insert(reg.type).second) return;
    if (reg.type == RegisterType::WinCoord || reg.type == RegisterType::Face)
      out_.declareInput(reg, {.center = reg.type == RegisterType::Face});
    if (reg.type == RegisterType::Input)
      out_.emit({Opcode::DclSystemInput, il::UsageControl{il::Usage::PrimitiveId}}, reg);
  }

  void declareSamplers() {
    for (const LinkedSampler& sampler : link_.result.samplers) {
      // The stage does not use this sampler.
      if (!sampler.numbers[language_]) continue;
      const auto number = static_cast<uint8_t>(*sampler.numbers[language_]);
      const il::Dimension dimension = DimensionOf(sampler.type);
      const bool rectangle = sampler.type == BasicType::Sampler2DRect || sampler.type == BasicType::Sampler2DRectShadow;
      if (dimension != il::Dimension::Buffer && !link_.options.typedSamplers) {
        out_.declareResource(
            {number, dimension, rectangle ? il::Coordinates::Unnormalized : il::Coordinates::Normalized});
        continue;
      }
      out_.declareResourceFormat({number, dimension, rectangle},
                                 sampler.type == BasicType::IntSamplerBuffer    ? il::ResourceFormat::SignedInt
                                 : sampler.type == BasicType::UintSamplerBuffer ? il::ResourceFormat::UnsignedInt
                                                                                : il::ResourceFormat::Float);
    }
  }

  // A reference to a symbol holds an offset into it: offset 2 into a symbol at register 8 becomes
  // register 10. Relative addressing is kept throughout.
  void relocate(Register& reg) {
    const std::optional<uint32_t> index = SymbolOf(reg);
    if (!index) {
      // Literals stay float constants even where uniforms move to a constant buffer.
      if (reg.type == RegisterType::ConstFloat) reg.number += stage_.uniformRegisterCount;
      return declareSystemInput(reg);
    }
    const VEKSymbol& symbol = stage_.symbols[*index];
    reg = {symbol.reg.type, symbol.reg.number + reg.number, reg.relative};
    if (symbol.kind == SymbolKind::Uniform && stage_.options.literalRegisters) {
      // In a constant buffer the register number becomes the element, and the buffer itself is
      // number 0.
      reg = {RegisterType::ConstBuffer, 0, reg.relative, reg.number};
    } else if (const auto port = generic(reg)) {
      reg = {RegisterType::PInput, port->number};
    }
  }

  void relocate(il::Source& source) {
    // Must be looked up before the register is relocated, which overwrites the reference to the
    // symbol.
    const std::optional<uint32_t> index = SymbolOf(source.reg);
    for (il::Select& select : source.swizzle) {
      if (index && IsComponent(select))
        select = static_cast<il::Select>(ToUnderlying(select) + stage_.symbols[*index].component);
    }
    relocate(source.reg);
  }

  void copyCode() {
    // Every lookup has the sampler's number in the lowest bits of its control field.
    for (const SamplerUse& use : stage_.samplerUses) {
      // Done before the loop below, which moves the instructions out of the stage and leaves
      // nothing to index.
      stage_.instructions[use.instruction].control |=
          static_cast<il::Control>(stage_.symbols[use.symbol].reg.number + use.element);
    }
    for (il::Instruction& instruction : stage_.instructions) {
      relocate(instruction.dest.reg);
      for (il::Source& source : instruction.sources()) relocate(source);
      out_.append(std::move(instruction));
    }
  }

  void moveOutputs() {
    for (const Port& output : stage_.outputs) {
      Register reg = output.reg;
      // A generic port replaces the register, so the declaration for Interp is written only when
      // generic outputs are off.
      if (const auto port = generic(reg)) {
        reg = {RegisterType::VOutput, port->number};
        out_.emit({Opcode::DclVertexOutput, port->usage}, reg);
      } else if (reg.type == RegisterType::Interp) {
        out_.declareInput(reg, {.center = false});
      }
      // What the fragment stage reads has to leave the vertex stage, even if nothing wrote it.
      if (output.mask == 0) {
        // The whole register is zeroed, and the port's symbol is not consulted.
        out_.mov(reg, il::kZero);
        continue;
      }
      // Depth is clamped to the range from 0 to 1 as it is moved.
      const il::Dest dest = reg.masked(output.mask).saturated(reg.type == RegisterType::Depth);
      // The offset picks one register of a larger output, such as an element of an array, so
      // several ports can share a symbol.
      out_.emit(output.symbol->type.invariant ? Opcode::InvariantMov : Opcode::Mov, dest,
                il::Temp(output.symbol->reg.number + output.offset));
    }
  }

  PreLinkData& link_;
  Language language_;
  StageLinkData& stage_;
  il::Builder out_;
  std::set<RegisterType> systemInputs_;
};

}  // namespace

LinkedStage AssembleStage(PreLinkData& link, Language language) { return Assembler(link, language).run(); }

}  // namespace vek::glsl
