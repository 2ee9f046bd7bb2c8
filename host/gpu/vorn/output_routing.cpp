#include "gpu/vorn/output_routing.h"

#include <vector>

#include "base/bits.h"
#include "hw/chip/vorn/pixel_words.h"
#include "hw/chip/vorn/render_words.h"

namespace vek::gpu::vorn {
namespace {

namespace outputs = reg::vertex_outputs;
constexpr unsigned kColors = vek::vorn::pixel::input_word::kColorInputs;
constexpr unsigned kTextureSets = vek::vorn::pixel::input_word::kSetInputs;
/// The back faces of the colours are interpolated as varyings of their own, after every texture set.
constexpr unsigned kBackVaryings = kColors + kTextureSets;

/// A colour's select code is its component count: 0 for one, 1 for two, 2 for three, 4 for all four.
std::optional<unsigned> ColorComponents(uint32_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 4;
    default: return std::nullopt;
  }
}

/// Reads the missing components of a colour or set as the rest of (0, 0, 0, 1).
ComponentSource Constant(unsigned component) { return {.constant = true, .value = component == 3 ? 1.0f : 0.0f}; }

}  // namespace

std::optional<OutputRouting> DecodeOutputRouting(const RegisterFile& registers, ChipFamily family, FaultList& faults) {
  const bool wide = IsWideVornFamily(family);
  const uint32_t format0 = registers[reg::kVertexClipControl];
  const uint32_t format1 = registers[reg::kVertexClipControl + 4];
  const uint32_t counts = registers[reg::kInterpolatorCounts];
  const uint32_t setup = registers[reg::kSetupEnable];
  const uint32_t wordBase = wide ? reg::kWideRoutingWords : reg::kRoutingWords;

  unsigned next = outputs::kPointSizeRegister + (outputs::PointSize::get(format0) ? 1 : 0);
  std::array<std::optional<uint8_t>, outputs::kColorSlots> colorRegisters{};
  for (unsigned slot = 0; slot < outputs::kColorSlots; ++slot)
    if ((format0 >> (1 + slot) & 1) != 0) colorRegisters[slot] = static_cast<uint8_t>(next++);

  const auto isSprite = [&](unsigned set) { return (setup >> (16 + 2 * set) & 3) == 2; };
  // The packed components, in the order that the sets send them. A set that a sprite feeds and the vertices do not
  // still takes three places, which nothing the vertices send fills.
  struct Packed {
    uint8_t output;
    uint8_t channel;
    bool sent = true;
  };
  constexpr unsigned kSpritePlaces = 3;
  std::vector<Packed> packed;
  for (unsigned set = 0; set < kTextureSets; ++set) {
    const unsigned components = std::min(outputs::SetComponents(format1, set), 4u);
    if (components == 0 && isSprite(set)) packed.insert(packed.end(), kSpritePlaces, Packed{0, 0, false});
    if (components == 0) continue;
    for (unsigned c = 0; c < components; ++c) packed.push_back({static_cast<uint8_t>(next), static_cast<uint8_t>(c)});
    ++next;
  }

  OutputRouting routing;
  const unsigned colors = std::min(counts >> 7 & 3, kColors);
  const uint32_t shade = registers[reg::kShadeMode];
  unsigned backVaryings = 0;
  for (unsigned n = 0; n < colors; ++n) {
    const uint32_t word = registers[wordBase + 4 * n];
    const uint32_t code =
        !wide    ? reg::routing_word::ColorSelect::get(word)
        : n == 0 ? reg::wide_routing_word::FirstColorSelect::get(word)
                 : reg::wide_routing_word::SecondColorField::get(word) >> reg::wide_routing_word::kSecondColorShift;
    const std::optional<unsigned> components = ColorComponents(code);
    if (!components) {
      faults.record("interpolated colour %u has the select 0x%X", n, code);
      return std::nullopt;
    }
    // Flat colours take the provoking vertex's value; the texture sets are always interpolated.
    const bool flat = reg::shade_mode::ChannelShade(shade, n, 0) == reg::shade_mode::kFlat;
    const auto take = [&](unsigned varying, std::optional<uint8_t> output) {
      if (flat) routing.inputs.varyings[varying].interpolation = Interpolation::Flat;
      routing.colorVaryings |= 1u << varying;
      for (unsigned c = 0; c < 4; ++c)
        routing.sources[varying][c] =
            output && c < *components
                ? ComponentSource{.constant = false, .output = *output, .channel = static_cast<uint8_t>(c)}
                : Constant(c);
    };
    take(n, colorRegisters[outputs::ColorSlot(n, false)]);
    if (const std::optional<uint8_t> back = colorRegisters[outputs::ColorSlot(n, true)]) {
      const unsigned varying = kBackVaryings + n;
      take(varying, back);
      routing.inputs.varyings[n].back = static_cast<uint8_t>(varying);
      backVaryings = varying + 1;
    }
  }

  // A colour that is not interpolated reads (0, 0, 0, 1); the texture sets keep their places all the same.
  for (unsigned n = colors; n < kColors; ++n)
    for (unsigned c = 0; c < 4; ++c) routing.sources[n][c] = Constant(c);
  unsigned varyings = colors;
  for (unsigned set = 0; set < kTextureSets; ++set) {
    const unsigned varying = vek::vorn::pixel::input_word::SetInput(set);
    const uint32_t word = registers[wordBase + 4 * set];
    const bool sprite = isSprite(set);
    routing.inputs.varyings[varying].sprite = sprite;
    const bool sent = (format1 >> (3 * set) & 7) != 0;
    if (sprite || sent) varyings = varying + 1;
    if (sprite) continue;  // Points replace every component with their own coordinates.
    for (unsigned c = 0; c < 4; ++c) {
      uint32_t source = 0;
      if (wide) {
        namespace wide_word = reg::wide_routing_word;
        source = wide_word::IndexOf(word, set, c);
        if (source == wide_word::kIndexZero || source == wide_word::kIndexOne) {
          routing.sources[varying][c] = {.constant = true, .value = source == wide_word::kIndexOne ? 1.0f : 0.0f};
          continue;
        }
      } else {
        namespace word_fields = reg::routing_word;
        const uint32_t select = word_fields::SelectOf(word, c);
        if (select == word_fields::kSelectZero || select == word_fields::kSelectOne) {
          routing.sources[varying][c] = {.constant = true, .value = select == word_fields::kSelectOne ? 1.0f : 0.0f};
          continue;
        }
        if (select > word_fields::kSelectOne) {
          faults.record("texture set %u has the component select %u", set, select);
          return std::nullopt;
        }
        source = word_fields::Offset::get(word) + select;
      }
      if (source >= packed.size()) {
        faults.record("texture set %u reads packed component %u of the %zu that the vertices send", set, source,
                      packed.size());
        return std::nullopt;
      }
      routing.sources[varying][c] =
          packed[source].sent
              ? ComponentSource{.constant = false, .output = packed[source].output, .channel = packed[source].channel}
              : Constant(c);
    }
  }
  // While the rasteriser makes the pattern's coordinates, it interpolates every texture set linearly in the window:
  // the vertices send them divided by w, with 1 / w in the position's set.
  const bool sprites = reg::setup_control::Sprites::get(registers[reg::kSetupControl401C]);
  routing.inputs.patternCoordinates = sprites;
  if (sprites) {
    for (unsigned set = 0; set < kTextureSets; ++set)
      routing.inputs.varyings[vek::vorn::pixel::input_word::SetInput(set)].interpolation = Interpolation::Linear;
  }
  routing.inputs.varyingCount = std::max(varyings, backVaryings);
  return routing;
}

}  // namespace vek::gpu::vorn
