/*
 * Turns blend, alpha test, colour mask, logic operation and dither settings into register words
 * for the colour unit. Setters that change part of a register start from its shadow copy, set
 * their own fields and send the word through a PacketWriter. Equation and factor changes meet in
 * WriteBlendWords, which has DeriveBlendWords recompute the fields that depend on both blend
 * words. StateWords keeps the value asked for where the bound targets can alter what is sent, so
 * the words can be worked out again for other targets. InstallBlendEntries picks the setters that
 * fit the device.
 */
#include <algorithm>
#include <cmath>

#include "base/half.h"
#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwBlendFactor;

namespace {

namespace blend = reg::blend;
using reg::kBlendColor;
using reg::kColorMask;
using reg::kLogicOp;
// The two words go out as one run that starts at the colour word, so the alpha word has to be the
// register right after it.
constexpr uint32_t kColorWord = reg::kBlendControl;
constexpr uint32_t kAlphaWord = reg::kBlendAlphaWord;

/// For factor codes 0x20-0x2F: whether the factor reads the source colour beyond itself, and the destination.
constexpr bool kReadsSource[16] = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
// Indexed by the factor code less kZero. Only the first and last entries are clear: a destination
// factor of zero lets the destination go unread, while nearly any other weight needs its value.
constexpr bool kReadsDestination[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};

constexpr bool IsMinOrMax(uint32_t equation) { return equation == 4 || equation == 5; }
// The mask keeps the index inside the table's sixteen entries, whatever code the field holds.
constexpr bool SourceFlag(uint32_t code) { return kReadsSource[(code - blend::kZero) & 15]; }
constexpr bool DestinationFlag(uint32_t code) { return kReadsDestination[(code - blend::kZero) & 15]; }

/// What the colour unit may skip reading, for an adding equation: by source index, the hint of each destination.
constexpr uint8_t kReadHints[15][15] = {
    {0, 3, 6, 3, 0, 0, 4, 1},  // zero
    {0, 3, 0, 3, 0, 0, 0, 3}, {0, 3, 0, 3, 0, 0, 0, 3},
    {0, 3, 6, 3, 0, 0, 6, 3}, {6, 3, 0, 3, 0, 0, 0, 3},
    {0, 3, 0, 3, 0, 0, 0, 3}, {0, 1, 0, 3, 0, 0, 0, 1},
    {0, 4, 6, 3, 0, 0, 4, 3}, {0, 3, 0, 3, 0, 0, 0, 3},
    {0, 3, 0, 3, 0, 0, 0, 3}, {},
    {0, 3, 0, 3, 0, 0, 0, 3}, {0, 3, 0, 3, 0, 0, 0, 3},
    {0, 3, 0, 3, 0, 0, 0, 3}, {0, 3, 0, 3, 0, 0, 0, 3},
};

// Equation codes 0 and 1 are the ones that take a hint; the others get 0. The subtraction is
// unsigned, so a code below kZero wraps to a large number and fails the range test. Each table row
// names eight destinations and the language fills the rest with 0, so destination indices 8 to 14
// give no hint. Source index 0 with destination index 2 gives 6.
uint32_t ReadHint(uint32_t equation, uint32_t source, uint32_t destination) {
  if (equation > 1) return 0;
  const uint32_t s = source - blend::kZero, d = destination - blend::kZero;
  return s < 15 && d < 15 ? kReadHints[s][d] : 0;
}

// Judges by the format bound now, so the answer can change with the target while the blend
// settings stay the same.
bool TargetIsFloat(const LayerContext& context) {
  const uint8_t format = context.device.format(context.state.currentFormat).outputFormat;
  return format >= output_format::k1x16Float && format <= output_format::k4x16Float;
}

/// The derived fields of both words, once their equations and factors are in place.
void DeriveBlendWords(LayerContext& context, uint32_t& color, uint32_t& alpha) {
  // Under MIN or MAX an alpha destination factor of zero is replaced by one, and alphaFactorForced
  // records that the one is ours. When the equation leaves MIN and MAX, the flag lets the zero
  // come back; without it, a one that the caller asked for would be lost. Going from MIN to MAX
  // changes nothing, as the factor is already one and the flag stays set.
  StateWords& state = context.state;
  const uint32_t alphaEquation = blend::Equation::get(alpha);
  if (blend::Destination::get(alpha) == blend::kZero && IsMinOrMax(alphaEquation)) {
    blend::Destination::set(alpha, blend::kOne);
    state.alphaFactorForced = true;
  } else if (!IsMinOrMax(alphaEquation) && state.alphaFactorForced) {
    blend::Destination::set(alpha, blend::kZero);
    state.alphaFactorForced = false;
  }

  // Read after the replacement above, so that the flags below describe the alpha factor that is
  // really sent.
  const uint32_t equation = blend::Equation::get(color);
  const uint32_t source = blend::Source::get(color), destination = blend::Destination::get(color);
  const uint32_t alphaSource = blend::Source::get(alpha), alphaDestination = blend::Destination::get(alpha);
  // Only the colour equation is tested for MIN or MAX here. An alpha destination of zero under
  // those equations has become one by now and shows up through the factor table instead.
  const bool readsDestination = DestinationFlag(destination) || DestinationFlag(alphaDestination) ||
                                SourceFlag(source) || SourceFlag(alphaSource) || IsMinOrMax(equation);
  blend::ReadsDestination::set(color, readsDestination);

  // The hint table knows one pair of factors, so it holds only when colour and alpha use the same
  // pair. A multisampled float target gets no hint either.
  const bool sameFactors = (alpha & blend::kFactorMask) == (color & blend::kFactorMask);
  const bool hinted = sameFactors && !(state.sampleCount > 1 && TargetIsFloat(context));
  blend::ReadHint::set(color, hinted ? ReadHint(equation, source, destination) : 0);

  // Bit 0 of the colour word is one of the two that SetBlendEnable switches. With it set, equation
  // 0, equal destinations and no source factor that reads further, destination 0x27 gives 2 and
  // 0x26 gives 1; any other case gives 0.
  uint32_t special = 0;
  if (destination == alphaDestination && equation == 0 && (color & 1) != 0 && !SourceFlag(source) &&
      !SourceFlag(alphaSource))
    special = (destination == 0x27 ? 2 : 0) | (destination == 0x26 ? 1 : 0);
  blend::Special::set(color, special);
}

/// `Entry` tells the two entries apart: each remembers its own last colour word. A word that starts to read the
/// destination flushes the colour cache first.
template <size_t Entry, bool FlushesOnRead>
void WriteBlendWords(PacketWriter& out, uint32_t color, uint32_t alpha) {
  LayerContext& context = out.context();
  DeriveBlendWords(context, color, alpha);
  if constexpr (FlushesOnRead) {
    // Empty until this entry has sent its first word, and then no flush is sent, even if that word
    // reads the destination.
    std::optional<uint32_t>& last = context.state.lastBlendWord[Entry];
    if (last && !blend::ReadsDestination::get(*last) && blend::ReadsDestination::get(color))
      out.write(reg::kColorCacheControl, reg::color_cache::kFlush);
    last = color;
  }
  // The shadows take the derived words, not those passed in, so the next setter starts from
  // exactly what the unit was sent.
  Shadow(context, kColorWord) = color;
  Shadow(context, kAlphaWord) = alpha;
  out.write(kColorWord, {color, alpha});
}

/// A float target keeps what goes beyond one: the add and the two subtracts take their forms that do not clamp.
uint32_t EquationForTarget(const StateWords& state, uint32_t code) {
  using enum hw::HwBlendEquation;
  const bool clamps =
      code == ToUnderlying(Add) || code == ToUnderlying(Subtract) || code == ToUnderlying(ReverseSubtract);
  // The unclamped form is the code right after the clamped one. MIN and MAX have no such form here
  // and pass through unchanged.
  return state.targetHoldsFloats && clamps ? code + 1 : code;
}

/// The two words with the asked equations in the forms that the bound target takes; whether that changed them.
bool PlaceEquations(const StateWords& state, uint32_t& colorWord, uint32_t& alphaWord) {
  // Works from the asked equations in the state and not from the codes in the words. Calling it
  // twice therefore cannot add one twice, and going back to a target without floats restores the
  // clamped code.
  const uint32_t color = colorWord, alpha = alphaWord;
  blend::Equation::set(colorWord, EquationForTarget(state, state.blendEquations[0]));
  blend::Equation::set(alphaWord, EquationForTarget(state, state.blendEquations[1]));
  return colorWord != color || alphaWord != alpha;
}

template <bool FlushesOnRead>
void SetBlendEquation(LayerContext& context, hw::HwBlendEquation rgb, hw::HwBlendEquation alpha) {
  PacketWriter out(context);
  uint32_t colorWord = Shadow(context, kColorWord), alphaWord = Shadow(context, kAlphaWord);
  // Has to be stored before PlaceEquations, which reads the equations from the state.
  context.state.blendEquations = {ToUnderlying(rgb), ToUnderlying(alpha)};
  PlaceEquations(context.state, colorWord, alphaWord);
  WriteBlendWords<0, FlushesOnRead>(out, colorWord, alphaWord);
}

template <bool FlushesOnRead>
void SetBlendFactors(LayerContext& context, HwBlendFactor srcRgb, HwBlendFactor dstRgb, HwBlendFactor srcAlpha,
                     HwBlendFactor dstAlpha) {
  // The unit's factor codes run on from kZero in the order of HwBlendFactor, so a factor of value
  // 2 becomes kZero + 2.
  const auto code = [](HwBlendFactor factor) { return blend::kZero + ToUnderlying(factor); };
  PacketWriter out(context);
  uint32_t colorWord = Shadow(context, kColorWord), alphaWord = Shadow(context, kAlphaWord);
  blend::Source::set(colorWord, code(srcRgb));
  blend::Destination::set(colorWord, code(dstRgb));
  blend::Source::set(alphaWord, code(srcAlpha));
  blend::Destination::set(alphaWord, code(dstAlpha));
  // The word now holds the factor that was asked for, not the one put in place of a zero under MIN or MAX, so no
  // later change of equation may take it back to zero.
  context.state.alphaFactorForced = false;
  // If the equation is still MIN or MAX and the new alpha destination is zero, the derivation in
  // here replaces it and sets the flag again.
  WriteBlendWords<1, FlushesOnRead>(out, colorWord, alphaWord);
}

void SetBlendEnable(LayerContext& context, bool enable) {
  PacketWriter out(context);
  Merge(out, kColorWord, 0, 2, enable ? 3 : 0);
}

// Packs alpha, red, green and blue from the top byte down. The conversion cuts off the fraction,
// so 0.5 gives 127.
void SetBlendColor(LayerContext& context, const hw::HwVector& color) {
  const auto [r, g, b, a] = ClampAndOrderClearColor(context.device.format(context.state.currentFormat), color);
  const auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f) & 0xFF; };
  PacketWriter out(context);
  Store(out, kBlendColor, byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b));
}

