// The five texture environments of GL 1.3.

#include "base/bits.h"
#include "program/fixed/fragment_text.h"

namespace vek::program {

using context::BaseFormat;
using shader::DepthTextureMode;

namespace {

/// The base formats, as the environments tell them apart.
enum FormatGroup { kAlpha, kColor, kIntensity, kColorAndAlpha, kFormatGroupCount };

// Takes the depth mode into account because a depth texture can stand in for alpha or intensity. A
// Depth format in another mode falls through to kColor, along with Rgb and Luminance.
FormatGroup GroupOf(context::BaseFormat format, DepthTextureMode depthMode) {
  if (format == context::BaseFormat::Alpha || depthMode == DepthTextureMode::Alpha) return kAlpha;
  if (format == context::BaseFormat::Intensity || depthMode == DepthTextureMode::Intensity) return kIntensity;
  return format == context::BaseFormat::LuminanceAlpha || format == context::BaseFormat::Rgba ? kColorAndAlpha : kColor;
}

// %1 is the unit, and %2 the environment's colour.
using Texts = std::array<const char*, kFormatGroupCount>;

constexpr char kModulateAll[] =
    "# MODULATE w/ rgba, intensity, or luminance alpha texture\nMUL tmpColor, tmpColor, texColor%1;\n\n";
// Indexed by FormatGroup, so the entries of this and the other tables must stay in the enum's
// order. The write masks matter: a colour-only texture writes .rgb and leaves the incoming alpha
// as it was.
constexpr Texts kModulate = {
    "# MODULATE w/ alpha texture\nMUL tmpColor.a, tmpColor, texColor%1;\n\n",
    "# MODULATE w/ rgb or luminance texture\nMUL tmpColor.rgb, tmpColor, texColor%1;\n\n",
    kModulateAll,
    kModulateAll,
};

constexpr char kReplaceAll[] =
    "# REPLACE w/ rgba, intensity, or luminance alpha texture\nMOV tmpColor, texColor%1;\n\n";
constexpr Texts kReplace = {
    "# REPLACE w/ alpha texture\nMOV tmpColor.a, texColor%1;\n\n",
    "# REPLACE w/ rgb or luminance texture\nMOV tmpColor.rgb, texColor%1;\n\n",
    kReplaceAll,
    kReplaceAll,
};

// Colours are added and saturated, so 0.7 + 0.6 gives 1, but alpha is multiplied except for
// intensity textures, which add in all four components.
constexpr Texts kAdd = {
    "# ADD w/ alpha texture\nMUL tmpColor.a, tmpColor, texColor%1;\n\n",
    "# ADD w/ rgb or luminance texture\nADD_SAT tmpColor.rgb, tmpColor, texColor%1;\n\n",
    "# ADD w/ intensity texture\nADD_SAT tmpColor, tmpColor, texColor%1;\n\n",
    "# ADD w/ rgba or luminance alpha texture\nADD_SAT tmpColor.rgb, tmpColor, texColor%1;\n"
    "MUL tmpColor.a, tmpColor, texColor%1;\n\n",
};

// LRP weighs by its first operand: with texture 0.25, environment colour 1 and incoming 0.2, the
// result is 0.25 * 1 + 0.75 * 0.2 = 0.4.
constexpr Texts kBlend = {
    "# BLEND w/ alpha texture\nMUL tmpColor.a, tmpColor, texColor%1;\n\n",
    "# BLEND w/ rgb or luminance texture\nLRP tmpColor.rgb, texColor%1, %2, tmpColor;\n\n",
    "# BLEND w/ intensity texture\nLRP tmpColor, texColor%1, %2, tmpColor;\n\n",
    "# BLEND w/ rgba or luminance alpha texture\nLRP tmpColor.rgb, texColor%1, %2, tmpColor;\n"
    "MUL tmpColor.a, tmpColor, texColor%1;\n\n",
};

// Chooses by base format rather than by group, because Rgb and Luminance share a group but differ
// here. The Rgb and Rgba texts keep the incoming alpha; the last one holds only comments, so
// tmpColor passes through unchanged.
const char* DecalText(context::BaseFormat format) {
  if (format == context::BaseFormat::Rgb) return "# DECAL w/ rgb texture\nMOV tmpColor.rgb, texColor%1;\n\n";
  if (format == context::BaseFormat::Rgba)
    return "# DECAL w/ rgba texture\nLRP tmpColor.rgb, texColor%1.a, texColor%1, tmpColor;\n\n";
  return "# DECAL w/ alpha, luminance, luminance alpha, or intensity texture\n# UNDEFINED BEHAVIOR: nop\n\n";
}

// The alpha text has no %2 and so never reads the environment colour, which makes a clamped copy
// needless there.
void EmitBlend(ProgramTextBuilder& text, int unit, FormatGroup group, bool clamps) {
  if (!clamps || group == kAlpha) return text.add(kBlend[group], unit, Fill("state.texenv[%1].color", unit));
  // Units share this one temporary. Each sets it right before its own LRP, so the two texts must
  // stay together.
  text.declareTemp("texEnvColor");
  text.add("# Clamp texEnv color\nMOV_SAT texEnvColor, state.texenv[%1].color;\n\n", unit);
  text.add(kBlend[group], unit, "texEnvColor");
}

}  // namespace

// Appends code that reads texColor of this unit and rewrites tmpColor in place. Both must hold
// their values by then, and the units must be emitted in order, since each works on the result of
// the one before.
void EmitTexEnv(ProgramTextBuilder& text, const FragmentProgramKey& key, int unit) {
  const context::BaseFormat format = key.units[unit].format;
  const FormatGroup group = GroupOf(format, key.depthTexture(unit).mode);
  switch (key.units[unit].envMode) {
    case TexEnvMode::Modulate: return text.add(kModulate[group], unit);
    case TexEnvMode::Decal: return text.add(DecalText(format), unit);
    case TexEnvMode::Blend:
      return EmitBlend(text, unit, group, key.clampsForTarget() && format != context::BaseFormat::Depth);
    case TexEnvMode::Replace: return text.add(kReplace[group], unit);
    case TexEnvMode::Add: return text.add(kAdd[group], unit);
    case TexEnvMode::Combine: return EmitTexEnvCombine(text, key, unit);
  }
}

}  // namespace vek::program
