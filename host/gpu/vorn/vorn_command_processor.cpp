#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/packet_walker.h"
#include "gpu/pipeline/draw_pipeline.h"
#include "gpu/pipeline/texel_copy.h"
#include "gpu/vorn/draw_packets.h"
#include "gpu/vorn/fast_clears.h"
#include "gpu/vorn/output_routing.h"
#include "gpu/vorn/pixel/passed_through_texel.h"
#include "gpu/vorn/pixel/pixel_memory.h"
#include "gpu/vorn/pixel/pixel_program.h"
#include "gpu/vorn/pixel/pixel_stage.h"
#include "gpu/vorn/texture_unit_decode.h"
#include "gpu/vorn/two_d_engine.h"
#include "gpu/vorn/vertex/vertex_stage.h"
#include "gpu/vorn/vertex/vertex_unit.h"
#include "gpu/vorn/vorn_processors.h"
#include "gpu/vorn/vorn_register_file.h"
#include "gpu/vorn/vorn_state_decoder.h"
#include "hw/chip/vorn/render_words.h"
#include "hw/chip/vorn/vorn_counter_registers.h"
#include "hw/chip/vorn/vorn_packet_printer.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::gpu {
namespace {

namespace pm4 = vek::vorn::pm4;
namespace reg = vek::vorn::reg;
using pm4::Opcode;
using vorn::RegisterFile;
using Data = std::span<const uint32_t>;

/// Where the kernel says GPU memory starts; display registers hold offsets above it.
constexpr uint32_t kMemoryBaseRegister = 0x8F;
constexpr uint32_t kCopyControl = reg::kCopyRegisterControl + 8;
/// The value of the signal register that paints the value written before it.
constexpr uint32_t kPaint = 2;

/// How many data dwords a command must have; 0 for an opcode that the chip does not know.
constexpr size_t LeastDataOf(Opcode opcode) {
  switch (opcode) {
    case Opcode::Nop:
    case Opcode::SelectMask: return 1;
    case Opcode::Draw:
    case Opcode::DrawIndexed: return 1;
    case Opcode::Wait:
    case Opcode::MemoryWrite: return 2;
    case Opcode::Blit:
    case Opcode::FillDepthTiles:
    case Opcode::FillHierarchicalDepth:
    case Opcode::FillColorTiles:
    case Opcode::IndexBuffer: return 3;
  }
  return 0;
}

constexpr PacketFormat kPackets{pm4::TypeOf,      pm4::DataDwordsOf,  pm4::OpcodeOf,     LeastDataOf,
                                pm4::PrintPacket, Opcode::SelectMask, pm4::SelectedGpus, pm4::SelectedDwords};

/// When a display takes the address that a flip register is given.
enum class FlipTiming {
  AtOnce,
  /// When the display's control word follows: at the next blank if it says so.
  AsTheControlSays,
  /// At the next blank unless the display's update register holds 1.
  UnlessUpdatedAtOnce,
};

/// The display that a flip register serves, for every family's registers. The older registers take an address only
/// with their valid bit; the wider families' take the offset alone; the flip address registers always flip at once.
struct FlipRegister {
  uint32_t address;
  unsigned display;
  bool needsValidBit = false;
  FlipTiming timing = FlipTiming::AtOnce;
  /// The control or update register that `timing` reads.
  uint32_t timingRegister = 0;
};
constexpr FlipRegister kFlipRegisters[] = {
    {reg::kDisplayAddress1, 0, true, FlipTiming::AsTheControlSays, reg::kDisplayControl1},
    {reg::kDisplayAddress2, 1, true, FlipTiming::AsTheControlSays, reg::kDisplayControl2},
    {reg::kWideDisplayAddress1, 0, false, FlipTiming::UnlessUpdatedAtOnce, reg::kWideDisplayUpdateAtOnce1},
    {reg::kWideDisplayAddress2, 1, false, FlipTiming::UnlessUpdatedAtOnce, reg::kWideDisplayUpdateAtOnce2},
    {reg::kDisplayFlipAddress1, 0},
    {reg::kDisplayFlipAddress2, 1},
};

/// Work is done as its packet arrives, so cache flushes and waits for idle units do nothing, and a wait for a scratch
/// value passes at once.
class VornCommandProcessor final : public CommandProcessor {
 public:
  explicit VornCommandProcessor(Gpu& gpu)
      : CommandProcessor(gpu),
        gpu_(gpu),
        vertices_(gpu, registers_),
        pixelMemory_(vek::vorn::PixelUnitClassOf(gpu.config().chipFamily)) {}

