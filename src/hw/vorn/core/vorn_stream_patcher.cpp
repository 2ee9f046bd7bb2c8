#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "hw/chip/vorn/render_words.h"
#include "hw/chip/vorn/target_layouts.h"
#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::StreamPatchClient;

namespace {

namespace two_d = reg::two_d;
using pm4::Opcode;
using vek::pm4::PatchMarker;
using Dwords = std::span<uint32_t>;

/// The data of a marker: its tag, the block's length from the marker's header on, and the GPU index.
constexpr size_t kMarkerWords = 3;

/// The row that byte copies align their offsets to.
constexpr uint32_t kCopyRowBytes = 1024;

/// The target registers whose addresses are resolved at the next draw, by the kind of target.
struct TargetValue {
  uint32_t kind = 0;  ///< 0 depth, 1-4 colour targets, 5 the resolve target.
  uint32_t* value = nullptr;
};

constexpr uint32_t TargetKindOf(uint32_t address) {
  switch (address) {
    case reg::kDepthBase: return 0;
    case reg::kColorBase: return 1;
    case reg::kColorBase + 4: return 2;
    case reg::kColorBase + 8: return 3;
    case reg::kColorBase + 12: return 4;
    case reg::kResolveBase: return 5;
    default: return 6;
  }
}

constexpr bool IsTextureOffset(uint32_t address) {
  return address >= reg::kTextureOffset && address < reg::kTextureOffset + 4 * reg::kTextureUnits;
}

constexpr bool IsVertexArrayAddress(uint32_t address) {
  const uint32_t relative = address - reg::kVertexArrayControl;
  return address >= reg::kVertexArrayControl && relative < reg::kVertexArrayStep * reg::kVertexArrayPairs &&
         relative % reg::kVertexArrayStep != 0;
}

/// How many dwords of a marked block a NOP covers when the block runs: the marker's data and the record that the
/// patch computes the block's values from.
constexpr uint32_t OpenDataDwords(PatchMarker tag) {
  switch (tag) {
    case PatchMarker::Scissor: return 23;
    case PatchMarker::Viewport: return 16;
    case PatchMarker::GuardBand: return 4;
    default: return 3;
  }
}

/// Rewrites a finished stream in place. It trusts no count: a packet that is cut short ends the walk.
class StreamPatcher {
 public:
  StreamPatcher(const LayerContext& context, StreamPatchClient& client, uint32_t flags)
      : context_(context), client_(client), flags_(flags) {}

  void patch(Dwords rest) {
    while (!rest.empty() && pm4::DataDwordsOf(rest[0]) < rest.size()) {
      const Dwords packet = rest.first(1 + pm4::DataDwordsOf(rest[0]));
      switch (pm4::TypeOf(rest[0])) {
        case pm4::PacketType::Registers: patchRegisters(packet); break;
        case pm4::PacketType::Command: patchCommand(rest); break;
        default: break;
      }
      rest = rest.subspan(packet.size());
    }
    // An offset whose blit the stream does not hold is at least where its memory is now.
    for (CopySide* side : {&copySource_, &copyDestination_})
      if (side->offset != nullptr) *side->offset = translate(*side->offset);
  }

 private:
  struct WindowPatch {
    uint32_t* stash = nullptr;
    uint32_t* values = nullptr;
  };

  /// One side of a 2D copy, as the registers before its blit set it.
  struct CopySide {
    uint32_t* offset = nullptr;  ///< Not yet translated.
    uint32_t pitch = 0;          ///< In bytes.
    uint32_t tiling = 0;
  };

  bool wants(uint32_t flag) const { return (flags_ & flag) != 0; }

