#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hw/entries/draw_entries.h"
#include "hw/entries/layer_entry.h"
#include "hw/surface_description.h"

namespace vek::hw {

/// How much of a stage's on-chip program memory a program takes, or where it starts there.
/// `first` counts ALU or all instructions, `second` texture instructions.
struct ProgramExtent {
  uint32_t first = 0;
  uint32_t second = 0;
};

struct ProgramState : LayerRecord {
  ProgramExtent size;
};
struct PixelProgramState : ProgramState {};
/// A Vorn pixel program that came ready-made, as lists of register writes. Only the Vorn layer may be given one.
struct RegisterListProgramState : PixelProgramState {
  std::vector<uint32_t> stateList;
};
struct VertexProgramState : ProgramState {};
struct Stage3ProgramState : ProgramState {};
struct ConstantBufferState : LayerRecord {};

/// Where a program's code is: in GPU memory, or in a slot of on-chip memory.
struct ProgramPlace {
  SurfaceAddressRef code;
  ProgramExtent slot;
};

/// The constants of one stage.
struct ConstantEntries {
  /// Four floats for each constant.
  ContextEntry<void, uint32_t /*first*/, std::span<const float>> setAlu;
  ContextEntry<void, uint32_t /*first*/, std::span<const uint32_t>> setLoop;
  ContextEntry<void, uint32_t /*bits*/> setBool;
  LayerEntry<std::unique_ptr<ConstantBufferState>()> createBuffer;
  LayerEntry<void(const SurfaceDescription&, ConstantBufferState&)> describeBuffer;
  /// Binds the buffers whose bits are set.
  ContextEntry<void, uint32_t /*mask*/, std::span<const ConstantBufferState* const>> bindBuffers;
};

// In all three stages `getCodeSize` gives 0 and `create` null for a section that is damaged, and
// `create` copies the machine code to a buffer of at least `getCodeSize` bytes.

struct PixelShaderEntries {
  LayerEntry<uint32_t(ProgramSection)> getCodeSize;
  ContextEntry<std::unique_ptr<PixelProgramState>, ProgramSection, std::span<std::byte> /*code*/> create;
  /// For a layer that keeps code on the chip.
  ContextEntry<void, std::span<const std::byte> /*code*/, ProgramExtent /*size*/, ProgramExtent /*slot*/> uploadCode;
  /// `spriteMask` has a bit for each texture coordinate that point sprites replace.
  ContextEntry<void, const PixelProgramState&, const ProgramPlace&, uint32_t /*spriteMask*/> bind;
  ConstantEntries constants;
};

/// The flags of `setInterpolatorControl`.
namespace interpolator_flags {
inline constexpr uint32_t kSpriteCoordinates = 0xFFFF;  ///< One bit for each unit.
inline constexpr uint32_t kEmulationUnit = 1u << 16;
inline constexpr uint32_t kSpriteOriginFlipped = 1u << 24;
}  // namespace interpolator_flags

/// The description of a vertex program's outputs that `setInterpolatorControl` takes: for each colour and texture set
/// the number of components that the program writes (0 for none), and whether it writes the point size.
namespace output_description {
inline constexpr uint32_t kColor0 = 0;  ///< The front primary colour.
inline constexpr uint32_t kColor1 = 1;  ///< The front secondary colour.
inline constexpr uint32_t kBackColor0 = 2;
inline constexpr uint32_t kBackColor1 = 3;
inline constexpr uint32_t kTextureSets = 4;  ///< Eight of them.
inline constexpr uint32_t kPointSize = 20;
inline constexpr uint32_t kWords = 21;
}  // namespace output_description

struct VertexShaderEntries {
  LayerEntry<uint32_t(ProgramSection)> getCodeSize;
  LayerEntry<std::unique_ptr<VertexProgramState>(ProgramSection, std::span<std::byte> /*code*/)> create;
  /// Input register i + 1 receives the fetch whose destination is `semantics[i]`.
  LayerEntry<void(VertexProgramState&, std::span<const uint32_t> /*semantics*/)> setInputSemantics;
  ContextEntry<void, std::span<const std::byte> /*code*/, ProgramExtent /*size*/, ProgramExtent /*slot*/> uploadCode;
  ContextEntry<void, const VertexProgramState&, const ProgramPlace&> bind;
  /// Only the Vorn layer reads the description of the program's outputs.
  ContextEntry<void, std::span<const uint32_t> /*outputs*/, uint32_t /*interpolator_flags*/> setInterpolatorControl;
  /// Vorn only, like the next two.
  ContextEntry<void, uint32_t /*first*/, uint32_t /*count*/> setConstantRange;
  ContextEntry<void, bool> setBypassBit;
  ContextEntry<void, bool> setBypass;
  ConstantEntries constants;
};

/// Installed only where `Stage3Caps::present` is set.
struct Stage3Entries {
  LayerEntry<std::unique_ptr<Stage3ProgramState>(ProgramSection, std::span<std::byte> /*code*/)> create;
  ContextEntry<void, const Stage3ProgramState&, const ProgramPlace&> bind;
  ConstantEntries constants;
};

}  // namespace vek::hw