 private:
  size_t runStream(Data stream, size_t position) override {
    return WalkPackets<kPackets>(gpu_, *this, stream, position);
  }

  template <const auto& Format, class Processor>
  friend size_t gpu::WalkPackets(Gpu&, Processor&, Data, size_t);

  PacketStep takeRegisters(uint32_t header, Data values) {
    return writeRegisters(header, values) ? PacketStep::Next : PacketStep::Stop;
  }

  PacketStep takeReserved(uint32_t header, size_t position) {
    gpu_.faults().record("the packet 0x%08X at dword %zu is of the reserved type", header, position);
    return PacketStep::Stop;
  }

  PacketStep takeCommand(Opcode opcode, Data data) {
    if (opcode == Opcode::MemoryWrite) return takeSignal(data[0], data[1]) ? PacketStep::Next : PacketStep::Wait;
    return execute(opcode, data) ? PacketStep::Next : PacketStep::Stop;
  }

  /// False when the stream cannot go on.
  bool execute(Opcode opcode, Data data) {
    switch (opcode) {
      case Opcode::Blit:
        vorn::Blit(gpu_, registers_,
                   {.sourceX = data[0] >> 16,
                    .sourceY = data[0] & 0xFFFF,
                    .destinationX = data[1] >> 16,
                    .destinationY = data[1] & 0xFFFF,
                    .width = data[2] >> 16,
                    .height = data[2] & 0xFFFF});
        break;
      case Opcode::Nop: NoteTransferMark(gpu_.link(), data); break;
      case Opcode::FillDepthTiles: fastClears_.fill(vorn::FastClears::Unit::Depth, data[0], data[2]); break;
      case Opcode::FillColorTiles: fastClears_.fill(vorn::FastClears::Unit::Color, data[0], data[2]); break;
      case Opcode::Draw: return draw(vorn::DecodeArrayDraw(gpu_, data[0]));
      case Opcode::DrawIndexed: pendingIndexedDraw_ = data[0]; break;
      case Opcode::IndexBuffer: {
        if (!pendingIndexedDraw_) break;
        const uint32_t word = *std::exchange(pendingIndexedDraw_, std::nullopt);
        const uint32_t maxIndex = registers_[reg::kVertexIndexRange] & 0xFFFFFF;
        return draw(vorn::DecodeIndexedDraw(gpu_, word, data.first<3>(), maxIndex));
      }
      default: break;  // Waits for idle units, select masks and hierarchical depth fills.
    }
    return true;
  }

  bool writeRegisters(uint32_t header, Data values) {
    for (uint32_t i = 0; i < values.size(); ++i) {
      const uint32_t address = pm4::RegisterOfValue(header, i);
      if (!RegisterFile::Holds(address)) {
        gpu_.faults().record("a register packet runs past the last register from 0x%X", pm4::FirstRegisterOf(header));
        return false;
      }
      registers_[address] = values[i];
      vertices_.written(address, values[i]);
      if (!pixelMemory_.write(address, values[i])) {
        gpu_.faults().record("a write to the pixel instruction port runs past the end of its memory");
        return false;
      }
      act(address, values[i]);
    }
    return true;
  }

