/*
 * Turns fetch programs, vertex streams and draws into command packets. A fetch program is checked
 * and copied once, into a record with its section ends and strides; binding it sends the code
 * address and leaves the strides in the context, where setting a vertex stream picks them up, so
 * the program has to be bound before its streams are set. A draw first brings the registers that
 * depend on the primitive up to date, then sends the primitive setup and the draw packets. The
 * indexed draws may take only the first part of a batch, and return how many they took.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "hw/chip/descriptors.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwIndexType;
using hw::HwPrimitive;
using hw::IndexedDraws;
using hw::ProgramSection;
using hw::SurfaceAddressRef;

namespace {

using pm4::Opcode;

// Indexed by the value of HwPrimitive, so the order has to follow that enumeration; the last valid
// index is 11.
constexpr reg::Primitive kPrimitiveTypes[] = {reg::Primitive::Points,           reg::Primitive::Lines,
                                              reg::Primitive::LineLoop,         reg::Primitive::LineStrip,
                                              reg::Primitive::Triangles,        reg::Primitive::TriangleStrip,
                                              reg::Primitive::TriangleFan,      reg::Primitive::Quads,
                                              reg::Primitive::QuadStrip,        reg::Primitive::Polygon,
                                              reg::Primitive::FlaggedTriangles, reg::Primitive::Rectangles};

struct FetchProgramRecord final : hw::FetchProgramState {
  std::array<uint32_t, 3> sectionEnds{};
  std::array<uint32_t, hw::kMaxVertexStreams> strides{};
};

/// The code section of a fetch program: rows of seven dwords, of which the first says where the others are.
class FetchSection {
 public:
  // Returns nothing unless the head, the program row, the stream rows and the code lie inside
  // `bytes`, so that `row` and `code` can go without checks for what the head names. With 140
  // bytes and a code row of 3, the code starts at byte 84: 56 bytes of it fit, 60 do not.
  static std::optional<FetchSection> Read(ProgramSection bytes) {
    if (bytes.size() < sizeof(Row)) return std::nullopt;
    const FetchSection section(bytes);
    const Head& head = section.head;
    // The row is 64 bits wide here so that a large 32-bit row number cannot wrap in the product
    // and pass the test.
    const auto fits = [&](uint64_t row, uint64_t size) { return row * sizeof(Row) + size <= bytes.size(); };
    const bool sound = head.streamCount <= hw::kMaxVertexStreams && fits(head.programRow, sizeof(Row)) &&
                       fits(head.firstStreamRow, head.streamCount * sizeof(Row)) && fits(head.codeRow, head.codeBytes);
    return sound ? std::optional(section) : std::nullopt;
  }

  using Row = std::array<uint32_t, 7>;
  Row row(uint32_t index) const { return LoadUnaligned<Row>(bytes_.data() + index * sizeof(Row)); }
  ProgramSection code() const { return bytes_.subspan(head.codeRow * sizeof(Row), head.codeBytes); }

  struct Head {
    uint32_t streamCount, programRow, programCount, firstStreamRow, streamRows, codeRow, codeBytes;
  } head;

 private:
  explicit FetchSection(ProgramSection bytes) : head(LoadUnaligned<Head>(bytes.data())), bytes_(bytes) {}

  ProgramSection bytes_;
};

uint32_t GetFetchCodeSize(ProgramSection bytes) {
  const auto section = FetchSection::Read(bytes);
  return section ? section->head.codeBytes : 0;
}

std::unique_ptr<hw::FetchProgramState> CreateFetchProgram(ProgramSection bytes, std::span<std::byte> code) {
  const auto section = FetchSection::Read(bytes);
  // A larger `code` is accepted and only its first `codeBytes` are written; a smaller one, or a
  // malformed section, gives null before anything is written.
  if (!section || code.size() < section->head.codeBytes) return nullptr;
  std::ranges::copy(section->code(), code.begin());

  auto record = std::make_unique<FetchProgramRecord>();
  std::copy_n(section->row(section->head.programRow).begin() + 1, 3, record->sectionEnds.begin());
  record->streamCount = section->head.streamCount;
  for (uint32_t i = 0; i < record->streamCount; ++i)
    record->strides[i] = section->row(section->head.firstStreamRow + i)[0];
  return record;
}

void BindFetchProgram(LayerContext& context, const FetchProgramRecord& record, const SurfaceAddressRef& code) {
  PacketWriter out(context);
  out.write(reg::kFetchFlowOffset, 0);
  const auto& ends = record.sectionEnds;
  const uint32_t* values = out.write(reg::kFetchProgram, {code.in256Bytes(), ends[0], ends[1], ends[2], 0});
  out.buffer().relocate(hw::Relocation(code, RelocationKind::FetchProgram, *values), values);
  // Strides beyond `streamCount` keep the values that the context held before.
  std::copy_n(record.strides.begin(), record.streamCount, context.streamStrides.begin());
}

// Builds the buffer descriptor of one stream. The stride comes from the program bound last, so a
// stream set before a change of program goes on with the old stride until it is set again. A
// stream without memory still gets a descriptor, with size 0.
void SetVertexStream(LayerContext& context, const hw::VertexStream& stream, uint32_t index) {
  PacketWriter out(context);
  const SurfaceAddressRef memory =
      stream.memory != nullptr ? stream.memory->advanced(stream.offset) : SurfaceAddressRef{};
  ResourceWords words{hw::Low32(memory.gpuAddress()), stream.memory != nullptr ? stream.size : 0};
  buffer_words::AddressHigh::set(words, hw::High32(memory.gpuAddress()));
  buffer_words::Stride::set(words, context.streamStrides[index]);
  buffer_words::RequestSize::set(words, 1);
  ResourceTypeField::set(words, ResourceType::Buffer);
  const uint32_t* values = out.write(ResourceRegister(kVertexStreamSlot + index), words);
  out.buffer().relocatePair(hw::Relocation(memory, RelocationKind::BufferResource, words[0], index), values, words[2],
                            values + 2);
}

void SetVertexStreams(LayerContext& context, std::span<const hw::VertexStream> streams) {
  PacketWriter out(context);
  for (uint32_t i = 0; i < streams.size(); ++i) SetVertexStream(context, streams[i], i);
}

// The registers lie maximum first, so the values go out in the reverse order of the parameters.
void SetIndexRange(LayerContext& context, uint32_t minimum, uint32_t maximum) {
  PacketWriter(context).write(reg::kMaxIndex, {maximum, minimum});
}

void SetBaseVertexIndex(LayerContext& context, uint32_t base) { PacketWriter(context).set(reg::kBaseVertex, base); }
void SetIndexControlWord(LayerContext& context, uint32_t index) {
  PacketWriter(context).set(reg::kRestartIndex, index);
}
void SetIndexControlEnable(LayerContext& context, bool on) { PacketWriter(context).set(reg::kRestartEnable, on); }

/// Tells the tessellator how indices make up its patches.
[[gnu::cold]] void EmitGroupedDrawRegisters(PacketWriter& out, HwPrimitive primitive, HwIndexType indexType) {
  const bool wide = indexType == HwIndexType::Index32;
  // A triangle list moves on by three indices per triangle and a strip by one. Other primitives
  // get 0, which zeroes the vector and format registers below.
  const uint32_t step = primitive == HwPrimitive::Triangles ? 3 : primitive == HwPrimitive::TriangleStrip ? 1 : 0;
  const uint32_t units = ToUnderlying(indexType);
  out.write(reg::kOutputPath, 1);
  out.write(reg::kGroupReuse, 16);
  out.write(reg::kGroupPrimitive, 2);
  out.write(reg::kGroupFirstStep, 3);
  out.write(reg::kGroupStep, step);
  // The step and the size of three indices are counted in units of two bytes: 16-bit strips give 1
  // and 3, so 0x10307, and 32-bit triangle lists 6 and 6, so 0x60607.
  out.write(reg::kGroupVector0, step == 0 ? 0 : (step * units) << 16 | (3 * units) << 8 | 7);
  out.write(reg::kGroupFormat0, step == 0 ? 0 : wide ? 0x1412101 : 0x201000);
  out.write(reg::kGroupVector1, 0);
  out.write(reg::kGroupFormat1, 0);
}

// Inline in every draw, so that its packets go out with one move of the write position.
[[gnu::always_inline]] inline void PrepareForPrimitive(LayerContext& context, PacketWriter& out, HwPrimitive primitive,
                                                       HwIndexType indexType, bool grouped) {
  using reg::depth_render_override::LineClass;
  if (grouped) [[unlikely]]
    EmitGroupedDrawRegisters(out, primitive, indexType);
  const uint32_t lineClass = hw::IsLinePrimitive(primitive);
  if (context.traits.primitiveTracking && LineClass::get(context.image(reg::kDepthRenderOverride)) != lineClass)
    out.setField<LineClass>(reg::kDepthRenderOverride, lineClass);
}

// Three for the register write (header, offset, value) and two for each of the two packets. It has
// to match EmitDrawSetup, as DrawAuto counts its predicated dwords with it.
constexpr uint32_t kDrawSetupDwords = 7;

[[gnu::always_inline]] inline void EmitDrawSetup(PacketWriter& out, HwPrimitive primitive, HwIndexType indexType,
                                                 uint32_t instances) {
  out.write(reg::kPrimitiveType, ToUnderlying(kPrimitiveTypes[ToUnderlying(primitive)]));
  out.packet(Opcode::IndexType, {indexType == HwIndexType::Index32});
  out.packet(Opcode::NumInstances, {instances});
}

void DrawAuto(LayerContext& context, HwPrimitive primitive, uint32_t vertices, bool grouped, uint32_t instances) {
  PacketWriter out(context);
  PrepareForPrimitive(context, out, primitive, HwIndexType::Index32, grouped);
  out.predicate(kDrawSetupDwords + 3);
  EmitDrawSetup(out, primitive, HwIndexType::Index32, instances);
  out.packet(Opcode::DrawIndexAuto, {vertices, pm4::kInitiatorAuto | (grouped ? pm4::kInitiatorGrouped : 0)});
}

/// `count` times: a draw of nothing, with a write of the register before or after it.
void EmitDummyPoints(PacketWriter& out, uint32_t count, uint32_t reg, uint32_t value, bool writeFirst) {
  // The type write takes 3 dwords, and each round 8: 3 for the register, 2 for the index type and
  // 3 for the draw. Nine rounds make 75.
  out.predicate(3 + 8 * count);
  out.write(reg::kPrimitiveType, ToUnderlying(reg::Primitive::None));
  for (uint32_t i = 0; i < count; ++i) {
    if (writeFirst) out.set(reg, value);
    out.packet(Opcode::IndexType, {1});
    out.packet(Opcode::DrawIndexAuto, {1, pm4::kInitiatorAuto});
    if (!writeFirst) out.write(reg, value);
  }
}

/// The first revision of family 19 may be in resolve mode only for the one draw, and has to be drained after it.
void DrawAutoBracketed(LayerContext& context, HwPrimitive primitive, uint32_t vertices, bool grouped,
                       uint32_t instances) {
  using reg::color_control::Operation;
  PacketWriter out(context);
  if (context.specialTargetActive) {
    out.waitUntilIdle();
    out.setField<Operation>(reg::kColorControl, reg::ColorOperation::Resolve);
  }
  DrawAuto(context, primitive, vertices, grouped, instances);
  // Clearing the flag here keeps the bracket to one draw. `control` is a copy; the image itself
  // changes when EmitDummyPoints sets the register, ahead of each of the nine empty draws.
  if (std::exchange(context.specialTargetActive, false)) {
    uint32_t control = context.image(reg::kColorControl);
    Operation::set(control, reg::ColorOperation::None);
    EmitDummyPoints(out, 9, reg::kColorControl, control, true);
  }
}

uint32_t InitiatorOf(const IndexedDraws& draws) {
  return draws.grouped ? pm4::kInitiatorGrouped : pm4::kInitiatorIndexed;
}

/// One more than fits before the threshold: the last goes into the head-room.
uint32_t DrawsThatFit(const IndexedDraws& draws, size_t room) {
  // Even with no room it takes one draw of a non-empty batch, so a caller that loops over the rest
  // gets on. Room for 4 and a batch of 10 gives 5; a batch of 3 gives 3.
  return static_cast<uint32_t>(std::min(draws.counts.size(), room + 1));
}

RelocationEntry IndexRelocation(const IndexedDraws& draws, uint32_t value) {
  return {.handle = draws.memory->handle, .kind = RelocationKind::IndexBuffer, .value = value};
}

uint32_t DrawIndexedByAddress(LayerContext& context, const IndexedDraws& draws) {
  constexpr uint32_t kDwords = 5;
  PacketWriter out(context);
  PrepareForPrimitive(context, out, draws.primitive, draws.indexType, draws.grouped);
  EmitDrawSetup(out, draws.primitive, draws.indexType, 1);
  const size_t entries = out.buffer().highRelocations() ? 2 : 1;
  // Each draw costs 5 dwords and one or two relocation entries, and the scarcer decides. With 23
  // dwords and 10 entries left, at two entries each, there is room for min(4, 5) = 4, so up to 5
  // draws go out.
  const uint32_t count =
      DrawsThatFit(draws, std::min(out.buffer().dwordsLeft() / kDwords, out.buffer().relocationsLeft() / entries));
  out.predicate(kDwords * count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t address = draws.memory->gpuAddress() + draws.offset + draws.offsets[i];
    const uint32_t* data =
        out.packet(Opcode::DrawIndex, {hw::Low32(address), hw::High32(address), draws.counts[i], InitiatorOf(draws)});
    out.relocateAddress(IndexRelocation(draws, *data), data);
  }
  // The packet has replaced the base that the offset form relies on.
  context.lastIndexBase = 0;
  return count;
}

uint32_t DrawIndexedByOffset(LayerContext& context, const IndexedDraws& draws) {
  constexpr uint32_t kDwords = 4;
  PacketWriter out(context);
  const uint64_t base = draws.memory->offset + draws.offset;
  const uint32_t indexBytes = 2 * ToUnderlying(draws.indexType);
  const uint32_t count = DrawsThatFit(draws, out.buffer().dwordsLeft() / kDwords);
  // The offset form counts in whole indices, so one misaligned draw sends the batch by address
  // instead: byte 6 with 32-bit indices leaves 6 % 4 = 2. The test stands ahead of the first
  // packet, so nothing has to be taken back.
  for (uint32_t offset : draws.offsets.first(count))
    if ((base + offset) % indexBytes != 0) return DrawIndexedByAddress(context, draws);

  PrepareForPrimitive(context, out, draws.primitive, draws.indexType, draws.grouped);
  EmitDrawSetup(out, draws.primitive, draws.indexType, 1);
  const uint32_t handle = draws.memory->handle;
  // The base is that of the whole allocation, without `memory->offset`, which goes into the draws
  // instead; ranges of one handle therefore share it. Handle 0 stands for no known base, so it
  // always sends one.
  const bool newBase = std::exchange(context.lastIndexBase, handle) != handle || handle == 0;
  out.predicate(kDwords * count + (newBase ? 3 : 0));
  if (newBase) {
    const uint32_t* data =
        out.packet(Opcode::IndexBase, {hw::Low32(draws.memory->address), hw::High32(draws.memory->address)});
    out.relocateAddress(IndexRelocation(draws, *data), data);
  }
  for (uint32_t i = 0; i < count; ++i) {
    out.packet(Opcode::DrawIndexOffset,
               {hw::Low32((base + draws.offsets[i]) / indexBytes), draws.counts[i], InitiatorOf(draws)});
  }
  return count;
}

}  // namespace

void EmitRegisterAfterDummyPoints(PacketWriter& out, uint32_t reg, uint32_t count, uint32_t value) {
  EmitDummyPoints(out, count, reg, value, false);
}

void InstallDrawEntries(const Device& device, hw::DrawEntries& entries) {
  entries.getFetchCodeSize = hw::Bind<GetFetchCodeSize>;
  entries.createFetchProgram = hw::Bind<CreateFetchProgram>;
  entries.bindFetchProgram = hw::Bind<BindFetchProgram>;
  entries.setVertexStreams = hw::Bind<SetVertexStreams>;
  entries.setVertexStream = hw::Bind<SetVertexStream>;
  entries.setIndexRange = hw::Bind<SetIndexRange>;
  entries.setBaseVertexIndex = hw::Bind<SetBaseVertexIndex>;
  entries.setIndexControlWord = hw::Bind<SetIndexControlWord>;
  entries.setIndexControlEnable = hw::Bind<SetIndexControlEnable>;
  if (device.traits.specialOpDisableFix)
    entries.drawAuto = hw::Bind<DrawAutoBracketed>;
  else
    entries.drawAuto = hw::Bind<DrawAuto>;
  // The offset form is installed from capability level 4 on, and still falls back to addresses by
  // itself for misaligned draws.
  if (device.adapter.capabilityLevel >= 4)
    entries.drawIndexedMulti = hw::Bind<DrawIndexedByOffset>;
  else
    entries.drawIndexedMulti = hw::Bind<DrawIndexedByAddress>;
}

}  // namespace vek::yolt
