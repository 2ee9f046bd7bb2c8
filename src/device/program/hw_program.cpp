#include "device/program/hw_program.h"

#include <algorithm>
#include <atomic>

#include "device/hw_context.h"
#include "device/program/stage_programs.h"
#include "device/state/render_state.h"
#include "shader/binary/shader_binary.h"

namespace vek::device {
namespace {

std::atomic<uint64_t> nextSerial = 1;

uint32_t RegistersUsedBy(const std::vector<shader::ConstantRecord>& constants) {
  uint32_t count = 0;
  for (const shader::ConstantRecord& constant : constants) count = std::max(count, constant.slot + 1);
  return count;
}

ProgramUnits UnitsOf(const std::vector<shader::InputRecord>& inputs) {
  ProgramUnits units;
  for (const shader::InputRecord& input : inputs) {
    if (input.kind == shader::InputKind::Sampler) units.textures |= 1u << input.slot;
    if (input.kind == shader::InputKind::Buffer) units.buffers |= 1u << input.slot;
  }
  return units;
}

}  // namespace

ResourceResult HwProgram::upload(HwContext& context, std::span<const std::byte> binary) {
  const ResourceResult result = load(context, binary);
  if (result != ResourceResult::Ok) return result;
  serial_ = nextSerial++;
  if (HwRenderState* state = context.boundState(); state && state->program(stage_) == this)
    state->markDirty(ProgramDirtyOf(stage_));
  return result;
}

ResourceResult HwProgram::adopt(HwContext& context, std::vector<std::byte> bytes,
                                const shader::ShaderContents& contents) {
  Code code{.bytes = std::move(bytes)};
  if (KeepsCodeInGpuMemory(context.caps()) && !code.bytes.empty()) {
    code.range = context.device().codeArea().store(context, code.bytes);
    if (!code.range) return ResourceResult::OutOfMemory;
    code.bytes = {};
  }
  code_ = std::move(code);
  info_ = contents.info;
  units_ = UnitsOf(contents.inputs);
  constantCount_ = RegistersUsedBy(contents.constants);
  loopConstantCount_ = RegistersUsedBy(contents.loopConstants);
  return ResourceResult::Ok;
}

hw::SurfaceAddressRef HwProgram::codeAddress(HwContext& context) const {
  if (!code_.range) return {};
  HwResource& block = code_.range->resource();
  block.refresh(context);
  return block.description().memory.advanced(code_.range->offset());
}

hw::ProgramPlace HwProgram::place(HwContext& context, const UploadEntry& uploadCode, hw::ProgramExtent size) {
  if (KeepsCodeInGpuMemory(context.caps())) return {.code = codeAddress(context)};

  // A twin runs from the same memory as the vertex programs.
  ProgramWindow& window = context.programWindow(stage_ == HwStage::SoftwareVertex ? HwStage::Vertex : stage_);
  if (const auto slot = window.find(serial_)) return {.slot = *slot};
  const hw::ProgramExtent slot = window.assign(serial_, size);
  uploadCode(context.layerContext(), code_.bytes, size, slot);
  return {.slot = slot};
}

Ref<HwProgram> CreateHwProgram(HwContext&, HwStage stage) {
  switch (stage) {
    case HwStage::Fragment: return MakeRef<HwFragmentProgram>();
    case HwStage::Vertex: return MakeRef<HwVertexProgram>();
    case HwStage::Fetch: return MakeRef<HwFetchProgram>();
    case HwStage::Aux: return MakeRef<HwAuxProgram>();
    default: return nullptr;
  }
}

Ref<HwProgram> CreateHwProgram(HwContext& context, HwStage stage, std::span<const std::byte> binary) {
  Ref<HwProgram> program = CreateHwProgram(context, stage);
  return program && program->upload(context, binary) == ResourceResult::Ok ? program : nullptr;
}

uint32_t QueryProgramLimit(const hw::HwLayerCaps& caps, HwStage stage, HwProgramLimit limit) {
  const hw::PixelShaderCaps& pixel = caps.pixel;
  const hw::VertexShaderCaps& vertex = caps.vertex;
  const auto byStage = [stage](uint32_t ofFragment, uint32_t ofVertex) {
    return stage == HwStage::Fragment ? ofFragment : stage == HwStage::Vertex ? ofVertex : 0;
  };
  constexpr uint32_t kColorInputs = 2;
  switch (limit) {
    using enum HwProgramLimit;
    case Instructions: return byStage(pixel.maxInstructions, vertex.maxInstructions);
    case AluInstructions: return byStage(pixel.maxAluInstructions, vertex.maxInstructions);
    case TextureInstructions: return byStage(pixel.maxTextureInstructions, 0);
    case TextureIndirections: return byStage(pixel.maxIndirections, 0);
    case Temporaries: return byStage(pixel.maxTemporaries, vertex.maxTemporaries);
    case Parameters: return byStage(pixel.maxConstants, vertex.maxConstants);
    case Attributes: return byStage(pixel.maxVaryings + kColorInputs, caps.draw.maxAttributes);
    case AddressRegisters: return byStage(0, vertex.maxAddressRegisters);
    case ProgramClass: return byStage(pixel.programClass, vertex.programClass);
    case SharedConstants: return byStage(pixel.sharedConstants, vertex.sharedConstants);
  }
  return 0;
}

}  // namespace vek::device
