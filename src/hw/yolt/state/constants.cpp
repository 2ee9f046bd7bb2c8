/*
 * Writes shader constants and constant buffer bindings into the command stream, one register bank
 * per stage. The setters are templates over the bank number, which selects the register range, and
 * InstallBank places their instantiations in a stage's entry table. A buffer record is created
 * empty, filled from a surface description and read back when it is bound. Stage 3 shares the
 * vertex bank's ranges but has a record of buffers, which the vertex stage does not get.
 */
#include <algorithm>

#include "hw/chip/descriptors.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::ConstantBufferState;

namespace {

constexpr uint32_t kPixelBank = 0;
constexpr uint32_t kVertexBank = 1;  ///< Stage 3 uses it too.
constexpr uint32_t kConstantBuffers = 16;

// BindConstantBuffers casts to this type without a check, so the records given to it must come
// from CreateConstantBufferRecord.
struct ConstantBufferRecord final : ConstantBufferState {
  hw::SurfaceAddressRef memory;
  uint32_t bytes = 0;
};

/// Writes as many of `count` constants from `first` as the stage has.
void EmitConstants(LayerContext& context, uint32_t bankRegister, uint32_t capacity, uint32_t wordsEach, uint32_t first,
                   const void* values, size_t count) {
  // This test must come first: with `first` past the capacity, the unsigned subtraction below
  // would wrap to a huge count. With a capacity of 32, 5 constants from 30 are cut to 2.
  if (first >= capacity || count == 0) return;
  const size_t words = std::min<size_t>(count, capacity - first) * wordsEach;
  PacketWriter out(context);
  out.buffer().reserve(words + 2);
  out.writeBytes(bankRegister + first * wordsEach, values, words);
}

template <uint32_t Bank>
void SetAluConstants(LayerContext& context, uint32_t first, std::span<const float> values) {
  constexpr uint32_t kCount = reg::kAluConstantsPerStage;
  // A constant is four floats in four registers. The division drops an incomplete last one, so 10
  // floats write 2 constants.
  EmitConstants(context, reg::kAluConstants + Bank * 4 * kCount, kCount, 4, first, values.data(), values.size() / 4);
}

template <uint32_t Bank>
void SetLoopConstants(LayerContext& context, uint32_t first, std::span<const uint32_t> values) {
  constexpr uint32_t kCount = reg::kLoopConstantsPerStage;
  EmitConstants(context, reg::kLoopConstants + Bank * kCount, kCount, 1, first, values.data(), values.size());
}

template <uint32_t Bank>
void SetBoolConstants(LayerContext& context, uint32_t bits) {
  // One register holds all of a stage's booleans, so they are replaced together.
  PacketWriter(context).write(reg::kBoolConstants + Bank, bits);
}

std::unique_ptr<ConstantBufferState> CreateConstantBufferRecord() { return std::make_unique<ConstantBufferRecord>(); }

void DescribeConstantBuffer(const hw::SurfaceDescription& surface, ConstantBufferRecord& record) {
  record.memory = surface.memory;
  record.bytes = surface.levels[0].sliceBytes;
}

/// A constant buffer is reached in two ways: by fetches, as a resource, and through the constant cache.
template <uint32_t Bank>
void BindConstantBuffers(LayerContext& context, uint32_t mask, std::span<const ConstantBufferState* const> records) {
  constexpr bool kPixel = Bank == kPixelBank;
  PacketWriter out(context);
  // Bits beyond the slots or the records given are ignored: with 3 records, mask 0b1010 binds slot
  // 1 alone. A bit that remains needs a non-null record.
  for (unsigned i : SetBits(mask & LowMask(std::min<uint32_t>(kConstantBuffers, records.size())))) {
    const auto& record = static_cast<const ConstantBufferRecord&>(*records[i]);
    ResourceWords words{hw::Low32(record.memory.gpuAddress()), record.bytes};
    buffer_words::AddressHigh::set(words, hw::High32(record.memory.gpuAddress()));
    buffer_words::Stride::set(words, 16);
    buffer_words::Format::set(words, DataFormat::X32Y32Z32W32);
    buffer_words::Number::set(words, NumberFormat::Integer);
    buffer_words::RequestSize::set(words, 1);
    ResourceTypeField::set(words, ResourceType::Buffer);
    // The returned pointer shows where the words landed; the relocation needs the places of both
    // address halves, words 0 and 2.
    const uint32_t* values = out.write(ResourceRegister(kStageResourceBase[Bank] + kConstantBufferSlot + i), words);
    out.buffer().relocatePair(hw::Relocation(record.memory, RelocationKind::BufferResource, words[0], i), values,
                              buffer_words::AddressHigh::get(words), values + 2);

    // The constant cache takes the address and the size in units of 256 bytes, so 4096 bytes are
    // written as 16.
    const uint32_t* base =
        out.write((kPixel ? reg::kPixelBufferBases : reg::kStage3BufferBases) + i, record.memory.in256Bytes());
    const RelocationKind kind = kPixel ? RelocationKind::PixelConstantCache : RelocationKind::Stage3ConstantCache;
    out.buffer().relocate(hw::Relocation(record.memory, kind, words[0], i), base);
    out.write((kPixel ? reg::kPixelBufferSizes : reg::kStage3BufferSizes) + i, record.bytes >> 8);
  }
}

template <uint32_t Bank>
void InstallBank(hw::ConstantEntries& entries, bool withBuffers) {
  entries.setAlu = hw::Bind<SetAluConstants<Bank>>;
  entries.setLoop = hw::Bind<SetLoopConstants<Bank>>;
  entries.setBool = hw::Bind<SetBoolConstants<Bank>>;
  if (!withBuffers) return;
  entries.createBuffer = hw::Bind<CreateConstantBufferRecord>;
  entries.describeBuffer = hw::Bind<DescribeConstantBuffer>;
  entries.bindBuffers = hw::Bind<BindConstantBuffers<Bank>>;
}

}  // namespace

void InstallConstantEntries(const Device& device, hw::HwLayerEntries& entries) {
  InstallBank<kPixelBank>(entries.pixel.constants, true);
  InstallBank<kVertexBank>(entries.vertex.constants, false);
  // The vertex bank gets its buffer entries here alone, which is why BindConstantBuffers can send
  // whatever is not the pixel bank to the stage 3 registers.
  if (device.traits.late) InstallBank<kVertexBank>(entries.stage3.constants, true);
}

}  // namespace vek::yolt
