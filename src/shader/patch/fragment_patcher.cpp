#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "shader/patch/patcher.h"

namespace vek::shader {
namespace {

using namespace il;
using enum RegisterType;

/// The pattern texture is a stack of slices; these are their centres.
constexpr float kPointSlice = 0.125f, kLineSlice = 0.375f, kStippleSlice = 0.625f;
/// Half the distance between two slices' centres.
constexpr float kSliceHalf = 0.125f;
constexpr float kStippleSize = 32;
/// A fragment stays if the pattern's y is at least this.
constexpr float kPatternThreshold = 1.0e-5f;

class FragmentPatcher final : public IlPatcher {
 public:
  using IlPatcher::IlPatcher;

 private:
  void emitPrologue() override {
    if (options_.usesPattern) applyPattern();
    selectColors();
    if (info_.declared(SpriteCoord)) takeSpriteCoordinate();
    isYolt() ? takeNativePosition() : rebuildPosition();
    if (takesFog()) takeFogCoordinate();

    for (int output = 0; output < kProgramColorOutputs; ++output) {
      const bool isUsed = std::count(options_.colorSources.begin(), options_.colorSources.end(), output) > 0;
      if (isUsed || info_.writtenComponents({PColor, output})) colors_[output] = redirectOutput({PColor, output});
    }
  }

  void copy(Instruction instruction) override {
    if (instruction.opcode == Opcode::Dsy) instruction.source[0] = orientDownwards(instruction.source[0]);
    // These arrive in another register, which the prologue has declared.
    const RegisterType type = instruction.dest.reg.type;
    const bool isReplaced = type == Fog || type == SpriteCoord || (!isYolt() && type == WinCoord);
    if (instruction.opcode != Opcode::DclInput || !isReplaced) IlPatcher::copy(std::move(instruction));
  }

  void emitEpilogue() override {
    // An output that feeds several targets is adjusted once.
    std::array<std::optional<Register>, kProgramColorOutputs> targets;
    unsigned outputs = 0;
    for (int target = 0; target < kProgramColorOutputs; ++target) {
      const int source = options_.colorSources[target];
      if (source >= kOwnColorOutput && !info_.writtenComponents({PColor, target})) continue;
      const int output = source >= kOwnColorOutput ? target : source;
      targets[target] = colors_[output];
      outputs |= 1u << output;
    }

    const Source fogFactor = program_.fog ? emitFogFactor(*program_.fog, fogCoordinate_) : kOne;
    for (unsigned output : SetBits(outputs)) {
      const Register color = *colors_[output];
      adjustAlpha(color);
      if (program_.fog) blendFog(color, fogFactor);
      if (pattern_) out_.emit(Opcode::Mul, color.masked(kMaskW), color, pattern_->swizzled("x"));
      if (isYolt()) deriveAlpha(color);
      if (options_.alphaIsOne) out_.mov(color.masked(kMaskW), kOne);
    }

    for (int target = 0; target < kProgramColorOutputs; ++target) {
      if (targets[target])
        out_.mov(Dest({PColor, target}).saturated(isYolt() && options_.clampsFragmentColors), *targets[target]);
    }
    if (!outputs && !info_.written(Depth)) out_.mov(Register{PColor}, kZero);
  }

  // Inputs.

  Register input(const Register& reg) {
    const bool isDeclared = ExtractBits(info_.declared(reg.type), reg.number, 1) ||
                            std::find(addedInputs_.begin(), addedInputs_.end(), reg) != addedInputs_.end();
    if (!isDeclared) out_.declareInput(addedInputs_.emplace_back(reg));
    return reg;
  }

  /// The highest set that is free.
  std::optional<uint8_t> allocateSet(ProgramStatus failure) {
    for (uint8_t set = kProgramTexCoordSets; set-- > 0;) {
      if (ExtractBits(takenSets_, set, 1)) continue;
      takenSets_ |= 1u << set;
      return set;
    }
    fail(failure);
    return std::nullopt;
  }

  void selectColors() {
    const auto select = [&](const Register& front, const Register& back) {
      out_.emit({Opcode::Cmp, Relation::GreaterEqual}, redirect(front), input({Face}).swizzled("x"), input(front),
                input(back));
    };
    if (options_.backColorInSecondary) {
      if (!info_.declared(SecColor)) return;
      select({PriColor}, {SecColor});
      out_.mov(redirect({SecColor}), kZero.swizzled("0001"));
    } else if (isYolt() && options_.selectsColorByFacing) {
      for (RegisterType color : {PriColor, SecColor}) {
        if (info_.declared(color)) select({color, 0}, {color, 1});
      }
    }
  }

