/*
 * Rewrites a program's IL with extra code before and after its main part. patch lets the derived
 * class emit a prologue, copies the program instruction by instruction, and lets the derived class
 * emit an epilogue; the copy swaps redirected registers for temporaries and expands texture
 * lookups that need scaling, bias limits or depth comparison. New registers come from what
 * IlProgramInfo found unused, and new GL state is bound through program_.constants. Errors are
 * gathered in status_ while emission goes on, and patch installs the new IL only if there were
 * none.
 */
#include "shader/patch/patcher.h"

#include <algorithm>
#include <utility>

#include "base/bits.h"
#include "shader/compiler_manager.h"

namespace vek::shader {
namespace {

using namespace il;

// Temporaries are numbered from 0 to one below this.
constexpr int kTemporaryLimit = 0x8000;

// Any of these in the main part makes patch move that part into a subroutine.
bool IsReturn(const Instruction& instruction) {
  const Opcode opcode = instruction.opcode;
  return opcode == Opcode::Ret || opcode == Opcode::RetDynamic || opcode == Opcode::RetZero ||
         opcode == Opcode::RetNonZero;
}

/// Where a depth value shows in a lookup's result.
std::string_view LayoutOf(DepthTextureMode mode) {
  // For a depth d these give (d, d, d, 1), (0, 0, 0, d) and d in all four components.
  return mode == DepthTextureMode::Luminance ? "xxx1" : mode == DepthTextureMode::Alpha ? "000x" : "x";
}

}  // namespace

// Members are initialised in the order of their declaration, so info_ has to be declared before
// freeConstants_ and nextTemporary_, which read it.
IlPatcher::IlPatcher(const CompilerChipInfo& chip, const ProgramCompileRecord& options, StageProgram& program,
                     ShaderInfoRecord& result)
    : chip_(chip),
      options_(options),
      program_(program),
      result_(result),
      info_(program.il),
      out_(program.il.stage),
      freeConstants_(info_.freeFloatConstants),
      nextTemporary_(info_.temporaryCount) {
  // A bound slot may be read only through a relative index, which info_ does not mark as used, so
  // bound slots are taken out here too.
  for (const ConstantRecord& constant : program.constants) {
    if (constant.slot < freeConstants_.size()) freeConstants_.reset(constant.slot);
  }
}

ProgramStatus IlPatcher::patch(IlStorage& storage) {
  // The spans below point into the old IL, which therefore has to stay untouched until the swap at
  // the end.
  const std::vector<Instruction>& all = program_.il.instructions;
  out_ = il::Builder(program_.il.stage, storage.take());
  const auto endOfMain = std::find_if(all.begin(), all.end(), [](auto& i) { return i.opcode == Opcode::EndMain; });
  const std::span<const Instruction> main(all.begin(), endOfMain);
  // Steps over EndMain itself, if there is one; it is emitted again below where something follows
  // the main part.
  const std::span<const Instruction> subroutines(endOfMain + (endOfMain != all.end()), all.end());

  out_.reserve(all.size());
  // A main program that returns early would skip the epilogue, so it becomes a subroutine.
  const bool callsMain = std::any_of(main.begin(), main.end(), IsReturn);
  // The prologue has to come first: it registers the redirections that copyAll applies.
  emitPrologue();
  // No function of the program has the label labelCount, so the former main part can take it.
  callsMain ? out_.call(info_.labelCount) : copyAll(main, false);
  emitEpilogue();
  if (callsMain || !subroutines.empty()) out_.flow(Opcode::EndMain);
  if (callsMain) {
    out_.function(info_.labelCount);
    copyAll(main, true);
    out_.flow(Opcode::Ret);
  }
  copyAll(subroutines, false);

  il::Program patched = std::move(out_).program();
  // After the swap `patched` holds the old IL; after a failure it holds the rejected one. Either
  // way its room goes back to the storage.
  if (status_ == ProgramStatus::Compiled) std::swap(program_.il, patched);
  storage.give(std::move(patched.instructions));
  return status_;
}

void IlPatcher::copyAll(std::span<const Instruction> instructions, bool asSubroutine) {
  // Works on a copy of each instruction, so that the old IL survives a failure.
  for (Instruction instruction : instructions) {
    // A plain return would close the subroutine's text.
    if (asSubroutine && instruction.opcode == Opcode::Ret) instruction.opcode = Opcode::RetDynamic;
    if (instruction.writesDest()) applyRedirection(instruction.dest.reg);
    for (Source& source : instruction.sources()) applyRedirection(source.reg);
    copy(std::move(instruction));
  }
}

void IlPatcher::copy(Instruction instruction) {
  if (IsFilteredSample(instruction.opcode)) return copySample(std::move(instruction));
  if (instruction.opcode == Opcode::DclResource) {
    auto resource = ResourceControl::from(instruction.control);
    resource.id = hardwareUnitOf(resource.id);
    // copySample multiplies rectangle coordinates by the texel size, so the declaration must no
    // longer ask for unnormalized ones.
    if (scalesRectangles()) resource.coordinates = Coordinates::Normalized;
    instruction.control = resource;
  }
  out_.append(std::move(instruction));
}

void IlPatcher::copySample(Instruction sample) {
  auto control = SampleControl::from(sample.control);
  const int unit = control.unit;
  if (unit >= kProgramTextureUnits) return out_.append(std::move(sample));
  const int target = ToUnderlying(info_.textureTargets[unit]);
  const DepthTextureState state =
      target < kDepthTargetCount ? options_.depthTextures[unit][target] : DepthTextureState{};
  // Without a depth mode there is no comparison, even if the instruction asks for one.
  const bool compares =
      state.mode != DepthTextureMode::None &&
      (control.shadow == ShadowMode::Always || (control.shadow == ShadowMode::ByTextureState && state.compare));
  // Emitted ahead of the lookup, from the coordinate as the program gave it.
  const Source reference = compares ? shadowReference(sample.source[0]) : kZero;

  if (scalesRectangles() && info_.textureTargets[unit] == TextureTarget::Rectangle) {
    // The two gradients of SampleGrad are in the coordinate's units and need the same scale.
    for (Source& source : sample.sources().first(sample.opcode == Opcode::SampleGrad ? 3 : 1)) {
      // The division is lifted off for the multiplication and put back on its result. The scale
      // leaves z and w alone, so the order does not matter: with x = 8, w = 2 and a scale of 0.25,
      // 8 * 0.25 / 2 equals 8 / 2 * 0.25.
      const Divide divide = std::exchange(source.divide, Divide::None);
      const Register scaled = allocateTemporary();
      out_.emit(Opcode::Mul, scaled, source,
                stateConstant(TrackedEntry(TrackedGroup::TexelSize, unit)).swizzled("xy11"));
      source = scaled;
      source.divide = divide;
    }
  }

  if (sample.opcode == Opcode::SampleLodBias && !control.explicitLod && program_.il.stage == Stage::Fragment &&
      sample.source[1].divide == Divide::None)
    sample.source[1] = limitedLodBias(sample.source[1], unit, info_.textureTargets[unit]);

  control.unit = hardwareUnitOf(unit);
  // The comparison is done by the code emitted below, so the lookup has to return the plain depth.
  control.shadow = ShadowMode::Never;
  sample.control = control;
  if (state.mode == DepthTextureMode::None) return out_.append(std::move(sample));

  // The lookup fills a whole temporary; the program's own destination, with its mask, is written
  // only by the final move.
  const Dest dest = std::exchange(sample.dest, allocateTemporary());
  Source value = sample.dest.reg;
  out_.append(std::move(sample));
  if (compares)
    value = compareDepth(reference, value, state.function, TrackedEntry(TrackedGroup::ShadowAmbient, unit, target));
  out_.mov(dest, value.swizzled(LayoutOf(state.mode)));
}

// Clamps the sum of the program's bias (w of the source) and the state's x, then subtracts the
// state's y. With a limit of 4, a bias of 3 and an x of 2 give 4 - y, so the result itself may lie
// outside the limits.
Source IlPatcher::limitedLodBias(const Source& bias, int unit, TextureTarget target) {
  const Register state = stateConstant(TrackedEntry(TrackedGroup::LodBias, unit, ToUnderlying(target)));
  // Each call of literal takes a new slot, so the limits are kept for all lookups of the program.
  if (!lodBiasLimits_) lodBiasLimits_ = literal({kMaxTextureLodBias, -kMaxTextureLodBias, 0, 0});
  const Register limits = *lodBiasLimits_;
  const Register limited = allocateTemporary();
  const Dest dest = limited.masked(kMaskX);
  out_.emit(Opcode::Add, dest, bias.broadcast(3), state.swizzled("x"));
  out_.emit(Opcode::Max, dest, limited.swizzled("x"), limits.swizzled("y"));
  out_.emit(Opcode::Min, dest, limited.swizzled("x"), limits.swizzled("x"));
  out_.emit(Opcode::Sub, dest, limited.swizzled("x"), state.swizzled("y"));
  return limited.swizzled("x");
}

// Returns the reference depth in x, clamped to 0..1; the other components are not written.
Source IlPatcher::shadowReference(Source coordinate) {
  const Register reference = allocateTemporary();
  const Dest dest = reference.masked(kMaskX);
  const Divide divide = std::exchange(coordinate.divide, Divide::None);
  if (divide == Divide::ByW) {
    Source divisor = coordinate.broadcast(3);
    // A negation on the operand is to affect z alone, not the divisor as well. For z = 3 and w = 4
    // the result is 3 * 0.25 = 0.75.
    divisor.negate = 0;
    out_.emit(Opcode::Rcp, dest, divisor);
    out_.emit(Opcode::Mul, dest.saturated(), reference, coordinate.swizzled("z"));
  } else {
    out_.mov(dest.saturated(), coordinate.swizzled("z"));
  }
  return reference;
}

Source IlPatcher::compareDepth(const Source& reference, const Source& depth, ShadowFunction function,
                               uint32_t failValueEntry) {
  // Indexed by the value of ShadowFunction, so the order must match that enum. Always and Never
  // have no entry and return before the lookup.
  constexpr Relation kRelations[] = {Relation::LessEqual, Relation::GreaterEqual, Relation::Less,
                                     Relation::Greater,   Relation::Equal,        Relation::NotEqual};
  if (function == ShadowFunction::Always) return kOne;
  const Register failValue = stateConstant(failValueEntry);
  if (function == ShadowFunction::Never) return failValue;
  const Register outcome = allocateTemporary();
  out_.emit(Opcode::Sub, outcome.masked(kMaskX), reference, depth);
  // Compares the difference with 0: for LessEqual, a reference of 0.4 against a depth of 0.5 gives
  // -0.1 and thus 1, while 0.6 gives the fail value.
  out_.emit({Opcode::Cmp, kRelations[ToUnderlying(function)]}, outcome.masked(kMaskX), outcome, kOne, failValue);
  return outcome;
}

Source IlPatcher::emitFogFactor(FogMode mode, const Source& distance) {
  const Register factor = allocateTemporary();
  const Dest dest = factor.masked(kMaskX);
  const Register terms = stateConstant(TrackedEntry(TrackedGroup::Fog, 0, 2));
  if (mode == FogMode::Linear) {
    out_.emit(Opcode::Mad, dest.saturated(), distance, terms.swizzled("z"), terms.swizzled("w"));
  } else {
    out_.emit(Opcode::Mul, dest, distance, terms.swizzled(mode == FogMode::Exp ? "x" : "y"));
    // Squares the product of distance and density, so the exponent below is -(d * y)^2.
    if (mode == FogMode::Exp2) out_.emit(Opcode::Mul, dest, factor, factor);
    out_.emit(Opcode::Exp, dest.saturated(), -factor.swizzled("x"));
  }
  return factor.swizzled("x");
}

Register IlPatcher::allocateTemporary() {
  if (nextTemporary_ < kTemporaryLimit) return Temp(nextTemporary_++);
  // Register 0 is returned merely so that emission can continue; the recorded failure makes patch
  // discard the code.
  fail(ProgramStatus::OutOfRegisters);
  return Temp(0);
}

Register IlPatcher::allocateConstant() {
  for (size_t slot = 0; slot < freeConstants_.size(); ++slot) {
    if (!freeConstants_[slot]) continue;
    freeConstants_.reset(slot);
    return Constant(static_cast<int>(slot));
  }
  fail(ProgramStatus::OutOfRegisters);
  return Constant(0);
}

Register IlPatcher::literal(const Vec4& values) {
  const Register constant = allocateConstant();
  out_.define(constant.number, values);
  return constant;
}

Register IlPatcher::stateConstant(uint32_t trackedEntry) {
  const uint32_t code = kFirstTrackedBindingCode + trackedEntry;
  // State that is already bound, by the program or by an earlier call, shares its slot.
  for (const ConstantRecord& known : program_.constants) {
    if (known.kind == ParameterKind::State && known.index == code) return Constant(static_cast<int>(known.slot));
  }
  const Register constant = allocateConstant();
  if (status_ == ProgramStatus::Compiled)
    program_.constants.push_back({ParameterKind::State, code, static_cast<uint32_t>(constant.number)});
  return constant;
}

// Affects only instructions copied afterwards. The caller has to fill the temporary if the program
// reads the register.
Register IlPatcher::redirect(const Register& reg) {
  return redirections_.emplace_back(reg, allocateTemporary()).second;
}

Register IlPatcher::redirectOutput(const Register& output) {
  const Register temporary = redirect(output);
  // Components that no instruction writes would be undefined when the epilogue reads the
  // temporary. A program that writes only xyz gets w = 1 here.
  if (const unsigned missing = kMaskXYZW & ~info_.writtenComponents(output))
    out_.mov(temporary.masked(missing), kZero.swizzled("0001"));
  return temporary;
}

void IlPatcher::applyRedirection(Register& reg) const {
  const auto found = std::find_if(redirections_.begin(), redirections_.end(), [&](auto& r) { return r.first == reg; });
  if (found != redirections_.end()) reg = found->second;
}

void IlPatcher::fail(ProgramStatus status) {
  // The first failure is the one reported; later ones may only follow from it.
  if (status_ == ProgramStatus::Compiled) status_ = status;
}

bool IlPatcher::isYolt() const { return IsYolt(chip_.target); }

// The prologue may swap hardware units, so units have to be looked up while copying, not before.
uint8_t IlPatcher::hardwareUnitOf(unsigned sampler) const {
  return sampler < kProgramTextureUnits ? result_.samplers[sampler].hardwareUnit : static_cast<uint8_t>(sampler);
}

}  // namespace vek::shader
