/*
 * Writes the texture, buffer, sampler and border colour registers of a shader stage from records
 * packed earlier. There are three ways in: one takes textures and samplers paired by unit, the
 * other two emit textures and samplers separately and are told which ones are used together. That
 * pairing matters because filter bypass, gathering and the border colour depend on both sides.
 * Each entry makes one emitter for its stage, works on copies of the packed words, and leaves the
 * registers of empty slots as they were.
 */
#include <algorithm>
#include <utility>

#include "hw/yolt/surface/texture_record.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::TextureStage;

namespace {

using Bindings = std::span<const hw::TextureBinding>;

// Yields null for an index past the end as well as for an empty slot, so callers need only one
// test. The cast relies on the bound records being of this type.
const TextureRecord* RecordAt(Bindings bindings, size_t index) {
  return index < bindings.size() ? static_cast<const TextureRecord*>(bindings[index].record) : nullptr;
}

Wrap WrapOf(const SamplerWords& words, unsigned coordinate) {
  return static_cast<Wrap>(ExtractBits(sampler_words::Wraps::get(words), 3 * coordinate, 3));
}

/// Texels of 32-bit components that are never mixed, with each other or with the border, can bypass the filter and
/// keep all their bits.
bool CanBypassFilter(const TextureRecord& texture, const TextureRecord& sampler) {
  const DataFormat format = texture_words::Format::get(texture.texture);
  const ElementFormat element = BuildElementFormat(format);
  // The second width rules out formats that pair 32 bits with an 8-bit component.
  const bool wide = element.widths[0] == 32 && element.widths[1] != 8 && format != DataFormat::X32Y32Z32;
  if (!wide || !sampler.pointSampled) return false;
  for (unsigned c = 0; c < texture.coordCount; ++c)
    if (WrapOf(sampler.sampler, c) > Wrap::ClampToHalfBorder) return false;
  return true;
}

void AvoidBorder(SamplerWords& words) {
  using enum Wrap;
  // Indexed by the 3-bit wrap code, so the eight entries cover every value that can be read. All
  // three coordinates are rewritten, even those the texture does not use.
  constexpr Wrap kWithoutBorder[] = {Repeat,      Mirror, ClampToEdge, MirrorOnceToEdge,
                                     ClampToEdge, Mirror, ClampToEdge, MirrorOnceToEdge};
  uint32_t wraps = 0;
  for (unsigned c = 0; c < 3; ++c) wraps |= ToUnderlying(kWithoutBorder[ToUnderlying(WrapOf(words, c))]) << 3 * c;
  sampler_words::Wraps::set(words, wraps);
}

/// Cube maps cannot be filtered bicubically before the late families.
template <class Field>
void DemoteBicubic(SamplerWords& words) {
  const uint32_t code = Field::get(words);
  // The remainder ignores the anisotropic part of the code, and subtracting one from the whole
  // code keeps that part.
  if (code % kAnisotropic == ToUnderlying(Filter::Bicubic)) Field::set(words, code - 1);
}

/// Writes the resources and samplers of one stage.
class UnitEmitter {
 public:
  UnitEmitter(LayerContext& context, TextureStage stage) : context_(context), stage_(ToUnderlying(stage)) {}

  bool validStage() const { return stage_ < std::size(kStageResourceBase); }

  void emitBuffer(uint32_t slot, const TextureRecord& record) {
    PacketWriter out(context_);
    const uint32_t* values = out.write(ResourceRegister(kStageResourceBase[stage_] + slot), record.buffer);
    out.buffer().relocate(hw::Relocation(record.memory, RelocationKind::BufferResource, *values, slot), values);
  }

