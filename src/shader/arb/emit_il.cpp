/*
 * Translates a parsed ARB program into an IL program through a builder. The two entry points
 * declare the stage's inputs, let Emitter::emitBody() add resources, literal constants and
 * instructions, and then append what the stage still needs. For each instruction, emit() adapts
 * the sources first, which may append helper instructions, and then appends the instruction
 * itself. Two scratch registers numbered behind the program's own temporaries hold values within
 * one instruction only.
 */
#include "shader/arb/emit_il.h"

#include <algorithm>
#include <utility>

#include "base/bits.h"

namespace vek::shader {
namespace {

using namespace il;
using arb::Shape;
using arb::SourceRule;

ResourceControl ResourceOf(int unit, arb::Target target) {
  // Indexed by the value of TextureTarget, so the entries have to keep that enum's order.
  constexpr Dimension kDimensions[kTextureTargetCount] = {Dimension::D1, Dimension::D2, Dimension::D2, Dimension::D3,
                                                          Dimension::Cube};
  return {static_cast<uint8_t>(unit),
          target.multisample ? Dimension::Multisample : kDimensions[ToUnderlying(target.texture)],
          target.texture == TextureTarget::Rectangle ? Coordinates::Unnormalized : Coordinates::Normalized};
}

/// The fog coordinate is one value, which programs see as (f, 0, 0, 1).
Source WithFogLayout(Source source) {
  if (source.reg.type != RegisterType::Fog) return source;
  // Works on the selects after the program's own swizzle: xyzw becomes x, 0, 0, 1 and wzyx becomes
  // 1, 0, 0, x.
  for (Select& select : source.swizzle) {
    if (select == Select::Y || select == Select::Z) select = Select::Zero;
    if (select == Select::W) select = Select::One;
  }
  return source;
}

class Emitter {
 public:
  Emitter(const ArbParseResult& program, std::vector<Instruction> storage)
      : program_(program),
        out_(program.stage, std::move(storage)),
        resultScratch_(Temp(program.counts.temporaries.written)),
        sourceScratch_(Temp(program.counts.temporaries.written + 1)) {
    out_.reserve(program.parameters.size() + program.instructions.size());
  }

  Builder& out() { return out_; }
  bool writesResult() const { return writesResult_; }

  void emitBody() {
    declareResources();
    for (const ConstantRecord& parameter : program_.parameters) {
      if (parameter.kind == ParameterKind::Literal) out_.define(parameter.slot, parameter.value);
    }
    for (const arb::Instruction& instruction : program_.instructions) emit(instruction);
  }

 private:
  void declareResources() {
    for (int unit = 0; unit < kProgramTextureUnits; ++unit) {
      if (const auto& target = program_.textureTargets[unit]) out_.declareResource(ResourceOf(unit, *target));
    }
    // Each set bit is a buffer unit, placed at kFirstBufferResource + unit, the same sum that
    // addressResource() puts into a texel fetch.
    for (unsigned unit : SetBits(program_.bufferMask)) {
      out_.declareResourceFormat({static_cast<uint8_t>(kFirstBufferResource + unit), Dimension::Buffer},
                                 ResourceFormat::Float);
    }
  }

  // Returns the source as the rule wants it. Some rules append instructions that write
  // sourceScratch_, so this has to run before the instruction that reads the result is appended.
  Source prepared(SourceRule rule, Source source) {
    switch (rule) {
      case SourceRule::AsWritten: break;
      case SourceRule::OneInW: return source.swizzled("xyz1");
      case SourceRule::Magnitude: return source.abs();
      case SourceRule::ReducedAngle: out_.emit(Opcode::ReducePi, sourceScratch_, source); return sourceScratch_;
      case SourceRule::LightingTerms:
        // The copy applies the source's swizzle and negation, so the maximum can work on y alone:
        // (0.5, -2, 0, 8) becomes (0.5, 0, 0, 8).
        out_.mov(sourceScratch_, source);
        out_.emit(Opcode::Max, sourceScratch_.masked(kMaskY), sourceScratch_, kZero);
        return sourceScratch_;
      case SourceRule::Projected:
        // The divide modifier comes before the negation, so a negated divisor has to be in a register.
        if (source.negate) {
          // For -(1, 2, 3, 4) the program means (-1, -2, -3) / -4 = (0.25, 0.5, 0.75); with the
          // modifiers alone it would be -(0.25, 0.5, 0.75).
          out_.mov(sourceScratch_, source);
          source = sourceScratch_;
        }
        source.divide = Divide::ByW;
        break;
    }
    return source;
  }

