#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "base/bits.h"

/// What the compiler says about a Yolt program besides its machine code. The record, with the code behind it, is the
/// code section of the shader binary; the hardware layer turns it into register writes.
namespace vek::yolt {

/// What an input or output carries. A vertex output feeds the pixel input of the same usage and index.
enum class Usage : uint8_t {
  Position = 0,
  PointSize = 1,
  Color = 2,
  BackColor = 3,
  Fog = 4,
  PixelCoverage = 5,
  Generic = 6,
  ClipDistance = 7,
  CullDistance = 8,
  Face = 9,
  WindowPosition = 10,
  PrimitiveId = 16,
  Layer = 17,
  Viewport = 18,
};

/// The byte by which the hardware matches outputs to inputs.
constexpr uint8_t SemanticByte(Usage usage, unsigned index) {
  return static_cast<uint8_t>(index << 4 | ToUnderlying(usage));
}

/// Per channel the channel that holds it, or `kAbsentChannel`.
using ChannelPlaces = std::array<uint8_t, 4>;
constexpr uint8_t kAbsentChannel = 8;

/// `ProgramHead::resources` (registers 0xA214, 0xA21A and 0xA224).
namespace program_resources {
using RegisterCount = BitField<0, 8>;
using StackSize = BitField<8, 8>;
}  // namespace program_resources

struct ProgramHead {
  uint32_t recordBytes = 0;  ///< The size of the whole record, which also tells the stages apart.
  uint32_t codeBytes = 0;
  std::array<uint32_t, 3> sectionEnds{};  ///< Flow, ALU and fetch, in 8-byte units; 0 for an empty section.
  uint32_t resources = 0;
  uint32_t flowOffset = 0;       ///< Registers 0xA233 and 0xA234.
  uint32_t scratchElements = 0;  ///< Four-word elements per lane.
  /// Bit j of word i: an ALU clause sees constant buffers i and j through overlapping windows.
  std::array<uint32_t, 16> pairedBuffers{};
};

/// A list of at most `N` entries that can be copied as bytes.
template <class Entry, size_t N>
struct RecordList {
  uint32_t count = 0;
  std::array<Entry, N> entries{};