  /// A draw that its packets do not describe is skipped.
  bool draw(const std::optional<DrawCall>& call) {
    if (!call) return true;
    DrawState state{.raster = vorn::DecodeRasterState(registers_)};
    state.raster.userPlaneMask = reg::clip_plane_enables::Planes::get(registers_[reg::kClipPlaneEnables]);
    state.raster.userPlanes = vertices_.clipPlanes();
    const auto writes = vorn::DecodeFragmentTests(registers_, gpu_.config().chipFamily, gpu_.faults(), state.fragment);
    if (!writes || !vorn::DecodeTargets(registers_, gpu_.config().chipFamily, *writes, surfaces_, gpu_.faults(), state))
      return true;
    const auto routing = vorn::DecodeOutputRouting(registers_, gpu_.config().chipFamily, gpu_.faults());
    if (!routing) return true;
    state.inputs = routing->inputs;
    vorn::VertexStage vertices(gpu_, registers_, vertices_);
    if (!vertices.begin()) return true;
    if (!pixelCore_) pixelCore_ = std::make_unique<vorn::PixelCore>(gpu_.faults());
    pixelProgram_ = vorn::PixelProgram::Decode(pixelMemory_, registers_, pixelProgram_ ? &*pixelProgram_ : nullptr);
    const vorn::PixelProgram& program = *pixelProgram_;
    if (program.facing()) {
      state.inputs.face = vorn::PixelStage::kFacingInput;
      state.inputs.faceChannel = program.facing()->channel;
    }
    if (!textures_.decode(registers_, program.sampledUnits())) return true;
    vorn::PixelStages pixels(gpu_, *pixelCore_, program, [this](unsigned) -> TextureUnit* { return &textures_; });
    DrawPrograms programs(gpu_, vertices, *routing, pixels);
    fastClears_.prepare(registers_, state);
    ++gpu_.counters().draws;
    const std::optional<TexelCopy> copy = texelCopy(program);
    DrawCall counted = *call;
    counted.stippleCount = &stippleCount_;
    gpu_.counters().samplesPassed += RunPipeline(state, programs, counted, gpu_, copy ? &*copy : nullptr);
    return true;
  }

  /// A draw whose pixel program only passes a texel on, with what it samples; nothing for any other.
  std::optional<TexelCopy> texelCopy(const vorn::PixelProgram& program) const {
    const std::optional<vorn::PassedThroughTexel> found = vorn::FindPassedThroughTexel(program);
    if (!found) return std::nullopt;
    const Texture* const texture = textures_.texture(found->sample.unit);
    if (texture == nullptr) return std::nullopt;
    return TexelCopy{.texture = texture,
                     .sampler = textures_.sampler(found->sample.unit),
                     .varying = found->input,
                     .components = found->components};
  }

  /// The vertex stage's outputs become each vertex's varyings by the routing; the pixel stages are one to a worker.
  class DrawPrograms final : public Programs {
   public:
    DrawPrograms(Gpu& gpu, vorn::VertexStage& vertices, const vorn::OutputRouting& routing, vorn::PixelStages& pixels)
        : gpu_(gpu), vertices_(vertices), routing_(routing), pixels_(pixels) {}

    bool shadeVertices(std::span<const uint32_t> indices, uint32_t /*instance*/, std::span<Vertex> out) override {
      for (size_t first = 0; first < indices.size(); first += kLaneCount) {
        const size_t count = std::min<size_t>(kLaneCount, indices.size() - first);
        const std::span<Vertex> batch = out.subspan(first, count);
        if (!vertices_.shade(indices.subspan(first, count), batch)) return false;
        route(batch);
      }
      return true;
    }

    bool shadePatchPoints(std::span<const PatchPoint>, uint32_t, std::span<Vertex>) override {
      gpu_.faults().record("a Vorn draw asks for patches, which the chip does not tessellate");
      return false;
    }

    PixelShader& pixelShader(unsigned worker) override { return pixels_.stage(worker); }

   private:
    void route(std::span<Vertex> batch) const {
      for (unsigned n = 0; n < routing_.inputs.varyingCount; ++n) {
        const bool color = (routing_.colorVaryings >> n & 1) != 0;
        for (unsigned c = 0; c < 4; ++c) {
          const vorn::ComponentSource& source = routing_.sources[n][c];
          const LaneRow* row = source.constant ? nullptr : &vertices_.output(source.output)[source.channel];
          for (size_t lane = 0; lane < batch.size(); ++lane) {
            const float value = row ? (*row)[lane] : source.value;
            batch[lane].varyings[n][c] = color ? std::clamp(value, 0.0f, 1.0f) : value;
          }
        }
      }
    }

    Gpu& gpu_;
    vorn::VertexStage& vertices_;
    const vorn::OutputRouting& routing_;
    vorn::PixelStages& pixels_;
  };

