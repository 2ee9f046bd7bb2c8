#include "jit/draw/soft_vap_context.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "device/hw_context.h"
#include "device/resource/stream_buffer.h"
#include "device/state/render_state.h"
#include "jit/draw/descriptor.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/program_manager.h"
#include "jit/draw/render_copy.h"
#include "jit/run.h"
#include "platform/processor.h"
#include "shader/binary/shader_binary.h"

namespace vek::jit {

using device::VertexPath;
using device::VertexPathScope;
using hw::HwPrimitive;

namespace {

/// Contexts live on the threads of their GL contexts, so the counts and the waiting owners share one lock.
struct Registry {
  std::mutex mutex;
  uint32_t owners = 0;
  uint32_t contexts = 0;
  std::vector<SoftVapProgramOwner*> deferred;
};

/// Never destroyed, as the contexts it counts may be torn down after the statics at the process's end.
Registry& TheRegistry() {
  static auto* const registry = new Registry;
  return *registry;
}

/// Takes out of the waiting list every owner that no program needs any more; the caller deletes them unlocked, since
/// their destructors count themselves out under the same lock.
std::vector<SoftVapProgramOwner*> TakeUnneededOwners(Registry& registry) {
  std::vector<SoftVapProgramOwner*> unneeded;
  std::erase_if(registry.deferred, [&](SoftVapProgramOwner* owner) {
    if (!owner->programs.empty()) return false;
    unneeded.push_back(owner);
    return true;
  });
  return unneeded;
}

void DeleteOwners(const std::vector<SoftVapProgramOwner*>& owners) {
  for (SoftVapProgramOwner* owner : owners) delete owner;
}

}  // namespace

JitObjectOwner::JitObjectOwner() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  ++registry.owners;
}

JitObjectOwner::~JitObjectOwner() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  --registry.owners;
}

uint32_t JitObjectOwner::LiveCount() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  return registry.owners;
}

SoftVapProgramOwner::~SoftVapProgramOwner() {
  if (jit) ReleaseFetchRecords(*this);
  JitDestroy(std::exchange(jit, nullptr));
}

uint32_t SoftVapProgramOwner::attachObject(JitObjectStore* object, uint32_t kind) {
  if (kind == kKeptKind) store = object;
  return 1;
}

uint32_t SoftVapProgramOwner::detachObject(JitObjectStore* object, uint32_t kind) {
  if (kind == kKeptKind && store == object) store = nullptr;
  return 1;
}

SoftVapContext::SoftVapContext() : owner_(new SoftVapProgramOwner) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  ++registry.contexts;
}

SoftVapContext::~SoftVapContext() {
  Registry& registry = TheRegistry();
  std::vector<SoftVapProgramOwner*> unneeded;
  {
    const std::lock_guard lock(registry.mutex);
    owner_->retired = true;
    registry.deferred.push_back(owner_);
    --registry.contexts;
    unneeded = TakeUnneededOwners(registry);
  }
  DeleteOwners(unneeded);
}

bool SoftVapContext::init(const SoftVapCreation& creation) {
  hardware_ = creation.hardware;
  options_ = creation.options;
  mode_ |= creation.mode & kModeCreation;
  if (hardware_->pathFlags.any(VertexPath::AlwaysSoftware))
    mode_ |= kModeAlwaysSoftware;
  else if (hardware_->pathFlags.any(VertexPath::LoadBalanced))
    mode_ |= kModeLoadBalanced;

  const uint32_t features = LiveProcessorFeatures();
  legacyProcessor_ = !(features & kFeatureSse2);
  owner_->jit = CreateJitDescriptor({.owner = owner_,
                                     .sourceOptions = creation.options,
                                     .chipByte = 0,
                                     .callerFlags = &mode_,
                                     .callerOptions = &options_,
                                     .processorClass = platform::Processor().processorClass,
                                     .featureWord = features});
  const bool drawReady = SetupDrawContext(draw_, *hardware_, owner_->jit);
  // Where the GPU has no vertex stage of its own, a draw that finds no streams has nowhere else to go: the context
  // takes them now, while it is made, rather than at its first draw, when memory may be short.
  const bool streamsReady = !hardware_->pathFlags.any(VertexPath::SystemBuffers) || makeOutputStreams(false);
  return drawReady && owner_->jit && streamsReady;
}

