#include "swrast/sw_vertex_stage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/device.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "device/resource/stream_buffer.h"
#include "gl/driver_context.h"
#include "gl/meta/linear_copy.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/format/component_conversion.h"
#include "gl/vertex/format/fetch_types.h"
#include "program/program_state.h"
#include "swrast/fragment/fragment_stage.h"
#include "swrast/shader/sw_arithmetic.h"

namespace vek::swrast {

using gl::Enable;

namespace {

using il::RegisterType;

Vec4 ReadAttribute(const shader::FetchElementDescription& element, std::span<const std::byte> bytes, uint32_t index) {
  return gl::VisitComponentType(gl::ComponentTypeOf(element.type), [&](auto component) {
    Vec4 value = {0, 0, 0, 1};
    const uint64_t start = uint64_t{element.stride} * index;
    if (start + element.components * sizeof(component) > bytes.size()) return value;
    for (uint32_t c = 0; c < element.components; ++c) {
      std::memcpy(&component, &bytes[start + c * sizeof(component)], sizeof(component));
      value[c] = element.normalized ? gl::ComponentToFloat<true>(component) : gl::ComponentToFloat<false>(component);
    }
    return value;
  });
}

}  // namespace

Vec4 VertexProgramColor(const gl::GLStateRecord& state, const Vec4& color) {
  const bool clamps = !state.visual.indexMode && state.lighting.vertexClamp != context::ColorClamp::Off;
  return clamps ? Saturated(color) : color;
}

VertexStage::VertexStage(const context::ContextLinks& context, PreparedProgram& prepared)
    : context_(context),
      state_(*context.state),
      program_(context, program::ProgramStage::Vertex, prepared),
      isFixedFunction_(context.programs->stages.vertex.source == program::ProgramSource::FixedFunction) {
  if (!program_.isValid()) return;
  // The draw's streams were laid out for the GPU's vertex program, which may read other attributes, or the same ones
  // in other registers, than the program chosen for software: they are laid out again for this one.
  gl::VertexFetch& fetch = context.driver->emission.fetch;
  if (!fetch.emit()) return;
  shader_.emplace(program_.makeState());
  for (const shader::FetchElementDescription& element : fetch.elements()) {
    streams_.push_back({element, contentsOf(context.renderState->vertexStream(element.stream))});
  }
  if (unreadable_) {
    shader_.reset();
    return;
  }
  corners_ = context.driver->emission.fetch.corners();
  const program::ProgramObject* fragment = context.programs->stages.fragment.current.get();
  if (fragment && !program_.code().writeMask(RegisterType::Fog)) fogSlot_ = fragment->info().fragmentInputs.fogSlot;
  // With every unit drawing, the fixed fragment stage blends with a factor in the secondary alpha. The driver's own
  // vertex programs compute it; for an application's, the GPU's patched program does, and so does this stage.
  const program::FragmentProgramKey& key = context.programs->keys.fragment;
  if (!isFixedFunction_ && context.programs->stages.fragment.source == program::ProgramSource::FixedFunction &&
      key.fog && key.unitMask == program::kAllTextureUnits)
    fogMode_ = key.fogMode;
}

std::span<const std::byte> VertexStage::contentsOf(const device::StreamBinding& binding) {
  device::HwResource* buffer = binding.buffer.get();
  if (!buffer || binding.offset >= buffer->storageSize()) return {};
  // Where the vertex path records what the GPU writes into buffers, their copies for the processor wait only for that.
  device::HwContext& hw = *context_.hw;
  const std::byte* data = hw.softVapPipeline() ? device::SyncStreamBuffer(hw, *buffer, {0, buffer->storageSize()}, true)
                                               : device::MappedStreamContents(hw, *buffer);
  if (!data) data = map(*buffer);
  return data ? std::span(data, buffer->storageSize()).subspan(binding.offset) : std::span<const std::byte>();
}

/// A buffer in video memory is read through staging memory, for which textures that lie in system memory and that no
/// draw holds give way. A buffer that still cannot be read leaves the draw out, and says that memory ran out.
const std::byte* VertexStage::map(device::HwResource& buffer) {
  device::SharedHeapHandle& heap = context_.hw->device().sharedHeap();
  do {
    if (const std::byte* data = mappings_.emplace_back(*context_.hw, buffer, device::MapMode::Read).data()) return data;
    mappings_.pop_back();
  } while (heap.evictFromSystemMemory(*context_.hw, buffer.storageSize()));
  if (const std::byte* data = copyThroughStaging(buffer)) return data;
  if (!std::exchange(unreadable_, true)) gl::RecordGLError(*context_.state, GL_OUT_OF_MEMORY);
  return nullptr;
}

/// Once memory is full, no staging of the buffer's size is to be had: the GPU copies it a piece at a time into the
/// staging memory that the context took when it was made, and the processor reads its own copy of the pieces.
const std::byte* VertexStage::copyThroughStaging(device::HwResource& buffer) {
  const uint64_t size = buffer.storageSize();
  ByteBuffer& copy = copies_.emplace_back();
  if (!context_.hw->caps().surface.memoryCopy || !copy.allocate(size)) return nullptr;
  const std::span bytes(reinterpret_cast<std::byte*>(copy.data()), size);
  return gl::ReadInChunks(context_, buffer, 0, bytes) ? bytes.data() : nullptr;
}

bool VertexStage::hasTwoSidedColors() const {
  return isFixedFunction_ ? state_.appliedEnables[Enable::Lighting] && state_.lighting.applied.twoSide
                          : state_.appliedEnables[Enable::VertexProgramTwoSide];
}

void VertexStage::takeColors(SwVertex& vertex) const {
  Varyings& values = vertex.varyings;
  for (const unsigned slot : {kPrimaryColor, kSecondaryColor, kBackPrimaryColor, kBackSecondaryColor}) {
    values[slot] = VertexProgramColor(
        state_, shader_->get(slot % 2 == 0 ? RegisterType::PriColor : RegisterType::SecColor, slot / 2));
  }
  if (context_.programs->keys.vertex.backColorInSecondary)
    values[kBackPrimaryColor] = std::exchange(values[kSecondaryColor], {});
  if (fogMode_) {
    const float factor = FogFactor(*fogMode_, state_.fogShade, shader_->get(RegisterType::Fog)[0]);
    values[kSecondaryColor][3] = values[kBackSecondaryColor][3] = factor;
  }
}

float VertexStage::pointSize() const {
  const context::RasterGroup& raster = state_.raster;
  const bool written = program_.code().writeMask(RegisterType::Sprite) &&
                       (isFixedFunction_ || state_.appliedEnables[Enable::VertexProgramPointSize]);
  const float size = written ? shader_->get(RegisterType::Sprite)[0] : raster.applied.pointSize;
  return isFixedFunction_ ? std::min(std::max(size, raster.pointSizeMin), raster.pointSizeMax) : size;
}

void VertexStage::shade(uint32_t index, SwVertex& vertex) {
  SwShaderState& shader = *shader_;
  for (const Stream& stream : streams_) {
    const Vec4 value = ReadAttribute(stream.element, stream.bytes, index);
    if (stream.element.softwareOnly) {
      vertex.edgeFlag = value[0] != 0;
    } else {
      shader.set(RegisterType::Vertex, stream.element.slot, value);
    }
  }
  shader.set(RegisterType::Index, 0, {static_cast<float>(index)});
  run(vertex);
}

void VertexStage::shadePatchPoint(uint32_t first, const Vec4& barycentric, SwVertex& vertex) {
  SwShaderState& shader = *shader_;
  for (const Stream& stream : streams_) {
    if (stream.element.softwareOnly) continue;
    const auto& registers = corners_->streams[stream.element.stream].registers;
    for (uint32_t corner = 0; corner < corners_->cornerCount && corner < registers.size(); ++corner) {
      if (registers[corner] != shader::FetchStreamTable::kUnused)
        shader.set(RegisterType::Vertex, registers[corner],
                   ReadAttribute(stream.element, stream.bytes, first + corner));
    }
  }
  if (corners_->indexRegister != shader::FetchStreamTable::kUnused)
    shader.set(RegisterType::Vertex, corners_->indexRegister, barycentric);
  const auto index = static_cast<float>(first);
  shader.set(RegisterType::Index, 0, {index, index + 1, index + 2, 0});
  run(vertex);
}

void VertexStage::run(SwVertex& vertex) {
  SwShaderState& shader = *shader_;
  shader.run(program_);

  vertex.clip = shader.get(RegisterType::Pos);
  vertex.pointSize = pointSize();
  takeColors(vertex);
  vertex.varyings[kFogCoordinate] =
      fogSlot_ ? shader.get(RegisterType::TexCoord, *fogSlot_) : shader.get(RegisterType::Fog);
  for (uint32_t slot = kTexCoord0; slot < kVaryingCount; ++slot) {
    vertex.varyings[slot] = slot < kGeneric0 ? shader.get(RegisterType::TexCoord, slot - kTexCoord0)
                                             : shader.get(RegisterType::Interp, slot - kGeneric0);
  }
}

}  // namespace vek::swrast