  /// The rasteriser counts pixels as the surface lies in memory, and delivers the clip w instead of its reciprocal.
  void takeNativePosition() {
    if (!info_.declared(WinCoord)) return;
    const Register position = redirect({WinCoord});
    const Source mapping = stateConstant(kRasterToWindowEntry);
    out_.emit(Opcode::Mad, position.masked(kMaskXY), Register{WinCoord}, mapping.swizzled("zw"), mapping);
    out_.mov(position.masked(kMaskZ), Register{WinCoord});
    out_.emit(Opcode::Rcp, position.masked(kMaskW), Register{WinCoord});
  }

  /// The IL's y runs down the window, the rasteriser's along the rows in memory, whichever way up the surface lies.
  Source orientDownwards(const Source& value) {
    if (!oriented_) oriented_ = allocateTemporary();
    out_.emit(Opcode::Mul, *oriented_, value, -stateConstant(kRasterToWindowEntry).swizzled("w"));
    return *oriented_;
  }

  /// From normalised device coordinates to the window's.
  void applyViewport(const Register& position, bool flipsY) {
    Source scale = stateConstant(TrackedEntry(TrackedGroup::Viewport, 0, 1));
    if (flipsY) scale.negate = kMaskY;
    out_.emit(Opcode::Mad, position.masked(kMaskXYZ), position, scale,
              stateConstant(TrackedEntry(TrackedGroup::Viewport, 0, 2)));
  }

  void divideByW(const Register& position, const Register& clipPosition) {
    out_.emit(Opcode::Rcp, position.masked(kMaskW), clipPosition);
    out_.emit(Opcode::Mul, position.masked(kMaskXYZ), clipPosition, position.swizzled("w"));
  }

  /// Vorn has no position input; the vertex stage sends the clip position through a texture-coordinate set.
  void rebuildPosition() {
    // While the rasteriser makes pattern coordinates, it interpolates all sets linearly, and they come divided by w.
    const bool isLinear = options_.usesPattern && chip_.generatesPatternCoordinates;
    const uint32_t ownSets = info_.declared(TexCoord), varyings = info_.declared(Interp);
    if (!info_.declared(WinCoord) && !(isLinear && (ownSets || varyings || takesFog()))) return;
    const bool isInPatternSet = options_.usesPattern && !isLinear && result_.patternSlot >= 0;
    const auto set =
        isInPatternSet ? static_cast<uint8_t>(result_.patternSlot) : allocateSet(ProgramStatus::NoPositionSlot);
    result_.fragmentInputs.positionSlot = set;
    result_.fragmentInputs.readsPosition = info_.declared(WinCoord);

    const Register delivered = input({TexCoord, set.value_or(0)});
    const Register position = redirect({WinCoord});
    if (isLinear) {
      out_.mov(position, delivered);
      out_.emit(Opcode::Rcp, *(clipW_ = allocateTemporary()), delivered);
      for (int own : SetBits(ownSets))
        out_.emit(Opcode::Mul, redirect({TexCoord, own}), Register{TexCoord, own}, *clipW_);
      for (int own : SetBits(varyings)) out_.emit(Opcode::Mul, redirect({Interp, own}), Register{Interp, own}, *clipW_);
    } else {
      divideByW(position, delivered);
    }
    applyViewport(position, false);
  }

  /// Yolt hands a sprite's coordinates to every program; Vorn puts them into a texture set that the layer names as
  /// replaced while points draw as sprites.
  void takeSpriteCoordinate() {
    if (isYolt()) return out_.mov(redirect({SpriteCoord}), input({PrimCoord}));
    const auto set = result_.fragmentInputs.spriteSlot = allocateSet(ProgramStatus::UnsupportedAddressing);
    out_.mov(redirect({SpriteCoord}), input({TexCoord, set.value_or(0)}));
  }

  bool takesFog() const { return info_.declared(Fog) || program_.fog; }

  void takeFogCoordinate() {
    const auto set = result_.fragmentInputs.fogSlot = allocateSet(ProgramStatus::NoFogSlot);
    const Source delivered = input({TexCoord, set.value_or(0)}).swizzled("x001");
    fogCoordinate_ = redirect({Fog});
    out_.mov(fogCoordinate_, options_.absoluteFogCoordinate ? delivered.abs() : delivered);
    if (clipW_) out_.emit(Opcode::Mul, fogCoordinate_.masked(kMaskX), fogCoordinate_, *clipW_);
  }