  /// An address that cannot be translated stays as it is.
  uint32_t translate(uint32_t address) {
    return address != 0 ? hw::Low32(client_.rebaseAddress(address).value_or(address)) : address;
  }
  /// A flip's address counts from the memory base. The older display's register also holds a bit that marks it
  /// valid, and reaches only so far: a buffer moved beyond that is not flipped to, and the window, which checks its
  /// buffers before each flip, presents by copy from the next swap.
  void translateDisplayAddress(uint32_t address, uint32_t& value) {
    const bool marked = address == reg::kDisplayAddress1 || address == reg::kDisplayAddress2;
    if (!marked && address != reg::kWideDisplayAddress1 && address != reg::kWideDisplayAddress2 &&
        address != reg::kDisplayFlipAddress1 && address != reg::kDisplayFlipAddress2)
      return;
    if (marked && (value & reg::kDisplayAddressValid) == 0) return;
    const uint64_t base = context_.memoryBase;
    const std::optional<uint64_t> moved =
        client_.rebaseAddress(base + (marked ? value & reg::kDisplayAddressMask : value));
    if (!moved || *moved < base) return;
    const uint64_t offset = *moved - base;
    if (!marked)
      value = hw::Low32(offset);
    else
      value = offset <= reg::kDisplayAddressMask ? hw::Low32(offset) | reg::kDisplayAddressValid : 0;
  }

  void translateKeeping(uint32_t& value, uint32_t lowBits) {
    const uint32_t mask = (1u << lowBits) - 1;
    value = (translate(value & ~mask) & ~mask) | (value & mask);
  }

  void patchRegisters(Dwords packet) {
    const uint32_t header = packet[0];
    for (uint32_t i = 1; i < packet.size(); ++i) {
      const uint32_t address = pm4::RegisterOfValue(header, i - 1);
      uint32_t& value = packet[i];
      if (wants(hw::patch_flags::kRelocate)) {
        if (IsTextureOffset(address)) translateKeeping(value, 5);
        if (IsVertexArrayAddress(address) || address == reg::kOcclusionStore) translateKeeping(value, 2);
        if (address == reg::kIsyncControl) value = translate(value);
        translateDisplayAddress(address, value);
        noteTwoDRegister(address, value);
      }
      if (const uint32_t kind = TargetKindOf(address); kind < 6) targets_.push_back({kind, &value});
      if (address == reg::kColorLayout) colorLayout_.first = value;
      if (address == reg::kColorLayoutSecond && context_.traits.wide) colorLayout_.second = value;
      if (address == reg::kDepthLayout) depthLayout_.first = value;
      if (address == reg::kDepthLayoutSecond && context_.traits.wide) depthLayout_.second = value;
      if (address == reg::kScissor) scissor_.values = &value;
      if (address == reg::kVertexRegister1D98) viewport_.values = &value;
      if (address == reg::kVertexClipRegisters) guardBand_.values = &value;
    }
  }

  void patchCommand(Dwords rest) {
    const Dwords data = rest.subspan(1, pm4::DataDwordsOf(rest[0]));
    switch (pm4::OpcodeOf(rest[0])) {
      case Opcode::Nop:
        if (data.size() >= kMarkerWords) patchMarker(rest);
        return;
      case Opcode::MemoryWrite:
        if (wants(hw::patch_flags::kRelocate)) data[0] = translate(data[0]);
        return;
      case Opcode::Blit:
        if (wants(hw::patch_flags::kRelocate) && data.size() >= 3) {
          translateCopySide(copySource_, data[0]);
          translateCopySide(copyDestination_, data[1]);
        }
        return;
      case Opcode::IndexBuffer:
        if (wants(hw::patch_flags::kRelocate) && data.size() >= 3) translateIndexAddress(data);
        [[fallthrough]];
      case Opcode::Draw:
        if (wants(hw::patch_flags::kRelocate)) resolveTargets();
        if (wants(hw::patch_flags::kWindowState)) applyWindowPatches();
        [[fallthrough]];
      case Opcode::DrawIndexed:
        if (wants(hw::patch_flags::kDropDraws)) rest[0] = pm4::Header(Opcode::Nop, static_cast<uint32_t>(data.size()));
        return;
      default: return;
    }
  }

