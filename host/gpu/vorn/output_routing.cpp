#include "gpu/vorn/output_routing.h"

#include <vector>

#include "base/bits.h"
#include "hw/chip/vorn/registers.h"

namespace vek::gpu::vorn {
namespace {

/// The present bits of the output formats: bit 0 the position, 1-4 the colour slots; three bits of component count
/// for each texture set in the second word.
constexpr unsigned kColourSlots = 4;
constexpr unsigned kTextureSets = 8;

/// A colour's select code is its component count: 0 for one, 1 for two, 2 for three, 4 for all four.
std::optional<unsigned> ColourComponents(uint32_t code) {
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

  unsigned next = 1;  // Register 0 holds the position.
  std::array<std::optional<uint8_t>, kColourSlots> colourRegisters{};
  for (unsigned slot = 0; slot < kColourSlots; ++slot)
    if ((format0 >> (1 + slot) & 1) != 0) colourRegisters[slot] = static_cast<uint8_t>(next++);

  // The packed components, in the order that the sets send them.
  struct Packed {
    uint8_t output;
    uint8_t channel;
  };
  std::vector<Packed> packed;
  for (unsigned set = 0; set < kTextureSets; ++set) {
    const unsigned components = std::min(format1 >> (3 * set) & 7, 4u);
    if (components == 0) continue;
    for (unsigned c = 0; c < components; ++c) packed.push_back({static_cast<uint8_t>(next), static_cast<uint8_t>(c)});
    ++next;
  }

  OutputRouting routing;
  const unsigned colours = std::min(counts >> 7 & 3, 2u);
  unsigned present = 0;
  for (unsigned n = 0; n < colours; ++n) {
    const uint32_t word = registers[wordBase + 4 * n];
    const uint32_t code = wide ? ExtractBits(word, 27, 4) : ExtractBits(word, 9, 4);
    const std::optional<unsigned> components = ColourComponents(code);
    while (present < kColourSlots && !colourRegisters[present]) ++present;
    if (!components || present == kColourSlots) {
      faults.record("interpolated colour %u has the select 0x%X or no slot in the output format", n, code);
      return std::nullopt;
    }
    // Flat colours take the provoking vertex's value; the texture sets are always interpolated.
    const uint32_t shade = registers[reg::kShadeMode];
    if (reg::shade_mode::ChannelShade(shade, n, 0) == reg::shade_mode::kFlat)
      routing.inputs.varyings[n].interpolation = Interpolation::Flat;
    for (unsigned c = 0; c < 4; ++c)
      routing.sources[n][c] = c < *components ? ComponentSource{.constant = false,
                                                                .output = *colourRegisters[present],
                                                                .channel = static_cast<uint8_t>(c)}
                                              : Constant(c);
    ++present;
  }

  unsigned varyings = colours;
  for (unsigned set = 0; set < kTextureSets; ++set) {
    const unsigned varying = colours + set;
    const uint32_t word = registers[wordBase + 4 * set];
    const bool sprite = (setup >> (16 + 2 * set) & 3) == 2;
    routing.inputs.varyings[varying].sprite = sprite;
    const bool sent = (format1 >> (3 * set) & 7) != 0;
    if (sprite || sent) varyings = varying + 1;
    if (sprite) continue;  // Points replace every component with their own coordinates.
    for (unsigned c = 0; c < 4; ++c) {
      uint32_t source = 0;
      if (wide) {
        source = ExtractBits(word, 6 * c, 6);
        // The second word's primary colour field begins at bit 23, the top bit of its fourth select: what is left
        // of 62 and 63 is 30 and 31, which no component of the second set can be.
        if (set == 1 && c == 3 && source >= 30) source += 32;
        if (source >= 62) {
          routing.sources[varying][c] = {.constant = true, .value = source == 63 ? 1.0f : 0.0f};
          continue;
        }
      } else {
        const uint32_t select = ExtractBits(word, 13 + 3 * c, 3);
        if (select == 4 || select == 5) {
          routing.sources[varying][c] = {.constant = true, .value = select == 5 ? 1.0f : 0.0f};
          continue;
        }
        if (select > 5) {
          faults.record("texture set %u has the component select %u", set, select);
          return std::nullopt;
        }
        source = ExtractBits(word, 0, 6) + select;
      }
      if (source >= packed.size()) {
        faults.record("texture set %u reads packed component %u of the %zu that the vertices send", set, source,
                      packed.size());
        return std::nullopt;
      }
      routing.sources[varying][c] = {
          .constant = false, .output = packed[source].output, .channel = packed[source].channel};
    }
  }
  routing.inputs.varyingCount = varyings;
  return routing;
}

}  // namespace vek::gpu::vorn