  /// The few registers that do something when they are written.
  void act(uint32_t written, uint32_t value) {
    switch (written) {
      case reg::kIndirectCallDwords: call(registers_[reg::kIndirectCallAddress], value); return;
      case kCopyControl: copyRegister(value); return;
      case reg::kSignalPaint:
        if (value == kPaint) return vorn::PaintSignal(gpu_, registers_, signalValue_);
        signalValue_ = value;
        return;
      case reg::kOcclusionReset: samplesAtReset_ = gpu_.counters().samplesPassed; return;
      case reg::kPipeSelect:
      case reg::kQueryPipeSelect: pipes_ = value; return;
      case reg::kOcclusionStore: storeOcclusion(value & ~3u); return;
      case reg::kWaitUntil: waitForDisplay(value); return;
      default: break;
    }
    if (const auto counter = vek::vorn::CounterSlotOf(written)) {
      counterStarts_[ToUnderlying(counter->group)][counter->slot] = work();
      return;
    }
    for (const FlipRegister& flip : kFlipRegisters) {
      if (written == flip.address) this->flip(flip, value);
      if (written == flip.timingRegister && flip.timing == FlipTiming::AsTheControlSays) takeControl(flip, value);
    }
  }

  void flip(const FlipRegister& flip, uint32_t value) {
    if (flip.needsValidBit && (value & reg::kDisplayAddressValid) == 0) return;
    const GpuAddress address = GpuAddress{gpu_.readRegister(kMemoryBaseRegister)} +
                               (flip.needsValidBit ? value & reg::kDisplayAddressMask : value);
    if (flip.timing == FlipTiming::AsTheControlSays)
      awaitingControl_[flip.display] = address;
    else if (flip.timing == FlipTiming::UnlessUpdatedAtOnce && registers_[flip.timingRegister] == 0)
      gpu_.flipAtNextBlank(flip.display, address);
    else
      gpu_.setScanOutAddress(flip.display, address);
  }

  void takeControl(const FlipRegister& flip, uint32_t control) {
    const std::optional<GpuAddress> address = std::exchange(awaitingControl_[flip.display], std::nullopt);
    if (!address) return;
    if (reg::display_control::AtBlank::get(control) && !reg::display_control::AtOnce::get(control))
      gpu_.flipAtNextBlank(flip.display, *address);
    else
      gpu_.setScanOutAddress(flip.display, *address);
  }

  /// The stream stops until the next blank has begun, or until no flip waits for one. The other bits wait for units
  /// that are idle already.
  void waitForDisplay(uint32_t bits) {
    if ((bits & reg::wait_until::kDisplayBlank) != 0) gpu_.waitForBlank();
    if ((bits & reg::wait_until::kFlipDone) != 0)
      while (gpu_.flipPending()) gpu_.waitForBlank();
  }

  /// One pipe does all the work: the others have nothing to count.
  void storeOcclusion(uint32_t address) {
    const uint32_t count =
        (pipes_ & 1) != 0 ? static_cast<uint32_t>(gpu_.counters().samplesPassed - samplesAtReset_) : 0;
    store(address, {&count, 1});
  }

  std::array<uint64_t, 4> work() const {
    const GpuCounters& counters = gpu_.counters();
    return {counters.draws, counters.vertices, counters.primitives, counters.fragments};
  }

  /// Counter n of any block counts draws, vertices, primitives or fragments, by n modulo 4, since its register was
  /// last written.
  uint32_t count(vek::vorn::CounterSlot counter) const {
    const uint32_t kind = selectedCounter(counter) % 4;
    return static_cast<uint32_t>(work()[kind] - counterStarts_[ToUnderlying(counter.group)][counter.slot][kind]);
  }

  /// The number that a slot's select field gives it. The blocks that share a group leave 0 in the fields of the slots
  /// that they do not select, so the first number other than 0 is the slot's.
  uint32_t selectedCounter(vek::vorn::CounterSlot counter) const {
    const ChipFamily family = gpu_.config().chipFamily;
    for (uint32_t block = 0; block < vek::vorn::kCountedBlocks; ++block) {
      if (vek::vorn::CounterGroupOfBlock(block) != counter.group) continue;
      const vek::vorn::CounterSelectField field = vek::vorn::CounterSelectFieldOf(family, block);
      const uint32_t word = registers_[vek::vorn::CounterSelectRegister(family, block, counter.slot)];
      const uint32_t position = field.first + field.step * counter.slot;
      const uint32_t number = word >> position & LowMask(field.width);
      if (number != 0) return number;
    }
    return 0;
  }

