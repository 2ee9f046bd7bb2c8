// A hardware vertex program as the path runs it: the code variant built from its unpatched IL, which stream feeds
// each of its inputs, and where each of its outputs lies in the processed vertex that the GPU then reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ref.h"
#include "device/program/software_vertex_path.h"
#include "device/program/stage_programs.h"
#include "jit/draw/output_callbacks.h"
#include "jit/draw/program_builder.h"
#include "jit/variant.h"

namespace vek::jit {

class SoftVapProgramOwner;

/// The JIT's fetch format of a vertex format byte: the type in bits 0-2 (signed and unsigned bytes, shorts and ints,
/// float, half), the component count less one in bits 3 and 4, and normalisation in bit 5.
uint32_t SoftVapFormatCode(uint8_t formatByte);
/// None for a type or count that the processor cannot read.
std::optional<uint8_t> FormatByteOf(const shader::FetchInputRecord& element);

/// Colour outputs by where the GPU's interpolators take them.
enum class ColorSlot : uint32_t { FrontPrimary, FrontSecondary, BackPrimary, BackSecondary };

struct SoftVapOutputEntry {
  uint32_t output = 0;    ///< The JIT's output register.
  uint32_t slotCode = 0;  ///< Where the GPU's pass-through reads it: 0 position, 2-5 colours, 6 on texture sets.
  uint32_t components = 0;
  bool packed = false;  ///< Four bytes in place of four floats.
  uint32_t offset = 0;
};

struct SoftVapOutputLayout {
  std::vector<SoftVapOutputEntry> entries;  ///< By slot code.
  uint32_t slotMask = 0;
  uint32_t vertexSize = 0;
  /// 0 for a colour that the program does not write; the position always comes first.
  std::array<uint32_t, 4> colorOffsets{};
  std::array<uint32_t, 16> genericComponents{};
  bool pointSize = false;
};

/// Lays the outputs out where the variant's first stage writes them.
SoftVapOutputLayout BuildOutputLayout(const JitStageProgram& stage);

class SoftVapProgram final : public device::SoftwareVertexProgram {
 public:
  /// Null when the IL does not run on the processor, or memory runs out. With `positionStage`, the part of the
  /// program that the position needs is built beside it, where the JIT splits programs. The stages of `precompiled`
  /// go into the context first, so that the variants find them in place of building them.
  static std::unique_ptr<SoftVapProgram> Create(SoftVapProgramOwner& owner, std::span<const uint32_t> il,
                                                const device::VertexInputTables& inputs, uint32_t variantFlags,
                                                bool positionStage = false,
                                                const PrecompiledSet* precompiled = nullptr);
  ~SoftVapProgram() override;

  /// Makes the fetch program through which the GPU reads the processed vertices: semantic i is the i-th entry of the
  /// layout, read through stream i, which starts at the entry's offset in the vertex. A stream to each entry serves the
  /// chips whose fetches take no offset within a stream. False when the chip cannot read that layout.
  bool buildOutputFetch(device::HwContext& context);

  uint32_t outputCount() const override { return static_cast<uint32_t>(layout_.entries.size()); }
  Output output(bool forPassThroughProgram) const override;

  uint32_t serial() const { return serial_; }
  const JitVariant& variant() const { return *variant_; }
  /// What a batch runs whose triangles the GPU transforms again, so that only their clip codes count: the position
  /// stage, or the whole program where there is none.
  const JitVariant& positionVariant() const { return positionVariant_ ? *positionVariant_ : *variant_; }
  const SoftVapOutputLayout& layout() const { return layout_; }
  /// The stream that feeds each input register, for the inputs that the program reads.
  const std::array<uint32_t, 32>& streamOfInput() const { return streamOfInput_; }
  uint32_t inputMask() const { return inputMask_; }
  /// Where the GPU reads the last batch's processed vertices.
  VertexSource& source() { return source_; }
  uint32_t streamMask() const { return streamMask_; }
  /// The texture units that the program samples, whose images each of its draws lends.
  uint32_t textureUnits() const { return textureUnits_; }
  void setTextureUnits(uint32_t units) { textureUnits_ = units; }

 private:
  SoftVapProgram(SoftVapProgramOwner& owner, uint32_t serial) : owner_(owner), serial_(serial) {}
  void buildPositionVariant(std::span<const uint32_t> il, uint32_t variantFlags);

  SoftVapProgramOwner& owner_;
  uint32_t serial_;
  std::array<JitVariantSignature, 4> signatures_{};
  JitVariant* variant_ = nullptr;
  JitVariant* positionVariant_ = nullptr;
  std::array<JitVariantSignature, 4> positionSignatures_{};
  /// Held until the variants have gone.
  std::vector<JitStageProgram*> imported_;
  SoftVapOutputLayout layout_;
  std::array<uint32_t, 32> streamOfInput_{};
  uint32_t inputMask_ = 0;
  uint32_t streamMask_ = 0;
  uint32_t textureUnits_ = 0;
  VertexSource source_;
  Ref<device::HwFetchProgram> outputFetch_;
  /// The interpolated outputs, as `setInterpolatorControl` takes them.
  std::array<uint32_t, hw::output_description::kWords> description_{};
  /// Where each entry's stream starts, from the first entry.
  std::vector<uint32_t> streamOffsets_;
};

}  // namespace vek::jit