/// Float targets take the colour as halves, unclamped as they blend unclamped; the others as ten bits a channel.
void SetBlendColorWide(LayerContext& context, const hw::HwVector& color) {
  // Decides both the clamping and the encoding, which have to agree: ten bits cannot hold a value
  // above one. A channel of 0.5 becomes 0x3800 as a half and 512 in ten bits, here with rounding.
  const bool halves = TargetIsFloat(context);
  const auto [r, g, b, a] = ClampAndOrderClearColor(context.device.format(context.state.currentFormat), color, !halves);
  const auto value = [&](float c) {
    return halves ? uint32_t{FloatToHalfFlushed(c)} : static_cast<uint32_t>(std::lround(c * 1023.0f));
  };
  PacketWriter out(context);
  Store(out, reg::kWideBlendColor, value(a) << 16 | value(r));
  Store(out, reg::kWideBlendColor + 4, value(g) << 16 | value(b));
}

namespace alpha_function = reg::alpha_function;

void SetAlphaFunc(LayerContext& context, hw::HwCompare compare, float reference) {
  PacketWriter out(context);
  uint32_t word = Shadow(context, reg::kColorRegister4BD4);
  // std::clamp hands a NaN back unchanged, and std::lround has no defined result for it, so a NaN
  // becomes 0 first. A reference of 0.5 is stored as 128.
  const float clamped = std::isnan(reference) ? 0.0f : std::clamp(reference, 0.0f, 1.0f);
  alpha_function::Reference::set(word, static_cast<uint32_t>(std::lround(255.0f * clamped)));
  alpha_function::Compare::set(word, ToUnderlying(compare));
  Store(out, reg::kColorRegister4BD4, word);
}

