#include "jit/draw/program_manager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

#include "device/hw_context.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/output_map.h"
#include "jit/run.h"
#include "shader/binary/processed_vertex.h"
#include "shader/fetch_program.h"

namespace vek::jit {
namespace {

/// By type, then normalised, then component count less one. Floats and halves read alike either way.
constexpr uint32_t kFormatCodes[8][2][4] = {
    {{30, 31, 32, 33}, {53, 54, 55, 56}},  // signed byte
    {{34, 35, 36, 5}, {57, 58, 59, 8}},    // unsigned byte
    {{37, 6, 38, 7}, {60, 9, 61, 10}},     // short
    {{39, 40, 41, 42}, {62, 11, 63, 12}},  // unsigned short
    {{43, 44, 45, 46}, {64, 65, 66, 67}},  // int
    {{47, 48, 49, 50}, {68, 69, 70, 71}},  // unsigned int
    {{0, 1, 2, 3}, {0, 1, 2, 3}},          // float
    {{51, 15, 52, 16}, {51, 15, 52, 16}},  // half
};
constexpr uint8_t kHalfType = 7;

std::atomic<uint32_t> gProgramSerial{0};

/// The register of il that a JIT output stands for, as the processed vertex's layout knows it.
std::optional<std::pair<il::RegisterType, uint32_t>> RegisterOfOutput(uint32_t output) {
  using il::RegisterType;
  for (const RegisterType type : {RegisterType::Pos, RegisterType::PriColor, RegisterType::SecColor, RegisterType::Fog,
                                  RegisterType::Sprite, RegisterType::TexCoord, RegisterType::Output}) {
    const std::optional<JitOutputRange> range = OutputRange(type);
    if (range && output >= range->first && output < range->first + range->count)
      return std::pair(type, output - range->first);
  }
  return std::nullopt;
}

/// Where the pass-through program takes an output of the JIT's: its slot code, or none.
std::optional<uint32_t> SlotCodeOf(uint32_t output) {
  const auto reg = RegisterOfOutput(output);
  return reg ? shader::ProcessedOutputSlot(reg->first, reg->second) : std::nullopt;
}

constexpr ColorSlot kColorOfOutput[4] = {ColorSlot::FrontPrimary, ColorSlot::BackPrimary, ColorSlot::FrontSecondary,
                                         ColorSlot::BackSecondary};

/// Where each entry of the layout lands in the fetched registers. A unit that bypasses its program hands those
/// registers on as its outputs, which lie as the rasteriser reads them: the position, the point size, the colours
/// front and back by turns, then the sets and the rest. Once a secondary colour is sent the rasteriser reads all four
/// colour registers, so one that the program does not write (the back secondary beside lit back colours) keeps its
/// register, and the sets stay where the rasteriser looks for them. Otherwise the pass-through program reads entry i
/// as semantic i.
std::vector<uint32_t> FetchedSlots(const SoftVapOutputLayout& layout, bool bypassed) {
  constexpr uint32_t kPointSizeCode = 15, kFrontSecondaryCode = 3, kBackSecondaryCode = 5;
  constexpr uint32_t kFirstColorPlace = 2, kColorPlaces = 4;
  // By slot code: the place among the outputs of a bypassed unit.
  const auto outputOrder = [](uint32_t code) -> uint32_t {
    constexpr uint32_t kColors[] = {2, 4, 3, 5};  // front and back primary, front and back secondary
    if (code == 0) return 0;
    if (code == kPointSizeCode) return 1;
    if (code >= 2 && code <= 5) return kColors[code - 2];
    return code + 10;
  };
  std::vector<uint32_t> slots(layout.entries.size());
  if (!bypassed) {
    for (uint32_t i = 0; i < slots.size(); ++i) slots[i] = i;
    return slots;
  }
  const auto orderOf = [&](uint32_t i) { return outputOrder(layout.entries[i].slotCode); };
  std::vector<uint32_t> order(layout.entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, orderOf);
  const bool allColors = std::ranges::any_of(layout.entries, [](const SoftVapOutputEntry& entry) {
    return entry.slotCode == kFrontSecondaryCode || entry.slotCode == kBackSecondaryCode;
  });
  std::optional<uint32_t> firstColor;
  uint32_t next = 0;
  for (const uint32_t i : order) {
    const uint32_t place = orderOf(i);
    if (allColors && place >= kFirstColorPlace && place < kFirstColorPlace + kColorPlaces) {
      if (!firstColor) firstColor = next;
      slots[i] = *firstColor + place - kFirstColorPlace;
      next = *firstColor + kColorPlaces;
    } else {
      slots[i] = next++;
    }
  }
  return slots;
}

}  // namespace

uint32_t SoftVapFormatCode(uint8_t formatByte) {
  return kFormatCodes[formatByte & 7][formatByte >> 5 & 1][formatByte >> 3 & 3];
}

std::optional<uint8_t> FormatByteOf(const shader::FetchInputRecord& element) {
  if (element.type > kHalfType || element.components < 1 || element.components > 4) return std::nullopt;
  return static_cast<uint8_t>(element.type | (element.components - 1) << 3 | (element.normalized ? 0x20 : 0) | 0x40);
}

SoftVapOutputLayout BuildOutputLayout(const JitStageProgram& stage) {
  SoftVapOutputLayout layout;
  for (const JitOutputRecord& record : stage.outputs) {
    const uint32_t output = record.source.index();
    const std::optional<uint32_t> slot = SlotCodeOf(output);
    if (!slot) continue;
    const bool packed = record.kind == JitOutputKind::Color;
    const uint32_t components =
        packed || record.kind == JitOutputKind::Position ? 4 : std::bit_width(record.components);
    layout.entries.push_back({output, *slot, components, packed, record.offset});
    layout.slotMask |= 1u << *slot;
    if (IsColorOutput(output)) layout.colorOffsets[static_cast<uint32_t>(kColorOfOutput[output - 1])] = record.offset;
    if (*slot == 15) layout.pointSize = true;
    if (*slot >= 6 && *slot < 6 + 16 && *slot != 14 && *slot != 15) {
      const uint32_t generic = *slot - 6;
      if (generic < layout.genericComponents.size()) layout.genericComponents[generic] = components;
    }
  }
  std::stable_sort(layout.entries.begin(), layout.entries.end(),
                   [](const SoftVapOutputEntry& a, const SoftVapOutputEntry& b) { return a.slotCode < b.slotCode; });
  layout.vertexSize = stage.outputStride;
  return layout;
}

std::unique_ptr<SoftVapProgram> SoftVapProgram::Create(SoftVapProgramOwner& owner, std::span<const uint32_t> il,
                                                       const device::VertexInputTables& inputs, uint32_t variantFlags,
                                                       bool positionStage, const PrecompiledSet* precompiled) {
  if (!owner.jit) return nullptr;
  std::unique_ptr<SoftVapProgram> program(new SoftVapProgram(owner, ++gProgramSerial));
  if (precompiled) ImportPrecompiledObjects(*owner.jit, *precompiled, program->imported_);
  JitVariantRequest request{
      .context = owner.jit, .signatures = std::span(program->signatures_), .flags = variantFlags, .tokens = il};
  if (JitBuildVariant(request) != JitResult::Ok || !request.result || !request.result->stages[0]) {
    if (request.result) JitReleaseVariant(*owner.jit, request.result);
    return nullptr;
  }
  program->variant_ = request.result;
  const JitStageProgram& stage = *program->variant_->stages[0];
  for (const JitInputUse& use : stage.inputs) {
    const uint32_t slot = use.reg.index();
    if (slot >= program->streamOfInput_.size()) continue;
    const uint32_t stream = inputs.sourceOfSlot[slot];
    program->streamOfInput_[slot] = stream;
    program->streamMask_ |= 1u << stream;
    program->inputMask_ |= 1u << slot;
  }
  // The sets that sprites give their coordinates are the draw's to say: the batches find them in the layout.
  program->layout_ = BuildOutputLayout(stage);
  if (positionStage) program->buildPositionVariant(il, variantFlags);
  AdoptProgram(owner, program->serial_, program.get());
  return program;
}

void SoftVapProgram::buildPositionVariant(std::span<const uint32_t> il, uint32_t variantFlags) {
  JitVariantRequest request{.context = owner_.jit,
                            .signatures = std::span(positionSignatures_),
                            .flags = variantFlags | kVariantPositionOnly,
                            .tokens = il};
  if (JitBuildVariant(request) != JitResult::Ok || !request.result) return;
  // Where the program is not split, its position stage is the whole program, which the batches have already.
  if (request.result->stages[1] && !request.result->stages[0]) {
    positionVariant_ = request.result;
    return;
  }
  JitReleaseVariant(*owner_.jit, request.result);
}

SoftVapProgram::~SoftVapProgram() {
  {
    const std::lock_guard lock(owner_.jitLock);
    if (positionVariant_) JitReleaseVariant(*owner_.jit, positionVariant_);
    if (variant_) JitReleaseVariant(*owner_.jit, variant_);
    for (JitStageProgram* stage : imported_) JitReleaseImportedStage(*owner_.jit, stage);
  }
  // The owner may go with its last program, lock and all.
  ReleaseOwnedProgram(owner_, serial_);
}

bool SoftVapProgram::buildOutputFetch(device::HwContext& context) {
  // The JIT's colour outputs 1 to 4 are the front and back primary, then the front and back secondary colour.
  namespace word = hw::output_description;
  constexpr uint32_t kColorWords[] = {word::kColor0, word::kBackColor0, word::kColor1, word::kBackColor1};
  const uint32_t first = layout_.entries.empty() ? 0 : layout_.entries.front().offset;
  const std::vector<uint32_t> slots = FetchedSlots(layout_, context.caps().vertex.bypass);
  std::vector<shader::FetchElementDescription> elements;
  streamOffsets_.clear();
  for (const SoftVapOutputEntry& entry : layout_.entries) {
    const auto index = static_cast<uint32_t>(elements.size());
    elements.push_back({.components = entry.components,
                        .type = entry.packed ? shader::FetchDataType::UnsignedByte : shader::FetchDataType::Float,
                        .normalized = entry.packed,
                        .stride = layout_.vertexSize,
                        .stream = index,
                        .slot = slots[index],
                        .offset = 0});
    streamOffsets_.push_back(entry.offset - first);
    // A linked program's own varyings share the texture sets' slots, and are sent as those sets.
    constexpr uint32_t kFirstSetSlot = 6, kSetSlots = 8;
    if (IsColorOutput(entry.output)) {
      description_[kColorWords[entry.output - 1]] = 4;
    } else if (entry.slotCode >= kFirstSetSlot && entry.slotCode < kFirstSetSlot + kSetSlots) {
      description_[word::kTextureSets + entry.slotCode - kFirstSetSlot] = 4;
    } else if (entry.output == 6) {
      description_[word::kPointSize] = 1;
    }
  }
  const shader::CompileStatusRecord built =
      shader::BuildFetchProgram(shader::TargetOfProgramClass(context.caps().pixel.programClass), {}, elements);
  if (built.status != shader::ProgramStatus::Compiled) return false;
  auto fetch = MakeRef<device::HwFetchProgram>(true);
  if (fetch->upload(context, built.binary) != device::ResourceResult::Ok) return false;
  outputFetch_ = std::move(fetch);
  return true;
}

device::SoftwareVertexProgram::Output SoftVapProgram::output(bool) const {
  const uint32_t first = layout_.entries.empty() ? 0 : layout_.entries.front().offset;
  return {.fetch = outputFetch_.get(),
          .description = description_,
          .buffer = source_.buffer,
          .baseOffset = source_.position + first,
          .streamOffsets = streamOffsets_};
}

}  // namespace vek::jit