  /// The offset of a copy's side is translated with the coordinates of its blit: a byte copy keeps its offset on a
  /// row boundary, which may lie before the memory that it copies, and carries the rest in the x coordinate.
  void noteTwoDRegister(uint32_t address, uint32_t& value) {
    const auto offsetOf = [&](CopySide& side) {
      // Only a copy is followed by a blit; the signal paint uses its destination offset as it stands.
      if (!IsCopyControl(twoDControl_)) return void(value = translate(value));
      if (side.offset != nullptr) *side.offset = translate(*side.offset);
      side.offset = &value;
    };
    switch (address) {
      case reg::kTwoDControl: twoDControl_ = value; break;
      case reg::kTwoDSourceOffset: offsetOf(copySource_); break;
      case reg::kTwoDSourceOffset + 4: copySource_.pitch = value & two_d::kPitchBytesMax; break;
      case reg::kTwoDSourceTiling: copySource_.tiling = value; break;
      case reg::kTwoDDestinationOffset: offsetOf(copyDestination_); break;
      case reg::kTwoDDestinationPitch: copyDestination_.pitch = value & two_d::kPitchBytesMax; break;
      case reg::kTwoDDestinationTiling: copyDestination_.tiling = value; break;
      default: break;
    }
  }

  static bool IsCopyControl(uint32_t control) {
    two_d::ElementSize::set(control, 0);
    return control == two_d::kCopyRectangle;
  }

  /// A linear side moves by what its first element moved, so that an offset outside the memory still follows it; a
  /// tiled side's offset is the surface's own address.
  void translateCopySide(CopySide& side, uint32_t& point) {
    uint32_t* const offset = std::exchange(side.offset, nullptr);
    if (offset == nullptr) return;
    const uint32_t bytes = two_d::ElementBytes(two_d::ElementSize::get(twoDControl_));
    if (side.tiling != 0 || bytes == 0) return void(*offset = translate(*offset));

    const uint32_t x = point >> 16, y = point & 0xFFFF;
    const uint64_t first = *offset + uint64_t{y} * side.pitch + uint64_t{x} * bytes;
    const std::optional<uint64_t> moved = client_.rebaseAddress(first);
    if (!moved) return;
    uint32_t base = hw::Low32(*offset + (*moved - first));
    const uint32_t spill = base % kCopyRowBytes;
    if (*offset % kCopyRowBytes == 0 && spill % bytes == 0 && x + spill / bytes <= 0xFFFF) {
      base -= spill;
      point = (x + spill / bytes) << 16 | y;
    }
    *offset = base;
  }

  void patchMarker(Dwords rest) {
    const auto tag = static_cast<PatchMarker>(rest[1]);
    const uint32_t length = rest[2];
    const uint32_t id = rest[3];
    const bool known = tag == PatchMarker::DisplayAddress || tag == PatchMarker::TextureResource ||
                       tag == PatchMarker::RenderTargets || tag == PatchMarker::Scissor ||
                       tag == PatchMarker::Viewport || tag == PatchMarker::GuardBand;
    if (!known || length < 1 + kMarkerWords || length > std::min<size_t>(rest.size(), pm4::kMaxDataDwords)) return;
    const uint32_t open = OpenDataDwords(tag);
    if (open >= length) return;
    const auto cover = [&](uint32_t dataDwords) { rest[0] = pm4::Header(Opcode::Nop, dataDwords); };
    if (open > kMarkerWords && pm4::DataDwordsOf(rest[0]) == open) rememberStash(tag, rest);
    if (!wants(hw::patch_flags::kSelectGpuBlocks)) {
      if (wants(hw::patch_flags::kWindowState) && tag == PatchMarker::DisplayAddress) cover(length - 1);
      return;
    }
    if (tag == PatchMarker::DisplayAddress) return;
    cover(client_.gpuIndex() == id ? open : length - 1);
  }

  /// A block whose values the patch computes again holds the record that they come from after its marker.
  void rememberStash(PatchMarker tag, Dwords rest) {
    const WindowPatch patch{&rest[1 + kMarkerWords], nullptr};
    if (tag == PatchMarker::Scissor) scissorStash_ = patch.stash;
    if (tag == PatchMarker::Viewport) viewportStash_ = patch.stash;
    if (tag == PatchMarker::GuardBand) guardBandStash_ = patch.stash;
  }

  /// A colour or depth base is an address, shifted when the unit's layout registers hold a large layout.
  void resolveTargets() {
    for (const TargetValue& target : std::exchange(targets_, {})) {
      uint32_t& value = *target.value;
      if (target.kind == 5) {
        translateKeeping(value, 5);
        continue;
      }
      const uint32_t shift = (target.kind == 0 ? depthLayout_ : colorLayout_).holds() ? context_.targetShift : 0;
      const uint64_t address = TargetBaseAddress(value, shift);
      if (address == 0) continue;
      value = TargetBaseValue(client_.rebaseAddress(address).value_or(address), shift);
    }
  }