void SetAlphaFuncHalf(LayerContext& context, hw::HwCompare compare, float reference) {
  StateWords& state = context.state;
  // Kept as a float, because its encoding depends on the target and AlphaReferenceValue must be
  // able to redo it.
  state.alphaReference = std::isnan(reference) ? 0.0f : std::clamp(reference, 0.0f, 1.0f);
  PacketWriter out(context);
  uint32_t word = Shadow(context, reg::kColorRegister4BD4);
  alpha_function::Compare::set(word, ToUnderlying(compare));
  // AlphaReferenceValue also sets the half flag in `word`, so it has to run before `word` is
  // stored.
  Store(out, reg::kColorRegister4BE0, AlphaReferenceValue(context, word));
  Store(out, reg::kColorRegister4BD4, word);
}

void SetAlphaTestEnable(LayerContext& context, bool enable) {
  // The register's enable bit cannot serve as the record of this setting, since alpha to coverage
  // sets it too.
  context.state.alphaTestEnable = enable;
  PacketWriter out(context);
  Store(out, reg::kColorRegister4BD4, AlphaFunctionBits(context, Shadow(context, reg::kColorRegister4BD4)));
}

void SetAlphaToCoverage(LayerContext& context, bool enable) {
  PacketWriter out(context);
  uint32_t word = Shadow(context, reg::kColorRegister4BD4);
  alpha_function::ToCoverage::set(word, enable);
  Store(out, reg::kColorRegister4BD4, AlphaFunctionBits(context, word));
}

