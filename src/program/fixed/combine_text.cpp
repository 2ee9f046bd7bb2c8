// The GL_COMBINE environment.

#include <utility>

#include "base/bits.h"
#include "context/state/enum_table.h"
#include "program/fixed/fragment_text.h"

namespace vek::program {
namespace {

using enum CombineFunction;

/// The colour half or the alpha half of a combiner.
struct Half {
  // Selects the components that the half writes; the two labels reach only the `#` comments of the
  // program.
  const char* mask;
  const char* argumentLabel;
  const char* functionLabel;
};
constexpr Half kRgb = {"rgb", "RGB", "RGB"}, kAlpha = {"a", "alpha", "Alpha"};

/// %1 is the half's write mask, and %2 its name.
struct FunctionText {
  // How many of combArg0 to combArg2 the text reads; `loadArguments` fills no more than these.
  int argumentCount;
  const char* text;
};

// Arguments from 0 to 1 stand for -1 to 1, so the sum of (a - 0.5)(b - 0.5) is multiplied by 4.
// With (1, 0.5, 0.5) for both, DP3 gives 0.25 and the result is 1.
constexpr FunctionText kDot3Rgb = {
    2,
    "# COMBINE DOT3_RGB\nSUB combArg0.rgb, combArg0, 0.5;\nSUB combArg1.rgb, combArg1, 0.5;\n"
    "DP3 tmpColor.rgb, combArg0, combArg1;\nMUL tmpColor.rgb, tmpColor, 4.0;\n"};
// Without write masks the dot product lands in alpha too, which is why `EmitTexEnvCombine` then
// leaves out the alpha half.
constexpr FunctionText kDot3Rgba = {2,
                                    "# COMBINE DOT3_RGBA\nSUB combArg0, combArg0, 0.5;\nSUB combArg1, combArg1, 0.5;\n"
                                    "DP3 tmpColor, combArg0, combArg1;\nMUL tmpColor, tmpColor, 4.0;\n"};

/// By `CombineFunction`.
constexpr FunctionText kFunctions[] = {
    {1, "# COMBINE REPLACE %2\nMOV tmpColor.%1, combArg0;\n"},
    {2, "# COMBINE MODULATE %2\nMUL tmpColor.%1, combArg0, combArg1;\n"},
    {2, "# COMBINE ADD %2\nADD tmpColor.%1, combArg0, combArg1;\n"},
    {2, "# COMBINE ADD_SIGNED %2\nADD tmpColor.%1, combArg0, combArg1;\nSUB tmpColor.%1, tmpColor, 0.5;\n"},
    {3, "# COMBINE INTERPOLATE %2\nLRP tmpColor.%1, combArg2, combArg0, combArg1;\n"},
    {2, "# COMBINE SUBTRACT %2\nSUB tmpColor.%1, combArg0, combArg1;\n"},
    kDot3Rgb,
    kDot3Rgba,
    {3, "# COMBINE MODULATE_ADD_VEK %2\nMAD tmpColor.%1, combArg0, combArg2, combArg1;\n"},
    {3,
     "# COMBINE MODULATE_SIGNED_ADD_VEK %2\nSUB combArg1.%1, combArg1, 0.5;\n"
     "MAD tmpColor.%1, combArg0, combArg2, combArg1;\n"},
    {3,
     "# COMBINE MODULATE_SUBTRACT_VEK %2\nMUL combArg0.%1, combArg0, combArg2;\nSUB tmpColor.%1, combArg0, "
     "combArg1;\n"},
    kDot3Rgb,
    kDot3Rgba,
};
// `BumpEnvmap` comes right after the last text and must not index the table: `EmitTexEnvCombine`
// returns early if the colour half has it, and `IsAlphaFunction` turns it down for the alpha half.
static_assert(std::size(kFunctions) == ToUnderlying(BumpEnvmap));

bool IsAlphaFunction(CombineFunction function) {
  return function < Dot3RgbExt && !context::IsOneOf(function, Dot3Rgb, Dot3Rgba);
}

class CombinerWriter {
 public:
  CombinerWriter(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit)
      : text_(text), key_(key), unit_(unit) {}

  void loadArguments(const Half& half, const CombinerKey& combiner) {
    for (int n = 0; n < kFunctions[ToUnderlying(combiner.function)].argumentCount; ++n) {
      text_.add("# COMBINE source %1 arg %2\n", half.argumentLabel, n);
      load(Fill("combArg%1.%2", n, half.mask), combiner.sources[n], combiner.operands[n]);
    }
  }