  /// The index packet keeps bits 2-4 of its address beside it, and counts them in its dwords.
  static void translateIndexLow(uint32_t& control, uint32_t& address, uint32_t& dwords, uint32_t moved) {
    const uint32_t oldLow = pm4::IndexAddressLowBits::get(control);
    const uint32_t newLow = moved >> 2 & 7;
    pm4::IndexAddressLowBits::set(control, newLow);
    address = moved & ~28u;
    dwords = dwords - oldLow + newLow;
  }
  void translateIndexAddress(Dwords data) {
    const uint32_t full = data[1] + (pm4::IndexAddressLowBits::get(data[0]) << 2);
    translateIndexLow(data[0], data[1], data[2], translate(full));
  }

  void applyWindowPatches() {
    if (uint32_t* stash = std::exchange(scissorStash_, nullptr); stash != nullptr && scissor_.values != nullptr) {
      auto record = LoadUnaligned<hw::ScissorRecord>(stash);
      client_.adjustScissor(record);
      StoreUnaligned(stash, record);
      StoreUnaligned(scissor_.values, ScissorToRegisters(record.displayBox));
    }
    if (uint32_t* stash = std::exchange(viewportStash_, nullptr); stash != nullptr && viewport_.values != nullptr) {
      auto record = LoadUnaligned<hw::ViewportRecord>(stash);
      client_.adjustViewport(record);
      StoreUnaligned(stash, record);
      std::memcpy(viewport_.values, hw::ComputeViewportTransform(record.viewport).data(), 6 * sizeof(float));
    }
    // The band was measured from where the window was.
    if (uint32_t* stash = std::exchange(guardBandStash_, nullptr);
        stash != nullptr && *stash != 0 && guardBand_.values != nullptr)
      std::fill_n(guardBand_.values, 4, hw::FloatBits(1));
    scissor_ = viewport_ = guardBand_ = {};
  }

  const LayerContext& context_;
  StreamPatchClient& client_;
  uint32_t flags_;
  uint32_t twoDControl_ = 0;
  CopySide copySource_;
  CopySide copyDestination_;
  std::vector<TargetValue> targets_;
  /// The first words of a unit's two layout forms, as last written.
  struct LayoutWords {
    uint32_t first = 0;
    uint32_t second = 0;
    bool holds() const { return FirstFormHoldsLayout(first) || SecondFormHoldsLayout(second); }
  };
  LayoutWords colorLayout_;
  LayoutWords depthLayout_;
  WindowPatch scissor_;
  WindowPatch viewport_;
  WindowPatch guardBand_;
  uint32_t* scissorStash_ = nullptr;
  uint32_t* viewportStash_ = nullptr;
  uint32_t* guardBandStash_ = nullptr;
};

void PatchCommandStream(LayerContext& context, StreamPatchClient& client, Dwords stream, uint32_t flags) {
  StreamPatcher(context, client, flags).patch(stream);
}

}  // namespace

std::array<uint32_t, 2> ScissorToRegisters(const hw::HwRect& box) {
  const auto corner = [](int64_t x, int64_t y) {
    const auto clamp = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 4095)); };
    return reg::scissor_corner::Y::encode(clamp(y)) | reg::scissor_corner::X::encode(clamp(x));
  };
  const int64_t right = int64_t{box.x} + box.width, bottom = int64_t{box.y} + box.height;
  // The last corner is inclusive, so a box that ends at or before the first column or row would clamp onto it and
  // take that column or row. Such a box goes with its last corner before its first, which the chip reads as empty.
  if (box.width <= 0 || box.height <= 0 || right <= 0 || bottom <= 0) return {corner(1, 1), corner(0, 0)};
  return {corner(box.x, box.y), corner(right - 1, bottom - 1)};
}

void InstallPatchEntries(hw::SyncEntries& entries) { entries.patchCommandStream = hw::Bind<PatchCommandStream>; }

}  // namespace vek::vorn