  constexpr bool full() const { return count >= N; }
  constexpr size_t size() const { return full() ? N : count; }
  constexpr const Entry* begin() const { return entries.data(); }
  constexpr const Entry* end() const { return entries.data() + size(); }
  constexpr const Entry& operator[](size_t i) const { return entries[i]; }
  /// False when there is no room.
  [[nodiscard]] constexpr bool add(const Entry& entry) {
    if (full()) return false;
    entries[count++] = entry;
    return true;
  }
};

/// Entry i of the list is loaded into register i + 1 by the fetch that names entry i of the input semantic table.
struct VertexInput {
  Usage usage = Usage::Generic;
  uint8_t index = 0;  ///< The number of the IL input register.
  uint8_t slot = 0;   ///< Its place in the list.
  uint8_t channelMask = 0;
};

struct ProgramOutput {
  Usage usage = Usage::Generic;
  uint8_t index = 0;
  uint8_t slot = 0;  ///< The parameter that it is exported to; nothing for a position or a point size.
  uint8_t reserved = 0;
  ChannelPlaces channels{};
};

/// What channels that the vertex stage does not write are to read as.
enum class InputDefault : uint8_t { Zero, ZeroWithOneInW, OneWithZeroInW, One };

struct PixelInput {
  Usage usage = Usage::Generic;
  uint8_t index = 0;
  uint8_t slot = 0;  ///< Also the register that it arrives in.
  InputDefault defaultValue = InputDefault::Zero;
  bool flat = false;
  bool centroid = false;
  bool linear = false;  ///< Interpolated without perspective.
  bool perSample = false;
  ChannelPlaces channels{};
};

struct StreamOutEntry {
  uint32_t output = 0;
  uint32_t buffer = 0;
  uint32_t offset = 0;
  uint32_t channelMask = 0;
};

struct StreamOutSetup {
  uint32_t enabled = 0;
  RecordList<StreamOutEntry, 64> entries;
  std::array<uint32_t, 4> strides{};
};

/// `outputControl` (register 0xA207).
namespace output_control {
using ClipDistances = BitField<0, 8>;
using CullDistances = BitField<8, 8>;
using PointSize = BitField<16, 1, bool>;
using Layer = BitField<18, 1, bool>;
using Viewport = BitField<19, 1, bool>;
using MiscVector = BitField<21, 1, bool>;  ///< Position target 61 is the vector of point size, layer and viewport.
using LowDistanceVector = BitField<22, 1, bool>;
using HighDistanceVector = BitField<23, 1, bool>;
}  // namespace output_control

/// Where a vertex program's results go.
enum class VertexDestination : uint32_t { Rasterizer, GeometryWithoutRing, GeometryWithoutRingB, Ring };

struct VertexStageRecord {
  ProgramHead head{.recordBytes = sizeof(VertexStageRecord)};
  uint32_t outputControl = 0;
  uint32_t outputConfig = 0;  ///< Register 0xA1B1, before the hardware layer adds the count and the fog slot.
  uint32_t parameterCount = 0;
  uint32_t packingMode = 1;  ///< 1 matches semantics by component, 2 by vector.
  uint32_t ringItemBytes = 0;
  uint32_t geometryMode = 0;
  VertexDestination destination = VertexDestination::Rasterizer;
  uint32_t hasGeometryPrologue = 0;
  RecordList<VertexInput, 32> inputs;
  RecordList<ProgramOutput, 48> outputs;
  StreamOutSetup streamOut;
};

/// `PixelStageRecord::exports` (register 0xA215).
namespace pixel_exports {
using Depth = BitField<0, 1, bool>;
using ColorCount = BitField<1, 4>;
}  // namespace pixel_exports

/// `PixelStageRecord::inputControl` (register 0xA1B3).
namespace pixel_input_control {
using InterpolatedCount = BitField<0, 6>;
using Position = BitField<8, 1, bool>;  ///< The window x, y and z, and the clip w.
using PositionCentroid = BitField<9, 1, bool>;
using PositionRegister = BitField<10, 5>;
using Generated = BitField<15, 4>;  ///< The primitive's own coordinates, one bit per way to interpolate them.
using GeneratedRegister = BitField<19, 7>;
using AllAtCenter = BitField<26, 1, bool>;
using CenterAndCentroid = BitField<27, 1, bool>;
using Perspective = BitField<28, 1, bool>;
using Linear = BitField<29, 1, bool>;
using PositionPerSample = BitField<30, 1, bool>;
using InputsPerSample = BitField<31, 1, bool>;
}  // namespace pixel_input_control

/// `PixelStageRecord::systemInputs` (register 0xA1B4).
namespace pixel_system_inputs {
using PixelIndex = BitField<0, 1, bool>;
using PixelIndexRegister = BitField<1, 7>;
using Face = BitField<8, 1, bool>;  ///< 1.0 for a front face, -1.0 for a back face.
using FaceChannel = BitField<9, 2>;
using FaceRegister = BitField<12, 5>;
using FogRegister = BitField<17, 7>;
using FixedPosition = BitField<24, 1, bool>;
using FixedPositionRegister = BitField<25, 5>;
}  // namespace pixel_system_inputs

/// `PixelStageRecord::shaderControl` (register 0xA203).
namespace pixel_shader_control {
using ExportsDepth = BitField<0, 1, bool>;
using ExportsStencil = BitField<1, 1, bool>;
using DepthOrder = BitField<4, 2>;
using Kills = BitField<6, 1, bool>;
using ExportsMask = BitField<8, 1, bool>;
using NoAlphaToMask = BitField<12, 1, bool>;
}  // namespace pixel_shader_control

struct PixelStageRecord {
  ProgramHead head{.recordBytes = sizeof(PixelStageRecord)};
  uint32_t exports = 0;
  uint32_t inputControl = 0;
  uint32_t systemInputs = 0;
  uint32_t readsDepth = 0;       ///< Register 0xA1B6.
  uint32_t colorExportMask = 0;  ///< Four bits per colour target.
  uint32_t targetsWritten = 0;
  uint32_t shaderControl = 0;
  /// With the input count, these two tell whether the program is so short that an early depth test gains nothing.
  uint32_t aluCost = 0;
  uint32_t fetchCost = 0;
  uint32_t ilFeatures = 0;
  uint32_t runsPerSample = 0;
  uint32_t globalFlags = 0;
  RecordList<PixelInput, 48> inputs;
};

constexpr size_t kProgramAlignment = 256;

/// A geometry program writes its vertices to a ring; a second program, at the next aligned place in the code,
/// exports them.
struct GeometryStageRecord {
  ProgramHead head{.recordBytes = sizeof(GeometryStageRecord)};
  ProgramHead copyProgram;
  uint32_t outputTopology = 0;
  uint32_t ringItemWords = 0;
  uint32_t maxOutputVertices = 0;
  uint32_t outputControl = 0;
  uint32_t parameterCount = 0;
  uint32_t packingMode = 1;
  uint32_t readsPrimitiveId = 0;
  uint32_t emitMode = 0;
  uint32_t sharedFetchMask = 0;
  RecordList<ProgramOutput, 48> outputs;
  StreamOutSetup streamOut;
};

struct ComputeStageRecord {
  ProgramHead head{.recordBytes = sizeof(ComputeStageRecord)};
  uint32_t sharedRegisters = 0;
  uint32_t totalSharedRegisters = 0;
  uint32_t shareRelativeToGroup = 0;
  uint32_t threadsPerGroup = 0;
  uint32_t shareWordsPerThread = 0;
  uint32_t wavesPerProcessor = 0;
  RecordList<VertexInput, 32> inputs;
};

template <class Record>
struct CodeSection {
  Record record;
  std::span<const std::byte> code;
};

template <class Record>
std::vector<std::byte> WriteCodeSection(const Record& record, std::span<const std::byte> code) {
  static_assert(std::has_unique_object_representations_v<Record>, "equal programs must give equal bytes");
  const auto head = std::as_bytes(std::span(&record, 1));
  std::vector<std::byte> section(head.begin(), head.end());
  section.insert(section.end(), code.begin(), code.end());
  return section;
}

/// Nothing when the section is of another stage or is cut short. The code is all that follows the record.
template <class Record>
std::optional<CodeSection<Record>> ReadCodeSection(std::span<const std::byte> section) {
  if (section.size() < sizeof(Record)) return std::nullopt;
  const auto head = LoadUnaligned<ProgramHead>(section.data());
  const auto code = section.subspan(sizeof(Record));
  if (head.recordBytes != sizeof(Record) || head.codeBytes > code.size()) return std::nullopt;
  return CodeSection<Record>{LoadUnaligned<Record>(section.data()), code};
}

}  // namespace vek::yolt
