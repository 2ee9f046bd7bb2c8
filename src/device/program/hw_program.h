#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device/program/program_code_area.h"
#include "device/program/program_window.h"
#include "device/resource/hw_resource.h"
#include "shader/binary/records.h"

namespace vek::hw {
struct HwLayerCaps;
}  // namespace vek::hw

namespace vek::shader {
struct ShaderContents;
}  // namespace vek::shader

namespace vek::device {

/// The texture units that a program reads.
struct ProgramUnits {
  uint32_t textures = 0;
  uint32_t buffers = 0;

  uint32_t all() const { return textures | buffers; }
};

/// One stage of a compiled shader, ready to be bound. It owns its machine code.
class HwProgram : public RefCounted {
 public:
  HwStage stage() const { return stage_; }
  bool isLoaded() const { return serial_ != 0; }

  /// Replaces the program by a shader binary's. On failure it stays as it was: `Unsupported` for a binary that is
  /// damaged or not for this stage, `OutOfMemory` when there is no room for the code.
  ResourceResult upload(HwContext& context, std::span<const std::byte> binary);

  const shader::HwProgramInfo& info() const { return info_; }
  const ProgramUnits& units() const { return units_; }
  /// One more than the highest register that is read.
  uint32_t constantCount() const { return constantCount_; }
  uint32_t loopConstantCount() const { return loopConstantCount_; }

  /// For the validation: writes the packets that make it current.
  virtual void bind(HwContext& context) = 0;

 protected:
  /// Machine code as the layer has laid it out, and its copy in GPU memory where the chip runs it from there.
  struct Code {
    std::vector<std::byte> bytes;
    CodeRangePtr range;
  };
  using UploadEntry = hw::ContextEntry<void, std::span<const std::byte>, hw::ProgramExtent, hw::ProgramExtent>;

  explicit HwProgram(HwStage stage) : stage_(stage) {}

  virtual ResourceResult load(HwContext& context, std::span<const std::byte> binary) = 0;
  /// Makes `bytes` the program's code, and takes what every stage needs from `contents`.
  ResourceResult adopt(HwContext& context, std::vector<std::byte> bytes, const shader::ShaderContents& contents);
  hw::SurfaceAddressRef codeAddress(HwContext& context) const;
  /// Where the code is, after uploading it if it belongs in on-chip memory and is not there.
  hw::ProgramPlace place(HwContext& context, const UploadEntry& uploadCode, hw::ProgramExtent size);

 private:
  HwStage stage_;
  uint64_t serial_ = 0;
  Code code_;
  shader::HwProgramInfo info_;
  ProgramUnits units_;
  uint32_t constantCount_ = 0;
  uint32_t loopConstantCount_ = 0;
};

/// Null for the software vertex stage, whose programs only come as twins.
Ref<HwProgram> CreateHwProgram(HwContext& context, HwStage stage);
/// Creates and uploads; null on failure.
Ref<HwProgram> CreateHwProgram(HwContext& context, HwStage stage, std::span<const std::byte> binary);

enum class HwProgramLimit : uint32_t {
  Instructions = 5,
  AluInstructions = 8,
  TextureInstructions = 11,
  TextureIndirections = 14,
  Temporaries = 17,
  Parameters = 20,
  Attributes = 23,
  AddressRegisters = 26,
  ProgramClass = 35,
  SharedConstants = 36,
};

/// For the fragment and the vertex stage. What a program uses of it is in `HwProgram::info`.
uint32_t QueryProgramLimit(const hw::HwLayerCaps& caps, HwStage stage, HwProgramLimit limit);

}  // namespace vek::device
