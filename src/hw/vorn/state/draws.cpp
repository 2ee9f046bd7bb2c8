#include <algorithm>
#include <cstring>
#include <vector>

#include "hw/vorn/state/state_common.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::HwPrimitive;
using hw::ProgramSection;
using hw::VertexStream;

namespace {

constexpr uint32_t kFetchControl = reg::kVertexFetchControl;
constexpr uint32_t kStreamControl = reg::kVertexStreamControl;
constexpr uint32_t kStreamComponents = reg::kVertexStreamComponents;
constexpr uint32_t kStreamModes = reg::kVertexStreamModes;
constexpr uint32_t kIndexRange = reg::kVertexIndexRange;
constexpr uint32_t kMaxDrawCount = 0xFFFF;

/// The fetch set-up as register writes, ready to be copied into a stream.
struct FetchState final : hw::FetchProgramState {
  std::vector<uint32_t> packets;
};

/// The description that the fetch compiler writes: the attribute count, then four runs of the data words from word
/// 9 (the stream controls, their components, the modes, and a word for each pair of arrays), each as {count, start}.
std::optional<std::vector<uint32_t>> BuildFetchPackets(ProgramSection section) {
  constexpr uint32_t kHeadWords = 9;
  if (section.size() < kHeadWords * 4 || section.size() % 4 != 0) return std::nullopt;
  std::vector<uint32_t> words(section.size() / 4);
  std::memcpy(words.data(), section.data(), section.size());
  const auto run = [&](uint32_t i) -> std::optional<std::span<const uint32_t>> {
    const uint32_t count = words[1 + 2 * i], start = words[2 + 2 * i];
    if (count > 16 || start > words.size() - kHeadWords || count > words.size() - kHeadWords - start)
      return std::nullopt;
    return std::span(words).subspan(kHeadWords + start, count);
  };
  const auto control = run(0), components = run(1), modes = run(2), pairs = run(3);
  if (!control || !components || !modes || !pairs || pairs->size() > reg::kVertexArrayPairs) return std::nullopt;

  std::vector<uint32_t> packets;
  const auto put = [&](uint32_t first, std::span<const uint32_t> values) {
    if (values.empty()) return;
    packets.push_back(pm4::RegisterHeader(first, static_cast<uint32_t>(values.size())));
    packets.insert(packets.end(), values.begin(), values.end());
  };
  const uint32_t fetchControl = 0xFFFF0020 | (words[0] & 31);
  put(kFetchControl, std::span(&fetchControl, 1));
  put(kStreamControl, *control);
  put(kStreamComponents, *components);
  put(kStreamModes, *modes);
  for (uint32_t i = 0; i < pairs->size(); ++i)
    put(reg::kVertexArrayControl + reg::kVertexArrayStep * i, pairs->subspan(i, 1));
  return packets;
}

uint32_t GetFetchCodeSize(ProgramSection section) {
  const auto packets = BuildFetchPackets(section);
  return packets ? static_cast<uint32_t>(packets->size() * 4) : 0;
}

std::unique_ptr<hw::FetchProgramState> CreateFetchProgram(ProgramSection section, std::span<std::byte> code) {
  auto packets = BuildFetchPackets(section);
  if (!packets || code.size() < packets->size() * 4) return nullptr;
  std::memcpy(code.data(), packets->data(), packets->size() * 4);
  auto state = std::make_unique<FetchState>();
  uint32_t attributes;
  std::memcpy(&attributes, section.data(), 4);
  state->streamCount = attributes & 31;
  state->packets = std::move(*packets);
  return state;
}

void LoadFetchState(LayerContext& context, const FetchState& state, const hw::SurfaceAddressRef&) {
  PacketWriter out(context);
  out.reserve(state.packets.size());
  out.buffer().put(state.packets);
}

uint32_t StreamAddress(const VertexStream& stream) {
  return stream.memory ? hw::Low32(stream.memory->advanced(stream.offset).gpuAddress()) : 0;
}

void WriteStreamAddress(PacketWriter& out, uint32_t* place, const VertexStream& stream, uint32_t index) {
  *place = StreamAddress(stream);
  if (stream.memory) out.relocate(hw::Relocation(*stream.memory, RelocationKind::VertexStream, *place, index), place);
}

/// Arrays go in pairs to the address registers of their pair; a last odd one fills both of its pair's.
void SetVertexStreams(LayerContext& context, std::span<const VertexStream> streams) {
  PacketWriter out(context);
  const auto count = static_cast<uint32_t>(std::min<size_t>(streams.size(), 2 * reg::kVertexArrayPairs));
  out.reserve(2 * count + 4, count + 1);
  for (uint32_t k = 0; 2 * k < count; ++k) {
    out.buffer().put(pm4::RegisterHeader(reg::kVertexArrayAddress + reg::kVertexArrayStep * k, 2));
    uint32_t* const place = out.buffer().position();
    out.buffer().put(0);
    out.buffer().put(0);
    const VertexStream& second = 2 * k + 1 < count ? streams[2 * k + 1] : streams[2 * k];
    WriteStreamAddress(out, place, streams[2 * k], 2 * k);
    WriteStreamAddress(out, place + 1, second, 2 * k + 1);
  }
}

void SetVertexStream(LayerContext& context, const VertexStream& stream, uint32_t index) {
  if (index >= 2 * reg::kVertexArrayPairs) return;
  PacketWriter out(context);
  uint32_t* place = out.write(reg::kVertexArrayAddress + reg::kVertexArrayStep * (index >> 1) + 4 * (index & 1), 0);
  WriteStreamAddress(out, place, stream, index);
}

void SetIndexRange(LayerContext& context, uint32_t, uint32_t maximum) {
  PacketWriter out(context);
  // The register holds 24 bits: a larger maximum saturates rather than wraps to a small one.
  out.write(kIndexRange, {std::min(maximum, 0xFFFFFFu), 0});
}

/// The hardware's primitive codes; the two forms of its own have none that a draw can take.
std::optional<uint32_t> PrimitiveCode(HwPrimitive primitive) {
  constexpr uint8_t kCodes[] = {1, 2, 12, 3, 4, 6, 5, 13, 14, 15, 7};
  const uint32_t index = ToUnderlying(primitive);
  if (index >= std::size(kCodes)) return std::nullopt;
  return kCodes[index];
}

/// How the chips differ around a draw.
struct DrawVariant {
  bool repeatsVertexDefaults = false;  ///< Early revisions of families 9-11 send 0x20B0 before each draw.
  bool bracketsPixelUnit = false;      ///< Family 12 with a large pixel control word.
};

DrawVariant VariantOf(const LayerContext& context) {
  const ChipFamily family = context.device.family;
  const uint32_t revision = context.device.adapter.revision;
  return {.repeatsVertexDefaults =
              (family == 9 && revision < 12) || (family == 10 && revision < 4) || (family == 11 && revision < 7),
          .bracketsPixelUnit = family == 12 && context.state.pixelControl >= 128};
}

void Resend(PacketWriter& out, uint32_t address) { out.write(address, out.context().image(address)); }

/// Points read the colour control as it stands in the image.
void BeforeDraw(PacketWriter& out, HwPrimitive primitive, const DrawVariant& variant) {
  if (primitive == HwPrimitive::Points) Resend(out, reg::kColorControl);
  if (variant.bracketsPixelUnit) out.write(reg::kPixelRegister4614, 0);
}

void AfterDraw(PacketWriter& out, const DrawVariant& variant) {
  if (variant.bracketsPixelUnit) out.write(reg::kPixelRegister4614, 3);
}

/// A draw without indices has no first vertex, so a count that is too large cannot be split: it is refused.
void DrawAuto(LayerContext& context, HwPrimitive primitive, uint32_t vertices, bool, uint32_t) {
  const auto code = PrimitiveCode(primitive);
  if (!code || vertices == 0) return;
  if (vertices > kMaxDrawCount) return;
  const DrawVariant variant = VariantOf(context);
  PacketWriter out(context);
  BeforeDraw(out, primitive, variant);
  if (variant.repeatsVertexDefaults) Resend(out, reg::kVertexControlDefaults);
  out.select(2);
  out.packet(pm4::Opcode::Draw, {(*code & 15) | 0x20 | vertices << 16});
  AfterDraw(out, variant);
}

/// Splits a run at whole primitives; strips go on from their last vertices. Fans, loops and polygons that are too
/// large are refused, as every part would need their first vertex.
std::vector<IndexRun> SplitRun(HwPrimitive primitive, uint64_t offset, uint32_t count, uint32_t indexBytes) {
  if (count <= kMaxDrawCount) return {{offset, count}};
  uint32_t step = 0, overlap = 0;
  switch (primitive) {
    case HwPrimitive::Points: step = 1; break;
    case HwPrimitive::Lines: step = 2; break;
    case HwPrimitive::Triangles:
    case HwPrimitive::FlaggedTriangles: step = 3; break;
    case HwPrimitive::Quads: step = 4; break;
    case HwPrimitive::LineStrip: step = 1, overlap = 1; break;
    case HwPrimitive::TriangleStrip:
    case HwPrimitive::QuadStrip: step = 2, overlap = 2; break;
    default: return {};
  }
  const uint32_t most = kMaxDrawCount - kMaxDrawCount % step;
  std::vector<IndexRun> runs;
  for (uint32_t done = 0; done + overlap < count;) {
    const uint32_t take = std::min(most, count - done);
    runs.push_back({offset + uint64_t{done} * indexBytes, take});
    done += take - overlap;
    if (take < most) break;
  }
  return runs;
}

/// Emits as many runs as there is room for before the buffer would be handed on; the caller sends the rest again.
uint32_t DrawIndexedMulti(LayerContext& context, const hw::IndexedDraws& draws) {
  const auto code = PrimitiveCode(draws.primitive);
  const size_t asked = std::min(draws.counts.size(), draws.offsets.size());
  if (!code || asked == 0 || draws.memory == nullptr) return static_cast<uint32_t>(asked);
  const DrawVariant variant = VariantOf(context);
  const uint32_t perDraw = variant.repeatsVertexDefaults ? 8 : 6;
  const bool wideIndices = draws.indexType == hw::HwIndexType::Index32;
  const uint32_t indexBytes = wideIndices ? 4 : 2;
  const uint32_t word = (*code & 15) | 0x10 | (wideIndices ? 0x800 : 0);

  std::vector<IndexRun>& runs = context.indexRuns;
  runs.clear();
  size_t taken = 0;
  hw::CommandBuffer& buffer = *context.commandBuffer;
  const size_t room = std::min(buffer.dwordsLeft() / perDraw + 1, buffer.relocationsLeft() + 1);
  for (; taken < asked; ++taken) {
    const uint64_t offset = draws.offset + draws.offsets[taken];
    // A draw that one packet counts is a run of its own, without a split.
    if (draws.counts[taken] <= kMaxDrawCount) {
      if (taken > 0 && runs.size() + 1 > room) break;
      runs.push_back({offset, draws.counts[taken]});
      continue;
    }
    const auto parts = SplitRun(draws.primitive, offset, draws.counts[taken], indexBytes);
    if (taken > 0 && (runs.size() + parts.size() > room || parts.size() > 1)) break;
    runs.insert(runs.end(), parts.begin(), parts.end());
    if (parts.size() > 1) {
      ++taken;
      break;
    }
  }
  if (runs.empty()) return static_cast<uint32_t>(std::max<size_t>(taken, 1));

  PacketWriter out(context);
  out.reserve(runs.size() * perDraw + 8, runs.size());
  BeforeDraw(out, draws.primitive, variant);
  out.select(static_cast<uint32_t>(perDraw * runs.size()));
  for (const IndexRun& run : runs) {
    if (variant.repeatsVertexDefaults) Resend(out, reg::kVertexControlDefaults);
    out.packet(pm4::Opcode::DrawIndexed, {word | run.count << 16});
    const uint32_t address = hw::Low32(draws.memory->advanced(run.offset).gpuAddress());
    const uint32_t low = address >> 2 & 7;
    const uint32_t dwords = wideIndices ? run.count : (run.count + 1) / 2;
    uint32_t* const data = out.packet(pm4::Opcode::IndexBuffer, {pm4::kIndexBufferControl | low << 16, address & ~28u,
                                                                 (address >> 1 & 1) + dwords + low});
    out.relocate(hw::Relocation(*draws.memory, RelocationKind::IndexBuffer, data[1]), data + 1);
  }
  AfterDraw(out, variant);
  return static_cast<uint32_t>(taken);
}

}  // namespace

void InstallDrawEntries(const Device&, hw::DrawEntries& entries) {
  entries.getFetchCodeSize = hw::Bind<GetFetchCodeSize>;
  entries.createFetchProgram = hw::Bind<CreateFetchProgram>;
  entries.bindFetchProgram = hw::Bind<LoadFetchState>;
  entries.setVertexStreams = hw::Bind<SetVertexStreams>;
  entries.setVertexStream = hw::Bind<SetVertexStream>;
  entries.setIndexRange = hw::Bind<SetIndexRange>;
  entries.drawAuto = hw::Bind<DrawAuto>;
  entries.drawIndexedMulti = hw::Bind<DrawIndexedMulti>;
}

}  // namespace vek::vorn