std::unique_ptr<device::SoftwareVertexProgram> SoftVapContext::buildProgram(const shader::ShaderContents& contents,
                                                                            const device::VertexInputTables& inputs) {
  const std::lock_guard lock(owner_->jitLock);
  // A balanced draw hands the GPU only the triangles that survive, which it transforms itself, so of this program
  // only the positions count there.
  const bool positionStage = (mode_ & kModeLoadBalanced) != 0;
  // Buffer lookups, and units past those that the lookups address, stay with the GPU.
  uint32_t textureUnits = 0;
  for (const shader::InputRecord& input : contents.inputs) {
    if (input.kind == shader::InputKind::Buffer) return nullptr;
    if (input.kind != shader::InputKind::Sampler) continue;
    if (input.slot >= kVertexTextureUnits) return nullptr;
    textureUnits |= 1u << input.slot;
  }
  // The pixel stage reads what the patched program writes, through a pass-through program or a unit that bypasses
  // its own: on Vorn the fog coordinate and the window position in texture sets, both faces beside a secondary colour.
  // With precompiled objects the 64-bit set of the binary's variants stands in for the build.
  const PrecompiledSet* precompiled =
      (options_ & kOptionPrecompiled) ? &contents.softwareVertex.sets[SoftVapProgramBuilder::k64BitCode] : nullptr;
  auto program =
      SoftVapProgram::Create(*owner_, shader::SoftwareVertexIl(contents), inputs, 0, positionStage, precompiled);
  if (!program || !program->buildOutputFetch(*hardware_)) return nullptr;
  program->setTextureUnits(textureUnits);
  return program;
}

std::unique_ptr<device::SoftwareFetchObject> SoftVapContext::createFetchObject(
    std::span<const shader::FetchInputRecord> elements) {
  return std::make_unique<SoftVapFetchObject>(elements);
}

void SoftVapContext::drawArrays(HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount) {
  const std::lock_guard lock(owner_->jitLock);
  const bool balanced = hardware_->pathFlags.any(VertexPath::LoadBalanced) &&
                        !hardware_->pathFlags.any(VertexPath::AlwaysSoftware) && hardware_->vertexPathMode() == 0;
  SoftVapProgram* program = nullptr;
  const SoftVapFetchObject* layout = nullptr;
  const bool gpu = instanceCount != 1 ||
                   (balanced && SoftVapLoadBalance(draw_, static_cast<uint32_t>(primitive), vertexCount)) ||
                   !boundProgram(program, layout) || !lendTextures(*program) ||
                   !processBalancedArrays(*program, *layout, primitive, vertexCount);
  // A draw that the path gives up goes to the GPU whole.
  if (!gpu) return;
  const VertexPathScope hardwareVertices(*hardware_, false);
  device::HwDrawPrimitives(*hardware_, primitive, vertexCount, instanceCount);
}

void SoftVapContext::drawElements(HwPrimitive primitive, const device::IndexRanges& ranges) {
  const std::lock_guard lock(owner_->jitLock);
  const device::HwRenderState& state = hardware_->state();
  const device::StreamBinding& binding = state.indexBuffer();
  const uint32_t width = 2 * static_cast<uint32_t>(ranges.type);
  const auto gpu = [&] {
    const VertexPathScope hardwareVertices(*hardware_, false);
    device::HwDrawStream(*hardware_, primitive, ranges);
  };
  if (!binding.buffer) return gpu();
  const bool balanced = hardware_->pathFlags.any(VertexPath::LoadBalanced) &&
                        !hardware_->pathFlags.any(VertexPath::AlwaysSoftware) && hardware_->vertexPathMode() == 0;
  if (balanced && !ranges.counts.empty() &&
      SoftVapLoadBalance(draw_, static_cast<uint32_t>(primitive), ranges.counts[0]))
    return gpu();
  SoftVapProgram* program = nullptr;
  const SoftVapFetchObject* layout = nullptr;
  // Lending waits for the GPU, so it comes before the index list is made readable.
  if (!boundProgram(program, layout) || !lendTextures(*program)) return gpu();
  const uint64_t size = std::min(binding.buffer->bufferBytes(), binding.buffer->storageSize());
  const std::byte* data = device::SyncStreamBuffer(*hardware_, *binding.buffer, {0, size}, true);
  if (!data) return gpu();
  const bool restart = state.values().primitiveRestart;
  const uint32_t restartIndex = state.values().restartIndex;
  // A draw that the load balance gives to the processor draws the processor's vertices.
  std::optional<VertexPathScope> softwareVertices(std::in_place, *hardware_, true);
  for (size_t i = 0; i < ranges.counts.size() && i < ranges.offsets.size(); ++i) {
    // A run that reaches past the buffer ends the draw: nothing past its end is read.
    const uint64_t start = binding.offset + ranges.offsets[i];
    if (start + uint64_t{ranges.counts[i]} * width > size) return;
    const std::byte* list = data + start;
    bool ok = true;
    const auto run = [&](uint32_t first, uint32_t count) {
      if (ok) ok = processElements(*program, *layout, primitive, list + size_t{first} * width, ranges.type, count);
    };
    if (!restart) {
      run(0, ranges.counts[i]);
    } else if (ranges.type == hw::HwIndexType::Index16) {
      ForEachRestartRun<uint16_t>(list, ranges.counts[i], restartIndex, run);
    } else {
      ForEachRestartRun<uint32_t>(list, ranges.counts[i], restartIndex, run);
    }
    if (!ok) {
      softwareVertices.reset();
      return gpu();
    }
  }
}