  /// A register to memory, or the scratch register that the second value names to the address of the first.
  void copyRegister(uint32_t control) {
    const uint32_t first = registers_[reg::kCopyRegisterControl];
    const uint32_t second = registers_[reg::kCopyRegisterControl + 4];
    const bool toMemory = control == pm4::kCopyRegisterToMemory;
    if (!toMemory && control != pm4::kCopyScratchToMemory)
      return gpu_.faults().record("a register copy has the unknown control 0x%08X", control);
    const uint32_t from = toMemory ? first : second;
    if (!RegisterFile::Holds(from)) return gpu_.faults().record("a register copy reads past the last register");
    const auto counter = vek::vorn::CounterSlotOf(from);
    const uint32_t value = counter ? count(*counter) : registers_[from];
    store(toMemory ? second : first, {&value, 1});
  }

  void store(GpuAddress address, Data values) {
    if (std::byte* to = WriteOrFault(gpu_, address, values.size_bytes(), "a write"))
      std::memmove(to, values.data(), values.size_bytes());
  }

  /// The memory write by which one GPU waits for another: it waits until the signal that the 2D engine paints has
  /// made the word 0, and then leaves `unsignalled` there, so that the place waits again until it is painted anew.
  /// False while the stream has to wait.
  bool takeSignal(GpuAddress address, uint32_t unsignalled) {
    std::byte* const place = ResolveOrFault(gpu_, address, 4, "a wait for a signal");
    if (place == nullptr) return true;
    if (LoadUnaligned<uint32_t>(place) != 0) return false;
    if (LinkWatch* watch = gpu_.link()) watch->waited(gpu_.config().index, place);
    store(address, {&unsignalled, 1});
    return true;
  }

  void call(GpuAddress address, uint32_t dwords) {
    if (inCall_) return gpu_.faults().record("an indirect buffer calls another");
    const std::byte* from = dwords != 0 ? ReadOrFault(gpu_, address, 4ull * dwords, "an indirect buffer") : nullptr;
    if (from == nullptr) return;
    std::vector<uint32_t> called(dwords);
    std::memcpy(called.data(), from, 4ull * dwords);
    inCall_ = true;
    if (run(called, 0) != called.size()) gpu_.faults().record("an indirect buffer waits for another GPU");
    inCall_ = false;
  }

  Gpu& gpu_;
  RegisterFile registers_;
  vorn::VertexUnit vertices_;
  vorn::PixelMemory pixelMemory_;
  std::unique_ptr<vorn::PixelCore> pixelCore_;  ///< Many contexts never draw, and the core is large.
  /// The last draw's, whose decoded code the next draw takes while the code stays.
  std::optional<vorn::PixelProgram> pixelProgram_;
  vorn::SurfaceMapper surfaces_{gpu_};
  vorn::TextureUnits textures_{gpu_, surfaces_};  ///< Shared by the workers, which only read them.
  uint32_t signalValue_ = 0;
  /// The address of each older display that waits for its control word.
  std::array<std::optional<GpuAddress>, 2> awaitingControl_{};
  uint32_t pipes_ = 1;
  uint64_t samplesAtReset_ = 0;
  std::array<std::array<std::array<uint64_t, 4>, vek::vorn::kMaxCounterSlots>, vek::vorn::kCounterGroups>
      counterStarts_{};
  std::optional<uint32_t> pendingIndexedDraw_;  ///< Its indices come with the next index buffer packet.
  vorn::FastClears fastClears_;
  bool inCall_ = false;
  /// Where the line stipple count stands after the last draw.
  double stippleCount_ = 0;
};

}  // namespace

std::unique_ptr<CommandProcessor> CreateVornCommandProcessor(Gpu& gpu) {
  return std::make_unique<VornCommandProcessor>(gpu);
}

}  // namespace vek::gpu