uint32_t ColorMaskOf(bool red, bool green, bool blue, bool alpha) {
  using namespace reg::color_mask;
  return Red::encode(red) | Green::encode(green) | Blue::encode(blue) | Alpha::encode(alpha);
}

uint32_t WriteColorMask(PacketWriter& out, uint32_t mask) {
  LayerContext& context = out.context();
  context.state.colorMask = mask;
  // With no colour target bound nothing may be written, but the asked mask stays in the state for
  // when one is.
  const uint32_t written = context.state.colorsBound > 0 ? mask : 0;
  Store(out, kColorMask, written);
  return written;
}

void SetColorMask(LayerContext& context, bool red, bool green, bool blue, bool alpha) {
  PacketWriter out(context);
  WriteColorMask(out, ColorMaskOf(red, green, blue, alpha));
}

/// Family 11's depth unit is told when no colour is written at all.
void SetColorMaskWithDepthFlag(LayerContext& context, bool red, bool green, bool blue, bool alpha) {
  PacketWriter out(context);
  const uint32_t written = WriteColorMask(out, ColorMaskOf(red, green, blue, alpha));
  // Tests the mask as written, so the flag is also set when no colour target is bound.
  Merge(out, reg::kDepthFormat, 27, 1, written == 0);
}

/// The sixteen operations in their GL order, as the colour unit numbers them: the GL number's bits reversed.
constexpr uint8_t kLogicCodes[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// Operations count from 1; 0 and anything above 16 switch the unit off. Operation 4 has index 3,
// binary 0011, which reversed is 1100, so the code is 12.
void SetLogicOp(LayerContext& context, uint32_t operation) {
  PacketWriter out(context);
  uint32_t word = Shadow(context, kLogicOp);
  const bool on = operation >= 1 && operation <= 16;
  reg::logic_op::Enable::set(word, on);
  reg::logic_op::Code::set(word, on ? kLogicCodes[operation - 1] : 0);
  Store(out, kLogicOp, word);
}

constexpr uint32_t kDitherWords[8] = {0, 0x0A, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};

void SetDitherMode(LayerContext& context, uint32_t mode) {
  context.state.ditherMode = mode & 7;
  PacketWriter out(context);
  Store(out, reg::kColorRegister4E50, kDitherWords[mode & 7]);
}

void SetDitherModeForTargets(LayerContext& context, uint32_t mode) {
  // The state keeps the asked mode; only the register gets the one reduced for the targets.
  context.state.ditherMode = mode & 7;
  PacketWriter out(context);
  Store(out, reg::kColorRegister4E50, kDitherWords[DitherForTargets(context)]);
}

}  // namespace