  // The pattern texture, whose x is a fragment's coverage and whose y says whether the fragment exists.

  void applyPattern() {
    const int sampler = std::countr_one(info_.textureUnits | info_.bufferUnits);
    if (sampler >= kProgramTextureUnits) return fail(ProgramStatus::NoPatternSlot);
    result_.usesPattern = true;
    result_.patternSampler = sampler;
    if (const int set = std::countr_one(takenSets_ | 1); set < kProgramTexCoordSets) {
      result_.patternSlot = set;
      takenSets_ |= 1u << set;
    }
    // The oldest chip generates coordinates for unit 0 only.
    if (chip_.target == TargetClass::Vorn52)
      std::swap(result_.samplers[0].hardwareUnit, result_.samplers[sampler].hardwareUnit);

    using enum PatternUse;
    const Flags<PatternUse> uses = options_.patternUses;
    if (!isYolt() && chip_.generatesPatternCoordinates) return applyGeneratedPattern();
    if (uses.any(PolygonStipple)) return applyWindowPattern();
    if (isYolt() && uses.any(WideLines)) return applyCoordinatePattern(kLineSlice);
    if (uses.any(Smooth)) return isYolt() ? applyPrimitivePattern() : applyCoordinatePattern(kPointSlice);
    if (!isYolt() && uses.any(LineStipple)) applyGeneratedPattern();
  }

  void beginPattern(Dimension dimension) {
    out_.declareResource({hardwareUnitOf(result_.patternSampler), dimension});
    result_.samplerMask |= 1u << result_.patternSampler;
    result_.samplers[result_.patternSampler].target = TextureTarget::Texture3D;
    pattern_ = allocateTemporary();
  }

  Register patternCoordinates() {
    if (result_.patternSlot < 0) fail(ProgramStatus::NoPatternSlot);
    return input({TexCoord, std::max(result_.patternSlot, 0)});
  }

  void samplePattern(const Source& coordinates) {
    out_.emit({Opcode::Sample, SampleControl{hardwareUnitOf(result_.patternSampler)}}, *pattern_, coordinates);
  }

  void sampleSlice(const Source& coordinates, const Source& scale, float slice) {
    const Register scaled = allocateTemporary();
    out_.emit(Opcode::Mul, scaled.masked(kMaskXY), coordinates, scale);
    out_.mov(scaled.masked(kMaskZ | kMaskW), literal({0, 0, slice, 1}));
    samplePattern(scaled);
  }

  void killByPattern() {
    const Register margin = allocateTemporary();
    out_.emit(Opcode::Sub, margin, pattern_->swizzled("y"), literal({kPatternThreshold}).swizzled("x"));
    out_.flow(Opcode::Kill, margin);
  }

  Register patternScale() { return stateConstant(TrackedEntry(TrackedGroup::AuxTextureScale)); }

  void applyGeneratedPattern() {
    beginPattern(Dimension::D3);
    if (!options_.patternUses.any(PatternUse::Smooth)) {
      samplePattern(patternCoordinates());
    } else {
      // The coordinate across a line runs over the texels of its profile; its middle lies halfway.
      const Register centre = allocateTemporary();
      out_.emit(Opcode::Mul, centre.masked(kMaskX), patternScale(), literal({0.5f}).swizzled("x"));
      samplePattern(acrossTrueWidth(patternCoordinates(), centre.swizzled("x"), true));
    }
    killByPattern();
  }