  void compute(const Half& half, const CombinerKey& combiner) {
    text_.add(kFunctions[ToUnderlying(combiner.function)].text, half.mask, half.functionLabel);
  }

 private:
  void load(const std::string& argument, CombineSource source, CombineOperand operand) {
    using enum CombineOperand;
    const bool inverted = context::IsOneOf(operand, OneMinusSrcAlpha, OneMinusSrcColor);
    // A constant source needs no register: One with an inverting operand becomes 0.0, and Zero
    // with one becomes 1.0.
    if (context::IsOneOf(source, CombineSource::Zero, CombineSource::One))
      return text_.add("MOV %1, %2;\n", argument, (source == CombineSource::One) != inverted ? "1.0" : "0.0");
    const std::string value = nameOf(source) + (context::IsOneOf(operand, SrcAlpha, OneMinusSrcAlpha) ? ".a" : "");
    text_.add(inverted ? "SUB %1, 1.0, %2;\n" : "MOV %1, %2;\n", argument, value);
  }

  // May write instructions of its own, so it has to run before the line that uses the name is
  // added.
  std::string nameOf(CombineSource source) {
    switch (source) {
      case CombineSource::Previous: return "tmpColor";
      case CombineSource::Constant: return constant();
      case CombineSource::PrimaryColor: return "fragment.color.primary";
      case CombineSource::Texture: return Fill("texColor%1", unit_);
      default: break;
    }
    const int other = ToUnderlying(source) - ToUnderlying(CombineSource::Texture0);
    // A combiner can name the texel of a unit that is off, for which nothing was fetched. With a
    // unit mask of 5, unit 1 has its bit clear, so texColor1 is set to zero before it is read.
    if (!(key_.unitMask >> other & 1)) text_.add("MOV texColor%1, 0.0;\n", other);
    return Fill("texColor%1", other);
  }

  /// GL clamps the environment colour where the target is of fixed point; it is loaded once for both halves.
  std::string constant() {
    const std::string color = Fill("state.texenv[%1].color", unit_);
    if (!key_.clampsForTarget()) return color;
    // The flag lasts as long as the writer, which serves one unit, so the next unit loads its own
    // colour into the same register.
    if (!std::exchange(constantClamped_, true)) {
      text_.declareTemp("texEnvColor");
      text_.add("MOV_SAT texEnvColor, %1;\n", color);
    }
    return "texEnvColor";
  }

  ProgramTextBuilder& text_;
  const FragmentProgramKey& key_;
  int unit_;
  bool constantClamped_ = false;
};

}  // namespace

void EmitTexEnvCombine(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit) {
  const CombinerKey &rgb = key.units[unit].rgb, &alpha = key.units[unit].alpha;
  text.add("# Apply texenv COMBINE on unit %1\n", unit);
  // A bump map has done its work in the fetch of its target.
  if (rgb.function == BumpEnvmap) return;

  for (const char* name : {"combArg0", "combArg1", "combArg2"}) text.declareTemp(name);
  const bool hasAlphaHalf = !context::IsOneOf(rgb.function, Dot3Rgba, Dot3RgbaExt) && IsAlphaFunction(alpha.function);
  CombinerWriter writer(text, key, unit);
  // The colour arguments are copied before either half changes tmpColor. One of them may take the
  // alpha of Previous, which must be the alpha from before this unit.
  writer.loadArguments(kRgb, rgb);
  if (hasAlphaHalf) writer.loadArguments(kAlpha, alpha);
  writer.compute(kRgb, rgb);
  if (hasAlphaHalf) writer.compute(kAlpha, alpha);

  // These two are clamped without the unit's scale factor.
  if (context::IsOneOf(rgb.function, Dot3RgbExt, Dot3RgbaExt)) {
    text.add("# Clamp DOT3 RGB/RGBA EXT\nMOV_SAT tmpColor, tmpColor;\n\n");
  } else if (rgb.function == Dot3Rgba) {
    // The alpha is a result of the colour function here, so it takes the same scale component as
    // the colour.
    text.add(
        "# COMBINE result scale and clamp DOT3_RGBA\nMUL_SAT tmpColor, tmpColor, state.tesk.texenv[%1].scale.x;\n\n",
        unit);
  } else {
    text.add("# COMBINE result scale and clamp\nMUL_SAT tmpColor, tmpColor, state.tesk.texenv[%1].scale;\n\n", unit);
  }
}

}  // namespace vek::program
