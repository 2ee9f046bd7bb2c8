#pragma once

#include <array>
#include <list>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "hw/chip/isa/alu_word.h"
#include "hw/chip/program_record.h"
#include "hw/state_layer.h"

namespace vek::test {

using Color = std::array<float, 4>;

struct RigVertex {
  Color position;  ///< In clip space.
  Color value;     ///< A colour, or texture coordinates.
};

struct RigChip {
  ChipFamily family = 19;
  uint32_t revision = 2;
  uint32_t capabilityLevel = 4;
  bool shadow = false;
  /// What the chip's registers answer besides the kernel's defaults, by dword index, such as a Vorn chip's pipes.
  std::vector<std::pair<uint32_t, uint32_t>> registerAnswers;
  /// With the registers, it says how many memory channels a Vorn chip has.
  uint32_t memoryBusBits = 0;
  /// The GPU is the first of a linked pair, whose watch sees what it reads of the memory that the rig gives out.
  bool linked = false;
};

/// A layer wired straight to the GPU model, with hand-written programs: the vertex program passes a position and one
/// value on, and the pixel program shows the value or the texel that it names. On a Vorn family the value travels as
/// the first colour.
class DrawRig {
 public:
  explicit DrawRig(const RigChip& chip = {}, size_t streamDwords = 16384);

  /// Zeroed memory with unmapped addresses on both sides.
  hw::SurfaceAddressRef allocate(uint64_t bytes, uint32_t alignment = 256);
  std::byte* cpu(const hw::SurfaceAddressRef& memory) { return gpu.memory().from(memory.gpuAddress()).data(); }
  template <class T>
  hw::SurfaceAddressRef upload(const std::vector<T>& values) {
    return uploadBytes(std::as_bytes(std::span(values)));
  }

  /// Macro-tiled as far as its size allows.
  hw::SurfaceDescription makeSurface(hw::SurfaceLayoutRequest request);
  /// One slice of one level, as a target.
  static hw::SurfaceDescription viewOf(hw::SurfaceDescription surface, uint32_t level, uint32_t slice);

  /// Also sets the viewport and the scissor to all of the colour target.
  void bindTargets(const hw::SurfaceDescription& color, const hw::SurfaceDescription& depth = {},
                   const hw::SurfaceDescription& special = {});
  /// Makes and binds an RGBA8 target and one of 24-bit depth and stencil.
  void makeTargets(uint32_t width, uint32_t height, uint32_t samples = 1);
  void setViewport(const hw::HwViewport& viewport);
  void bindTexture(const hw::SurfaceDescription& texture, const hw::SamplerParameterBlock& sampler,
                   uint32_t spriteMask = 0);
  /// Binds all three programs, as they are at the start.
  void loadPrograms();
  /// Binds a Yolt vertex program of its own memory, which passes on as the value its input `valueRegister`: 2 for the
  /// value, 1 for the position. Returns its code where the GPU reads it.
  std::span<std::byte> bindVertexProgram(uint8_t valueRegister = 2);
  void showValues(uint32_t spriteMask = 0);

  /// A vertex at a window position of the bound target.
  RigVertex at(float x, float y, const Color& value, float depth = 0.5f, float w = 1) const;
  void setVertices(const std::vector<RigVertex>& vertices);
  void draw(hw::HwPrimitive primitive, const std::vector<RigVertex>& vertices);
  void fillTarget(const Color& value, float depth = 0.5f);
  void submit();

  /// Level 0's elements, row by row, as the CPU reads them once the GPU is done.
  std::vector<uint32_t> read(const hw::SurfaceDescription& surface);
  void write(const hw::SurfaceDescription& surface, std::span<const std::byte> elements);

  gpu::FaultList faults;
  /// Null unless the chip is linked; it outlives the GPU that it watches.
  std::unique_ptr<gpu::LinkWatch> link;
  gpu::Gpu gpu;
  ChipFamily chipFamily;
  hw::HwStateLayer layer;
  hw::HwLayerCaps caps;
  std::unique_ptr<hw::HwLayerContext> ownContext;
  hw::HwLayerContext& context;
  hw::CommandBuffer commands;
  hw::TargetBlockSet blocks;
  hw::TargetSetRecord targets;
  unsigned submissions = 0;
  /// What the streams that the rig submits may write, as the kernel clips a window's streams.
  const gpu::WriteClip* clip = nullptr;

 private:
  std::unique_ptr<hw::HwLayerContext> install(const RigChip& chip);
  hw::SurfaceAddressRef uploadBytes(std::span<const std::byte> bytes);
  void beginStream();
  void bindPixelProgram(bool textured, uint32_t spriteMask);
  void loadVornPrograms();
  void bindVornPixelProgram(bool textured, uint32_t spriteMask);
  void access(hw::PixelDirection direction, const hw::SurfaceDescription& surface, std::byte* pixels);

  yolt::AluLayout aluLayout_;
  std::unique_ptr<gpu::CommandProcessor> processor_;
  std::list<std::vector<std::byte>> memory_;
  uint64_t nextAddress_ = 0x40000000;
  std::vector<uint32_t> stream_;
  std::vector<RelocationEntry> relocations_ = std::vector<RelocationEntry>(4096);
  hw::SurfaceAddressRef syncBlock_;
  std::unique_ptr<hw::VertexProgramState> vornVertexProgram_;
  std::unique_ptr<hw::PixelProgramState> vornPixelProgram_;
};

}  // namespace vek::test