bool SoftVapContext::processBalancedArrays(SoftVapProgram& program, const SoftVapFetchObject& layout,
                                           HwPrimitive primitive, uint32_t count) {
  // A draw that the load balance gives to the processor draws the processor's vertices.
  const VertexPathScope softwareVertices(*hardware_, true);
  return processArrays(program, layout, primitive, count);
}

bool SoftVapContext::lendTextures(const SoftVapProgram& program) {
  return program.textureUnits() == 0 || textures_.lend(*hardware_, hardware_->state(), program.textureUnits(), *jit());
}

device::SoftwareSelectionHit SoftVapContext::takeSelectionHit() { return std::exchange(selection_, {}); }

std::array<float, 4> SoftVapContext::triangleCutFactors() {
  RefreshDrawFlags(draw_, mode_, options_);
  PrepareSoftVapProgramState(draw_, hardware_->state(), static_cast<uint32_t>(hw::HwPrimitive::Triangles));
  const auto [right, left, bottom, top] = UpdateViewportTransform(draw_, options_, hw::HwPrimitive::Triangles).scales;
  return {left, right, bottom, top};
}

uint32_t SoftVapContext::LiveCount() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  return registry.contexts;
}

uint32_t SoftVapContext::DeferredCount() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  return static_cast<uint32_t>(registry.deferred.size());
}

std::unique_ptr<device::SoftwareVertexPath> CreateSoftVapPathForContext(device::HwContext& hardware) {
  auto context = std::make_unique<SoftVapContext>();
  const uint32_t options =
      kOptionBase | (hardware.pathFlags.any(VertexPath::OfflineCompile) ? kOptionPrecompiled : 0) |
      (hardware.pathFlags.any(VertexPath::PortableClipper) ? uint32_t{kOptionPortableClipper} : 0u);
  if (!context->init({.hardware = &hardware, .mode = 2, .options = options})) return nullptr;
  return context;
}

void FlushDeferredSoftVapContexts() {
  Registry& registry = TheRegistry();
  std::vector<SoftVapProgramOwner*> unneeded;
  {
    const std::lock_guard lock(registry.mutex);
    unneeded = TakeUnneededOwners(registry);
  }
  DeleteOwners(unneeded);
}

std::mutex& OwnerMutex() { return TheRegistry().mutex; }

void AdoptProgram(SoftVapProgramOwner& owner, uint32_t serial, SoftVapProgram* program) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  owner.programs.emplace(serial, program);
}

void ReleaseOwnedProgram(SoftVapProgramOwner& owner, uint32_t serial) {
  Registry& registry = TheRegistry();
  bool last = false;
  {
    const std::lock_guard jit(owner.jitLock);
    const std::lock_guard lock(registry.mutex);
    owner.programs.erase(serial);
    ReleaseProgramLinks(owner, serial);
    last = owner.retired && owner.programs.empty();
  }
  if (last) FlushDeferredSoftVapContexts();
}

}  // namespace vek::jit