// Completes a word whose ToCoverage field is already set: the unit must be enabled for coverage as
// well as for the test. The caller has to store the result. Four samples leave ManySamples clear,
// eight set it.
uint32_t AlphaFunctionBits(const LayerContext& context, uint32_t word) {
  const bool coverage = alpha_function::ToCoverage::get(word);
  alpha_function::Enable::set(word, coverage || context.state.alphaTestEnable);
  alpha_function::ManySamples::set(word, context.state.sampleCount > 4);
  return word;
}

// Returns the reference in the target's encoding and marks that encoding in `alphaFunction`. The
// caller has to store both, or the unit would read the number in the wrong form.
uint32_t AlphaReferenceValue(const LayerContext& context, uint32_t& alphaFunction) {
  const bool halves = context.state.floatTarget;
  alpha_function::HalfReference::set(alphaFunction, halves);
  const float reference = context.state.alphaReference;
  return halves ? uint32_t{FloatToHalfFlushed(reference)}
                : static_cast<uint32_t>(std::lround(1023.0f * reference)) & 0xFFFF;
}

bool MayDither(uint32_t colorFormatCode) {
  return colorFormatCode != 2 && colorFormatCode != 6 && colorFormatCode != 9 && colorFormatCode != 13;
}

uint32_t DitherForTargets(const LayerContext& context) {
  uint32_t mode = context.state.ditherMode;
  // One target that may not dither turns dithering off for all: mode 5 with format codes 1 and 2
  // ends as 0.
  for (uint32_t code : context.state.targetFormatCodes) mode &= MayDither(code) ? 7u : 0u;
  return mode;
}

// Fits the stored equations to a newly bound target and sends nothing if the words already hold
// the right forms. It shares entry 0 with SetBlendEquation and makes the same choice about
// flushing as InstallBlendEntries.
void StoreBlendEquationsForTarget(PacketWriter& out) {
  LayerContext& context = out.context();
  uint32_t colorWord = Shadow(context, kColorWord), alphaWord = Shadow(context, kAlphaWord);
  if (!PlaceEquations(context.state, colorWord, alphaWord)) return;
  if (context.device.traits.wide) {
    WriteBlendWords<0, false>(out, colorWord, alphaWord);
  } else {
    WriteBlendWords<0, true>(out, colorWord, alphaWord);
  }
}

void InstallBlendEntries(const Device& device, hw::RenderStateEntries& entries) {
  const bool wide = device.traits.wide;
  entries.setAlphaTestEnable = hw::Bind<SetAlphaTestEnable>;
  entries.setAlphaToCoverage = hw::Bind<SetAlphaToCoverage>;
  entries.setBlendEnable = hw::Bind<SetBlendEnable>;
  entries.setLogicOp = hw::Bind<SetLogicOp>;
  if (wide) {
    entries.setAlphaFunc = hw::Bind<SetAlphaFuncHalf>;
    entries.setBlendColor = hw::Bind<SetBlendColorWide>;
    entries.setBlendEquation = hw::Bind<SetBlendEquation<false>>;
    entries.setBlendFunc = hw::Bind<SetBlendFactors<false>>;
    entries.setDitherMode = hw::Bind<SetDitherModeForTargets>;
  } else {
    entries.setAlphaFunc = hw::Bind<SetAlphaFunc>;
    entries.setBlendColor = hw::Bind<SetBlendColor>;
    entries.setBlendEquation = hw::Bind<SetBlendEquation<true>>;
    entries.setBlendFunc = hw::Bind<SetBlendFactors<true>>;
    entries.setDitherMode = hw::Bind<SetDitherMode>;
  }
  // The mask setter depends on the family alone, not on `wide`.
  if (device.family == 11)
    entries.setColorWriteMask = hw::Bind<SetColorMaskWithDepthFlag>;
  else
    entries.setColorWriteMask = hw::Bind<SetColorMask>;
}

}  // namespace vek::vorn
