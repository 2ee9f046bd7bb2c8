/*
 * Walks a finished command stream packet by packet and rewrites it in place: it rebases GPU
 * addresses, opens or closes the blocks meant for one GPU and refreshes registers that depend on
 * the window. The flags choose which of these happen and whether the stream is read as main or DMA
 * packets. In a main stream, markers are NOP packets that precede what they describe. A scissor,
 * viewport or guard band marker merely records where its values lie; the next draw has the client
 * adjust them and drops the record. Packets must therefore be visited in stream order.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "hw/chip/descriptors.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::StreamPatchClient;

namespace {

using pm4::Opcode;
using pm4::PatchMarker;
using Dwords = std::span<uint32_t>;

/// The data of a marker: its tag, the block's length, the GPU index, then what the tag calls for.
constexpr size_t kMarkerWords = 3;

constexpr uint32_t StashDwords(PatchMarker tag) {
  switch (tag) {
    case PatchMarker::Scissor: return sizeof(hw::ScissorRecord) / 4;
    case PatchMarker::Viewport: return sizeof(hw::ViewportRecord) / 4;
    case PatchMarker::GuardBand: return 1;
    default: return 0;
  }
}

// The subtraction is unsigned: a register below the base wraps to a huge number, so one comparison
// checks both ends of a range.
bool HoldsBaseAddress(uint32_t reg) {
  return reg - reg::kColorBase < hw::kMaxColorTargets || reg - reg::kColorTileBase < 2 * hw::kMaxColorTargets ||
         reg == reg::kDepthBase || reg == reg::kDepthTileBase || reg == reg::kPixelProgram ||
         reg == reg::kVertexProgram || reg == reg::kGeometryProgram || reg == reg::kStage3Program ||
         reg == reg::kFetchProgram;
}

/// Rewrites a finished stream in place. It trusts no count: a packet that is cut short ends the walk.
class StreamPatcher {
 public:
  StreamPatcher(StreamPatchClient& client, uint32_t flags) : client_(client), flags_(flags) {}

  void patchMainStream(Dwords rest) {
    // The header must fit along with its data: with 3 data dwords announced, 4 must be left.
    while (!rest.empty() && pm4::DataDwordsOf(rest[0]) < rest.size()) {
      // The step is read from the header after patching, so a marker that has grown over its block
      // carries the walk past that block.
      const size_t step = pm4::TypeOf(rest[0]) == pm4::PacketType::Command ? patchPacket(rest) : lengthOf(rest);
      rest = rest.subspan(step);
    }
  }

  void patchDmaStream(Dwords rest) {
    using pm4::dma::Command;
    while (!rest.empty() && pm4::dma::DataDwordsOf(rest[0]) < rest.size()) {
      const uint32_t header = rest[0];
      const Dwords data = rest.subspan(1, pm4::dma::DataDwordsOf(header));
      const bool copy = pm4::dma::CommandOf(header) == Command::Copy;
      // A tiled copy starts with a base in units of 256 bytes and has a 64-bit address at dwords 4
      // and 5. Otherwise low address words lead the data, two for a copy and one for other
      // commands.
      if (copy && (header & pm4::dma::kTiled)) {
        translateBase(data[0]);
        translatePair(data, 4, 0xFFFFFFFF);
      } else if (!data.empty()) {
        translateLow(data[0]);
        if (copy) translateLow(data[1]);
      }
      rest = rest.subspan(1 + data.size());
    }
  }

 private:
  /// The registers that depend on the window, with the stash that they were computed from.
  struct WindowPatch {
    // Null while nothing waits for the next draw.
    uint32_t* stash = nullptr;
    uint32_t* values = nullptr;
  };

  static size_t lengthOf(Dwords packet) { return 1 + pm4::DataDwordsOf(packet[0]); }
  // Keeps the dword count, so the packets behind it stay where they are.
  static void makeNop(uint32_t& header) { header = pm4::Header(Opcode::Nop, pm4::DataDwordsOf(header)); }
  bool wants(uint32_t flag) const { return (flags_ & flag) != 0; }

  /// Returns how far to step.
  size_t patchPacket(Dwords rest) {
    const Dwords data = rest.subspan(1, pm4::DataDwordsOf(rest[0]));
    switch (pm4::OpcodeOf(rest[0])) {
      case Opcode::Nop: return data.size() >= kMarkerWords ? patchMarker(rest) : lengthOf(rest);
      // Of these draws, this is the one whose own data holds an address to translate.
      case Opcode::DrawIndex: translatePair(data, 0); [[fallthrough]];
      case Opcode::DrawIndexOffset:
      case Opcode::DrawIndexAuto:
      case Opcode::DrawIndexImmediate:
        // Done at the draw and not at the marker, so that of several scissors set in a row just
        // the last one reaches the client.
        if (wants(hw::patch_flags::kWindowState)) applyWindowPatches();
        if (wants(hw::patch_flags::kDropDraws)) makeNop(rest[0]);
        break;
      case Opcode::IndirectBuffer:
        // Either flag is enough, because `wants` asks whether at least one of the given bits is
        // set.
        if (wants(hw::patch_flags::kRelocate | hw::patch_flags::kDropDraws)) makeNop(rest[0]);
        break;
      default: translateAddresses(pm4::OpcodeOf(rest[0]), data);
    }
    return lengthOf(rest);
  }

  void translateAddresses(Opcode opcode, Dwords data) {
    switch (opcode) {
      case Opcode::IndexBase: return translatePair(data, 0, 0xFFFFFFFF);
      case Opcode::CopyData:
        // The first dword tells which sides are memory; a side that is a register must not be
        // translated.
        if (data[0] & pm4::kCopyFromMemory) translatePair(data, 1, 0xFFFFFFFF);
        if (data[0] & pm4::kCopyToMemory) translatePair(data, 3, 0xFFFFFFFF);
        return;
      case Opcode::WaitRegMem:
        if (data[0] & pm4::wait::kMemory) translatePair(data, 1);
        return;
      case Opcode::MemWrite:
      case Opcode::MemSemaphore: return translatePair(data, 0);
      case Opcode::CpDma: translatePair(data, 0); return translatePair(data, 2);
      case Opcode::EventWrite:
      // An event without an address has a single data dword, which `translatePair` finds too short
      // and leaves alone.
      case Opcode::EventWriteEop: return translatePair(data, 1);
      case Opcode::SetConfigReg:
        if (data[0] + pm4::SpaceInfo(pm4::Space::Config).base != reg::kCopySource || data.size() < 3) return;
        translateLow(data[1]);
        return translateLow(data[2]);
      case Opcode::SetResource: return translateBufferResources(data);
      case Opcode::SetContextReg:
      case Opcode::SetContextRegAlt:
        // `data[0]` is the offset of the first register in its space, so `data[i]` belongs to the
        // register i - 1 further on: with an offset of 16, `data[3]` is for register 18 of the
        // space.
        for (uint32_t i = 1; i < data.size(); ++i)
          if (HoldsBaseAddress(pm4::SpaceInfo(pm4::Space::Context).base + data[0] + i - 1)) translateBase(data[i]);
        return;
      default:
        // Relies on the load opcodes lying side by side in the enumeration.
        if (opcode >= Opcode::LoadConfigReg && opcode <= Opcode::LoadCtlConst) translatePair(data, 0);
    }
  }

  size_t patchMarker(Dwords rest) {
    const auto tag = static_cast<PatchMarker>(rest[1]);
    const Dwords next = rest.subspan(lengthOf(rest));
    switch (tag) {
      case PatchMarker::RenderTargets:
      case PatchMarker::Scissor:
      case PatchMarker::Viewport:
      case PatchMarker::GuardBand: return patchGpuBlock(tag, rest);
      case PatchMarker::DisplayAddress: {
        const size_t markerLength = lengthOf(rest);
        if (!isBlockSound(tag, rest)) return markerLength;
        if (wants(hw::patch_flags::kRelocate)) translateScanOutAddresses(rest.first(rest[2]).subspan(markerLength));
        // The NOP now covers the whole block, so the GPU skips the address writes. The walk still
        // steps by the old marker length and goes through the packets inside.
        if (wants(hw::patch_flags::kWindowState)) rest[0] = pm4::Header(Opcode::Nop, rest[2] - 1);
        return markerLength;
      }
      case PatchMarker::ScanMode:
        // The value to change is the third dword of the next packet, after its header and register
        // offset.
        if (wants(hw::patch_flags::kLinkedOutput) && next.size() >= 3) reg::scan_mode::LinkedOutput::set(next[2], true);
        break;
      // An entry counts from the resource's first word, which follows a header and an offset:
      // entry 2 means `next[4]`. Entries of 0 are skipped.
      case PatchMarker::TextureResource:
        // The words after the GPU index say which of the following resource's words are addresses.
        for (uint32_t word : rest.subspan(1 + kMarkerWords, lengthOf(rest) - 1 - kMarkerWords))
          if (word != 0 && size_t{word} + 2 < next.size()) translateBase(next[2 + word]);
        break;
    }
    return lengthOf(rest);
  }

  /// A flip writes each display's address as two direct register writes, the high word first.
  void translateScanOutAddresses(Dwords block) {
    uint32_t* high = nullptr;
    for (; !block.empty() && pm4::DataDwordsOf(block[0]) < block.size(); block = block.subspan(lengthOf(block))) {
      // The address writes looked for here set one register each; longer runs and other packet
      // types are passed over.
      if (pm4::TypeOf(block[0]) != pm4::PacketType::Registers || pm4::DataDwordsOf(block[0]) != 1) continue;
      const uint32_t reg = pm4::FirstRegisterOf(block[0]);
      if (IsScanOutAddressLow(reg - 1)) {
        high = &block[1];
      } else if (IsScanOutAddressLow(reg) && high != nullptr) {
        // The high register gives 8 bits: 0x01 and 0x23456700 make 0x0123456700. The remembered
        // high word is then cleared, so a low word is translated only after a high word of its
        // own.
        const uint64_t address = translate(uint64_t{*high & 0xFF} << 32 | block[1]);
        block[1] = hw::Low32(address);
        *std::exchange(high, nullptr) = hw::High32(address) & 0xFF;
      }
    }
  }

  static bool IsScanOutAddressLow(uint32_t reg) {
    for (const uint32_t display : {0u, 1u})
      if (reg == reg::kDisplayAddressLow + display * reg::kDisplayStride ||
          reg == reg::kOverlayAddressLow + display * reg::kDisplayStride)
        return true;
    return false;
  }

  static bool isBlockSound(PatchMarker tag, Dwords rest) {
    // The block must at least cover its marker and stash, 1 + 3 + 1 = 5 dwords for a guard band.
    // It must also end within the stream and be short enough for one NOP to cover it.
    return rest[2] > kMarkerWords + StashDwords(tag) && rest[2] <= std::min<size_t>(rest.size(), pm4::kMaxDataDwords);
  }

  size_t patchGpuBlock(PatchMarker tag, Dwords rest) {
    if (!isBlockSound(tag, rest)) return lengthOf(rest);
    const uint32_t openLength = 1 + kMarkerWords + StashDwords(tag);
    // For the matching GPU the NOP ends after the stash and the packets behind it run; for another
    // it swallows the block. A guard band block of 11 dwords gets 4 data dwords in the first case
    // and 10 in the second.
    if (wants(hw::patch_flags::kSelectGpuBlocks))
      rest[0] = pm4::Header(Opcode::Nop, (client_.gpuIndex() == rest[3] ? openLength : rest[2]) - 1);

    // The one packet of an open block holds its values.
    if (lengthOf(rest) == openLength) {
      const auto holds = [&](uint32_t values) { return rest[2] >= openLength + 2 + values; };
      const auto patch = [&] { return WindowPatch{&rest[1 + kMarkerWords], &rest[openLength + 2]}; };
      if (tag == PatchMarker::Scissor && holds(2)) scissor_ = patch();
      if (tag == PatchMarker::Viewport && holds(4)) viewport_ = patch();
      if (tag == PatchMarker::GuardBand && holds(4)) guardBand_ = patch();
    }
    return lengthOf(rest);
  }

  // Taking each record out with `std::exchange` keeps a second draw from adjusting the same values
  // again. A guard band whose stash is 0 keeps its values; otherwise all four become 1.0.
  void applyWindowPatches() {
    if (const WindowPatch patch = std::exchange(scissor_, {}); patch.stash != nullptr) {
      auto record = LoadUnaligned<hw::ScissorRecord>(patch.stash);
      client_.adjustScissor(record);
      // Written back so that a later pass over this stream starts from the adjusted record.
      StoreUnaligned(patch.stash, record);
      StoreUnaligned(patch.values, ScissorToRegisters(record.displayBox));
    }
    if (const WindowPatch patch = std::exchange(viewport_, {}); patch.stash != nullptr) {
      auto record = LoadUnaligned<hw::ViewportRecord>(patch.stash);
      client_.adjustViewport(record);
      StoreUnaligned(patch.stash, record);
      std::memcpy(patch.values, hw::ComputeViewportTransform(record.viewport).data(), 4 * sizeof(float));
    }
    // The band was measured from where the window was.
    if (const WindowPatch patch = std::exchange(guardBand_, {}); patch.stash != nullptr && *patch.stash != 0)
      std::fill_n(patch.values, 4, hw::FloatBits(1));
  }

  /// Vertex streams, constant buffers and buffer textures: a texture's words follow a marker that names them.
  void translateBufferResources(Dwords data) {
    if (data.empty()) return;
    const uint32_t words = std::tuple_size_v<ResourceWords>;
    // The run may begin inside a resource, so skip to the next whole one. If a resource had 7
    // words, an offset of 16 would give (7 - 2) % 7 = 5, and 16 + 5 = 21 is a multiple of 7. An
    // incomplete resource at the end is left alone too.
    uint32_t first = (words - data[0] % words) % words;
    for (Dwords values = data.subspan(1); first + words <= values.size(); first += words) {
      ResourceWords resource;
      std::copy_n(values.begin() + first, words, resource.begin());
      if (ResourceTypeField::get(resource) != ResourceType::Buffer) continue;
      const uint64_t address =
          translate(uint64_t{buffer_words::AddressHigh::get(resource)} << 32 | buffer_words::AddressLow::get(resource));
      buffer_words::AddressLow::set(resource, hw::Low32(address));
      buffer_words::AddressHigh::set(resource, hw::High32(address));
      std::copy(resource.begin(), resource.end(), values.begin() + first);
    }
  }

  /// An address that cannot be translated stays as it is.
  uint64_t translate(uint64_t address) {
    // An address of 0 is not offered to the client and stays 0. Without `kRelocate` the helpers
    // below write back what they read.
    return wants(hw::patch_flags::kRelocate) && address != 0 ? client_.rebaseAddress(address).value_or(address)
                                                             : address;
  }
  void translateLow(uint32_t& low) { low = hw::Low32(translate(low)); }
  // The base counts units of 256 bytes: 0x1234 means address 0x123400. It is widened before the
  // shift so that its top bits survive.
  void translateBase(uint32_t& base) { base = hw::Low32(translate(uint64_t{base} << 8) >> 8); }
  // Bits of the high dword outside `highMask` are not part of the address and are kept: with 0xFF,
  // a high dword of 0x20000001 gives address bits 0x01 and retains 0x20000000.
  void translatePair(Dwords data, size_t low, uint32_t highMask = 0xFF) {
    if (low + 1 >= data.size()) return;
    const uint64_t address = translate(uint64_t{data[low + 1] & highMask} << 32 | data[low]);
    data[low] = hw::Low32(address);
    data[low + 1] = (data[low + 1] & ~highMask) | (hw::High32(address) & highMask);
  }

  StreamPatchClient& client_;
  uint32_t flags_;
  WindowPatch scissor_;
  WindowPatch viewport_;
  WindowPatch guardBand_;
};

void PatchCommandStream(LayerContext&, StreamPatchClient& client, Dwords stream, uint32_t flags) {
  // A new patcher for each stream, so window values still waiting at the end of one are not
  // applied by a draw in another.
  StreamPatcher patcher(client, flags);
  if (flags & hw::patch_flags::kDmaStream)
    patcher.patchDmaStream(stream);
  else
    patcher.patchMainStream(stream);
}

}  // namespace

void InstallPatchEntries(hw::SyncEntries& entries) { entries.patchCommandStream = hw::Bind<PatchCommandStream>; }

}  // namespace vek::yolt