  /// A gather returns four texels, which must not be swizzled like channels.
  void emitTexture(uint32_t slot, const hw::TextureBinding& binding, bool bypassesFilter, bool gathers) {
    using namespace texture_words;
    const auto& record = static_cast<const TextureRecord&>(*binding.record);
    ResourceWords words = record.texture;
    if (bypassesFilter) Number::set(words, NumberFormat::Integer);
    uint32_t selects = 0;
    for (unsigned c = 0; c < 4; ++c) {
      const uint8_t channel = std::min(binding.swizzle[c], hw::kSelectOne);
      // A channel below 4 goes through the record's own selects, and higher codes are constants
      // that pass unchanged. With plain record selects, a swizzle of 2, 1, 0, 3 packs to 2 | 1 <<
      // 3 | 0 << 6 | 3 << 9 = 0x60A. A gather ignores both and packs the identity, 0x688.
      selects |= (gathers ? c : channel < 4 ? record.selects[channel] : channel) << 3 * c;
    }
    Selects::set(words, selects);

    PacketWriter out(context_);
    // The marker goes directly before the resource it describes and names the words that hold its
    // two addresses.
    out.packet(pm4::Opcode::Nop,
               {ToUnderlying(pm4::PatchMarker::TextureResource), 0xDEADBEEF, 0, Base::kWord, MipBase::kWord});
    const uint32_t* values = out.write(ResourceRegister(kStageResourceBase[stage_] + slot), words);
    const auto relocate = [&](RelocationKind kind, size_t word) {
      out.buffer().relocate(hw::Relocation(record.memory, kind, words[word], slot), values + word);
    };
    // Relocations take their values from the words just written and point at the same positions in
    // the stream. A record with a single relocation has no separate one for its mips.
    relocate(record.baseOnlyRelocation ? RelocationKind::TextureSingle : RelocationKind::TextureBase, Base::kWord);
    if (!record.baseOnlyRelocation) relocate(RelocationKind::TextureMips, MipBase::kWord);
  }

  void emitSampler(uint32_t index, SamplerWords words, bool bypassesFilter, bool demotesBicubic) {
    if (bypassesFilter) AvoidBorder(words);
    if (demotesBicubic) {
      DemoteBicubic<sampler_words::MagFilter>(words);
      DemoteBicubic<sampler_words::MinFilter>(words);
    }
    PacketWriter(context_).write(SamplerRegister(stage_, index), words);
  }

  void emitBorderColor(uint32_t index, const hw::HwVector& color, const ChannelSelects& selects) {
    // Select codes 4 and 5 stand for the constants 0 and 1, so they index this array directly.
    // Selects of 0, 0, 0, 5 turn (0.5, 0.2, 0.1, 0.3) into (0.5, 0.5, 0.5, 1).
    const float sources[] = {color[0], color[1], color[2], color[3], 0, 1};
    const hw::HwVector values{sources[selects[0]], sources[selects[1]], sources[selects[2]], sources[selects[3]]};
    PacketWriter out(context_);
    // These registers are not pipelined with the draws.
    if (!std::exchange(waited_, true)) out.waitUntilIdle();
    out.writeBytes(reg::kBorderColors + stage_ * reg::kBorderColorStageStride + 4 * index, values.data(), 4);
  }

