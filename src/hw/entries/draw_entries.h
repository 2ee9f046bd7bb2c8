#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hw/entries/layer_entry.h"
#include "hw/surface_description.h"

namespace vek::hw {

/// The GL primitive modes by their GL numbers, and two of the hardware's own.
enum class HwPrimitive : uint32_t {
  Points,
  Lines,
  LineLoop,
  LineStrip,
  Triangles,
  TriangleStrip,
  TriangleFan,
  Quads,
  QuadStrip,
  Polygon,
  FlaggedTriangles,
  Rectangles,
};

constexpr bool IsLinePrimitive(HwPrimitive primitive) {
  return primitive >= HwPrimitive::Lines && primitive <= HwPrimitive::LineStrip;
}

/// The width of an index in 16-bit units.
enum class HwIndexType : uint32_t { Index16 = 1, Index32 = 2 };

inline constexpr uint32_t kMaxVertexStreams = 32;

struct VertexStream {
  const SurfaceAddressRef* memory = nullptr;
  uint64_t offset = 0;
  uint32_t size = 0;  ///< In bytes from `offset`.
};

/// Runs of indices in one buffer; run i has `counts[i]` indices from byte `offsets[i]`.
struct IndexedDraws {
  const SurfaceAddressRef* memory = nullptr;
  uint64_t offset = 0;  ///< Added to every run's.
  HwPrimitive primitive = HwPrimitive::Points;
  HwIndexType indexType = HwIndexType::Index16;
  std::span<const uint32_t> counts;
  std::span<const uint32_t> offsets;
  bool grouped = false;  ///< For the tessellator.
};

struct FetchProgramState : LayerRecord {
  uint32_t streamCount = 0;
};

/// The code section of a shader binary, as it lies in the file.
using ProgramSection = std::span<const std::byte>;

struct DrawEntries {
  /// 0 for a section that is damaged.
  LayerEntry<uint32_t(ProgramSection)> getFetchCodeSize;
  /// Copies the machine code to `code`. Null for a section that is damaged.
  LayerEntry<std::unique_ptr<FetchProgramState>(ProgramSection, std::span<std::byte> /*code*/)> createFetchProgram;
  /// Also sets the strides, so the streams have to be sent again after it.
  ContextEntry<void, const FetchProgramState&, const SurfaceAddressRef& /*code*/> bindFetchProgram;
  ContextEntry<void, std::span<const VertexStream>> setVertexStreams;
  ContextEntry<void, const VertexStream&, uint32_t /*index*/> setVertexStream;
  ContextEntry<void, uint32_t /*minimum*/, uint32_t /*maximum*/> setIndexRange;
  ContextEntry<void, uint32_t> setBaseVertexIndex;
  /// The primitive-restart index and its enable.
  ContextEntry<void, uint32_t> setIndexControlWord;
  ContextEntry<void, bool> setIndexControlEnable;
  ContextEntry<void, HwPrimitive, uint32_t /*vertices*/, bool /*grouped*/, uint32_t /*instances*/> drawAuto;
  /// Returns how many runs it wrote: at least one, but perhaps not all.
  ContextEntry<uint32_t, const IndexedDraws&> drawIndexedMulti;
};

}  // namespace vek::hw