  /// The GPU draws a smooth line as wide along its minor axis as it is given, in whole pixels, and the rasteriser's
  /// coordinate across it runs over that width. At an angle a to that axis, the line's profile would lie over cos a of
  /// its true width, and over more than its width where the width given has a fraction. Scales x of `coordinates`
  /// about `centre` by the width that the GPU draws over the one given (z of the pattern's scale) and, where the chip
  /// can find how fast the coordinate changes along x and y of the window, by cos a: each pixel then takes the texel
  /// of the profile at its distance from the line. Where the coordinate changes along one axis alone, as across a
  /// point, cos a is 1.
  /// `sliced`: the coordinates' z names the slice, as the rasteriser gives it for every primitive.
  Register acrossTrueWidth(const Source& coordinates, const Source& centre, bool sliced) {
    const Register change = allocateTemporary(), result = allocateTemporary();
    Source cosine = kOne;
    if (chip_.fragmentDerivatives) {
      out_.emit(Opcode::Dsx, change.masked(kMaskX), coordinates.swizzled("x"));
      out_.emit(Opcode::Dsy, change.masked(kMaskY), coordinates.swizzled("x"));
      // The larger change in z, kept above 0, and the smaller over it in w: tan a.
      out_.emit(Opcode::Max, change.masked(kMaskZ), change.swizzled("x").abs(), change.swizzled("y").abs());
      out_.emit(Opcode::Max, change.masked(kMaskZ), change.swizzled("z"), literal({1.0e-30f}).swizzled("x"));
      out_.emit(Opcode::Min, change.masked(kMaskW), change.swizzled("x").abs(), change.swizzled("y").abs());
      out_.emit(Opcode::Rcp, change.masked(kMaskZ), change.swizzled("z"));
      out_.emit(Opcode::Mul, change.masked(kMaskW), change.swizzled("w"), change.swizzled("z"));
      // cos a = 1 / sqrt(1 + tan^2 a).
      out_.emit(Opcode::Mad, change.masked(kMaskW), change.swizzled("w"), change.swizzled("w"), kOne);
      out_.emit(Opcode::Rsq, change.masked(kMaskW), change.swizzled("w"));
      cosine = change.swizzled("w");
    }
    // What the coordinate moves by, over its distance from the middle; 0 where it stays, which leaves it exact.
    out_.emit(Opcode::Mad, change.masked(kMaskW), cosine, patternScale().swizzled("z"), literal({-1.0f}).swizzled("x"));
    out_.mov(result, coordinates);
    out_.emit(Opcode::Sub, change.masked(kMaskX), coordinates.swizzled("x"), centre);
    out_.emit(Opcode::Mad, result.masked(kMaskX), change.swizzled("x"), change.swizzled("w"),
              coordinates.swizzled("x"));
    if (chip_.fragmentDerivatives) {
      // The GPU's line reaches past the profile, which ends as far from the middle as the middle lies from 0, and
      // what lies past it is left out. The profile is the same on both sides of its middle, and each pixel takes it
      // from the half between the middle and the nearer end: the sampler rounds a coordinate to the nearest 256th of
      // a texel, which would move the two ends the same way, so that which way the coordinate runs across the line
      // would decide whether a pixel just inside an end keeps its coverage.
      out_.emit(Opcode::Sub, change.masked(kMaskX), result.swizzled("x"), centre);
      out_.emit(Opcode::Sub, change.masked(kMaskX), centre, change.swizzled("x").abs());
      if (sliced) {
        // Only a line's coordinates name the line slice; a point's and a polygon's keep every fragment and their
        // coordinate here.
        out_.emit(Opcode::Sub, change.masked(kMaskY), coordinates.swizzled("z"), literal({kLineSlice}).swizzled("x"));
        out_.emit(Opcode::Sub, change.masked(kMaskY), change.swizzled("y").abs(), literal({kSliceHalf}).swizzled("x"));
        out_.emit(Opcode::Max, change.masked(kMaskZ), change.swizzled("x"), change.swizzled("y"));
        out_.flow(Opcode::Kill, change.swizzled("z"));
        out_.emit({Opcode::Cmp, Relation::GreaterEqual}, result.masked(kMaskX), change.swizzled("y"),
                  result.swizzled("x"), change.swizzled("x"));
      } else {
        out_.flow(Opcode::Kill, change.swizzled("x"));
        out_.mov(result.masked(kMaskX), change.swizzled("x"));
      }
    }
    return result;
  }

  void applyWindowPattern() {
    beginPattern(isYolt() ? Dimension::WindowPattern : Dimension::D3);
    const Register position = isYolt() ? input({WinCoord}) : allocateTemporary();
    if (!isYolt()) {
      divideByW(position, patternCoordinates());
      applyViewport(position, true);
    }
    if (isYolt() && options_.patternUses.any(PatternUse::OutlinedFaces)) return stippleFilledFaces(position);
    stipple(position);
  }

  void stipple(const Register& position) {
    sampleSlice(position, literal({1 / kStippleSize, 1 / kStippleSize}), kStippleSlice);
    killByPattern();
  }

  /// The outlines and points of a polygon draw keep every fragment whole; only its filled faces are stippled.
  void stippleFilledFaces(const Register& position) {
    const Register type = input({PrimType});
    out_.mov(*pattern_, kOne);
    out_.flow(Opcode::IfNonZero, type.swizzled("y"));
    out_.flow(Opcode::Else);
    out_.flow(Opcode::IfNonZero, type.swizzled("x"));
    out_.flow(Opcode::Else);
    stipple(position);
    out_.flow(Opcode::EndIf);
    out_.flow(Opcode::EndIf);
  }