 private:
  LayerContext& context_;
  uint32_t stage_;
  // Set by the first border colour, so that an emitter waits once however many it writes. Making a
  // new emitter for each slot would wait each time.
  bool waited_ = false;
};

bool UsesBorderRegisters(const TextureRecord& sampler) {
  return sampler_words::Border::get(sampler.sampler) == BorderType::Registers;
}

void EmitUnitsByMask(LayerContext& context, TextureStage stage, uint32_t, uint32_t mask, Bindings bindings) {
  UnitEmitter emitter(context, stage);
  if (!emitter.validStage()) return;
  PacketWriter group(context);
  for (unsigned unit : SetBits(mask & LowMask(hw::kStageSamplers))) {
    const TextureRecord* record = RecordAt(bindings, unit);
    if (record == nullptr) continue;
    if (bindings[unit].isBuffer) {
      emitter.emitBuffer(unit, *record);
      continue;
    }
    // The bias belongs to the binding and not to the record, so it is put into a copy.
    SamplerWords words = record->sampler;
    sampler_words::LodBias::set(words, PackLodBias(bindings[unit].lodBias));
    const bool bypass = CanBypassFilter(*record, *record);
    emitter.emitSampler(unit, words, bypass, !context.traits.late && record->dimension() == TextureDimension::Cube);
    emitter.emitTexture(unit, bindings[unit], bypass, sampler_words::Gather::get(words));
    if (UsesBorderRegisters(*record)) emitter.emitBorderColor(unit, record->borderColor, record->borderSelects);
  }
}

void EmitStageTextures(LayerContext& context, TextureStage stage, std::span<const uint32_t> readers, Bindings textures,
                       Bindings samplers) {
  UnitEmitter emitter(context, stage);
  if (!emitter.validStage()) return;
  for (uint32_t slot = 0; slot < std::min<size_t>(readers.size(), hw::kStageTextures); ++slot) {
    const TextureRecord* texture = RecordAt(textures, slot);
    if (readers[slot] == 0 || texture == nullptr) continue;
    if (textures[slot].isBuffer) {
      emitter.emitBuffer(slot, *texture);
      continue;
    }
    // Bypass changes the texture's number format, which all its samplers share, so every sampler
    // reading the slot has to allow it. If one of two mixes texels or is missing, neither gets it.
    // One gathering sampler, by contrast, is enough to set `gathers`.
    bool bypass = (readers[slot] & LowMask(hw::kStageSamplers)) != 0;
    bool gathers = false;
    for (unsigned index : SetBits(readers[slot] & LowMask(hw::kStageSamplers))) {
      const TextureRecord* sampler = RecordAt(samplers, index);
      bypass = bypass && sampler != nullptr && CanBypassFilter(*texture, *sampler);
      gathers = gathers || (sampler != nullptr && sampler_words::Gather::get(sampler->sampler));
    }
    emitter.emitTexture(slot, textures[slot], bypass, gathers);
  }
}

void EmitSamplersByMap(LayerContext& context, TextureStage stage, std::span<const uint32_t> map, Bindings textures,
                       Bindings samplers) {
  UnitEmitter emitter(context, stage);
  if (!emitter.validStage()) return;
  PacketWriter group(context);
  for (uint32_t index = 0; index < std::min<size_t>(map.size(), hw::kStageSamplers); ++index) {
    const TextureRecord* sampler = RecordAt(samplers, index);
    // Zero means an unused sampler, and the low eight bits name the texture slot. An entry for
    // slot 0 therefore needs a higher bit set, as in 0x100.
    if (map[index] == 0 || sampler == nullptr) continue;
    SamplerWords words = sampler->sampler;
    const TextureRecord* texture = RecordAt(textures, map[index] & 0xFF);
    // Without a texture there is nothing to adapt to, so the sampler goes out as packed and no
    // border colour is written.
    if (texture == nullptr) {
      emitter.emitSampler(index, words, false, false);
      continue;
    }
    if (texture->dimension() == TextureDimension::Multisample) {
      sampler_words::MinLod::set(words, 0);
      sampler_words::MaxLod::set(words, 0);
    }
    emitter.emitSampler(index, words, CanBypassFilter(*texture, *sampler),
                        texture->dimension() == TextureDimension::Cube);
    // The colour comes from the sampler, but its precision and channel order depend on the
    // texture, so it can only be finished here, where both are known.
    if (UsesBorderRegisters(*sampler))
      emitter.emitBorderColor(index, QuantisedBorderColor(context, *texture, sampler->borderColor),
                              texture->borderSelects);
  }
}

}  // namespace

void InstallTextureUnitEntries(hw::TextureEntries& entries) {
  entries.emitUnitsByMask = hw::Bind<EmitUnitsByMask>;
  entries.emitStageTextures = hw::Bind<EmitStageTextures>;
  entries.emitSamplersByMap = hw::Bind<EmitSamplersByMap>;
}

}  // namespace vek::yolt