  void addressResource(const arb::Instruction& from, Instruction& instruction) {
    if (instruction.opcode == Opcode::FetchTexel) {
      instruction.control = static_cast<Control>(kFirstBufferResource + from.unit);
      return;
    }
    auto control = SampleControl::from(instruction.control);
    control.unit = static_cast<uint8_t>(from.unit);
    control.shadow = from.target.shadow ? ShadowMode::Always : ShadowMode::Never;
    instruction.control = control;

    if (instruction.opcode == Opcode::SampleLodBias) instruction.source[1] = instruction.source[0].swizzled("w");
    if (instruction.opcode == Opcode::SampleMs) {
      // Packs the coordinate's xy and the second operand's x into one register; the assignment to
      // the source array then drops the second source.
      out_.mov(sourceScratch_.masked(kMaskXY), instruction.source[0]);
      out_.mov(sourceScratch_.masked(kMaskZ), instruction.source[1].swizzled("x"));
      instruction.source = {sourceScratch_};
    }
  }

  void emit(const arb::Instruction& from) {
    const arb::Mnemonic& mnemonic = *from.mnemonic;
    Instruction instruction{mnemonic.operation.opcode, mnemonic.operation.control, from.dest};
    std::transform(from.sources.begin(), from.sources.end(), instruction.source.begin(), WithFogLayout);
    instruction.source[0] = prepared(mnemonic.rule, instruction.source[0]);
    if (instruction.info().kind == OpcodeKind::Texture) addressResource(from, instruction);

    writesResult_ |= from.dest.reg.type != RegisterType::Temp;
    if (from.dest.reg.type != RegisterType::Depth) return out_.append(instruction);

    // Programs give the depth in z; the IL has it in x.
    if (!(from.dest.resultMask() & kMaskZ)) return;
    // The result goes to the scratch register first because it has to move from z to x; the move
    // also clamps it, so 1.5 is stored as 1.
    instruction.dest = resultScratch_.masked(kMaskZ);
    out_.append(instruction);
    out_.mov(from.dest.reg.masked(kMaskX).saturated(), resultScratch_.swizzled("z"));
  }

  const ArbParseResult& program_;
  Builder out_;
  Register resultScratch_;
  Register sourceScratch_;
  bool writesResult_ = false;
};

}  // namespace

il::Program EmitArbFragmentIl(const ArbParseResult& program, std::vector<Instruction> storage) {
  Emitter emitter(program, std::move(storage));
  std::vector<Register> inputs{{RegisterType::PriColor}};
  if (program.fogMode()) inputs.push_back({RegisterType::Fog});
  // Primary color and fog may turn up here again; the search keeps each register to one
  // declaration.
  for (const Register& input : program.fragmentInputs) {
    if (std::find(inputs.begin(), inputs.end(), input) == inputs.end()) inputs.push_back(input);
  }
  for (const Register& input : inputs) emitter.out().declareInput(input);

  emitter.emitBody();
  // Constant(0) is constant register 0, not the number zero: a program that writes no result still
  // gets a color, taken from that register.
  if (!emitter.writesResult()) emitter.out().mov(Register{RegisterType::PColor}, Constant(0));
  return std::move(emitter.out()).program();
}

il::Program EmitArbVertexIl(const ArbParseResult& program, const VertexInputMap& inputs,
                            std::vector<Instruction> storage) {
  Emitter emitter(program, std::move(storage));
  for (int input = 0; input < std::ssize(inputs.locations); ++input) {
    // A fog coordinate that was only added for vertex fog is declared by the patcher, if that reads it.
    if (input < std::ssize(program.vertexAttributes) || input == inputs.position)
      emitter.out().declareVertexInput(input);
  }
  emitter.emitBody();
  if (const auto& rows = program.positionMatrix) {
    // Each row's dot product fills one channel: c = 2 gives mask 4, which is z. The rows are
    // constant registers, and inputs.position has to be set whenever there is a position matrix.
    for (unsigned c = 0; c < 4; ++c) {
      emitter.out().emit(Opcode::Dp4, Register{RegisterType::Pos}.masked(1u << c),
                         Register{RegisterType::Vertex, *inputs.position}, Constant((*rows)[c]));
    }
  }
  return std::move(emitter.out()).program();
}

}  // namespace vek::shader