  void applyCoordinatePattern(float slice) {
    beginPattern(Dimension::D3);
    sampleSlice(patternCoordinates().swizzled("yx"), patternScale(), slice);
    killByPattern();
  }

  /// Smooths whichever of lines and points the primitive turns out to be, and leaves polygons alone.
  void applyPrimitivePattern() {
    beginPattern(Dimension::D3);
    const Register coordinates = input({PrimCoord}), type = input({PrimType});
    out_.mov(*pattern_, kOne);
    out_.flow(Opcode::IfNonZero, type.swizzled("y"));
    sampleSlice(acrossTrueWidth(coordinates.swizzled("yx"), literal({0.5f}).swizzled("x"), false), patternScale(),
                kLineSlice);
    out_.flow(Opcode::Else);
    out_.flow(Opcode::IfNonZero, type.swizzled("x"));
    sampleSlice(coordinates, patternScale(), kPointSlice);
    killByPattern();
    out_.flow(Opcode::EndIf);
    out_.flow(Opcode::EndIf);
  }

  // Colour outputs.

  void adjustAlpha(const Register& color) {
    const AlphaAdjustment& adjustment = options_.alphaAdjustment;
    if (adjustment.mode == AlphaAdjustment::Mode::None) return;
    const Register terms = literal({adjustment.scale, adjustment.bias, -adjustment.threshold, 1});
    const Dest alpha = color.masked(kMaskW);
    if (adjustment.mode == AlphaAdjustment::Mode::ScaleAndBias)
      return out_.emit(Opcode::Mad, alpha, color, terms.swizzled("x"), terms.swizzled("y"));

    // The ramp around the threshold becomes one pixel wide.
    const Register slope = allocateTemporary();
    out_.emit(Opcode::Dsx, slope.masked(kMaskX), color.swizzled("w"));
    out_.emit(Opcode::Dsy, slope.masked(kMaskY), color.swizzled("w"));
    out_.emit(Opcode::Add, slope.masked(kMaskW), slope.swizzled("x").abs(), slope.swizzled("y").abs());
    out_.emit(Opcode::Rcp, slope.masked(kMaskW), slope);
    out_.emit(Opcode::Max, slope.masked(kMaskW), slope, kOne);
    out_.emit(Opcode::Add, alpha, color, terms.swizzled("z"));
    out_.emit(Opcode::Mad, alpha, color, slope, terms.swizzled("y"));
  }

  void blendFog(const Register& color, const Source& factor) {
    const bool clampsFog = options_.clampsFragmentColors || options_.clampsFogColor;
    Source fogColor = stateConstant(TrackedEntry(TrackedGroup::Fog));
    if (clampsFog && isYolt()) {
      fogColor.clamp = true;
    } else if (clampsFog) {
      const Register clamped = allocateTemporary();
      out_.mov(Dest(clamped).saturated(), fogColor);
      fogColor = clamped;
    }
    if (clampsFog) out_.mov(color.masked(kMaskXYZ).saturated(), color);
    out_.emit(Opcode::Lrp, color.masked(kMaskXYZ), factor, color, fogColor);
  }

  void deriveAlpha(const Register& color) {
    const Dest alpha = color.masked(kMaskW);
    if (options_.alphaFromColorLength) out_.emit(Opcode::Dp3, alpha, color, color);
    if (options_.alphaFromColorProduct) {
      out_.emit(Opcode::Mul, alpha, color.swizzled("x"), color.swizzled("y"));
      out_.emit(Opcode::Mul, alpha, color, color.swizzled("z"));
    }
  }

  std::vector<Register> addedInputs_;
  std::optional<Register> oriented_;
  // The program's own varyings travel in sets of their own too.
  uint32_t takenSets_ = info_.declared(TexCoord) | info_.declared(Interp);
  std::array<std::optional<Register>, kProgramColorOutputs> colors_;
  std::optional<Register> pattern_, clipW_;
  Register fogCoordinate_;
};

}  // namespace

ProgramStatus PatchFragmentProgram(const CompilerChipInfo& chip, const ProgramCompileRecord& options,
                                   StageProgram& program, ShaderInfoRecord& result, IlStorage& storage) {
  return FragmentPatcher(chip, options, program, result).patch(storage);
}

}  // namespace vek::shader
